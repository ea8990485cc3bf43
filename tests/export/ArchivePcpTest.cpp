#include "export/ArchivePcp.h"

#include "ExportTestSupport.h"
#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "platform/BinaryFile.h"
#include "platform/OutputFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using namespace exporttest;
using testsupport::ReadText;

// 2023-07-14 09:05:07 in ticks since 2010-01-01.
constexpr int64_t kLineTicks = 4270215070000000;

// Shared by every case; only the POINTS count and the body after DATA ascii differ. Header lines
// end in \n while data lines end in \r\n.
const char* const kHeader = "# .PCP v.2 - Point Cloud Polar File format\n"
                            "VERSION .2\n"
                            "FIELDS r b t colour\n"
                            "SIZE 8 8 8 4\n"
                            "TYPE F F F U\n"
                            "WIDTH 000001450\n"
                            "HEIGHT 2\n";

class PcpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pcp.SetConfig(&m_config);
        m_pcp.SetInputMode(1);
        m_pcp.SetFolders(m_tree.source, m_tree.target);
    }

    bool Write(const PointArray& array, uint8_t type, std::string& last)
    {
        char path[512] = {};
        std::strcpy(path, m_tree.input.c_str());
        bool ok = m_pcp.Write(path, m_header, array, "", type);
        last = path;
        return ok;
    }

    Tree m_tree;
    ConfigRecord m_config;
    ArchivePcp m_pcp;
    ScanFileHeader m_header = MakeHeader();
};

std::vector<PointRecord> PcpPoints()
{
    PointRecord a = MakePoint(3, 0, 5, 0, 780); // straight ahead, full scale
    a.time = kLineTicks;
    a.sample = 500000; // 0.5 s into the line
    PointRecord b = MakePoint(3, 1, 1, 1, 390);
    b.saturated = 1;
    PointRecord off = MakePoint(4, 1, 1, 1, 1, false); // a line without a valid point
    off.time = kLineTicks + 10'000'000;
    PointRecord c = MakePoint(5, -3, -4, 0, 2000); // above full scale
    c.time = kLineTicks + 20'000'000;
    PointRecord d = MakePoint(5, 0, 0, 2, 0); // y = 0
    return {a, b, off, off, c, d};
}

const char* const kLine3Time = "#09:05:7.500000 2023.07.14\r\n";
const char* const kLine3Points = "5000.000000 0.000000 90.000000 4294967295\r\n"
                                 "1732.050808 45.000000 45.000000 2147483647\r\n";
const char* const kLine4Time = "#09:05:8.000000 2023.07.14\r\n";
const char* const kLine5Time = "#09:05:9.000000 2023.07.14\r\n";
// c's intensity of 2000 comes out as the maximum colour, and d's intensity 0 gives colour 0.
const char* const kLine5Points = "5000.000000 36.869898 90.000000 4294967295\r\n"
                                 "2000.000000 0.000000 0.000000 0\r\n";

TEST_F(PcpTest, GoldenFile)
{
    PointArray array;
    Fill(array, PcpPoints());
    std::string last;
    ASSERT_TRUE(Write(array, 0, last));
    EXPECT_EQ(last, m_tree.Output("scan.PCP"));
    std::string expected = std::string(kHeader) + "POINTS 000000004\nDATA ascii\n" + kLine3Time + kLine3Points +
                           kLine4Time + kLine5Time + kLine5Points;
    EXPECT_EQ(ReadText(last), expected);
}

TEST_F(PcpTest, NumbersKeepTheirPointUnderACommaLocale)
{
    ScopedLocale french("fr_FR.UTF-8");
    if (!french.Ok())
        GTEST_SKIP() << "fr_FR.UTF-8 is not installed";
    PointArray array;
    Fill(array, PcpPoints());
    std::string last;
    ASSERT_TRUE(Write(array, 0, last));
    std::string text = ReadText(last);
    // Any comma in the file would mean a number took the locale's decimal separator.
    EXPECT_NE(text.find(kLine3Time + std::string(kLine3Points)), std::string::npos);
    EXPECT_EQ(text.find(','), std::string::npos);
}

