#include "navigation/NaviFile.h"

#include "foundation/ConfigRecord.h"
#include "platform/BinaryFile.h"
#include "platform/ProgramRunner.h"
#include "tests/e2e/FaultEnvironment.h"

#include "NavTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using navtest::CapturedLog;
using navtest::MakeNavFiles;

// The tables of tests/navigation/golden/xpf_dump, checked by hand against
// the generator's layout: 11 navigation records 0.2 s apart from
// 2021-06-15 12:00:00, latitude 59.9 + 0.0001 i, heading -10 (written as
// 350: a heading is shown within 0 to 360 degrees). Positions in UTM (PROJ 9.1, zone 32: 59.9005 N 10.7 E is
// 595099.716828 E 6641550.911076 N; 59.9 N is 595101.146298 E 6641495.240238 N).
const char* const kTables[] = {"Leg_ChannelDef.csv",   "Leg_PacketDef_10.csv",   "Leg_PacketDef_20.csv",
                               "Leg_PacketDef_30.csv", "Leg_PacketDef_31.csv",   "Leg_UTC.csv",
                               "Leg_CHANNEL_NAV.csv",  "Leg_CHANNEL_SysTIME.csv"};

class XpfDump : public ::testing::Test {
protected:
    void Dump()
    {
        MakeNavFiles("xpf", m_dir.File("Leg.XPF"), {"count=11", "step=0.2", "heading=-10", "dlat=0.0001"});
        ConfigRecord config;
        config.UTM_ZONE_ENABLE = 1;
        NaviFile nav(&config, m_log.Get());
        nav.SetOrigin();
        int channel = -1;
        ASSERT_TRUE(nav.ParseNavFileToCsv(m_dir.File("Leg.XPF"), channel));
        EXPECT_EQ(channel, 7);
        EXPECT_FALSE(nav.IsFileOpen());
    }
    void CompareWithGolden()
    {
        for (const char* name : kTables) {
            SCOPED_TRACE(name);
            EXPECT_EQ(testsupport::ReadText(m_dir.File(name)),
                      testsupport::ReadText(
                          testsupport::SourcePath(std::string("tests/navigation/golden/xpf_dump/") + name)));
        }
    }
    testsupport::TempDir m_dir;
    CapturedLog m_log;
};

TEST_F(XpfDump, TablesMatchTheGoldenFiles)
{
    Dump();
    CompareWithGolden();
    // The UTC packet lies before the first navigation packet: no rows.
    EXPECT_EQ(testsupport::ReadText(m_dir.File("Leg_CHANNEL_UTC.csv")), "");
    EXPECT_EQ(m_log.Count("Parsing file "), 1);
    EXPECT_EQ(m_log.Count("   Parsing NAV channel  7 data ..."), 1);
    EXPECT_EQ(m_log.Count("   4 channels found.  Parse complete."), 1);
    EXPECT_EQ(m_log.Count("   Start Offset: 361454400.000000000000, End Offset: 361454402.000000000000 seconds"), 1);
}

TEST_F(XpfDump, CommaDecimalLocaleChangesNothing)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "fr_FR.UTF-8 locale not installed";
    Dump();
    std::setlocale(LC_ALL, saved.c_str());
    CompareWithGolden();
}

TEST(XpfDumpFarTime, NavigationTimeFarFromTheFirstIsLeftOut)
{
    // Records 1 s apart; record 2's time is -2^63 + 1000 (data packet 9).
    // The table has rows for records 1, 3 and 4 only, and the file is named
    // in the log.
    testsupport::TempDir dir;
    MakeNavFiles("xpf", dir.File("Far.xpf"), {"count=5", "step=1", "corrupt=earlytime", "corruptat=9"});
    CapturedLog log;
    NaviFile nav(nullptr, log.Get());
    int channel = -1;
    ASSERT_TRUE(nav.ParseNavFileToCsv(dir.File("Far.xpf"), channel));
    const std::string table = testsupport::ReadText(dir.File("Far_CHANNEL_NAV.csv"));
    int rows = 0;
    for (char ch : table)
        rows += ch == '\n';
    EXPECT_EQ(rows, 4); // the heading and three records
    EXPECT_EQ(table.find("-9223372036854774808"), std::string::npos);
    EXPECT_NE(table.find(", 10000000, 1.0"), std::string::npos);
    EXPECT_NE(table.find(", 30000000, 3.0"), std::string::npos);
    EXPECT_NE(table.find(", 40000000, 4.0"), std::string::npos);
    EXPECT_EQ(log.Count("ERROR Far.xpf: navigation time -9223372036854774808 is too far"), 1);
}

TEST(XpfDumpText, TextFilesAreAlreadyText)
{
    testsupport::TempDir dir;
    MakeNavFiles("nav", dir.File("leg.nav"));
    CapturedLog log;
    NaviFile nav(nullptr, log.Get());
    int channel = -1;
    EXPECT_TRUE(nav.ParseNavFileToCsv(dir.File("leg.nav"), channel));
    EXPECT_EQ(log.Count("NaviFile is already ASCII, nothing to do"), 1);
    EXPECT_FALSE(nav.IsFileOpen());
    EXPECT_FALSE(testsupport::ReadAll(dir.File("leg_ChannelDef.csv")).size() > 0);
}

