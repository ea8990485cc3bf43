/*
 * Checks that ReadScanFileHeader reads each RAW and RIAAT header version from a generated file,
 * converts it to the current header and leaves the file at the first scan line. Read writes the
 * bytes to one file in a temporary folder, reads them back through BinaryFile, and returns the
 * status, the converted header and the position afterwards. The last test runs the make_scanfile
 * tool and checks the sizes it writes and its exit codes.
 */
#include "sensorfiles/HeaderConversion.h"

#include "platform/BinaryFile.h"
#include "tests/support/TestSupport.h"
#include "tools/scanfilegen/ScanFileGen.h"

#include <gtest/gtest.h>

namespace {

namespace gen = scanfilegen;

// The result of one header read: the status with the version found in the file, the converted
// header, and the file position after the read.
struct ReadBack {
    HeaderReadResult result;
    ScanFileHeader header;
    int64_t position = -1;
};

// Every call writes to the same name, scan.bin, so each case overwrites the last. A failed Open is
// only recorded as a test failure, and the read still runs.
ReadBack Read(const testsupport::TempDir& dir, const std::vector<uint8_t>& bytes, ScanFileKind kind, int model)
{
    std::string path = dir.File("scan.bin");
    testsupport::WriteAll(path, bytes);
    ReadBack r;
    BinaryFile f;
    EXPECT_TRUE(f.Open(path, BinaryFile::Mode::Read));
    r.result = ReadScanFileHeader(f, kind, model, r.header);
    // On success this is the offset where the scan lines start, because the reader stops right
    // after the header.
    r.position = f.Tell();
    return r;
}

// The data start depends on the file's version, but the converted header does not: every case
// reads block A 3.4 and block B 3.3 or later, plus the generator's common values.
TEST(ReadScanFileHeader, EveryVersionEndsCurrentAtTheDataStart)
{
    struct Case {
        const char* format;
        ScanFileKind kind;
        int model;
        uint16_t major, minor; // of the converted header
        int64_t dataStart;
    } cases[] = {
        {"raw3", ScanFileKind::Raw, 4, 3, 3, 542},        {"raw4", ScanFileKind::Raw, 4, 4, 4, 1597},
        {"raw5", ScanFileKind::Raw, 4, 5, 0, 2310},       {"raw6", ScanFileKind::Raw, 4, 6, 0, 2310},
        {"raw7", ScanFileKind::Raw, 4, 7, 0, 2310},       {"riaat1.1", ScanFileKind::Riaat, 4, 1, 1, 1599},
        {"riaat1.2", ScanFileKind::Riaat, 5, 1, 2, 1699}, {"riaat2.7", ScanFileKind::Riaat, 4, 2, 7, 2310},
        {"riaat3.0", ScanFileKind::Riaat, 4, 3, 0, 2310}, {"riaat3.2", ScanFileKind::Riaat, 4, 3, 2, 2310},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        gen::FileOptions o;
        o.lines = 2;
        ReadBack r = Read(dir, gen::MakeScanFile(c.format, o), c.kind, c.model);
        ASSERT_EQ(r.result.status, HeaderReadStatus::Ok);
        EXPECT_EQ(r.position, c.dataStart);
        EXPECT_EQ(r.header.MajorVersion(), c.major);
        EXPECT_EQ(r.header.MinorVersion(), c.minor);
        // Versions pack major times 256 plus minor, so 3.4 is 3*256+4 = 772 and 3.3 is 771.
        EXPECT_EQ(r.header.BlockAVersion(), 3 * 256 + 4);
        EXPECT_GE(r.header.BlockBVersion(), 3 * 256 + 3);
        EXPECT_EQ(r.header.PatternLines(), 2);
        EXPECT_EQ(r.header.AzimuthEnd(), 30.5f);
        EXPECT_EQ(r.header.SensorName(), "TQ4N-012");
        EXPECT_EQ(r.header.Heading(), 181.5);
    }
}

TEST(ReadScanFileHeader, RiaatOneLayoutFollowsTheSensorModel)
{
    // A TQ_TYPE of 4 reads the 1597-byte layout (minor 1); any other model
    // the 1697-byte layout (minor 2), whatever the file holds.
    testsupport::TempDir dir;
    gen::FileOptions o;
    std::vector<uint8_t> longFile = gen::MakeScanFile("riaat1.2", o);
    struct Case {
        int model;
        uint16_t minor;
        int64_t position;
    } cases[] = {{4, 1, 1599}, {2, 2, 1699}, {5, 2, 1699}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        ReadBack r = Read(dir, longFile, ScanFileKind::Riaat, c.model);
        ASSERT_EQ(r.result.status, HeaderReadStatus::Ok);
        EXPECT_EQ(r.header.MinorVersion(), c.minor);
        EXPECT_EQ(r.position, c.position);
        EXPECT_EQ(r.result.fileMinor, 0) << "version 1 files have no minor";
    }
}

// The file is riaat2.9 each time. The old layout converts to minor 4 and ends at 1601. The current
// layout keeps minor 9 and ends at 2310. Pan reads 10.5 either way.
TEST(ReadScanFileHeader, RiaatTwoOldLayoutIsTheFolderTextWithItsTerminator)
{
    struct Case {
        const char* folder;
        bool oldLayout; // what the generator writes
        bool unterminated;
        uint16_t minor;
    } cases[] = {
        {"C:\\KW\\CFG", true, false, 4},
        {"D:\\KW\\CFG", true, false, 4},
        {"/var/lib/kw/CFG", true, false, 4},
        // The same text without its NUL: a current-layout header.
        {"C:\\KW\\CFG", false, true, 9},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        gen::FileOptions o;
        o.values.configFolder = c.folder;
        o.riaatOldLayout = c.oldLayout;
        std::vector<uint8_t> bytes = gen::MakeScanFile("riaat2.9", o);
        // The current layout is generated first. Writing the folder text followed by 'X' at 1431
        // leaves no NUL after it, and the test expects the file to stay current.
        if (c.unterminated) {
            // Put the folder text at 1431 of a current header, followed by 'X'.
            std::string text = std::string(c.folder) + "X";
            std::copy(text.begin(), text.end(), bytes.begin() + 1431);
        }
        ReadBack r = Read(dir, bytes, ScanFileKind::Riaat, 4);
        ASSERT_EQ(r.result.status, HeaderReadStatus::Ok);
        EXPECT_EQ(r.header.MinorVersion(), c.minor);
        EXPECT_EQ(r.position, c.oldLayout ? 1601 : 2310);
        EXPECT_EQ(r.header.Pan(), 10.5);
    }
}

TEST(ReadScanFileHeader, RawGainBytesBeforeVersionSeven)
{
    struct Case {
        const char* format;
        uint8_t blockBMinor;
        uint8_t gain;
    } cases[] = {
        {"raw6", 6, 0x33}, // first gain in both nibbles
        {"raw5", 6, 0x33},
        {"raw7", 6, 0x35}, // version 7 with a 3.6 block B keeps both gains
        {"raw7", 2, 0x55}, // an old block B keeps the low nibble
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " block B 3." << int(c.blockBMinor));
        gen::FileOptions o;
        // 0x35 holds first gain 3 in the high nibble and second gain 5 in the low nibble, as
        // FirstGain and SecondGain read it.
        o.values.gainByte = 0x35;
        o.values.blockBMinor = c.blockBMinor;
        ReadBack r = Read(dir, gen::MakeScanFile(c.format, o), ScanFileKind::Raw, 4);
        ASSERT_EQ(r.result.status, HeaderReadStatus::Ok);
        EXPECT_EQ(r.header.GainByte(), c.gain);
    }
}

