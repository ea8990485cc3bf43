// The SRIAT reader against files written by tools/sriatgen, whose codes
// follow formulas of the line and pulse index (see the generator's head).

#include "sensorfiles/ArchiveSriat.h"

#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "tests/support/ConfigLogFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace {

using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::ToolPath;

// Degrees per angle code: a full turn over codes 0 to 262143.
constexpr double kAngleUnit = 360.0 / 262143.0;
// Metres per range code, rounded to float as in the file and then widened, so the expected ranges
// use exactly the same value.
constexpr double kStep = static_cast<float>(8.0 / 16383.0); // as the file stores it
// 100 ns ticks since the 1262304000 base: whole seconds to the generator's start of 1700000000,
// times 10^7, plus 2,500,000 ticks (0.25 s). One microsecond of a point's sample is therefore 10
// ticks.
constexpr int64_t kTicksAtStart = (1700000000LL - 1262304000LL) * 10'000'000 + 2'500'000; // 2010-based, +0.25 s

// Keeps each StoreLineValues call with its line number, in call order, so a test can see which
// lines were reported and what they carried.
struct SideRecorder : LineSideSink {
    std::vector<std::pair<uint32_t, LineSideValues>> entries;
    void StoreLineValues(uint32_t line, const LineSideValues& v) override { entries.emplace_back(line, v); }
};

class SriatRead : public testsupport::ConfigLogTest {
protected:
    // A wide window (0 to 360 degrees, 0 to 100 m), two returns per pulse, model 4 and no
    // averaging; tests change single fields before calling ReadFile.
    SriatRead()
    {
        config.MIN_RANGE_M = 0.0f;
        config.MAX_RANGE_M = 100.0f;
        config.START_ANGLE_DEG = 0.0f;
        config.END_ANGLE_DEG = 360.0f;
        config.POINTS_PER_PULSE = 2;
        config.TQ_TYPE = 4;
        config.ENABLE_AVERAGE = 0;
    }

    // Runs the sriatgen tool with the output path and then the options; a nonzero exit fails the
    // test, but the path is returned anyway.
    std::string Generate(const std::vector<std::string>& options, const std::string& name = "gen.sriat")
    {
        std::string path = dir.File(name);
        std::vector<std::string> argv{ToolPath("sriatgen"), path};
        argv.insert(argv.end(), options.begin(), options.end());
        EXPECT_EQ(RunProgram(argv), 0);
        return path;
    }
    bool ReadFile(const std::string& path, ArchiveSriat& reader, PointArray& points, LineSideSink* side = nullptr)
    {
        // Settings are applied before Open, so a config change made after the fixture was built
        // reaches the reader; ReadAll runs only when Open succeeds.
        reader.ApplySettings(config);
        return reader.Open(path) && reader.ReadAll(points, side);
    }

    TempDir dir;
};

TEST_F(SriatRead, PointsFollowTheGeneratorFormulas)
{
    // 2 lines x 6 pulses x 2 returns give 24 points.
    std::string path = Generate({"--lines", "2", "--pulses", "6"});
    ArchiveSriat reader(&log);
    PointArray points;
    ASSERT_TRUE(ReadFile(path, reader, points)) << All();
    ASSERT_EQ(points.Count(), 24u);

    const double elevation = -1000 * kAngleUnit;
    for (uint32_t i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const uint32_t l = i / 12, k = (i % 12) / 2, r = i % 2;
        const PointRecord& p = points[i];
        const uint32_t first = 20000 + 100 * l + 3 * k;
        const uint32_t code = r == 0 ? first : first + 50 + k;
        EXPECT_NEAR(p.range, code * kStep, 2e-6);
        EXPECT_EQ(p.intensity, r == 0 ? 100 + k : 40 + 2 * k);
        EXPECT_EQ(p.peak, p.intensity);
        const double azimuth = (1000 + 10 * l + 100 * k) * kAngleUnit;
        EXPECT_NEAR(p.azimuth, -azimuth, 1e-5);
        EXPECT_NEAR(p.elevation, elevation, 1e-5);
        // The generator numbers its lines from 5, so point line numbers are the index plus 5.
        EXPECT_EQ(p.line, l + 5);
        EXPECT_EQ(p.sequence, i);
        // The edge bit marks the first and last point of each line; bit 0 is the return index, and
        // 0x40 is set on every point here.
        const bool edge = (i % 12 == 0) || (i % 12 == 11);
        EXPECT_EQ(p.flags, r | 0x40 | (edge ? 0x80 : 0));
        // Microseconds within the file: 3.25 s per line and 50 us per pulse.
        const uint32_t t = 3250000 * l + 50 * k;
        EXPECT_EQ(p.sample, t);
        // The point's instant is its time plus its sample: T is counted once.
        EXPECT_EQ(p.time, kTicksAtStart);
        EXPECT_EQ(p.time + 10LL * p.sample, kTicksAtStart + 10LL * t);
        EXPECT_EQ(p.valid, 1);
        EXPECT_EQ(p.saturated, 0);
        // Tangent optics: y = range / u, x = range tan(az) / u, z = range tan(el) / u.
        const double ta = std::tan(azimuth * M_PI / 180.0), te = std::tan(elevation * M_PI / 180.0);
        const double u = std::sqrt(ta * ta + 1.0 + te * te);
        EXPECT_NEAR(p.y, p.range / u, 1e-4);
        EXPECT_NEAR(p.x, p.range * ta / u, 1e-4);
        EXPECT_NEAR(p.z, p.range * te / u, 1e-4);
    }
}

