// End-to-end runs of the headless driver where something else touches the
// run's folders: a second driver on the same root or the same target folder
// is refused while the first completes with all its outputs, a link puppet
// and a driver on one target refuse each other whichever comes second, and
// an input emptied while its lines are read fails with no outputs.
//
// The first driver is held at a known point by the failing file system
// (tests/support/FaultFs.cpp): its first open of the input waits until the
// test lets it go, after it holds its locks and before it processes.

#include "tests/e2e/BoundedRun.h"
#include "tests/e2e/FaultEnvironment.h"
#include "tests/e2e/RelayedLink.h"
#include "tests/e2e/SurveyRun.h"
#include "tests/support/ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

using SharedTargetTest = SurveyRun;

const std::set<std::string> kOutputs = {"survey_01.criaat", "survey_01.csv", "survey_01.las"};

void CriaatLasCsv(ConfigRecord& c)
{
    c.ENABLE_CRIAAT = c.ENABLE_LAS = c.ENABLE_CSV = 1;
    c.DATA_TYPE = 0;
}

// Waits, bounded, until the file exists.
bool AppearsWithin(const std::string& path, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A driver held at its first open of an input (after it holds its locks,
// before it processes) until Release; its environment is given on its own
// command line so that nothing run beside it shares it. The destructor lets
// it go and waits for it, however the test ends.
class HeldDriver {
public:
    HeldDriver(const std::string& hold, const std::string& source, const std::string& config) : m_hold(hold)
    {
        fs::remove(hold + ".held");
        testsupport::WriteAll(hold, {});
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::vector<std::string> args = {
            std::string("LD_PRELOAD=") + BRINEMAP_FAULTFS_PATH,
            std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0",
            "BRINEMAP_FAULT_HOLD=" + source + "/*",
            "BRINEMAP_FAULT_HOLD_FILE=" + hold,
            testsupport::ToolPath("brinemap-batch"),
            config};
        m_thread = std::thread([this, args] { m_run = RunBounded("/usr/bin/env", args, 300s); });
    }
    ~HeldDriver() { Release(); }
    HeldDriver(const HeldDriver&) = delete;
    HeldDriver& operator=(const HeldDriver&) = delete;

    bool Held() const { return AppearsWithin(m_hold + ".held", 120s); }
    // Lets the driver go on and waits for its end.
    const ProgramRun& Release()
    {
        fs::remove(m_hold);
        if (m_thread.joinable())
            m_thread.join();
        return m_run;
    }

private:
    std::string m_hold;
    ProgramRun m_run;
    std::thread m_thread;
};

TEST_F(SharedTargetTest, SecondDriverOnTheSameRootOrTargetIsRefusedAndTheFirstCompletes)
{
    struct Case {
        const char* name;
        bool otherRoot; // the second driver maps another root (the folders are absolute paths)
        const char* refusal;
    };
    const Case cases[] = {
        {"same root", false, "EXITING - another instance of BRINEMAP is running!"},
        {"same target from another root", true, "EXITING - another run is writing to the target folder "},
    };
    MakeSurvey("raw", 1, CriaatLasCsv);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Target());
        HeldDriver held(m_root.Path() + "/hold", Source(), Config());
        ASSERT_TRUE(held.Held()) << "the first driver never reached its input";

        ProgramRun second;
        {
            ScopedEnvironment env;
            if (c.otherRoot) {
                fs::create_directories(m_root.Path() + "/other-root");
                env.Set("BRINEMAP_ROOT", m_root.Path() + "/other-root");
            }
            second = RunBounded(testsupport::ToolPath("brinemap-batch"), {Config()}, 120s);
        }
        EXPECT_TRUE(second.exited && second.exitStatus == 2) << second.Describe() << "\n" << second.output;
        EXPECT_NE(second.output.find(c.refusal), std::string::npos) << second.output;
        EXPECT_EQ(second.output.find("Batch finished"), std::string::npos) << second.output;

        const ProgramRun& first = held.Release();
        EXPECT_TRUE(first.Succeeded()) << first.Describe() << "\n" << first.output;
        EXPECT_NE(first.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << first.output;
        EXPECT_EQ(FilesBelow(Target()), kOutputs);
        EXPECT_EQ(LasPoints(Target() + "/survey_01.las").size(), CsvColumn(Target() + "/survey_01.csv", "Y").size());
    }
}

// The driver held at its input (as above) before the puppet starts, or the
// puppet processing (and holding its target for as long as it runs) before
// the driver starts: the second is refused with the driver's line and ends
// with 2, the first goes on.
TEST_F(SharedTargetTest, PuppetAndDriverOnOneTargetRefuseWhicheverComesSecond)
{
    MakeSurvey("raw", 1, CriaatLasCsv);
    const RelayedLink link; // no peer answers: the puppet only processes
    EditConfig([&](ConfigRecord& c) { link.Aim(c); });
    const std::string refusal = "EXITING - another run is writing to the target folder " + Target() + "\n";
    const std::string otherRoot = m_root.Path() + "/other-root";
    fs::create_directories(otherRoot);
    const std::vector<std::string> puppetCommand = {testsupport::ToolPath("brinemap-link"), Config(), "--puppet"};

    // The driver first.
    {
        HeldDriver held(m_root.Path() + "/hold", Source(), Config());
        ASSERT_TRUE(held.Held()) << "the driver never reached its input";

        const std::string out = m_root.Path() + "/puppet-second.txt";
        int status = 0;
        {
            testsupport::ChildProcess puppet(puppetCommand, out, otherRoot);
            ASSERT_TRUE(puppet.Started());
            status = puppet.WaitForExit(120s);
        }
        const std::string said = testsupport::ReadText(out);
        EXPECT_EQ(status, 2) << said;
        EXPECT_NE(said.find("brinemap-link: " + refusal), std::string::npos) << said;

        const ProgramRun& driver = held.Release();
        EXPECT_TRUE(driver.Succeeded()) << driver.Describe() << "\n" << driver.output;
        EXPECT_NE(driver.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << driver.output;
        EXPECT_EQ(FilesBelow(Target()), kOutputs);
    }

    // The puppet first: once its file is done it still holds the target.
    fs::remove_all(Target());
    const std::string out = m_root.Path() + "/puppet-first.txt";
    testsupport::ChildProcess puppet(puppetCommand, out, m_root.Path());
    ASSERT_TRUE(puppet.Started());
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (FilesBelow(Target()) != kOutputs && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(FilesBelow(Target()), kOutputs) << testsupport::ReadText(out);
    ProgramRun driver;
    {
        ScopedEnvironment env;
        env.Set("BRINEMAP_ROOT", otherRoot);
        driver = RunBounded(testsupport::ToolPath("brinemap-batch"), {Config()}, 120s);
    }
    EXPECT_TRUE(driver.exited && driver.exitStatus == 2) << driver.Describe() << "\n" << driver.output;
    EXPECT_NE(driver.output.find("brinemap-batch: " + refusal), std::string::npos) << driver.output;
    EXPECT_EQ(puppet.Terminate(), 0) << testsupport::ReadText(out);
}

// A file emptied while an engine reads its lines fails and leaves no output;
// the file that was short from the start keeps its lines (DamagedScanTest).
TEST_F(SharedTargetTest, InputEmptiedWhileReadFailsWithNoOutputs)
{
    MakeSurvey("raw", 1, CriaatLasCsv);
    const std::string input = Source() + "/survey_01.raw";
    const auto size = static_cast<int>(fs::file_size(input));
    ProgramRun run;
    {
        ScopedEnvironment env;
        // One engine reads every line: its reads pass the middle of the file.
        PreloadFaults(env, "BRINEMAP_FAULT_CUT", input, size / 2);
        run = Run({"--processors", "2"});
    }
    EXPECT_EQ(fs::file_size(input), 0u) << "the file was not cut: " << run.output;
    EXPECT_TRUE(run.exited && run.exitStatus == 1) << run.Describe() << "\n" << run.output;
    EXPECT_NE(run.output.find("the scan file shrank from " + std::to_string(size) + " to 0 bytes"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Batch finished: 0 files done, 1 failed"), std::string::npos) << run.output;
    EXPECT_EQ(FilesBelow(Target()), std::set<std::string>{});
}

} // namespace
