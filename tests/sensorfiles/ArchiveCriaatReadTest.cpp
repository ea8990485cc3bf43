// The CRIAAT reader against files written by tools/criaatgen, whose codes
// follow formulas of the point index (see the generator's head).

#include "sensorfiles/ArchiveCriaat.h"

#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "tests/support/ConfigLogFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::ToolPath;

// Each test gets its own temporary directory through dir, plus the config, log, captured lines and
// the All, Logged and ResetConfig helpers of ConfigLogTest, which the tests below use to check
// what the reader wrote into the settings and the log.
class CriaatRead : public testsupport::ConfigLogTest {
protected:
    // Runs the generator with the output path first and the options after it, in the given order.
    // A nonzero exit is only a failed expectation, so the path is still returned and the caller's
    // ReadHeader assertion is what stops the test. The default name means repeated calls in one
    // test, as in the case loops, overwrite the same file.
    std::string Generate(const std::vector<std::string>& options, const std::string& name = "gen.criaat")
    {
        std::string path = dir.File(name);
        std::vector<std::string> argv{ToolPath("criaatgen"), path};
        argv.insert(argv.end(), options.begin(), options.end());
        EXPECT_EQ(RunProgram(argv), 0);
        return path;
    }

    // Every generated file lives here, so nothing written by one test is seen by another.
    TempDir dir;
};

// Records from calloc, refused above a fixed count (memory short).
class CappedAllocator : public PointAllocator {
public:
    // m_cap is the largest record count a single Allocate call is granted.
    explicit CappedAllocator(uint32_t cap) : m_cap(cap) {}
    PointRecord* Allocate(uint32_t n) override
    {
        // Any request above the cap gets null, which stands for running out of memory. Smaller
        // requests get zeroed records from calloc, and Release frees them with the matching free.
        return n > m_cap ? nullptr : static_cast<PointRecord*>(std::calloc(n, sizeof(PointRecord)));
    }
    void Release(PointRecord* records) override { std::free(records); }

private:
    uint32_t m_cap;
};

// With --invalid 2 the last two points, 8 and 9, come back invalid. Every point checked here
// carries the header's timestamp and sample 0.
TEST_F(CriaatRead, PointsFollowTheGeneratorFormulas)
{
    std::string path = Generate({"--count", "10", "--invalid", "2"});
    ArchiveCriaat reader(&config, &log);
    ASSERT_TRUE(reader.ReadHeader(path)) << All();
    PointArray points;
    ASSERT_TRUE(reader.ReadData(points)) << All();
    ASSERT_EQ(points.Count(), 10u);

    // One coordinate step is 0.001 / 1.69, about 0.000591716 m.
    const double step = 0.001 / (1.3 * 1.3);
    // Recorded 2021-03-14 09:26:53.5: 11 years with three leap days and 72
    // days after 2010-01-01, in 100 ns ticks.
    const int64_t recorded = ((11 * 365 + 3 + 72LL) * 86400 + 9 * 3600 + 26 * 60 + 53) * 10'000'000 + 5'000'000;
    for (uint32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const PointRecord& p = points[i];
        uint32_t line = i / 5;
        bool edge = i == 0 || i == 4 || i == 5 || i == 9;
        EXPECT_EQ(p.line, line);
        EXPECT_EQ(p.flags, (line % 2 ? 0x40 : 0) | (edge ? 0x80 : 0));
        EXPECT_EQ(p.sequence, i);
        EXPECT_EQ(p.sample, 0u);
        EXPECT_EQ(p.time, recorded);
        // The invalid points carry no coordinates worth checking, so only their bookkeeping fields
        // above are compared.
        if (i >= 8) {
            EXPECT_FALSE(p.valid);
            continue;
        }
        EXPECT_TRUE(p.valid);
        // Each coordinate is its minimum plus a whole number of steps. For point 2, x is -1.2345 +
        // 15 steps.
        double x = -1.2345 + (7 * i + 1) * step;
        double y = 0.05 + (3 * i + 1) * step;
        double z = -0.0007 + (i % 5 + 1) * step;
        EXPECT_NEAR(p.x, x, 1e-12);
        EXPECT_NEAR(p.y, y, 1e-12);
        EXPECT_NEAR(p.z, z, 1e-12);
        double range = std::sqrt(x * x + y * y + z * z);
        EXPECT_NEAR(p.range, range, 1e-12);
        // The angles are checked in degrees and to a looser 1e-4, because they are derived values
        // rather than the packed coordinates.
        EXPECT_NEAR(p.azimuth, -std::atan2(x, std::sqrt(z * z + y * y)) * 180.0 / M_PI, 1e-4);
        EXPECT_NEAR(p.elevation, std::atan2(z, std::sqrt(x * x + y * y)) * 180.0 / M_PI, 1e-4);
        // The raw code is 13 per point and is scaled by 2040 / 2047. Point 1 has code 13, which
        // scales to 12.9555, so its intensity is truncated to 12 and its peak is rounded to 13. A
        // nonzero code never truncates below 1.
        uint32_t code = 13 * i;
        double intensity = 2040.0 * code / 2047.0; // model digit 4: full scale 2040
        EXPECT_EQ(p.intensity, code == 0 ? 0 : std::max<int>(1, static_cast<int>(intensity)));
        EXPECT_EQ(p.peak, static_cast<uint16_t>(std::lround(intensity)));
        EXPECT_FALSE(p.saturated);
    }
}