// A refused or short file still reports what it read of its version: bytes 0-1 are the major and
// bytes 2-3 the minor. Two bytes give major 5 and minor 0; an empty file gives 0 and 0.
TEST(ReadScanFileHeader, RefusesUnknownVersionsAndShortFiles)
{
    struct Case {
        std::vector<uint8_t> bytes;
        ScanFileKind kind;
        HeaderReadStatus status;
        uint16_t major, minor;
    } cases[] = {
        {{8, 0, 1, 0, 0, 0}, ScanFileKind::Raw, HeaderReadStatus::UnsupportedVersion, 8, 1},
        {{2, 0, 3, 0, 0, 0}, ScanFileKind::Raw, HeaderReadStatus::UnsupportedVersion, 2, 3},
        {{0, 0, 2, 0, 0, 0}, ScanFileKind::Riaat, HeaderReadStatus::UnsupportedVersion, 0, 2},
        {{5, 0}, ScanFileKind::Raw, HeaderReadStatus::Truncated, 5, 0},
        {{}, ScanFileKind::Riaat, HeaderReadStatus::Truncated, 0, 0},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "major " << c.major);
        ReadBack r = Read(dir, c.bytes, c.kind, 4);
        EXPECT_EQ(r.result.status, c.status);
        EXPECT_EQ(r.result.fileMajor, c.major);
        EXPECT_EQ(r.result.fileMinor, c.minor);
    }
    // Every format cut one byte short of its header.
    struct Cut {
        const char* format;
        ScanFileKind kind;
        int64_t at;
    } cuts[] = {{"raw3", ScanFileKind::Raw, 541},
                {"raw4", ScanFileKind::Raw, 1596},
                {"raw7", ScanFileKind::Raw, 2309},
                {"riaat1.2", ScanFileKind::Riaat, 1698},
                {"riaat3.2", ScanFileKind::Riaat, 2309}};
    // Each cut is one byte before that format's data start, for example 541 for raw3 whose data
    // starts at 542.
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.format);
        gen::FileOptions o;
        o.truncateAt = c.at;
        // Model 5 makes riaat1.2 use the 1697-byte layout, whose data start of 1699 is one byte
        // past the cut at 1698.
        ReadBack r = Read(dir, gen::MakeScanFile(c.format, o), c.kind, 5);
        EXPECT_EQ(r.result.status, HeaderReadStatus::Truncated);
        EXPECT_EQ(r.header.MajorVersion(), 0) << "nothing half-converted is handed on";
    }
}