TEST_F(PcpTest, TypeSelectsLinesAndFolder)
{
    struct Case {
        const char* name;
        uint8_t type;
        bool outFolders;
        std::string file;
        const char* points;
        std::string body;
    };
    const std::string line3 = std::string(kLine3Time) + kLine3Points;
    const std::string line5 = std::string(kLine5Time) + kLine5Points;
    const Case cases[] = {
        {"combined, no folders", 0, false, "sub/scan.PCP", "000000004", line3 + kLine4Time + line5},
        {"combined in Comb", 0, true, "Comb/sub/scan.PCP", "000000004", line3 + kLine4Time + line5},
        // Lines with an unsaturated point, every valid point of them.
        {"unsaturated", 1, true, "UnSat/sub/scan.PCP", "000000003", line3 + kLine4Time + line5},
        {"saturated lines", 4, false, "sub/scan.PCP", "000000003", line3 + kLine4Time + kLine5Time},
        {"type 3: time lines only", 3, true, "UnSat/sub/scan.PCP", "000000003",
         std::string(kLine3Time) + kLine4Time + kLine5Time},
    };
    PointArray array;
    Fill(array, PcpPoints());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_config.OUT_FOLDERS = c.outFolders ? 1 : 0;
        std::string last;
        ASSERT_TRUE(Write(array, c.type, last));
        std::string path = m_tree.dir.File("out/" + c.file);
        EXPECT_EQ(last, path);
        EXPECT_EQ(ReadText(path), std::string(kHeader) + "POINTS " + c.points + "\nDATA ascii\n" + c.body);
    }
}

TEST(PcpValues, ColourAndAngles)
{
    // Colour maps intensity over full scale onto 0 to 4294967295. Full scale gives the maximum for
    // each of 780, 1800 and 2040, half of 2040 gives 2147483647, and values above full scale are
    // clamped at the maximum.
    EXPECT_EQ(ArchivePcp::Colour(780, 780), 4294967295u);
    EXPECT_EQ(ArchivePcp::Colour(1800, 1800), 4294967295u);
    EXPECT_EQ(ArchivePcp::Colour(2040, 2040), 4294967295u);
    EXPECT_EQ(ArchivePcp::Colour(65535, 780), 4294967295u); // held, not wrapped
    EXPECT_EQ(ArchivePcp::Colour(0, 2040), 0u);
    EXPECT_EQ(ArchivePcp::Colour(1020, 2040), 2147483647u);
    PointRecord p = MakePoint(0, 3, 0, 0, 0); // y = 0, x > 0: bearing 90
    EXPECT_EQ(ArchivePcp::Bearing(p), 90.0);
    EXPECT_EQ(ArchivePcp::TiltAngle(p), 90.0);
}

TEST(PcpLineTimes, BoundedByTheArraySize)
{
    // The count in force when the writer is built bounds its line times, here indexes 0 to 4; it
    // is put back to 2047 right away for later tests.
    MaxScanLineCount = 5;
    ArchivePcp pcp;
    MaxScanLineCount = 2047;
    CalendarTime t;
    t.hour = 7;
    EXPECT_TRUE(pcp.SetLineTime(4, t));
    EXPECT_FALSE(pcp.SetLineTime(5, t));
    ASSERT_NE(pcp.LineTime(4), nullptr);
    EXPECT_EQ(pcp.LineTime(4)->hour, 7);
    EXPECT_EQ(pcp.LineTime(5), nullptr);
}