// The generated file has two returns per pulse: 0 makes no points, 1 keeps only return 0 of each
// pulse (12 points), and 2 or 5 keep both (24).
TEST_F(SriatRead, ReturnsPerPulseChooseThePoints)
{
    std::string path = Generate({"--lines", "2", "--pulses", "6"});
    struct Case {
        uint8_t perPulse;
        uint32_t points;
    } cases[] = {{0, 0}, {1, 12}, {2, 24}, {5, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.perPulse));
        config.POINTS_PER_PULSE = c.perPulse;
        ArchiveSriat reader(&log);
        PointArray points;
        SideRecorder side;
        ASSERT_TRUE(ReadFile(path, reader, points, &side)) << All();
        EXPECT_EQ(points.Count(), c.points);
        for (uint32_t i = 0; i < points.Count(); ++i)
            EXPECT_EQ(points[i].ReturnIndex(), c.perPulse == 1 ? 0u : i % 2);
        // Side values and times are filled whether or not points are made.
        ASSERT_EQ(side.entries.size(), 2u);
        EXPECT_EQ(side.entries[1].first, 1u);
        EXPECT_EQ(side.entries[1].second.time.second, 23); // 22:13:23.50025
        EXPECT_EQ(side.entries[1].second.time.nanoseconds, 500250000u);
        EXPECT_NEAR(side.entries[1].second.index, 43908 / 32768.0, 1e-6);
        EXPECT_NEAR(side.entries[1].second.attitude[0], -201 * 10.0 / 32767.0, 1e-9);
        EXPECT_NEAR(side.entries[1].second.attitude[1], 101 * 10.0 / 32767.0, 1e-9);
        EXPECT_NEAR(side.entries[1].second.environment[0], 4095 * 42.0 / 8191.0 - 2.0, 1e-5);
    }
}

TEST_F(SriatRead, WindowsSelectReturns)
{
    std::string path = Generate({"--lines", "1", "--pulses", "6"});
    struct Case {
        float start, end, minRange, maxRange;
        uint32_t points;
    } cases[] = {
        {0.0f, 360.0f, 0.0f, 100.0f, 12},
        {300.0f, 60.0f, 0.0f, 100.0f, 12}, // flag 0: every azimuth
        {0.0f, 1.6f, 0.0f, 100.0f, 4}, // pulses 0 and 1 lie below 1.6 degrees
        {0.0f, 360.0f, 0.0f, 9.7665f, 1}, // only the first return of pulse 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        config.START_ANGLE_DEG = c.start;
        config.END_ANGLE_DEG = c.end;
        config.MIN_RANGE_M = c.minRange;
        config.MAX_RANGE_M = c.maxRange;
        ArchiveSriat reader(&log);
        PointArray points;
        ASSERT_TRUE(ReadFile(path, reader, points)) << All();
        EXPECT_EQ(points.Count(), c.points);
    }
}