// A riaat3.2 header is already current, so no conversion runs. std::equal walks only header.bytes,
// comparing it with the file's first bytes.
TEST(ReadScanFileHeader, CurrentHeaderKeepsCarriedBytes)
{
    testsupport::TempDir dir;
    gen::FileOptions o;
    o.seed = 99;
    std::vector<uint8_t> bytes = gen::MakeScanFile("riaat3.2", o);
    ReadBack r = Read(dir, bytes, ScanFileKind::Riaat, 4);
    ASSERT_EQ(r.result.status, HeaderReadStatus::Ok);
    // Blocks at 3.4 and 3.6 are not stepped: the header equals the file's.
    EXPECT_TRUE(std::equal(r.header.bytes.begin(), r.header.bytes.end(), bytes.begin()));
}

// Each size is the header plus two lines of the listed line size plus a 10-byte trailer. The tool
// returns 0 on success and 2 for an unknown format or option.
TEST(MakeScanFile, CommandLineWritesEveryFormat)
{
    struct Case {
        const char* format;
        size_t size; // header + 2 lines + 10-byte trailer, 4 pulses, 8 samples, 5 returns
    } cases[] = {
        {"raw3", 542 + 2 * 150 + 10},      {"raw4", 1597 + 2 * 150 + 10},     {"raw5", 2310 + 2 * 229 + 10},
        {"raw6", 2310 + 2 * 512 + 10},     {"raw7", 2310 + 2 * 513 + 10},     {"riaat1.0", 1599 + 2 * 290 + 10},
        {"riaat1.2", 1699 + 2 * 297 + 10}, {"riaat2.4", 2310 + 2 * 297 + 10}, {"riaat3.0", 2310 + 2 * 580 + 10},
        {"riaat3.1", 2310 + 2 * 581 + 10}, {"riaat3.2", 2310 + 2 * 581 + 10},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string out = dir.File(std::string(c.format) + ".bin");
        ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_scanfile"), c.format, out}), 0);
        EXPECT_EQ(testsupport::ReadAll(out).size(), c.size);
    }
    std::string out = dir.File("f4.raw");
    ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_scanfile"), "raw7", out, "--line-format", "4",
                                       "--lines", "3", "--truncate", "3000"}),
              0);
    EXPECT_EQ(testsupport::ReadAll(out).size(), 3000u);
    // The same output path is reused because these runs are expected to be refused before writing.
    EXPECT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_scanfile"), "raw9", out}), 2);
    EXPECT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_scanfile"), "raw5", out, "--bogus", "1"}), 2);
}

} // namespace
