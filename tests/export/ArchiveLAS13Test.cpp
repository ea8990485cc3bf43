/*
 * Tests ArchiveLAS13 writing and reading LAS 1.3 files, and the header and record differences of
 * the 1.2 and 1.4 variants. SetUp pins TZ to UTC and installs a fixed clock so the header's
 * creation day and year are fixed; TearDown closes any open file and restores both. Create opens a
 * file in a slot with bounds, offsets and counts, WritePoint sends each point by mode to the open
 * streams, and Close completes the header and puts the file under its name. Checks read fields at
 * fixed offsets, and an external Python checker validates whole files.
 */
#include "export/ArchiveLAS12.h"
#include "export/ArchiveLAS13.h"
#include "export/ArchiveLAS14.h"

#include "foundation/PointArray.h"
#include "platform/BinaryFile.h"
#include "platform/Clock.h"
#include "platform/PlatformLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

using testsupport::ReadAll;
using testsupport::TempDir;

// memcpy is used because LAS fields sit at odd offsets such as 105 and 107; the value is read in
// host byte order, which matches LAS's little-endian layout only on little-endian hosts.
template <typename T> T At(const std::vector<uint8_t>& b, size_t off)
{
    T v;
    std::memcpy(&v, b.data() + off, sizeof v);
    return v;
}

// Fixed-width text fields are cut at the first NUL, or kept at full width when there is none.
std::string TextAt(const std::vector<uint8_t>& b, size_t off, size_t width)
{
    std::string s(reinterpret_cast<const char*>(b.data() + off), width);
    return s.substr(0, s.find('\0'));
}

// Everything else is zeroed, so each case sets only the fields it means to test.
PointRecord LasPoint(double x, double y, double z)
{
    PointRecord p{};
    p.x = x;
    p.y = y;
    p.z = z;
    p.valid = 1;
    p.intensity = 1000;
    return p;
}

// Runs the independent checker on a written file.
int RunLasCheck(const std::string& path, uint32_t count)
{
    // The exit status is returned; 0 means the checker accepted the file with exactly count
    // records.
    return testsupport::RunProgram(
        {BRINEMAP_PYTHON3, testsupport::SourcePath("tests/tools/lascheck.py"), "--count", std::to_string(count), path});
}

class LasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TZ is saved before it is changed because setenv affects the whole process; tzset makes
        // the C library read the new value.
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (m_hadTz)
            m_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        // 2024-03-01 12:00:00 UTC: day of year 61 of a leap year.
        m_clock.Set(std::chrono::system_clock::time_point(std::chrono::seconds(1709294400)));
        SetClock(&m_clock);
        // Swapping is off by default here; only SwapPutsYOnTheFileXAxis turns it on.
        m_las.SetSwapXY(false);
    }
    void TearDown() override
    {
        m_las.Close();
        SetClock(nullptr);
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Bounds are ±1, ±2 and ±3 m on x, y and z; the other Create arguments besides the count stay
    // the same in every call.
    bool CreateAt(const std::string& path, uint8_t slot, uint32_t count, double ox = 0, double oy = 0, double oz = 0)
    {
        LasBounds b{-1, 1, -2, 2, -3, 3};
        return m_las.Create(path, b, count, slot, ox, oy, oz, 31, 'U', {count, 0, 0, 0, 0});
    }

    // The 28-byte record WritePoint builds, through the block buffer (mode 5
    // writes nothing anywhere).
    std::vector<uint8_t> RecordOf(const PointRecord& p, bool fromElevation = false)
    {
        EXPECT_TRUE(m_las.WritePoint(&p, 5, true, 7, fromElevation));
        // The record is copied out so the returned vector does not depend on the object's buffer.
        const uint8_t* r = m_las.BlockRecord(7);
        return std::vector<uint8_t>(r, r + 28);
    }

    TempDir m_dir;
    FixedClock m_clock{std::chrono::system_clock::time_point{}};
    ArchiveLAS13 m_las;
    bool m_hadTz = false;
    std::string m_tz;
};