// Parts of at most two point lines: the split falls after the first line
// that takes the part past two. When a part fails, no part stays.
TEST(PcpParts, SplitOutputIsWholeOrAbsent)
{
    Tree tree;
    ConfigRecord config;
    ArchivePcp pcp(2);
    pcp.SetConfig(&config);
    pcp.SetInputMode(1);
    pcp.SetFolders(tree.source, tree.target);
    const ScanFileHeader header = MakeHeader();
    PointArray array;
    Fill(array, PcpPoints());
    auto write = [&](std::string& last) {
        char path[512] = {};
        std::strcpy(path, tree.input.c_str());
        const bool ok = pcp.Write(path, header, array, "", 0);
        last = path;
        return ok;
    };
    const std::string first = tree.Output("scana.PCP"), second = tree.Output("scanb.PCP");

    // The second part cannot be written: a folder that is not the writer's
    // to remove (it holds another) stands at its temporary name.
    std::filesystem::create_directories(OutputFile::TempPathFor(second) + "/kept");
    std::string last;
    // The failed write names the failing part in path and sets the message to that file. It also
    // removes the first part and its temporary file.
    EXPECT_FALSE(write(last));
    EXPECT_EQ(last, second);
    EXPECT_FALSE(FileExists(first));
    EXPECT_FALSE(FileExists(OutputFile::TempPathFor(first)));
    EXPECT_EQ(pcp.MessageText(), "ERROR opening PCP file: " + second);

    // With the blocking folder gone, the same writer succeeds, and no unsplit scan.PCP appears
    // beside the parts.
    std::filesystem::remove_all(OutputFile::TempPathFor(second));
    ASSERT_TRUE(write(last));
    EXPECT_EQ(last, second);
    EXPECT_EQ(ReadText(first), std::string(kHeader) + "POINTS 000000002\nDATA ascii\n" + kLine3Time + kLine3Points +
                                   kLine4Time + kLine5Time + kLine5Points);
    EXPECT_EQ(ReadText(second), std::string(kHeader) + "POINTS 000000002\nDATA ascii\n");
    EXPECT_FALSE(FileExists(tree.Output("scan.PCP")));
}

// A part that the check refuses (another input's file of that name) is not
// begun: the write fails, nothing is put in place and the file already
// under the refused name stays; the parts placed are the ones named.
TEST(PcpParts, RefusedPartFailsTheOutputAndTouchesNothing)
{
    Tree tree;
    ConfigRecord config;
    ArchivePcp pcp(2);
    pcp.SetConfig(&config);
    pcp.SetInputMode(1);
    pcp.SetFolders(tree.source, tree.target);
    const ScanFileHeader header = MakeHeader();
    PointArray array;
    Fill(array, PcpPoints());
    const std::string first = tree.Output("scana.PCP"), second = tree.Output("scanb.PCP");
    std::filesystem::create_directories(std::filesystem::path(second).parent_path());
    testsupport::WriteText(second, "input scanb's PCP file");
    std::vector<std::string> asked;
    pcp.SetPartCheck([&](const std::string& part) {
        asked.push_back(part);
        return part != second;
    });
    char path[512] = {};
    std::strcpy(path, tree.input.c_str());
    EXPECT_FALSE(pcp.Write(path, header, array, "", 0));
    // Both names are asked, first then second, before anything is written, so the first part never
    // appears and the other input's file keeps its text.
    EXPECT_EQ(asked, (std::vector<std::string>{first, second}));
    EXPECT_FALSE(FileExists(first));
    EXPECT_FALSE(FileExists(OutputFile::TempPathFor(first)));
    EXPECT_EQ(ReadText(second), "input scanb's PCP file");

    std::filesystem::remove(second);
    pcp.SetPartCheck(nullptr);
    // The failed Write left its output name in path, so the input path is copied in again before
    // the retry.
    std::strcpy(path, tree.input.c_str());
    ASSERT_TRUE(pcp.Write(path, header, array, "", 0));
    EXPECT_EQ(pcp.PlacedNames(), (std::vector<std::string>{first, second}));
}

} // namespace