// The four settings set beforehand are all overwritten by ReadHeader from the file's mount word,
// which shows that the reader writes the mount into config rather than only reading it.
TEST_F(CriaatRead, HeaderAndMountSettings)
{
    std::string path = Generate({"--count", "10"});
    config.DIRECTION_SEL = 6;
    config.INS_TYPE = 4;
    config.FILTER_UNITS = 2;
    config.COLLAR_M = 0.5;
    ArchiveCriaat reader(&config, &log);
    ASSERT_TRUE(reader.ReadHeader(path)) << All();
    const ScanFileHeader& h = reader.Header();
    EXPECT_EQ(h.SensorName(), "TQ4-017");
    EXPECT_EQ(h.SerialName(), "TQ4-017");
    EXPECT_EQ(h.ConfigFolder(), "/var/lib/kw/CFG");
    EXPECT_EQ(reader.FullScale(), 2040.0);
    EXPECT_EQ(h.LineCount(), 2u);
    EXPECT_EQ(h.PatternLines(), 2u);
    EXPECT_EQ(h.PulsesPerLine(), 5u);
    EXPECT_EQ(h.AveragedPulses(), 1u);
    EXPECT_EQ(h.ClutterPercent(), 90u);
    EXPECT_EQ(h.GainByte(), 0x44);
    EXPECT_EQ(h.Upsample(), 2u);
    EXPECT_EQ(h.UpsampleFactor(), 2.0);
    EXPECT_EQ(h.RangeScale(), 4.0f);
    // Angles are signed 16-bit codes in which 32767 stands for 180 degrees, so the pan code 1000
    // reads as about 5.4933 degrees.
    EXPECT_NEAR(h.Pan(), 1000 * 180.0 / 32767.0, 1e-12);
    EXPECT_NEAR(h.Tilt(), -2000 * 180.0 / 32767.0, 1e-12);
    EXPECT_NEAR(h.Pitch(), 300 * 180.0 / 32767.0, 1e-12);
    EXPECT_NEAR(h.Roll(), -400 * 180.0 / 32767.0, 1e-12);
    // The refractive index code is scaled so that 65535 reads as 2.0, and 43690 therefore reads as
    // about 1.3333.
    EXPECT_NEAR(h.RefractiveIndex(), 43690 * 2.0 / 65535.0, 1e-12);
    EXPECT_NEAR(reader.RefractiveIndexDeviation(), 12e-4, 1e-15);
    EXPECT_NEAR(reader.AttitudeDeviation(), 0.034, 1e-15);
    CalendarTime t = h.Time();
    EXPECT_EQ(t.year, 2021);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 14);
    // Counting January's 31 days and February's 28 days, 14 March is day 73.
    EXPECT_EQ(t.dayOfYear, 31 + 28 + 14);
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.minute, 26);
    EXPECT_EQ(t.second, 53);
    EXPECT_EQ(t.nanoseconds, 500000000u);
    EXPECT_EQ(h.MountText(), "ST,PT,Q5,PO,PH,ZZ,0.0000");
    // The rebuilt header's settings blocks are stepped up like any reader's.
    EXPECT_EQ(h.BlockAVersion(), 3 * 256 + 4);
    EXPECT_EQ(h.BlockBVersion(), 3 * 256 + 3);

    // These settings come only from the file's header, whatever config held before the read.
    EXPECT_EQ(config.TQ_TYPE, 5);
    EXPECT_EQ(config.STATIC_PROCESSING, 1);
    EXPECT_EQ(config.GRAVITY_ALIGN, 1);
    EXPECT_EQ(config.DIRECTION_SEL, 1);
    EXPECT_EQ(config.INS_TYPE, 1);
    EXPECT_EQ(config.PAN_TILT_TYPE, 1);
    EXPECT_EQ(config.COLLAR_M, 0.0);
    EXPECT_EQ(config.FILTER_UNITS, 0);
}