// With no points and no variable-length records, the header size at 94 and the point data offset
// at 96 are both 235, and the record count at 100 is 0. Version 1.3 is at 24 and 25, point format
// 1 with 28-byte records at 104 and 105, and the 32-byte text fields end in NUL at 57 and 89.
TEST_F(LasTest, HeaderFieldsAsWritten)
{
    std::string path = m_dir.File("a.las");
    ASSERT_TRUE(CreateAt(path, 0, 0, 10.5, -20.25, 3.0));
    ASSERT_TRUE(m_las.Close());
    std::vector<uint8_t> h = ReadAll(path);
    ASSERT_EQ(h.size(), 235u);
    EXPECT_EQ(TextAt(h, 0, 4), "LASF");
    EXPECT_EQ(At<uint16_t>(h, 4), 48889);
    EXPECT_EQ(At<uint16_t>(h, 6), 17);
    for (size_t i = 8; i < 24; ++i)
        EXPECT_EQ(h[i], 0) << i;
    EXPECT_EQ(h[24], 1);
    EXPECT_EQ(h[25], 3);
    EXPECT_EQ(TextAt(h, 26, 32), "Kelpwerks Sensor Data");
    EXPECT_EQ(TextAt(h, 58, 32), "Kelpwerks Cloud v7.01.02.009");
    EXPECT_EQ(h[57], 0);
    EXPECT_EQ(h[89], 0);
    EXPECT_EQ(At<uint16_t>(h, 90), 61);
    EXPECT_EQ(At<uint16_t>(h, 92), 2024);
    EXPECT_EQ(At<uint16_t>(h, 94), 235);
    EXPECT_EQ(At<uint32_t>(h, 96), 235u);
    EXPECT_EQ(At<uint32_t>(h, 100), 0u);
    EXPECT_EQ(h[104], 1);
    EXPECT_EQ(At<uint16_t>(h, 105), 28);
    EXPECT_EQ(At<uint32_t>(h, 107), 0u);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_EQ(At<double>(h, 131 + 8 * axis), 9.999999747378752e-05);
    EXPECT_EQ(At<double>(h, 155), 10.5);
    EXPECT_EQ(At<double>(h, 163), -20.25);
    EXPECT_EQ(At<double>(h, 171), 3.0);
    // Offset 227 is where 1.3's waveform data pointer sits, zero here.
    EXPECT_EQ(At<uint64_t>(h, 227), 0u);
    EXPECT_EQ(RunLasCheck(path, 0), 0);
}

// Each case changes one field of a default LasPoint and reads one field of the 28-byte record;
// size picks the type the field is read as.
struct RecordCase {
    const char* name;
    void (*setup)(PointRecord&);
    bool fromElevation;
    size_t offset;
    int size; // 1 u8, 2 u16, 4 i32, 8 f64
    double expected;
};

// Every field is widened to double so one expected column serves all sizes; size 4 is read as
// signed because coordinates can be negative.
double FieldOf(const std::vector<uint8_t>& r, size_t off, int size)
{
    switch (size) {
    case 1: return r[off];
    case 2: return At<uint16_t>(r, off);
    case 4: return At<int32_t>(r, off);
    default: return At<double>(r, off);
    }
}

