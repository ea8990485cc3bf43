/*
 * Checks the CRIAAT writer and its round trip through the reader. Points go into a PointArray
 * through Fill, ScanExtents sizes the coordinate steps and bit widths, OpenForWrite and WriteData
 * produce the file, and ReadHeader then ReadData decode it. The Harness supplies default settings
 * and a status log that keeps each line with its level, so tests can check both what was logged
 * and that nothing was. Header fields are also checked against the raw bytes through Le32 and a
 * separately computed word sum. Every write follows the order ScanExtents, OpenForWrite,
 * WriteData, and WriteData refuses points that changed after their extents were taken.
 */
#include "sensorfiles/ArchiveCriaat.h"

#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "platform/OutputFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using testsupport::ReadAll;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::ToolPath;

// One captured log line with the level it was written at.
struct Logged {
    int level;
    std::string text;
};

// A status log whose lines are collected as they are written.
class Harness {
public:
    // The sink captures this, so every line the log writes is appended to this harness's own
    // vector. The config is filled with defaults through a scratch record.
    Harness() : log(nullptr, StatusLog::Threading::Manual)
    {
        ConfigRecord scratch;
        ConfigRecord::SetDefaults(scratch, config, false);
        log.SetEchoSink([this](int level, const char* text) { lines.push_back({level, text}); });
    }
    // A line matches only when its level is equal and it contains the text anywhere.
    bool Has(const std::string& part, int level) const
    {
        for (const Logged& l : lines)
            if (l.level == level && l.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Each line becomes "level: text" followed by a newline, and no lines give an empty string,
    // which WriteRefusals relies on.
    std::string All() const
    {
        std::string all;
        for (const Logged& l : lines)
            all += std::to_string(l.level) + ": " + l.text + "\n";
        return all;
    }

    ConfigRecord config;
    StatusLog log;
    std::vector<Logged> lines;
};

PointRecord MakePoint(double x, double y, double z, uint16_t intensity, bool valid = true, bool saturated = false)
{
    // Value-initialising the record zeroes every field that is not set below.
    PointRecord p{};
    p.x = x;
    p.y = y;
    p.z = z;
    p.intensity = intensity;
    p.valid = valid ? 1 : 0;
    p.saturated = saturated ? 1 : 0;
    return p;
}

void Fill(PointArray& array, const std::vector<PointRecord>& points)
{
    // When one of these assertions fails it returns only from this helper, so the calling test
    // goes on running.
    ASSERT_TRUE(array.Resize(static_cast<uint32_t>(points.size())));
    ASSERT_TRUE(array.Append(points.data(), static_cast<uint32_t>(points.size())));
}

// The word sum of a file as one byte stream, computed here on its own.
uint16_t WordSumOf(const std::vector<uint8_t>& bytes)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2)
        sum += bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    return static_cast<uint16_t>(sum);
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t off)
{
    // The top byte is widened to 32 bits before it is shifted by 24, so that byte values of 0x80
    // and above never pass through a signed int shift.
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

bool WriteFile(Harness& h, ArchiveCriaat& writer, const std::string& path, const PointArray& points)
{
    ScanFileHeader scan;
    scan.SetPulsesPerLine(100);
    scan.SetPatternLines(10);
    scan.SetSerialName("TQ4N-021");
    scan.SetGainByte(0x35);
    // Day of year 73 agrees with 14 March.
    scan.SetTime(CalendarTime{2021, 3, 14, 73, 9, 26, 53, 0}); // a date the reader accepts
    (void)h;
    // The && stops at the first step that fails, so no file is opened when the extents are
    // refused.
    return writer.ScanExtents(points, &scan) && writer.OpenForWrite(path, &scan, 0.02, 1.34, 0.0005) &&
           writer.WriteData(points);
}

TEST(ArchiveCriaat, AngleToShortTable)
{
    struct Case {
        double degrees;
        int16_t code;
    };
    // 180 degrees maps to 32767, and 90 degrees gives 16383 rather than 16384. 190 and -170 share
    // a code, and -1000 and 1000 act as 80 and -80. The table expects 1500 and NaN to give 0.
    const Case cases[] = {{0, 0},         {180, 32767}, {-180, -32767}, {90, 16383},    {190, -30946},
                          {-170, -30946}, {1500, 0},    {-1000, 14563}, {1000, -14563}, {NAN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(ArchiveCriaat::AngleToShort(c.degrees), c.code);
    }
}

// One step is about 0.000591716 m, so 10 m spans about 16900 steps. That is more than 2^14 and no
// more than 2^15, which takes 15 bits.
TEST(ArchiveCriaat, TenMetresAtExponent13NeedFifteenBits)
{
    Harness h;
    std::vector<PointRecord> points;
    for (int i = 0; i < 1000; ++i)
        points.push_back(MakePoint(i * 10.0 / 999.0, 1.0, 2.0, 100));
    PointArray array;
    Fill(array, points);
    ArchiveCriaat writer(&h.config, &h.log);
    ASSERT_TRUE(writer.ScanExtents(array));
    EXPECT_NEAR(writer.Step(0), 0.001 / (1.3 * 1.3), 1e-15);
    EXPECT_NEAR(writer.Step(0), 0.000591716, 1e-9);
    EXPECT_EQ(writer.Width(0), 15u);
    EXPECT_EQ(writer.PointCount(), 1000u);
}

// 100,000 points with negative minima, saturated and invalid points: every
// packed point comes back within half a step, the rest as invalid entries.
TEST(ArchiveCriaat, LargeRoundTripWithinHalfAStep)
{
    Harness h;
    TempDir dir;
    const uint32_t n = 100000;
    std::vector<PointRecord> points;
    for (uint32_t i = 0; i < n; ++i) {
        // Points are valid unless i % 23 is 5 and saturated when i % 17 is 3. Every coordinate
        // minimum is negative, and intensities run up to 2099, above the 1800 full scale.
        double x = -50.0 + (i % 1000) * 0.1003 + std::sin(i) * 0.01;
        double y = -3.25 - i * 1.7e-5;
        double z = -20.0 + std::cos(i * 0.01) * 4.0;
        auto intensity = static_cast<uint16_t>((i * 37) % 2100);
        points.push_back(MakePoint(x, y, z, intensity, i % 23 != 5, i % 17 == 3));
    }
    PointArray array;
    Fill(array, points);
    ArchiveCriaat writer(&h.config, &h.log);
    writer.SetFullScale(1800.0);
    std::string path = dir.File("sub/scan.criaat");
    ASSERT_TRUE(WriteFile(h, writer, path, array)) << h.All();
    // After a successful write no temporary file is left beside the output.
    EXPECT_FALSE(FileExists(OutputFile::TempPathFor(path)));

    // Header fields against the file itself.
    std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_GE(bytes.size(), 56u);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(Le32(bytes, 8), bytes.size());
    uint16_t checksum = static_cast<uint16_t>(bytes[28] | (bytes[29] << 8));
    // Byte 0 is the version and offset 8 the file size. The stored checksum at offset 28, doubled,
    // must equal the word sum of the whole file.
    EXPECT_EQ(WordSumOf(bytes), static_cast<uint16_t>(2 * checksum));
    uint32_t widthWord = Le32(bytes, 24);
    uint64_t expectedSize = 56;
    for (int f = 0; f < 4; ++f)
        expectedSize += uint64_t{Le32(bytes, 4)} * ((widthWord >> (3 + 6 * f)) & 63) / 8 + 5;
    EXPECT_EQ(bytes.size(), expectedSize);
    EXPECT_LT(static_cast<int32_t>(Le32(bytes, 12)), 0);
    EXPECT_LT(static_cast<int32_t>(Le32(bytes, 16)), 0);
    EXPECT_LT(static_cast<int32_t>(Le32(bytes, 20)), 0);
    // The serial 21 comes from the name TQ4N-021 that WriteFile sets.
    EXPECT_EQ((widthWord >> 27) & 31, 21u); // serial 21
    EXPECT_EQ((widthWord >> 21) & 63, 11u);

    uint32_t validCount = 0;
    std::vector<const PointRecord*> packed;
    for (const PointRecord& p : points) {
        validCount += p.valid;
        if (p.valid && !p.saturated)
            packed.push_back(&p);
    }
    // The stored count includes saturated points even though only unsaturated valid points are
    // packed.
    EXPECT_EQ(Le32(bytes, 4), validCount);

    ArchiveCriaat reader(&h.config, &h.log);
    ASSERT_TRUE(reader.ReadHeader(path)) << h.All();
    reader.SetFullScale(1800.0);
    PointArray back;
    ASSERT_TRUE(reader.ReadData(back)) << h.All();
    ASSERT_EQ(back.Count(), validCount);
    const double halfStep = 0.5 * writer.Step(0) + 1e-9;
    const double intensityStep = 1800.0 / 2047.0;
    // The reader returns the packed points first, in order and with sequence equal to their index.
    // The remaining points up to the stored count follow as invalid entries.
    for (uint32_t i = 0; i < packed.size(); ++i) {
        const PointRecord& r = back[i];
        const PointRecord& p = *packed[i];
        ASSERT_TRUE(r.valid) << i;
        ASSERT_NEAR(r.x, p.x, halfStep) << i;
        ASSERT_NEAR(r.y, p.y, halfStep) << i;
        ASSERT_NEAR(r.z, p.z, halfStep) << i;
        // Intensities above 1800 come back clamped, and the allowance is one code step of about
        // 0.879 plus 1.
        ASSERT_NEAR(r.intensity, std::min<double>(p.intensity, 1800.0), intensityStep + 1.0) << i;
        ASSERT_NEAR(r.range, std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), 1e-9);
        ASSERT_EQ(r.sequence, i);
    }
    for (uint32_t i = static_cast<uint32_t>(packed.size()); i < back.Count(); ++i)
        ASSERT_FALSE(back[i].valid) << i;
    EXPECT_TRUE(h.Has("ArchiveCriaat Read data in and set " + std::to_string(validCount) + " points", 0));
}

TEST(ArchiveCriaat, SaturatedPointIsCountedButNotPacked)
{
    Harness h;
    TempDir dir;
    PointArray array;
    Fill(array, {MakePoint(1, 2, 3, 500), MakePoint(1.5, 2.5, 3.5, 1800, true, true), MakePoint(0, 0, 0, 0, false),
                 MakePoint(2, 3, 4, 900)});
    ArchiveCriaat writer(&h.config, &h.log);
    std::string path = dir.File("three.criaat");
    ASSERT_TRUE(WriteFile(h, writer, path, array)) << h.All();
    std::vector<uint8_t> bytes = ReadAll(path);
    // Three of the four points are counted, because the invalid point is dropped while the
    // saturated one is kept in the count.
    EXPECT_EQ(Le32(bytes, 4), 3u);

    ArchiveCriaat reader(&h.config, &h.log);
    ASSERT_TRUE(reader.ReadHeader(path));
    PointArray back;
    ASSERT_TRUE(reader.ReadData(back));
    ASSERT_EQ(back.Count(), 3u);
    EXPECT_TRUE(back[0].valid);
    EXPECT_NEAR(back[0].x, 1.0, 0.5 * writer.Step(0) + 1e-12);
    EXPECT_TRUE(back[1].valid);
    // Since the saturated point is not packed, back[1] is the fourth input point, and back[2] is
    // the invalid entry standing in for the saturated one.
    EXPECT_NEAR(back[1].z, 4.0, 0.5 * writer.Step(2) + 1e-12);
    EXPECT_FALSE(back[2].valid);
}

TEST(ArchiveCriaat, PointAtTheMinimumStaysValid)
{
    Harness h;
    TempDir dir;
    PointArray array;
    Fill(array, {MakePoint(-1, -2, -3, 500), MakePoint(4, 5, 6, 500)});
    ArchiveCriaat writer(&h.config, &h.log);
    std::string path = dir.File("min.criaat");
    ASSERT_TRUE(WriteFile(h, writer, path, array));
    ArchiveCriaat reader(&h.config, &h.log);
    ASSERT_TRUE(reader.ReadHeader(path));
    PointArray back;
    ASSERT_TRUE(reader.ReadData(back));
    ASSERT_EQ(back.Count(), 2u);
    // A point lying exactly on all three minima still comes back valid.
    EXPECT_TRUE(back[0].valid);
    EXPECT_NEAR(back[0].x, -1.0, 0.5 * writer.Step(0) + 1e-12);
    EXPECT_NEAR(back[0].y, -2.0, 0.5 * writer.Step(1) + 1e-12);
    EXPECT_NEAR(back[0].z, -3.0, 0.5 * writer.Step(2) + 1e-12);
}

TEST(ArchiveCriaat, FlippedByteFailsTheChecksum)
{
    Harness h;
    TempDir dir;
    PointArray array;
    Fill(array, {MakePoint(1, 2, 3, 500), MakePoint(4, 5, 6, 700), MakePoint(7, 8, 9, 900)});
    ArchiveCriaat writer(&h.config, &h.log);
    std::string path = dir.File("flip.criaat");
    ASSERT_TRUE(WriteFile(h, writer, path, array));
    std::vector<uint8_t> bytes = ReadAll(path);
    // Byte 60 lies past the 56-byte header, so ReadHeader still succeeds and only the data
    // checksum fails.
    bytes[60] ^= 0x10;
    testsupport::WriteAll(path, bytes);

    ArchiveCriaat reader(&h.config, &h.log);
    ASSERT_TRUE(reader.ReadHeader(path));
    PointArray back;
    Fill(back, {MakePoint(9, 9, 9, 1)});
    EXPECT_FALSE(reader.ReadData(back));
    EXPECT_TRUE(h.Has("ArchiveCriaat Checksum of data failed 0x", 0)) << h.All();
    // The failed read leaves the array as it was before the call.
    EXPECT_EQ(back.Count(), 1u); // untouched
    EXPECT_EQ(back[0].x, 9.0);
}

// Points the file cannot hold are refused before anything is opened; the
// writer says why to its caller, whose one line names the file.
TEST(ArchiveCriaat, WriteRefusals)
{
    Harness h;
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<PointRecord> points;
        const char* failure;
    };
    // The first UTM case has both X and Y out of range, and the message names X.
    const Case cases[] = {
        {"no valid point", {MakePoint(1, 2, 3, 5, false)}, "no valid point"},
        {"UTM easting",
         {MakePoint(500000, 5000000, 3, 5), MakePoint(500001, 5000001, 3, 5)},
         "the X extent 500000.000 to 500001.000 m does not fit the file's 32-bit minima"},
        {"UTM northing",
         {MakePoint(100, 5000000, 3, 5), MakePoint(101, 5000001, 3, 5)},
         "the Y extent 5000000.000 to 5000001.000 m does not fit the file's 32-bit minima"},
        {"not a number",
         {MakePoint(1, 1, 1, 5), MakePoint(NAN, 1, 1, 5)},
         "point 1 has a coordinate that is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointArray array;
        Fill(array, c.points);
        ArchiveCriaat writer(&h.config, &h.log);
        EXPECT_FALSE(writer.ScanExtents(array));
        EXPECT_EQ(writer.Failure(), c.failure);
        // Nothing is logged on a refusal; the reason is available only through Failure().
        EXPECT_EQ(h.All(), "");
    }
}

TEST(ArchiveCriaat, PointsChangedAfterExtentsAreRefusedBeforeWriting)
{
    Harness h;
    TempDir dir;
    PointArray array;
    Fill(array, {MakePoint(1, 2, 3, 500), MakePoint(4, 5, 6, 700)});
    ArchiveCriaat writer(&h.config, &h.log);
    ASSERT_TRUE(writer.ScanExtents(array));
    std::string path = dir.File("changed.criaat");
    ASSERT_TRUE(writer.OpenForWrite(path, nullptr, 0, 1.34, 0));
    // The widths were sized for an X of at most 4, and 400 is well beyond that.
    array[1].x = 400.0; // beyond the extent the widths were sized for
    EXPECT_FALSE(writer.WriteData(array));
    EXPECT_EQ(writer.Failure(), "the points changed since their extents were taken");
    // OpenForWrite succeeded, yet neither the final file nor its temporary exists after the
    // refusal.
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(FileExists(OutputFile::TempPathFor(path)));
}

TEST(ArchiveCriaat, ScanLinesAboveTheFieldAreClamped)
{
    Harness h;
    TempDir dir;
    std::vector<PointRecord> points;
    for (int i = 0; i < 5000; ++i)
        points.push_back(MakePoint(i * 0.001, 1, 1, 10));
    PointArray array;
    Fill(array, points);
    ScanFileHeader scan;
    scan.SetPulsesPerLine(1);
    scan.SetPatternLines(4000);
    ArchiveCriaat writer(&h.config, &h.log);
    std::string path = dir.File("lines.criaat");
    ASSERT_TRUE(writer.ScanExtents(array, &scan));
    ASSERT_TRUE(writer.OpenForWrite(path, &scan, 0, 1.34, 0));
    ASSERT_TRUE(writer.WriteData(array));
    std::vector<uint8_t> bytes = ReadAll(path);
    uint32_t scanWord = Le32(bytes, 44);
    // The word at offset 44 holds the pattern lines in an 11-bit field at bit 14, so the requested
    // 4000 is clamped to 2047. The pulses per line sit in the low 14 bits.
    EXPECT_EQ((scanWord >> 14) & 0x7FF, 2047u);
    EXPECT_EQ(scanWord & 0x3FFF, 1u);
}

} // namespace