// The mount option packs fields at bit offsets 3, 6, 9, 10 and 11, and --version chooses the table
// they are read through. The first two cases share the pan-tilt index 3, which gives type 0 under
// version 2 and type 4 under version 4. The mount value of the first case is (3 << 11) | (2 << 3),
// which is 6160.
TEST_F(CriaatRead, MountByVersionTable)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* text;
        int panTilt, direction, ins, tqType;
        double collar;
        uint8_t staticProcessing;
    };
    const Case cases[] = {
        {"version 2, pan-tilt index 3 is none",
         {"--version", "2", "--scan-flags", "7", "--mount", std::to_string((3 << 11) | (2 << 3))},
         "ST,ZZ,Q4,DO,PH,ZZ,0.0000",
         0,
         3,
         1,
         4,
         0.0,
         1},
        {"version 4, pan-tilt index 3 is KY",
         {"--mount", std::to_string((3 << 11) | (2 << 3) | (1 << 6))},
         "ST,KY,Q5,DO,RO,ZZ,0.0000",
         4,
         3,
         2,
         5,
         0.0,
         1},
        {"moving, collar, Sprint",
         {"--scan-flags", "0", "--mount", std::to_string((1 << 9) | (4 << 3) | (2 << 6) | (1 << 11))},
         "MO,PA,Q5,ST,SP,CO,0.0030",
         2,
         5,
         3,
         5,
         0.003,
         0},
        {"inversion ring, no INS, no pan-tilt",
         {"--mount", std::to_string((6 << 3) | (3 << 6) | (4 << 11)), "--sensor", "3"},
         "ST,ZZ,Q4,IR,ZZ,CO,0.0000",
         0,
         7,
         4,
         4,
         0.0,
         1},
        {"undefined field values",
         {"--mount", std::to_string((7 << 3) | (6 << 6) | (7 << 11)), "--sensor", "2"},
         "ST,ZZ,Q3,ZZ,ZZ,ZZ,0.0000",
         0,
         6,
         4,
         3,
         0.0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults are restored so that each case starts from them rather than from what the
        // previous file's header wrote into config.
        ResetConfig();
        std::string path = Generate(c.options);
        ArchiveCriaat reader(&config, &log);
        ASSERT_TRUE(reader.ReadHeader(path)) << All();
        EXPECT_EQ(reader.Header().MountText(), c.text);
        EXPECT_EQ(config.PAN_TILT_TYPE, c.panTilt);
        EXPECT_EQ(config.DIRECTION_SEL, c.direction);
        EXPECT_EQ(config.INS_TYPE, c.ins);
        EXPECT_EQ(config.TQ_TYPE, c.tqType);
        EXPECT_EQ(config.COLLAR_M, c.collar);
        EXPECT_EQ(config.STATIC_PROCESSING, c.staticProcessing);
    }
}

// Version 1 forces static processing, gravity alignment and pan-tilt type 1 even though the scan
// flags and mount are all zero. It leaves the preset DIRECTION_SEL of 2 alone and uses fixed
// values for the refractive index, the config folder and the full scale.
TEST_F(CriaatRead, VersionOneIsAStaticPanTiltScan)
{
    std::string path = Generate({"--version", "1", "--scan-flags", "0", "--mount", "0"});
    config.STATIC_PROCESSING = 0;
    config.GRAVITY_ALIGN = 0;
    config.DIRECTION_SEL = 2;
    ArchiveCriaat reader(&config, &log);
    ASSERT_TRUE(reader.ReadHeader(path)) << All();
    EXPECT_EQ(config.STATIC_PROCESSING, 1);
    EXPECT_EQ(config.GRAVITY_ALIGN, 1);
    EXPECT_EQ(config.PAN_TILT_TYPE, 1);
    EXPECT_EQ(config.TQ_TYPE, 4); // model digit 1 counts as 3
    EXPECT_EQ(config.DIRECTION_SEL, 2);
    EXPECT_EQ(reader.RefractiveIndex(), 1.3);
    EXPECT_EQ(reader.Header().ConfigFolder(), "D:\\KW\\CFG");
    EXPECT_EQ(reader.FullScale(), 1800.0);
}