// Format 1 record offsets: X, Y and Z as int32 at 0, 4 and 8, intensity at 12, return byte at 14,
// classification 15, scan angle rank 16, user data 17, point source 18 and GPS time 20. Intensity
// is scaled so 2040 is full scale: 2039 × 65535 / 2040 = 65502.875, which is truncated to 65502.
TEST_F(LasTest, RecordFieldEdgeCases)
{
    const RecordCase cases[] = {
        {"intensity at full scale", [](PointRecord& p) { p.intensity = 2040; }, false, 12, 2, 65535},
        {"intensity above full scale", [](PointRecord& p) { p.intensity = 4000; }, false, 12, 2, 65535},
        {"intensity 2039 truncated", [](PointRecord& p) { p.intensity = 2039; }, false, 12, 2, 65502},
        {"azimuth 180", [](PointRecord& p) { p.azimuth = 180; }, false, 16, 1, static_cast<uint8_t>(-90)},
        {"azimuth -180", [](PointRecord& p) { p.azimuth = -180; }, false, 16, 1, 90},
        {"azimuth 270", [](PointRecord& p) { p.azimuth = 270; }, false, 16, 1, static_cast<uint8_t>(-45)},
        {"azimuth -200", [](PointRecord& p) { p.azimuth = -200; }, false, 16, 1, 80},
        {"azimuth 400", [](PointRecord& p) { p.azimuth = 400; }, false, 16, 1, 200},
        {"azimuth 33.9", [](PointRecord& p) { p.azimuth = 33.9f; }, false, 16, 1, 16},
        {"elevation -12.7", [](PointRecord& p) { p.elevation = -12.7f; }, true, 16, 1, static_cast<uint8_t>(-12)},
        {"line 255", [](PointRecord& p) { p.line = 255; }, false, 17, 1, 0},
        {"line 254", [](PointRecord& p) { p.line = 254; }, false, 17, 1, 254},
        {"return index 0", [](PointRecord& p) { p.flags = 0; }, false, 14, 1, 0x29},
        {"return index 4", [](PointRecord& p) { p.flags = 4; }, false, 14, 1, 0x2D},
        {"direction and edge", [](PointRecord& p) { p.flags = 0xC1; }, false, 14, 1, 0xEA},
        {"classification", [](PointRecord& p) { p.flags = 3; }, false, 15, 1, 0},
        {"point source", [](PointRecord&) {}, false, 18, 2, 1},
        {"x below offset", [](PointRecord& p) { p.x = -0.00026; }, false, 0, 4, -2},
        {"x 0.00026", [](PointRecord& p) { p.x = 0.00026; }, false, 0, 4, 3},
        {"y 1 m", [](PointRecord& p) { p.y = 1.0; }, false, 4, 4, 10000},
        {"z -1 m", [](PointRecord& p) { p.z = -1.0; }, false, 8, 4, -9999},
        {"GPS time at the epoch", [](PointRecord& p) { p.time = 0; }, false, 20, 8, -53660782.0},
        {"GPS time one day and 2.5 s later",
         [](PointRecord& p) {
             p.time = 864'000'000'000;
             p.sample = 2'500'000;
         },
         false, 20, 8, -53574382.0 + 2.5},
        // 10 x sample passes 2^32 ticks after 429.5 s: no wrap.
        {"GPS time 600 s into a line", [](PointRecord& p) { p.sample = 600'000'000; }, false, 20, 8,
         -53660782.0 + 600},
        {"GPS time 4000 s into a line", [](PointRecord& p) { p.sample = 4'000'000'000u; }, false, 20, 8,
         -53660782.0 + 4000},
        // 2038-06-01: 10378 days after 2010, past the 21-year table.
        {"GPS time of a 2038 line", [](PointRecord& p) { p.time = 10378 * 864'000'000'000; }, false, 20, 8,
         -53660782.0 + 10378 * 86400.0},
    };
    // For the return byte, flags 0 gives 0x29: return number 1 of 5; flags 4 gives return 5
    // (0x2D); bits 6 and 7 of 0xC1 become the scan direction and edge bits of 0xEA. Coordinates
    // add 0.5 and then truncate toward zero, so 2.6 steps become 3 and -2.6 become -2.
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        PointRecord p = LasPoint(0, 0, 0);
        c.setup(p);
        std::vector<uint8_t> r = RecordOf(p, c.fromElevation);
        EXPECT_EQ(FieldOf(r, c.offset, c.size), c.expected);
    }
}

// Slots 1 to 3 all open only the unsaturated stream, so modes 0 and 1 fail, mode 2 skips the
// saturated point, mode 5 writes nothing and the single record holds x = 0.5 m as 5000 steps.
TEST_F(LasTest, ModesChooseStreams)
{
    // Slots 1, 2 and 3 all open the unsaturated stream.
    for (uint8_t slot : {1, 2, 3}) {
        SCOPED_TRACE(int(slot));
        std::string path = m_dir.File("u" + std::to_string(slot) + ".las");
        ASSERT_TRUE(CreateAt(path, slot, 1));
        PointRecord sat = LasPoint(0, 0, 0);
        sat.saturated = 1;
        PointRecord unsat = LasPoint(0.5, 0, 0);
        EXPECT_FALSE(m_las.WritePoint(&unsat, 0, false, 0, false)); // combined not open
        EXPECT_FALSE(m_las.WritePoint(&unsat, 1, false, 0, false)); // saturated not open
        EXPECT_TRUE(m_las.WritePoint(&sat, 2, false, 0, false)); // skipped
        EXPECT_TRUE(m_las.WritePoint(&unsat, 5, false, 0, false)); // never written
        EXPECT_TRUE(m_las.WritePoint(&unsat, 2, false, 0, false));
        ASSERT_TRUE(m_las.Close());
        std::vector<uint8_t> f = ReadAll(path);
        ASSERT_EQ(f.size(), 235u + 28u);
        EXPECT_EQ(At<int32_t>(f, 235), 5000);
    }
}

// One object holds a saturated file in slot 4 and an unsaturated one in slot 2; mode 3 sends each
// point to the file that matches its saturated flag.
TEST_F(LasTest, SaturatedAndUnsaturatedFilesEachAgreeWithTheirRecords)
{
    std::string s = m_dir.File("a_s.las");
    std::string u = m_dir.File("a_u.las");
    ASSERT_TRUE(CreateAt(s, 4, 99, 1, 1, 1));
    ASSERT_TRUE(CreateAt(u, 2, 99, 100, 200, -50));
    // The offsets of the second Create hold for every point.
    struct P {
        double x, y, z;
        uint8_t saturated, returnIndex;
    };
    const P points[] = {{100.00004, 200.5, -50.25, 0, 0},
                        {99.25, 201.0, -49.0, 0, 1},
                        {100.75, 199.875, -51.5, 1, 0},
                        {101.5, 202.25, -50.0, 0, 4},
                        {98.0, 198.0, -48.0, 1, 2}};
    for (const P& q : points) {
        PointRecord p = LasPoint(q.x, q.y, q.z);
        p.saturated = q.saturated;
        p.flags = q.returnIndex;
        EXPECT_TRUE(m_las.WritePoint(&p, 3, false, 0, false));
    }
    ASSERT_TRUE(m_las.Close());

    std::vector<uint8_t> fu = ReadAll(u);
    ASSERT_EQ(fu.size(), 235u + 3 * 28u);
    EXPECT_EQ(At<uint32_t>(fu, 107), 3u);
    // The unsaturated points have return indices 0, 1 and 4, which gives these per-return counts
    // starting at offset 111.
    const uint32_t unsatByReturn[5] = {1, 1, 0, 0, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(At<uint32_t>(fu, 111 + 4 * i), unsatByReturn[i]) << i;
    const double scale = 9.999999747378752e-05;
    // Bounds on the scale grid: x = 101.5 is stored as 15000; 99.25 as
    // -7499 (-7500.0002 + 0.5 truncated toward zero); z = -49.0 as 10000 and
    // -50.25 as -2499.
    EXPECT_EQ(At<double>(fu, 179), 15000 * scale + 100);
    EXPECT_EQ(At<double>(fu, 187), -7499 * scale + 100);
    EXPECT_EQ(At<double>(fu, 211), 10000 * scale - 50);
    EXPECT_EQ(At<double>(fu, 219), -2499 * scale - 50);

    std::vector<uint8_t> fs = ReadAll(s);
    ASSERT_EQ(fs.size(), 235u + 2 * 28u);
    EXPECT_EQ(At<uint32_t>(fs, 107), 2u);
    // The saturated points have indices 0 and 2, which land at offsets 111 and 119.
    EXPECT_EQ(At<uint32_t>(fs, 111), 1u);
    EXPECT_EQ(At<uint32_t>(fs, 119), 1u);
    EXPECT_EQ(At<double>(fs, 155), 1.0); // its own Create's offsets in its header

    EXPECT_EQ(RunLasCheck(u, 3), 0);
    EXPECT_EQ(RunLasCheck(s, 2), 0);
}

TEST_F(LasTest, SwapPutsYOnTheFileXAxis)
{
    m_las.SetSwapXY(true);
    std::string path = m_dir.File("swap.las");
    ASSERT_TRUE(CreateAt(path, 0, 1, 5, 7, 0));
    PointRecord p = LasPoint(5.5, 7.25, 0);
    ASSERT_TRUE(m_las.WritePoint(&p, 0, false, 0, false));
    ASSERT_TRUE(m_las.Close());
    std::vector<uint8_t> f = ReadAll(path);
    // With the swap, the file's X offset and coordinate come from y: (7.25 - 7) / 0.0001 = 2500
    // steps, and Y is (5.5 - 5) / 0.0001 = 5000.
    EXPECT_EQ(At<double>(f, 155), 7.0);
    EXPECT_EQ(At<double>(f, 163), 5.0);
    EXPECT_EQ(At<int32_t>(f, 235), 2500);
    EXPECT_EQ(At<int32_t>(f, 239), 5000);
    EXPECT_EQ(RunLasCheck(path, 1), 0);
}

// A point whose coordinates do not fit the file's 32-bit integers from the
// offset is refused, and the file without it is not the file's points: it
// is not put in place (an earlier file under its name stays). The other
// stream, whose points all fit, is written.
TEST_F(LasTest, CoordinateBeyondThe32BitRangeFailsItsFile)
{
    std::vector<std::string> lines;
    SetPlatformLogSink([&](const std::string& line) { lines.push_back(line); });
    const std::string path = m_dir.File("far_s.las"), other = m_dir.File("far_u.las");
    testsupport::WriteText(path, "earlier");
    ASSERT_TRUE(CreateAt(path, ArchiveLASBase::kSlotSaturated, 3));
    ASSERT_TRUE(CreateAt(other, ArchiveLASBase::kSlotUnsaturated, 1));
    PointRecord near = LasPoint(1, 2, 3);
    near.saturated = 1;
    // 300000 m at 0.0001 m per step is 3e9, beyond the int32 maximum of 2147483647; the NaN point
    // is refused as well but adds no second log line.
    PointRecord far = LasPoint(0, 300000.0, 0); // 3e9 steps from the offset
    far.saturated = 1;
    PointRecord nan = LasPoint(0, 0, std::nan(""));
    nan.saturated = 1;
    PointRecord unsaturated = LasPoint(4, 5, 6);
    EXPECT_TRUE(m_las.WritePoint(&near, 1, false, 0, false));
    EXPECT_FALSE(m_las.WritePoint(&far, 1, false, 0, false));
    EXPECT_FALSE(m_las.WritePoint(&nan, 1, false, 0, false));
    EXPECT_TRUE(m_las.WritePoint(&unsaturated, 1, false, 0, false));
    // Close fails because a point was refused, and PointRefused says so.
    EXPECT_FALSE(m_las.Close());
    EXPECT_TRUE(m_las.PointRefused());
    SetPlatformLogSink(nullptr);
    ASSERT_EQ(lines.size(), 1u); // once per file
    EXPECT_EQ(lines[0], path + ": point at (0.000, 300000.000, 0.000) m lies beyond the 32-bit LAS coordinates from "
                               "the offset; not written");
    EXPECT_EQ(testsupport::ReadText(path), "earlier");
    EXPECT_EQ(FileSize(other), 235 + 28);
    EXPECT_EQ(RunLasCheck(other, 1), 0);
    // The next file of the object starts afresh.
    ASSERT_TRUE(CreateAt(m_dir.File("next.las"), ArchiveLASBase::kSlotCombined, 1));
    EXPECT_TRUE(m_las.WritePoint(&near, 0, false, 0, false));
    EXPECT_TRUE(m_las.Close());
    // Creating the next file clears the refused state, so a clean file closes with true.
    EXPECT_FALSE(m_las.PointRefused());
}

TEST_F(LasTest, ManyPointsPassTheIndependentCheck)
{
    std::string path = m_dir.File("many.las");
    // Index i is passed as the block index for every point, and p.time advances by 1e9 ticks per
    // point.
    const uint32_t n = 20000; // more than one write buffer
    ASSERT_TRUE(CreateAt(path, 0, n, 10, 20, -30));
    for (uint32_t i = 0; i < n; ++i) {
        PointRecord p = LasPoint(10 + 0.37 * (i % 101), 20 - 0.011 * i, -30 + std::sin(i * 0.01));
        p.flags = static_cast<uint8_t>(i % 5);
        p.line = static_cast<uint16_t>(i / 100);
        p.time = 1000000000LL * i;
        ASSERT_TRUE(m_las.WritePoint(&p, 0, true, i, false));
    }
    ASSERT_TRUE(m_las.Close());
    EXPECT_EQ(FileSize(path), 235 + 28LL * n);
    EXPECT_EQ(RunLasCheck(path, n), 0);
}

TEST_F(LasTest, FailuresAreReported)
{
    // Folder missing: the create fails and nothing is written.
    EXPECT_FALSE(CreateAt(m_dir.File("none/a.las"), 0, 0));
    PointRecord p = LasPoint(0, 0, 0);
    EXPECT_FALSE(m_las.WritePoint(&p, 0, false, 0, false));

    // The folder vanishes before the file is finished: Close reports it and
    // leaves no file under the final name.
    std::string folder = m_dir.File("gone");
    std::filesystem::create_directory(folder);
    std::string path = folder + "/a.las";
    std::vector<std::string> lines;
    SetPlatformLogSink([&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(CreateAt(path, 0, 1));
    EXPECT_TRUE(m_las.WritePoint(&p, 0, false, 0, false));
    std::filesystem::remove_all(folder);
    // The record already written cannot reach its final name, so Close fails and logs one line
    // naming the path.
    EXPECT_FALSE(m_las.Close());
    SetPlatformLogSink(nullptr);
    EXPECT_FALSE(FileExists(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(path), std::string::npos);
    // A second Close finds nothing open and returns true.
    EXPECT_TRUE(m_las.Close()); // nothing left open
}

TEST_F(LasTest, CreateInAnOpenSlotFinishesTheFileBefore)
{
    std::string first = m_dir.File("first.las");
    std::string second = m_dir.File("second.las");
    ASSERT_TRUE(CreateAt(first, 0, 1));
    PointRecord p = LasPoint(0.5, 0, 0);
    ASSERT_TRUE(m_las.WritePoint(&p, 0, false, 0, false));
    // Creating into slot 0 while it is open first completes the earlier file, which then has its
    // one record and passes the checker.
    ASSERT_TRUE(CreateAt(second, 0, 0));
    EXPECT_EQ(FileSize(first), 235 + 28);
    EXPECT_EQ(RunLasCheck(first, 1), 0);
    ASSERT_TRUE(m_las.Close());
    EXPECT_EQ(FileSize(second), 235);
}

TEST_F(LasTest, BlockSizeAndExpectedFileSize)
{
    // The expected size is the header plus 28 bytes for each entry of the block size, which is
    // 10000 by default: 235 + 28 × 12 = 571 after the change, while 10001 is refused and leaves
    // 12.
    EXPECT_EQ(m_las.ExpectedFileSize(), 235u + 28u * 10000u);
    EXPECT_TRUE(m_las.SetBlockSize(12));
    EXPECT_EQ(m_las.ExpectedFileSize(), 235u + 28u * 12u);
    EXPECT_FALSE(m_las.SetBlockSize(10001));
    EXPECT_EQ(m_las.BlockSize(), 12u);
    // A block index at or past the block size is not kept.
    PointRecord p = LasPoint(1, 0, 0);
    EXPECT_TRUE(m_las.WritePoint(&p, 5, true, 12, false));
    // Index 12 is at the block size, so the point at x = 1 m (10000 steps) is not kept, and the
    // record there reads 0.
    EXPECT_EQ(At<int32_t>(std::vector<uint8_t>(m_las.BlockRecord(12), m_las.BlockRecord(12) + 28), 0), 0);
}

TEST_F(LasTest, WrittenPointsReadBack)
{
    std::string path = m_dir.File("back.las");
    ASSERT_TRUE(CreateAt(path, 0, 2, 1, 2, 3));
    PointRecord a = LasPoint(1.5, 2.25, 3.125);
    a.intensity = 2040; // stored as 65535: saturated on reading
    PointRecord b = LasPoint(4, 6, 3);
    ASSERT_TRUE(m_las.WritePoint(&a, 0, false, 0, false));
    ASSERT_TRUE(m_las.WritePoint(&b, 0, false, 0, false));
    ASSERT_TRUE(m_las.Close());

    PointArray array;
    ASSERT_TRUE(array.Resize(10));
    uint8_t version = 0;
    // Reading needs room in the array, which is sized to 10 beforehand; the version byte comes
    // back as 0x13.
    ASSERT_TRUE(m_las.ReadAllPoints(path, &array, version));
    EXPECT_EQ(version, 0x13);
    ASSERT_EQ(array.Count(), 2u);
    EXPECT_NEAR(array[0].x, 1.5, 1e-4);
    EXPECT_NEAR(array[0].z, 3.125, 1e-4);
    EXPECT_EQ(array[0].saturated, 1);
    // Range is worked out from the stored coordinates: point b at (4, 6, 3) gives sqrt(61), about
    // 7.81.
    EXPECT_NEAR(array[1].range, std::sqrt(16.0 + 36.0 + 9.0), 1e-3);

    // Another variant refuses the file by its version.
    ArchiveLAS12 las12;
    // The 1.2 reader rejects the file but still reports the version it found.
    EXPECT_FALSE(las12.ReadAllPoints(path, &array, version));
    EXPECT_EQ(version, 0x13);

    ASSERT_TRUE(m_las.OpenAndReadHeader(path));
    EXPECT_EQ(m_las.CountRecords(), 2u);
    PointRecord out[2];
    ASSERT_TRUE(m_las.ReadBlock(out, 3, 0, 2));
    EXPECT_NEAR(out[1].y, 6.0, 1e-4);
    EXPECT_EQ(out[1].ReturnIndex(), 3);
    // Only records 0 and 1 exist, so a read starting at 2 fails.
    EXPECT_FALSE(m_las.ReadBlock(out, 0, 2, 1)); // past the last record
}

// Header size is 227, 235 and 375 bytes for 1.2, 1.3 and 1.4, and the global encoding differs. For
// user data 1.3 writes the line number (7), while the others write intensity / 50 capped at 10
// (620 / 50 = 12.4, giving 10); azimuth 200 is ranked -80 in 1.3 and 200 in the others.
TEST(LasVariants, HeaderLayoutAndBytesByVersion)
{
    struct Case {
        const char* name;
        std::unique_ptr<ArchiveLASBase> las;
        size_t headerSize;
        uint8_t minor;
        uint16_t encoding;
        uint8_t userDataOfIntensity620; // 1.2 and 1.4: intensity / 50, at most 10
        uint8_t rankOfAzimuth200;
    };
    Case cases[] = {
        {"1.2", std::make_unique<ArchiveLAS12>(), 227, 2, 17, 10, 200},
        {"1.3", std::make_unique<ArchiveLAS13>(), 235, 3, 17, 7, static_cast<uint8_t>(-80)},
        {"1.4", std::make_unique<ArchiveLAS14>(), 375, 4, 3, 10, 200},
    };
    TempDir dir;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.las->SetSwapXY(false);
        std::string path = dir.File(std::string("v") + c.name + ".las");
        ASSERT_TRUE(c.las->Create(path, LasBounds{}, 1, 0, 0, 0, 0, 0, ' ', {0, 0, 0, 0, 0}));
        PointRecord p = LasPoint(0.25, 0, 0);
        p.intensity = 620;
        p.line = 7;
        p.azimuth = 200;
        p.flags = 1;
        ASSERT_TRUE(c.las->WritePoint(&p, 0, false, 0, false));
        ASSERT_TRUE(c.las->Close());
        // ExpectedFileSize uses the default block size of 10000 whatever was written.
        EXPECT_EQ(c.las->ExpectedFileSize(), c.headerSize + 28u * 10000u);
        std::vector<uint8_t> f = ReadAll(path);
        ASSERT_EQ(f.size(), c.headerSize + 28);
        EXPECT_EQ(f[25], c.minor);
        EXPECT_EQ(At<uint16_t>(f, 6), c.encoding);
        EXPECT_EQ(At<uint16_t>(f, 94), c.headerSize);
        EXPECT_EQ(At<uint32_t>(f, 96), c.headerSize);
        // flags 1 is return index 1, which is a second return and is counted at offset 115.
        EXPECT_EQ(At<uint32_t>(f, 115), 1u); // one second return
        EXPECT_EQ(f[c.headerSize + 16], c.rankOfAzimuth200);
        EXPECT_EQ(f[c.headerSize + 17], c.userDataOfIntensity620);
        // Only 1.4 also keeps 64-bit counts: all point records at 247, and second returns in the
        // second entry of the per-return table that starts at 255.
        if (c.headerSize == 375) {
            EXPECT_EQ(At<uint64_t>(f, 247), 1u);
            EXPECT_EQ(At<uint64_t>(f, 255 + 8), 1u);
        }
    }
}

} // namespace