TEST_F(SriatRead, AveragingMakesPointsPerGroupOfPulses)
{
    // With --constant the pulses share their ranges and intensities, so each averaged group holds
    // exactly two peaks.
    std::string path = Generate({"--lines", "1", "--pulses", "20", "--constant"});
    config.ENABLE_AVERAGE = 1;
    config.NUM_AVERAGED = 4;
    ArchiveSriat reader(&log);
    PointArray points;
    ASSERT_TRUE(ReadFile(path, reader, points)) << All();
    // Groups are 2 x NUM_AVERAGED = 8 pulses: pulses 0 to 7 and 8 to 15 complete a group, and 16
    // to 19 do not.
    ASSERT_EQ(points.Count(), 4u); // after pulses 7 and 15, two peaks each; 16 to 19 make none
    struct Expect {
        double range;
        uint16_t intensity;
        uint32_t sample;
        double azimuthCode; // mean of the group's codes
        uint8_t flags;
    } expect[] = {
        {20000 * kStep, 200, 50, 1350, 0x40 | 0x80},
        {21000 * kStep, 100, 50, 1350, 0x41},
        {20000 * kStep, 200, 450, 2150, 0x40},
        {21000 * kStep, 100, 450, 2150, 0x41 | 0x80},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(points[i].range, expect[i].range, 1e-5);
        EXPECT_EQ(points[i].intensity, expect[i].intensity);
        EXPECT_EQ(points[i].sample, expect[i].sample);
        EXPECT_NEAR(points[i].azimuth, -expect[i].azimuthCode * kAngleUnit, 1e-4);
        EXPECT_EQ(points[i].flags, expect[i].flags);
    }
}