// A scale close to 1 turns every point by a tiny angle: undoing and redoing
// the pan-tilt rotations must bring the points back where they were.
TEST_F(CriaatRead, AngleScalesKeepPointsOnTheirPanTiltFrame)
{
    struct Case {
        const char* name;
        int mount;
    };
    // The mounts are 0 and (2 << 11) | (1 << 10), which is 5120, so both rotation chains are
    // checked.
    const Case cases[] = {{"tilt then pan", 0}, {"type 3 chain", (2 << 11) | (1 << 10)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Points ahead of the scanner (y about 2 m), as the tangent model has them.
        std::string path =
            Generate({"--count", "8", "--minima", "-1000,20000,-500", "--mount", std::to_string(c.mount)});
        // The same file is read twice, once with unit angle scales and once with the scales set to
        // 1.0002, and the two readings are compared point by point.
        ArchiveCriaat plain(&config, &log);
        ASSERT_TRUE(plain.ReadHeader(path));
        PointArray base;
        ASSERT_TRUE(plain.ReadData(base));

        config.SCALE_AZ = 1.0002f;
        config.SCALE_EL = 1.0002f;
        ArchiveCriaat scaled(&config, &log);
        ASSERT_TRUE(scaled.ReadHeader(path));
        PointArray moved;
        ASSERT_TRUE(scaled.ReadData(moved));
        // The unit scales are restored before the next case, whose plain reader must not see the
        // scaled values.
        config.SCALE_AZ = 1.0f;
        config.SCALE_EL = 1.0f;
        ASSERT_EQ(moved.Count(), base.Count());
        bool anyMoved = false;
        for (uint32_t i = 0; i < base.Count(); ++i) {
            double dx = moved[i].x - base[i].x, dy = moved[i].y - base[i].y, dz = moved[i].z - base[i].z;
            double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Each point may move by less than 2 mm, and at least one must move by more than 1e-9.
            // The range must stay the same to 1e-12, because the scale only turns a point and
            // never changes its length.
            EXPECT_LT(d, 2e-3) << i;
            anyMoved = anyMoved || d > 1e-9;
            EXPECT_NEAR(moved[i].range, base[i].range, 1e-12);
        }
        EXPECT_TRUE(anyMoved);
    }
}

// A refusal is one error line naming the file, as the other readers' are;
// a date names its field as a person reads it (the 4-bit month as it
// counts, the 5-bit tenths as tenths).
TEST_F(CriaatRead, MalformedHeadersAreRefused)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // The short-header failure is a level-0 line without a path, so its message is the whole
        // line. For every other case the message is appended to "2: ERROR: <path>: ".
        const char* message; // after "2: ERROR: <path>: "; the whole line when short
    };
    const Case cases[] = {
        {"short header", {"--truncate", "30"}, "0: ArchiveCriaat Read of header failed"},
        {"version 0", {"--version", "0"}, "unknown file version 0"},
        {"version 5", {"--version", "5"}, "unknown file version 5"},
        {"exponent 0", {"--exponent", "0"}, "resolution exponent of axis 0 is 0"},
        {"intensity width 0", {"--widths", "12,12,4,0"}, "intensity width 0 outside 1 to 16"},
        {"intensity width 17", {"--widths", "12,12,4,17"}, "intensity width 17 outside 1 to 16"},
        {"zero scan lines", {"--lines", "0"}, "zero scan lines"},
        // 56 header bytes and count x width / 8 + 5 for each of the widths 12, 12, 4, 11.
        {"arrays beyond the file",
         {"--count", "1000", "--truncate", "2000"},
         "1000 points need 4951 bytes, the file holds 2000"},
        {"dated 2100",
         {"--year", "2100"},
         "recorded in the year 2100, outside the years 2010 to 2099 that can be dated"},
        {"dated 2009",
         {"--year", "2009"},
         "recorded in the year 2009, outside the years 2010 to 2099 that can be dated"},
        {"month 13", {"--month", "13"}, "recorded at a time that cannot be (month 13)"},
        {"tenths 10", {"--tenths", "10"}, "recorded at a time that cannot be (tenths of a second 10)"},
        {"tenths 31", {"--tenths", "31"}, "recorded at a time that cannot be (tenths of a second 31)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the lines leaves only this case's output to be compared, and the comparison
        // demands exactly one line.
        lines.clear();
        std::string path = Generate(c.options);
        ArchiveCriaat reader(&config, &log);
        EXPECT_FALSE(reader.ReadHeader(path));
        const std::string line =
            std::string(c.name) == "short header" ? c.message : "2: ERROR: " + path + ": " + c.message;
        EXPECT_EQ(lines, std::vector<std::string>{line});
        PointArray points;
        // Once the header has been refused, ReadData fails as well.
        EXPECT_FALSE(reader.ReadData(points));
    }
}

