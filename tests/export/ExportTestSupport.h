/*
 * Holds the fixed inputs the text writer tests compare against, and guards the process-wide
 * settings they change. The header and points carry known values, so writer output can be checked
 * exactly. Tree gives each test its own source and target folders. The locale and time zone guards
 * change global C library state and put it back when they are destroyed, so they must outlive
 * every call they are meant to affect.
 */
#pragma once
// Shared by the text writer tests: a recording header with known fields, a
// point helper, folders laid out as source and target trees, a C library
// locale switch and a time zone switch.

#include "foundation/PointArray.h"
#include "sensorfiles/ScanFileHeader.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace exporttest {

// 2023-07-14 09:05:07.25, full-year form; RIAAT 3.2 from TQ4N-012.
inline ScanFileHeader MakeHeader()
{
    ScanFileHeader h;
    h.SetMajorVersion(3);
    h.SetMinorVersion(2);
    h.SetSensorName("TQ4N-012");
    h.SetDigitiserFirmware({1, 2, 3, 4});
    h.SetSensorSoftware({5, 6, 7, 8});
    CalendarTime t;
    t.year = 2023;
    t.month = 7;
    t.day = 14;
    t.hour = 9;
    t.minute = 5;
    t.second = 7;
    t.nanoseconds = 250000000;
    h.SetTime(t);
    h.SetLineCount(2);
    h.SetGainByte(0x53);
    h.SetSamplesPerSegment(800);
    h.SetSegmentCount(4);
    h.SetDigitiserRange(2.5f);
    h.SetDigitiserOffset(-0.125f);
    h.SetTriggerLevel(30.0f);
    h.SetTriggerDelay(12.5f);
    h.SetPulsesPerLine(1450);
    h.SetPatternLines(2);
    h.SetAveragedPulses(1);
    h.SetAzimuthStart(-45.0f);
    h.SetAzimuthEnd(45.0f);
    h.SetElevationStart(-10.5f);
    h.SetElevationEnd(10.5f);
    h.SetScanMode(0);
    h.SetPan(12.5);
    h.SetTilt(-3.0);
    h.SetPitch(1.5);
    h.SetRoll(-2.0);
    h.SetUpsample(4);
    return h;
}

inline PointRecord MakePoint(uint16_t line, double x, double y, double z, uint16_t intensity, bool valid = true)
{
    PointRecord p{};
    p.line = line;
    p.x = x;
    p.y = y;
    p.z = z;
    p.intensity = intensity;
    p.valid = valid ? 1 : 0;
    return p;
}

// An ASSERT inside a void helper returns only from the helper, so the caller carries on after a
// failed resize or append. The array is sized one record above the point count.
inline void Fill(PointArray& array, const std::vector<PointRecord>& points)
{
    ASSERT_TRUE(array.Resize(static_cast<uint32_t>(points.size() + 1)));
    ASSERT_TRUE(array.Append(points.data(), static_cast<uint32_t>(points.size())));
}

// src/sub/scan.riaat as the input; outputs go below target/sub.
struct Tree {
    testsupport::TempDir dir;
    std::string source = dir.File("src");
    std::string target = dir.File("out");
    std::string input = dir.File("src/sub/scan.riaat");
    std::string Output(const std::string& name) const { return dir.File("out/sub/" + name); }
    // dir is declared first, so it exists before the other members build their paths from it. Only
    // src/sub is created here; each test writes the input file itself.
    Tree() { std::filesystem::create_directories(source + "/sub"); }
};

// Runs with the C library's locale switched for the object's lifetime.
class ScopedLocale {
public:
    // The previous locale is copied into a string because the text that setlocale returns may be
    // overwritten by the next call.
    explicit ScopedLocale(const char* name) : m_previous(std::setlocale(LC_ALL, nullptr))
    {
        m_ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
    // This is false when the requested locale is not installed. The locale is then unchanged, and
    // the destructor still restores the previous one.
    bool Ok() const { return m_ok; }

private:
    std::string m_previous;
    bool m_ok = false;
};

class ScopedTimeZone {
public:
    // Whether TZ existed is kept apart from its value, so the destructor unsets it rather than
    // setting it empty. tzset makes the C time functions read each change.
    explicit ScopedTimeZone(const char* tz)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

} // namespace exporttest