// A group of 2 x NUM AVERAGED pulses completes only within a line of 20
// pulses; a count from a damaged configuration, up to the largest int32,
// makes no point and no overflow.
TEST_F(SriatRead, AveragingGroupLargerThanTheLineMakesNoPoints)
{
    std::string path = Generate({"--lines", "1", "--pulses", "20", "--constant"});
    struct Case {
        int32_t averaged;
        uint32_t points;
    };
    // 10 gives one group of 20 pulses, so 2 points; 11 needs 22 pulses, more than the line has. 2
    // x 2^30 = 2^31 lies past the largest int32, and the largest int32 doubled does too; both must
    // still give no points.
    const Case cases[] = {{10, 2}, {11, 0}, {1 << 30, 0}, {std::numeric_limits<int32_t>::max(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.averaged);
        config.ENABLE_AVERAGE = 1;
        config.NUM_AVERAGED = c.averaged;
        ArchiveSriat reader(&log);
        PointArray points;
        ASSERT_TRUE(ReadFile(path, reader, points)) << All();
        EXPECT_EQ(points.Count(), c.points);
    }
}

TEST_F(SriatRead, FileHeaderIsBuiltFromTheRecords)
{
    std::string path = Generate({"--lines", "2", "--pulses", "6"});
    ArchiveSriat reader(&log);
    PointArray points;
    ASSERT_TRUE(ReadFile(path, reader, points)) << All();
    ScanFileHeader h;
    // Byte 1665 is set before the call and checked after it, so MakeFileHeader must leave fields
    // it does not fill untouched.
    h.SetU8At(1665, 0x5A); // not listed: kept
    ASSERT_TRUE(reader.MakeFileHeader(h));
    EXPECT_EQ(h.MajorVersion(), 3);
    EXPECT_EQ(h.PulsesPerLine(), 6);
    EXPECT_EQ(h.PatternLines(), 2);
    EXPECT_EQ(h.SegmentCount(), 6);
    EXPECT_EQ(h.SamplesPerSegment(), 2048);
    EXPECT_EQ(h.PulseRate(), 40000);
    EXPECT_EQ(h.PulseRateLess50(), 39950);
    EXPECT_NEAR(h.WaterTemperature(), 19.0, 0.003);
    EXPECT_NEAR(h.Salinity(), 35.0, 1e-3);
    EXPECT_EQ(h.Pressure(), 100.0);
    EXPECT_EQ(h.SensorName(), "TQ4n-017");
    EXPECT_EQ(h.SerialName(), "TQ4n-017");
    EXPECT_EQ(h.UnitText(), "GenUnit");
    EXPECT_EQ(h.TestText(), "GenTest");
    EXPECT_EQ(h.MountText(), "MO ZZ Q5 ZZ ZZ ZZ");
    EXPECT_EQ(h.U8At(184), 0x01);
    EXPECT_EQ(h.U8At(385), 0x02);
    EXPECT_EQ(h.GainByte(), 0x66); // mean gain 0.9995: first threshold above it is 1.0
    EXPECT_NEAR(h.RefractiveIndex(), 43908 * 2.0 / 65535.0, 1e-12);
    EXPECT_EQ(h.F64At(96), 40.0);
    EXPECT_NEAR(h.RangeWindowStart(), 20100 * kStep, 1e-9);
    EXPECT_NEAR(h.RangeWindowEnd(), 20170 * kStep, 1e-9);
    EXPECT_NEAR(h.AzimuthEnd(), 360.0, 1e-4);
    EXPECT_NEAR(h.ElevationStart(), -1000 * kAngleUnit, 1e-6);
    EXPECT_EQ(h.DigitiserFirmware().major, 1);
    EXPECT_EQ(h.DigitiserFirmware().build, 4);
    EXPECT_EQ(h.SensorSoftware().major, 5);
    EXPECT_EQ(h.SensorSoftware().build, 8);
    EXPECT_EQ(h.BlockAVersion(), 3 * 256 + 4);
    EXPECT_EQ(h.BlockBVersion(), 3 * 256 + 6);
    EXPECT_EQ(h.Calibration(0).offsetNs, 4.0f);
    EXPECT_EQ(h.Calibration(12).offsetNs, 4.5f);
    EXPECT_EQ(h.AngleShiftPulses(), 5.0f);
    EXPECT_EQ(h.U8At(1665), 0x5A);
    EXPECT_EQ(h.ConfigFolder(), "/var/lib/kw/CFG");
    const CalendarTime t = h.Time(); // start + T of the last point: 22:13:23.50025
    EXPECT_EQ(t.year, 2023);
    EXPECT_EQ(t.month, 11);
    EXPECT_EQ(t.day, 14);
    EXPECT_EQ(t.dayOfYear, 318);
    EXPECT_EQ(t.hour, 22);
    EXPECT_EQ(t.second, 23);
    EXPECT_EQ(t.nanoseconds, 500250000u);
}

TEST_F(SriatRead, StatisticsComeFromTheFileReadOnly)
{
    std::string withStats = Generate({"--lines", "1"}, "a.sriat");
    std::string without = Generate({"--lines", "1", "--no-stats"}, "b.sriat");
    ArchiveSriat reader(&log);
    PointArray points;
    ScanFileHeader h;
    // One reader and one header are reused for both files, so the second file's zeros show that
    // nothing carries over from the first.
    ASSERT_TRUE(ReadFile(withStats, reader, points));
    reader.MakeFileHeader(h);
    EXPECT_EQ(h.GainByte(), 0x66);
    ASSERT_TRUE(ReadFile(without, reader, points));
    reader.MakeFileHeader(h);
    EXPECT_EQ(h.GainByte(), 0);
    EXPECT_EQ(h.RefractiveIndex(), 0.0);
    // One line of 6 pulses ends at 5 x 50 = 250 us after the 0.25 s start, with no time left over
    // from the first file.
    EXPECT_EQ(h.Time().nanoseconds, 250u * 1000 * 1000 + 250 * 1000); // T restarts with each file
}

// The generator's lines carry attitude values 100 + l (value 1), -200 - l
// (value 2) and 300; its statistics record holds their means rounded to
// codes and their deviations in 0.01 codes. A code is 10 / 32767 degrees;
// pitch is value 2, roll value 1.
TEST_F(SriatRead, AttitudeStatisticsComeFromTheStatisticsRecord)
{
    constexpr double kDeg = 10.0 / 32767.0;
    struct Case {
        std::vector<std::string> options;
        int rollCode, pitchCode; // trunc(mean + 0.5)
        int deviationByte; // trunc(sqrt(L (L + 1) / 12) / 0.01)
        // For 2 lines, sqrt(2 x 3 / 12) = 0.7071 gives byte 70; for 6 lines, sqrt(6 x 7 / 12) =
        // 1.8708 gives 187.
        double indexMean;
    } cases[] = {
        {{"--lines", "2"}, 101, -200, 70, 43908 * 2.0 / 65535.0}, // means 100.5, -200.5
        {{"--lines", "6"}, 103, -202, 187, 43908 * 2.0 / 65535.0}, // means 102.5, -202.5
        {{"--lines", "1"}, 100, -199, 0, 43908 * 2.0 / 65535.0}, // trunc(-199.5); one line: no deviation
        {{"--lines", "6", "--no-stats"}, 0, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        ArchiveSriat reader(&log);
        PointArray points;
        ASSERT_TRUE(ReadFile(Generate(c.options), reader, points)) << All();
        const AttitudeStatistics s = reader.FileAttitudeStatistics();
        // The byte is scaled by 0.01 in float before widening, matching the reader's arithmetic
        // bit for bit.
        const double deviation = static_cast<double>(c.deviationByte * 0.01f) * kDeg;
        EXPECT_DOUBLE_EQ(s.meanPitch, c.pitchCode * kDeg);
        EXPECT_DOUBLE_EQ(s.pitchDeviation, deviation);
        // Minimum and maximum are the mean less and plus three deviations.
        EXPECT_DOUBLE_EQ(s.minPitch, c.pitchCode * kDeg - 3 * deviation);
        EXPECT_DOUBLE_EQ(s.maxPitch, c.pitchCode * kDeg + 3 * deviation);
        EXPECT_DOUBLE_EQ(s.meanRoll, c.rollCode * kDeg);
        EXPECT_DOUBLE_EQ(s.rollDeviation, deviation);
        EXPECT_DOUBLE_EQ(s.minRoll, c.rollCode * kDeg - 3 * deviation);
        EXPECT_DOUBLE_EQ(s.maxRoll, c.rollCode * kDeg + 3 * deviation);
        EXPECT_DOUBLE_EQ(s.meanRefractiveIndex, c.indexMean);
        EXPECT_EQ(s.refractiveIndexDeviation, 0.0);
    }
}

// 1400 lines 3.25 s apart run 4546 s, past the 32-bit microseconds (4295 s)
// a point's sample holds: every point still has its own instant, time +
// sample, of start + 3.25 l s + 50 k us (pulse k at 20 kHz).
TEST_F(SriatRead, PointsPastSeventyOneMinutesKeepTheirInstants)
{
    constexpr uint32_t kLines = 1400;
    // Two pulses, two returns and no thermal samples give 4 points per line.
    std::string path = Generate({"--lines", std::to_string(kLines), "--pulses", "2", "--thermal", "0"});
    ArchiveSriat reader(&log);
    PointArray points;
    ASSERT_TRUE(ReadFile(path, reader, points)) << All();
    ASSERT_EQ(points.Count(), kLines * 4);
    for (uint32_t i = 0; i < points.Count(); ++i) {
        const PointRecord& p = points[i];
        const int64_t l = i / 4, k = (i % 4) / 2;
        ASSERT_EQ(p.line, l + 5) << i;
        // 3.25 s is 32,500,000 ticks per line and 50 us is 500 ticks per pulse. The test asserts
        // rather than expects, so the first wrong point stops the loop instead of flooding the
        // log.
        const int64_t expected = kTicksAtStart + 32'500'000 * l + 500 * k;
        ASSERT_EQ(p.time + 10LL * p.sample, expected) << "line " << l << " pulse " << k;
    }
    // The header's time is the start plus the last point's offset:
    // 1399 x 3.25 s + 50 us = 4546.75005 s, 1:15:46.75005 after 22:13:20.25.
    ScanFileHeader h;
    ASSERT_TRUE(reader.MakeFileHeader(h));
    EXPECT_EQ(h.Time().hour, 23);
    EXPECT_EQ(h.Time().minute, 29);
    EXPECT_EQ(h.Time().second, 7);
    EXPECT_EQ(h.Time().nanoseconds, 50u * 1000);
}

// Each line leaves, at its line number in the array, the scan line header
// its record stands for (the values the SRIAT writer takes back from it):
// the line's time, its number, the refractive index 43908 x 2 / 65535, the
// pulse rate, the attitude codes, the gain 10485 x 100 / 1048575 and the
// file's environment and line value.
TEST_F(SriatRead, EachLineLeavesItsHeaderAtItsNumber)
{
    std::string path = Generate({"--lines", "3", "--pulses", "4"});
    ArchiveSriat reader(&log);
    PointArray points;
    ASSERT_TRUE(ReadFile(path, reader, points)) << All();
    for (uint32_t l = 0; l < 3; ++l) {
        SCOPED_TRACE(l);
        const ScanLineHeader* h = points.LineHeader(l + 5);
        ASSERT_NE(h, nullptr);
        const CalendarTime t = h->Time();
        const uint64_t ns = 250'000'000ull + 3'250'000'000ull * l;
        EXPECT_EQ(t.year, 2023);
        EXPECT_EQ(t.dayOfYear, 318);
        EXPECT_EQ(t.hour, 22);
        EXPECT_EQ(t.minute, 13);
        EXPECT_EQ(t.second, 20 + ns / 1'000'000'000);
        EXPECT_EQ(t.nanoseconds, ns % 1'000'000'000);
        EXPECT_EQ(h->LineNumber(), l + 5);
        EXPECT_FLOAT_EQ(h->RefractiveIndex(), static_cast<float>(43908 * 2.0 / 65535.0));
        EXPECT_EQ(h->PulseRate(), 20000u);
        EXPECT_EQ(h->Attitude(1), static_cast<int16_t>(100 + l));
        EXPECT_EQ(h->Attitude(2), static_cast<int16_t>(-200 - static_cast<int>(l)));
        EXPECT_EQ(h->Attitude(3), 300);
        EXPECT_FLOAT_EQ(h->GainRangeValue(), static_cast<float>(10485 * 100.0 / 1048575.0));
        EXPECT_NEAR(h->Temperature(), 4095 * 42.0 / 8191.0 - 2.0, 1e-5);
        EXPECT_NEAR(h->Salinity(), 54613 * 42.0 / 65535.0, 1e-5);
        EXPECT_EQ(h->Pressure(), 100.0f);
        EXPECT_EQ(h->Pulses(), 4);
    }
    // Numbers outside the file's lines give a header whose time reads as year 0.
    EXPECT_EQ(points.LineHeader(4)->Time().year, 0); // no line numbered 4
}

TEST_F(SriatRead, MalformedFilesFailCleanly)
{
    // A whole generated file of 2 lines with 6 pulses and 3 thermal samples:
    // 177 + 2 x (115 + 60) + 46 = 573 bytes.
    ASSERT_EQ(testsupport::ReadAll(Generate({})).size(), 573u);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool opens;
        bool reads;
        uint32_t points;
        const char* logged;
    } cases[] = {
        {"record cut", {"--truncate", "100"}, false, false, 0, "file record cut short"},
        {"many lines", {"--lines-field", "4000"}, false, false, 0, "more scan lines than the limit"},
        {"zero step", {"--step", "0"}, false, false, 0, "range step cannot be true"},
        {"bad tag", {"--bad-tag", "1"}, true, false, 12, "not a line record"},
        {"small section", {"--small-section", "0"}, true, false, 0, "section smaller than its arrays"},
        {"small thermal", {"--small-thermal", "1"}, true, true, 24, "thermal section smaller"},
        {"zero rate", {"--rate", "0"}, true, false, 0, "pulse rate 0"},
        {"cut in line 0",
         {"--truncate", "200"},
         true,
         false,
         0,
         "no whole scan line after the file record (2 scan lines in the record)"},
        {"cut in line 1", {"--truncate", "452"}, true, true, 12, "1 of 2 scan lines read, 1 missing"},
        {"lines missing", {"--lines-field", "5"}, true, true, 24, "2 of 5 scan lines read, 3 missing"},
        {"lines past the count",
         {"--lines-field", "1"},
         true,
         false,
         12,
         "more scan lines than the 1 the file record counts"},
        // The 12-bit count of 4096 lines reads 0.
        {"4096 lines",
         {"--lines", "4096", "--pulses", "1", "--thermal", "0"},
         true,
         false,
         0,
         "more scan lines than the 0 the file record counts"},
        {"4095 lines",
         {"--lines", "4095", "--pulses", "1", "--thermal", "0"},
         false,
         false,
         0,
         "more scan lines than the limit"},
        {"dated 2100", {"--start", "4102444800"}, false, false, 0, "recorded in the year 2100"},
        // Lines 3.25 s apart from 2099-12-31 23:59:59.25: line 1 (number 6) is in 2100.
        {"line in 2100", {"--start", "4102444799"}, true, false, 12, "scan line 6: recorded in the year 2100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        std::string path = Generate(c.options);
        ArchiveSriat reader(&log);
        reader.ApplySettings(config);
        PointArray points;
        // Open and ReadAll are checked on their own, and ReadAll is called even after a failed
        // Open; every failure must also name the file's path in the log.
        ASSERT_EQ(reader.Open(path), c.opens) << All();
        EXPECT_EQ(reader.ReadAll(points), c.reads) << All();
        EXPECT_EQ(points.Count(), c.points);
        EXPECT_TRUE(Logged(c.logged)) << All();
        EXPECT_TRUE(Logged(path)) << All();
    }
}

// The largest line count the line table holds, and the last day the time
// base dates, are read whole.
TEST_F(SriatRead, FilesAtTheLimitsAreRead)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        uint32_t points;
        uint16_t year;
    } cases[] = {
        {"3810 lines", {"--lines", "3810", "--pulses", "1", "--thermal", "0", "--first-number", "0"}, 7620, 2023},
        {"2099-12-31", {"--start", "4102358400"}, 24, 2099},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        config.MAX_RANGE_M = 1000.0f;
        ArchiveSriat reader(&log);
        PointArray points;
        ASSERT_TRUE(ReadFile(Generate(c.options), reader, points)) << All();
        EXPECT_EQ(points.Count(), c.points);
        EXPECT_EQ(reader.LastPointTime().year, c.year);
        EXPECT_FALSE(Logged("2: ")) << All();
    }
}

TEST_F(SriatRead, NotASriatFileIsRefused)
{
    std::string path = dir.File("noise.sriat");
    // Bytes i x 37 + 11, wrapping at 256: a fixed pattern with no valid file record.
    std::vector<uint8_t> noise(600);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>(i * 37 + 11);
    testsupport::WriteAll(path, noise);
    ArchiveSriat reader(&log);
    reader.ApplySettings(config);
    PointArray points;
    EXPECT_FALSE(reader.Open(path));
    // ReadAll after a refused Open must fail, not read stale state.
    EXPECT_FALSE(reader.ReadAll(points));
    EXPECT_TRUE(Logged("not a SRIAT file record")) << All();
    EXPECT_FALSE(reader.Open(dir.File("missing.sriat")));
}

TEST(SriatCalendar, ConversionsIgnoreTheTimeZone)
{
    const char* old = std::getenv("TZ");
    // The old value is copied before setenv, because setenv may invalidate the pointer getenv
    // returned.
    std::string saved = old ? old : "";
    // A zone 14 hours ahead of UTC would shift the date and hour of every case if the conversions
    // used local time.
    setenv("TZ", "Pacific/Kiritimati", 1); // UTC+14
    tzset();
    struct Case {
        int64_t seconds;
        uint16_t year;
        uint8_t month, day;
        uint16_t dayOfYear, hour;
        uint8_t minute, second;
    } cases[] = {
        {1700000000, 2023, 11, 14, 318, 22, 13, 20},
        {1709251200, 2024, 3, 1, 61, 0, 0, 0},
        {978220800, 2000, 12, 31, 366, 0, 0, 0},
        {1262304000, 2010, 1, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        CalendarTime t = ArchiveSriat::CalendarFromUnixTime(c.seconds, 7);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.dayOfYear, c.dayOfYear);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, c.second);
        EXPECT_EQ(t.nanoseconds, 7u);
        UnixTime back = ArchiveSriat::UnixTimeFromCalendar(t);
        EXPECT_EQ(back.seconds, c.seconds);
        // The since-1900 form with a 0-based month gives the same seconds.
        CalendarTime old1900 = t;
        old1900.year = static_cast<uint16_t>(c.year - 1900);
        old1900.month = static_cast<uint8_t>(c.month - 1);
        EXPECT_EQ(ArchiveSriat::UnixTimeFromCalendar(old1900).seconds, c.seconds);
    }
    // The test has only EXPECTs, so this restore always runs and later tests see the caller's TZ
    // again.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