// An XPF file cut inside its header is refused with a line, for the dump
// as for the navigation index, and nothing is written beside it.
TEST(XpfDumpCut, AFileEndingInsideItsHeaderIsRefusedWithALine)
{
    testsupport::TempDir dir;
    testsupport::WriteAll(dir.File("cut.xpf"), std::vector<uint8_t>(1, 'x'));
    CapturedLog log;
    NaviFile nav(nullptr, log.Get());
    int channel = -1;
    EXPECT_FALSE(nav.ParseNavFileToCsv(dir.File("cut.xpf"), channel));
    EXPECT_EQ(log.Count("ERROR cut.xpf: the file ends inside its header"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("cut_ChannelDef.csv")));
}

// The disk fills while tables are written (the write fault stands for it):
// each table is checked as it is completed, every one not written is named
// with the cause and left under neither its name nor its temporary name, and
// the dump never says it is complete. The channel UTC table has no rows
// (see above), so no write of it can fail.
std::string g_fullDiskEnding; // writes to paths ending so fail

int FullDiskWrites(const std::string& hostPath)
{
    const std::string& e = g_fullDiskEnding;
    return hostPath.size() >= e.size() && hostPath.compare(hostPath.size() - e.size(), e.size(), e) == 0 ? ENOSPC : 0;
}

TEST_F(XpfDump, TablesNotWrittenOnAFullDiskAreNamedAndTheParseIsNotComplete)
{
    struct Case {
        const char* what;
        const char* failingEnding;
        std::vector<std::string> notWritten;
    };
    const Case cases[] = {
        {"the navigation table", "_CHANNEL_NAV.csv.part", {"Leg_CHANNEL_NAV.csv"}},
        {"every table", ".part", {std::begin(kTables), std::end(kTables)}},
    };
    MakeNavFiles("xpf", m_dir.File("Leg.XPF"), {"count=11", "step=0.2", "heading=-10", "dlat=0.0001"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : kTables)
            std::filesystem::remove(m_dir.File(name));
        m_log.Clear();
        g_fullDiskEnding = c.failingEnding;
        SetBinaryFileWriteFault(FullDiskWrites);
        struct Restore {
            ~Restore() { SetBinaryFileWriteFault(nullptr); }
        } restore;
        ConfigRecord config;
        config.UTM_ZONE_ENABLE = 1;
        NaviFile nav(&config, m_log.Get());
        nav.SetOrigin();
        int channel = -1;
        EXPECT_FALSE(nav.ParseNavFileToCsv(m_dir.File("Leg.XPF"), channel));
        EXPECT_FALSE(nav.IsFileOpen());
        for (const std::string& name : c.notWritten) {
            EXPECT_EQ(
                m_log.Count("ERROR " + m_dir.File(name) + ": the table could not be written (No space left on device)"),
                1)
                << name;
            EXPECT_FALSE(std::filesystem::exists(m_dir.File(name))) << name;
        }
        EXPECT_EQ(m_log.Count("ERROR " + m_dir.File("Leg.XPF") + ": " + std::to_string(c.notWritten.size()) +
                              " of its tables could not be written, parse not complete"),
                  1);
        EXPECT_EQ(m_log.Count("could not be written ("), static_cast<int>(c.notWritten.size()));
        EXPECT_EQ(m_log.Count("Parse complete."), 0);
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
    // The tables the disk took are the complete ones.
    EXPECT_EQ(testsupport::ReadText(m_dir.File("Leg_CHANNEL_UTC.csv")), "");
}

// The tool says so too, and its exit status is not 0.
TEST(XpfDumpTool, AFullDiskFailsTheToolWithALine)
{
    testsupport::TempDir dir;
    testsupport::ScopedRoot root;
    MakeNavFiles("xpf", dir.File("run.xpf"));
    e2e::ScopedEnvironment env;
    e2e::PreloadFaults(env, "BRINEMAP_FAULT_WRITE", "*_CHANNEL_NAV.csv*", 0);
    const ProgramRun run = RunProgramAndWait(testsupport::ToolPath("xpf_dump"), {dir.File("run.xpf")});
    EXPECT_TRUE(run.exited && run.exitStatus == 1) << run.Describe() << "\n" << run.output;
    EXPECT_NE(run.output.find("ERROR " + dir.File("run_CHANNEL_NAV.csv") +
                              ": the table could not be written (No space left on device)"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Parse complete."), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.File("run_CHANNEL_NAV.csv")));
}

TEST(XpfDumpTool, WritesTablesBesideTheFile)
{
    testsupport::TempDir dir;
    testsupport::ScopedRoot root; // no configuration file: defaults
    MakeNavFiles("xpf", dir.File("run.xpf"));
    EXPECT_EQ(testsupport::RunProgram({testsupport::ToolPath("xpf_dump"), dir.File("run.xpf")}), 0);
    EXPECT_NE(testsupport::ReadText(dir.File("run_ChannelDef.csv")).find("7, 30, primary-nav, navigation\n"),
              std::string::npos);
    EXPECT_EQ(testsupport::RunProgram({testsupport::ToolPath("xpf_dump"), dir.File("missing.xpf")}), 1);
}

} // namespace
