// The SRIAT output read back: every pulse keeps its azimuth (either side of
// zero), the file its elevation, whatever angle lag the file record can
// hold, and returns off the beam axis keep their place.

#include "export/E57FileManager.h"
#include "foundation/CalendarTime.h"
#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "output/OutputWriter.h"
#include "platform/HostPath.h"
#include "sensorfiles/ArchiveSriat.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

constexpr double kAngleUnit = 360.0 / 262143.0; // degrees
constexpr double kRangeStep = 8.0 / 16383.0; // metres
constexpr double kPi = 3.14159265358979323846;

void SetText(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

struct Case {
    const char* name;
    uint16_t pulsesPerLine;
    float angleShift; // pulses
    uint16_t lagField; // thousandths of a degree
    bool lagRefused;
    float xOffset; // the beam's offset across, metres
    float start = 0.0f, end = 360.0f; // the angle window
    bool noPulseTimes = false; // every sample 0, as CRIAAT points carry
};

class OutputWriterSriatTest : public ::testing::TestWithParam<Case> {
protected:
    static constexpr uint32_t kPulses = 10;
    static constexpr double kElevation = 3.0;

    // Sensor azimuth of pulse k: -45 to +45 degrees; range 5 + 0.1 k m.
    static double Azimuth(uint32_t k) { return -45.0 + 10.0 * k; }
    static double Range(uint32_t k) { return 5.0 + 0.1 * k; }

    void SetUp() override
    {
        SetText(m_config.SOURCE, sizeof m_config.SOURCE, "C:\\src");
        SetText(m_config.TARGET, sizeof m_config.TARGET, "C:\\out");
        m_config.ENABLE_SRIAT = 1;
        m_config.MIN_RANGE_M = 0.5f;
        m_config.MAX_RANGE_M = 50.0f;
        m_config.START_ANGLE_DEG = 0.0f;
        m_config.END_ANGLE_DEG = 360.0f;
        m_config.POINTS_PER_PULSE = 1;
        m_config.STATIC_PROCESSING = 1;
        m_log.SetEchoSink([this](int level, const char* text) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(std::to_string(level) + " " + text);
        });
        m_header.SetSerialName("TQ3S-012");
        m_header.SetPatternLines(1);
    }

    // One line of RAW-like points: the sample is the pulse's time word.
    void MakePoints(const Case& c)
    {
        ASSERT_TRUE(m_points.Resize(kPulses + 1));
        for (uint32_t k = 0; k < kPulses; ++k) {
            PointRecord p{};
            p.azimuth = static_cast<float>(-Azimuth(k));
            p.elevation = static_cast<float>(kElevation);
            p.range = Range(k);
            p.aux[2] = c.xOffset;
            p.intensity = 300;
            p.valid = 1;
            p.sample = c.noPulseTimes ? 0 : 1000 * k;
            p.time = 10'000'000LL * 3600 * 24 * 400;
            m_points.Append(&p, 1);
        }
        ScanLineHeader line;
        line.Clear();
        CalendarTime t{};
        t.year = 2011;
        t.month = 2;
        t.day = 5;
        t.dayOfYear = 36;
        line.SetTime(t);
        line.SetPulseRate(40000);
        line.SetRefractiveIndex(1.34f);
        m_points.StoreLineHeader(0, line);
    }

    bool Logged(const std::string& part)
    {
        m_log.DrainOnce();
        std::lock_guard lock(m_mutex);
        for (const auto& l : m_lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    testsupport::ScopedRoot m_root;
    ConfigRecord m_config{};
    StatusLog m_log{nullptr, StatusLog::Threading::Manual};
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    E57FileManager m_e57{"7.1.2"};
    PointArray m_points;
    ScanFileHeader m_header{};
    std::atomic<bool> m_stop{false};
};

TEST_P(OutputWriterSriatTest, PulsesReadBackWithTheirAnglesAndPlaces)
{
    const Case& c = GetParam();
    m_header.SetPulsesPerLine(c.pulsesPerLine);
    m_header.SetAngleShiftPulses(c.angleShift);
    m_config.START_ANGLE_DEG = c.start;
    m_config.END_ANGLE_DEG = c.end;
    MakePoints(c);
    FileOutputJob job;
    job.config = &m_config;
    job.mode = 0;
    job.inputPath = "C:\\src\\a.raw";
    job.switches = OutputSwitches::FromConfig(m_config);
    job.points = &m_points;
    job.header = &m_header;
    job.stop = &m_stop;
    job.e57 = &m_e57;
    OutputWriter writer(&m_log);
    ASSERT_TRUE(writer.SaveOutputs(job));
    const std::string path = HostPath("C:\\out\\a.sriat");
    const std::vector<uint8_t> b = testsupport::ReadAll(path);
    ASSERT_GE(b.size(), 177u);
    EXPECT_EQ(b[141] | b[142] << 8, c.lagField);
    EXPECT_EQ(static_cast<int16_t>(b[175] | b[176] << 8), std::lround(kElevation / kAngleUnit));
    EXPECT_EQ(Logged("does not fit the file record"), c.lagRefused);

    ArchiveSriat reader(&m_log);
    reader.ApplySettings(m_config);
    PointArray read;
    ASSERT_TRUE(reader.Open(path));
    ASSERT_TRUE(reader.ReadAll(read));
    ASSERT_EQ(read.Count(), kPulses);
    for (uint32_t k = 0; k < kPulses; ++k) {
        SCOPED_TRACE(k);
        // Where the return lies: the tangent model from the beam's offsets.
        const double ta = std::tan(Azimuth(k) * kPi / 180.0), te = std::tan(kElevation * kPi / 180.0);
        const double u = std::sqrt(ta * ta + 1.0 + te * te);
        const double x = Range(k) * ta / u + c.xOffset, y = Range(k) / u, z = Range(k) * te / u;
        const double r = std::sqrt(x * x + y * y + z * z);
        const PointRecord& p = read[k];
        double azimuth = std::fmod(-static_cast<double>(p.azimuth), 360.0);
        if (azimuth > 180.0)
            azimuth -= 360.0;
        const double tolerance = kRangeStep + r * kAngleUnit * kPi / 180.0;
        if (c.xOffset == 0.0f) {
            EXPECT_NEAR(azimuth, Azimuth(k), kAngleUnit / 2 + 1e-9);
            EXPECT_NEAR(p.elevation, kElevation, kAngleUnit / 2 + 1e-6);
            EXPECT_NEAR(p.range, Range(k), kRangeStep);
        }
        EXPECT_NEAR(p.x, x, tolerance);
        EXPECT_NEAR(p.y, y, tolerance);
        EXPECT_NEAR(p.z, z, tolerance);
    }
}

// 360 / 10 degrees a pulse x 5 pulses is 180 degrees, past the field's
// 65.535; 360 / 1440 x 5 is 1.25 degrees (1250). A window from -50 to 50
// degrees holds the pulses either side of zero. Points without pulse times
// are pulses of their own.
INSTANTIATE_TEST_SUITE_P(Lags, OutputWriterSriatTest,
                         ::testing::Values(Case{"lag too large", 10, 5.0f, 0, true, 0.0f},
                                           Case{"lag held", 1440, 5.0f, 1250, false, 0.0f},
                                           Case{"no shift", 10, 0.0f, 0, false, 0.0f},
                                           Case{"beam offsets", 10, 0.0f, 0, false, 0.009f},
                                           Case{"window across zero", 100, 0.0f, 0, false, 0.0f, -50.0f, 50.0f},
                                           Case{"no pulse times", 10, 0.0f, 0, false, 0.0f, 0.0f, 360.0f, true}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

// A write that fails other than by a write error (here the last point's
// scan line lies beyond the line table) puts nothing under the final name, not even
// for a moment, and leaves the complete file of an earlier run there.
class OutputWriterSriatFailureTest : public OutputWriterSriatTest {};

TEST_F(OutputWriterSriatFailureTest, FailedWriteLeavesTheEarlierFileUntouched)
{
    m_header.SetPulsesPerLine(10);
    MakePoints(Case{"no shift", 10, 0.0f, 0, false, 0.0f});
    PointRecord stray = m_points[0];
    stray.line = 4000; // beyond the table of line headers
    m_points.Append(&stray, 1);
    const std::string path = HostPath("C:\\out\\a.sriat");
    std::filesystem::create_directories(HostPath("C:\\out"));
    testsupport::WriteText(path, "an earlier run's complete SRIAT file");
    FileOutputJob job;
    job.config = &m_config;
    job.mode = 0;
    job.inputPath = "C:\\src\\a.raw";
    job.switches = OutputSwitches::FromConfig(m_config);
    job.points = &m_points;
    job.header = &m_header;
    job.stop = &m_stop;
    job.e57 = &m_e57;
    OutputWriter writer(&m_log);
    EXPECT_FALSE(writer.SaveOutputs(job));
    EXPECT_TRUE(Logged("The Sriat file generation failed"));
    EXPECT_EQ(testsupport::ReadText(path), "an earlier run's complete SRIAT file");
    std::error_code ec;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(HostPath("C:\\out"), ec),
                            std::filesystem::directory_iterator()),
              1)
        << "a temporary file stayed";
}

} // namespace