TEST_F(CriaatRead, HugeCountIsRefusedBeforeAllocating)
{
    std::string path = Generate({"--count", "10"});
    std::vector<uint8_t> bytes = testsupport::ReadAll(path);
    // Bytes 4 to 7 hold the little-endian point count, so setting all four to 0xFF claims
    // 4294967295 points. The 10-point arrays are far too short for that, so the size message is
    // what gets logged.
    bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0xFF;
    testsupport::WriteAll(path, bytes);
    ArchiveCriaat reader(&config, &log);
    EXPECT_FALSE(reader.ReadHeader(path));
    EXPECT_TRUE(Logged("4294967295 points need")) << All();
}

// No memory sizing holds more than 14500000 pulses x 5 returns. Zero-width
// coordinate arrays let a 9 MB file claim that many points, so the file size
// alone does not bound the count.
TEST_F(CriaatRead, CountAboveTheLargestPointArrayIsRefused)
{
    // The limit is 14500000 x 5, which is 72500000. The count at exactly the limit is accepted,
    // and the counts one above it and near the 32-bit top are refused.
    constexpr uint32_t kLimit = 14500000u * 5u;
    struct Case {
        uint32_t count;
        bool accepted;
    };
    const Case cases[] = {{kLimit, true}, {kLimit + 1, false}, {0xFFFFFFF0u, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        lines.clear();
        // Width 0 makes each coordinate array 5 bytes whatever the count, so only the 1-bit
        // intensity array grows with the count.
        std::string path = Generate({"--count", "8", "--widths", "0,0,0,1"});
        std::vector<uint8_t> bytes = testsupport::ReadAll(path);
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<uint8_t>(c.count >> (8 * i));
        testsupport::WriteAll(path, bytes);
        // Header, three 5-byte coordinate arrays and the 1-bit intensity array.
        std::filesystem::resize_file(path, 56 + 3 * 5 + c.count / 8 + 5);
        ArchiveCriaat reader(&config, &log);
        EXPECT_EQ(reader.ReadHeader(path), c.accepted) << All();
        if (!c.accepted) {
            EXPECT_TRUE(
                Logged("2: ERROR: " + path + ": " + std::to_string(c.count) + " points above the limit of 72500000"))
                << All();
        }
    }
}

// An array that cannot grow to the file's count keeps the first points and
// says how many it dropped.
TEST_F(CriaatRead, PointsBeyondAShortArrayAreReportedDropped)
{
    // The allocator grants at most 5 records, so the array cannot reach the file's 10 points.
    // ReadData still succeeds, keeps points 0 to 4 and logs the dropped remainder at level 1.
    std::string path = Generate({"--count", "10"});
    CappedAllocator allocator(5);
    PointArray points(allocator);
    ArchiveCriaat reader(&config, &log);
    ASSERT_TRUE(reader.ReadHeader(path)) << All();
    ASSERT_TRUE(reader.ReadData(points)) << All();
    ASSERT_EQ(points.Count(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(points[i].sequence, i);
    EXPECT_TRUE(Logged("1: ArchiveCriaat " + path + ": the point array holds 5 of 10 points, the rest are dropped"))
        << All();
}

TEST_F(CriaatRead, BadChecksumFromGenerator)
{
    // A wrong checksum gets past ReadHeader, and only ReadData notices it and reports it at level
    // 0.
    std::string path = Generate({"--bad-sum"});
    ArchiveCriaat reader(&config, &log);
    ASSERT_TRUE(reader.ReadHeader(path));
    PointArray points;
    EXPECT_FALSE(reader.ReadData(points));
    EXPECT_TRUE(Logged("0: ArchiveCriaat Checksum of data failed 0x")) << All();
}

TEST_F(CriaatRead, TruncatedDataFailsCleanly)
{
    // The header claims more than the file holds only by the last bytes.
    std::string full = Generate({"--count", "100"}, "full.criaat");
    std::vector<uint8_t> bytes = testsupport::ReadAll(full);
    // Dropping a single byte is enough, because ReadHeader compares the size the arrays need with
    // the size of the file.
    bytes.resize(bytes.size() - 1);
    std::string path = dir.File("cut.criaat");
    testsupport::WriteAll(path, bytes);
    ArchiveCriaat reader(&config, &log);
    EXPECT_FALSE(reader.ReadHeader(path));
    EXPECT_TRUE(Logged("points need")) << All();
}

} // namespace
