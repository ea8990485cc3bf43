// A master and a puppet station (brinemap-link) as two processes on
// loopback, talking through a relay (tools/link_relay) at 127.0.0.3 that
// drops one datagram in ten, repeatably. The puppet processes a sample
// survey and sends its outputs; the master receives them and unpacks the
// 7-Zip archives. The two stations share the configuration's drive paths
// but not the folders they map to (each has its own BRINEMAP_ROOT), as two
// machines would. Every wait is bounded; the processes are stopped with
// SIGTERM and must end cleanly.

#include "tests/e2e/BoundedRun.h"
#include "tests/e2e/RelayedLink.h"
#include "tests/e2e/SurveyRun.h"
#include "tests/support/ChildProcess.h"

#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr auto kTransferLimit = 180s;

class LinkRunTest : public SurveyRun {
protected:
    std::string MasterRoot() const { return m_root.Path() + "/master-root"; }
    std::string PuppetFolder(const std::string& rel) const { return m_root.Path() + "/D/survey/raw/" + rel; }
    std::string MasterFolder(const std::string& rel) const { return MasterRoot() + "/D/survey/raw/" + rel; }

    // True when every file has a byte-identical copy at the master.
    bool Arrived(const std::vector<std::string>& files) const
    {
        for (const auto& f : files) {
            const std::string copy = MasterFolder("target/" + f);
            if (!fs::exists(copy) || testsupport::ReadAll(copy) != testsupport::ReadAll(PuppetFolder("target/" + f)))
                return false;
        }
        return true;
    }
};

TEST_F(LinkRunTest, OutputsArriveIdenticalAndUnpackedThroughALossyRelay)
{
    // The survey lies below the puppet's root at D:\survey (its pulse
    // template at C:\KW\CFG there too); its configuration names drive paths.
    const std::string survey = m_root.Path() + "/D/survey";
    ProgramRun made =
        RunProgramAndWait(testsupport::ToolPath("make_sample_survey"),
                          {survey, "--files", "2", "--riaat-files", "0", "--lines", "6", "--pulses", "24"});
    ASSERT_TRUE(made.Succeeded()) << made.output;
    m_folder = survey;
    m_kind = "raw";

    const RelayedLink link;
    EditConfig([&](ConfigRecord& c) {
        NoOutputs(c);
        c.ENABLE_CRIAAT = c.ENABLE_SRIAT = c.ZIP_FILES = c.ENABLE_CSV = 1;
        c.UNZIP_FILES = 1;
        c.AUTO_RESET = 0;
        std::strcpy(c.SOURCE, "D:\\survey\\raw\\source");
        std::strcpy(c.TARGET, "D:\\survey\\raw\\target");
        // The CSV outputs travel as files found in the target folder.
        std::strcpy(c.FILE_TYPES, "*.7z,*.csv");
        link.Aim(c);
    });
    const std::string puppetConfig = Config();
    const std::string masterConfig = m_root.Path() + "/master.cfg";
    WriteMasterConfig(puppetConfig, masterConfig);
    fs::create_directories(MasterRoot());

    const std::string out = m_root.Path();
    testsupport::ChildProcess relay(link.RelayCommand({"--seed", "26", "--drop", "10", "--seconds", "300"}),
                                    out + "/relay.txt");
    testsupport::ChildProcess master({testsupport::ToolPath("brinemap-link"), masterConfig}, out + "/master.txt",
                                     MasterRoot());
    testsupport::ChildProcess puppet({testsupport::ToolPath("brinemap-link"), puppetConfig, "--puppet"},
                                     out + "/puppet.txt", m_root.Path());
    ASSERT_TRUE(relay.Started() && master.Started() && puppet.Started());

    // What the puppet sends: its SRIAT outputs, the archives of its CRIAAT
    // outputs and its CSV files; the master unpacks the archives beside
    // their Zip7 folder, giving back the CRIAAT files.
    const std::vector<std::string> sent = {"survey_01.sriat",   "survey_02.sriat", "Zip7/survey_01.7z",
                                           "Zip7/survey_02.7z", "survey_01.csv",   "survey_02.csv"};
    const std::vector<std::string> unpacked = {"survey_01.criaat", "survey_02.criaat"};
    std::vector<std::string> all = sent;
    all.insert(all.end(), unpacked.begin(), unpacked.end());
    const auto end = std::chrono::steady_clock::now() + kTransferLimit;
    bool arrived = false;
    while (!(arrived = Arrived(all)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(250ms);

    EXPECT_EQ(puppet.Terminate(), 0);
    EXPECT_EQ(master.Terminate(), 0);
    EXPECT_EQ(relay.Terminate(), 0);
    const std::string masterText = testsupport::ReadText(out + "/master.txt");
    const std::string puppetText = testsupport::ReadText(out + "/puppet.txt");
    const std::string relayText = testsupport::ReadText(out + "/relay.txt");
    EXPECT_TRUE(arrived) << "master:\n" << masterText << "\npuppet:\n" << puppetText << "\n" << relayText;
    for (const auto& f : all)
        EXPECT_TRUE(fs::exists(MasterFolder("target/" + f))) << f;
    // The relay did lose datagrams on the way.
    EXPECT_EQ(relayText.find(" 0 dropped"), std::string::npos) << relayText;
    EXPECT_NE(masterText.find("Link stopped."), std::string::npos) << masterText;
    EXPECT_NE(puppetText.find("Link stopped."), std::string::npos) << puppetText;
    // Nothing was written outside the receive folder, but the station's
    // single-instance lock file.
    for (const auto& f : FilesBelow(MasterRoot())) {
        if (f == "{BRINEMAP}.lock")
            continue;
        EXPECT_EQ(f.rfind("D/survey/raw/target/", 0), 0u) << f;
    }
}

// A puppet whose engines cannot be made (no pulse template for its RAW
// input) cannot do its job: it says so and exits with a failure status
// instead of running on without processing anything.
TEST_F(LinkRunTest, APuppetThatCannotProcessSaysSoAndExits)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) {
        c.ENABLE_SRIAT = 1;
        c.SERVER_UDP_CMD_PORT = testsupport::FreeUdpPort();
        c.SERVER_UDP_TLM_PORT = testsupport::FreeUdpPort();
    });
    ASSERT_TRUE(fs::remove(m_root.Path() + "/C/KW/CFG/mf_pulse.bin"));

    // Bounded: a puppet that ran on would be stopped after a minute.
    std::atomic<bool> stop{false}, done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !done; ++i)
            std::this_thread::sleep_for(100ms);
        stop = true;
    });
    const ProgramRun run = RunProgramAndWait(testsupport::ToolPath("brinemap-link"), {Config(), "--puppet"}, &stop);
    done = true;
    watchdog.join();
    EXPECT_TRUE(run.exited && run.exitStatus == 2) << run.Describe() << "\n" << run.output;
    EXPECT_NE(run.output.find("mf_pulse.bin"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Processing could not start: the puppet stops"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Link stopped."), std::string::npos) << run.output;
}

// A puppet refuses the folders the batch driver refuses, at its start, with
// the driver's line: no source or target folder, a source folder that does
// not exist (never made), a target it cannot make. It exits 2, processes
// nothing and makes no folder.
TEST_F(LinkRunTest, APuppetRefusesTheFoldersTheDriverRefuses)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) {
        c.ENABLE_CSV = 1;
        c.SERVER_UDP_CMD_PORT = testsupport::FreeUdpPort();
        c.SERVER_UDP_TLM_PORT = testsupport::FreeUdpPort();
    });
    const std::string blocker = m_folder + "/blocker";
    testsupport::WriteText(blocker, "a file");
    const std::string source = Source(), target = Target(), missing = m_folder + "/missing";
    struct Case {
        const char* what;
        std::string source;
        std::string target;
        std::string said;
    };
    const Case cases[] = {
        {"no source folder", "", target, "error: ERROR: no source folder is set (SOURCE): nothing is processed"},
        {"no target folder", source, "", "error: ERROR: no target folder is set (TARGET): nothing is processed"},
        {"a source folder that does not exist", missing, target,
         "error: ERROR: the source folder " + missing + " does not exist"},
        {"a target below a regular file", source, blocker + "/target",
         "brinemap-link: EXITING - the target folder " + blocker +
             "/target does not exist and cannot be made (Not a "
             "directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditConfig([&](ConfigRecord& config) {
            std::snprintf(config.SOURCE, sizeof config.SOURCE, "%s", c.source.c_str());
            std::snprintf(config.TARGET, sizeof config.TARGET, "%s", c.target.c_str());
        });
        const std::set<std::string> before = FilesBelow(m_folder);
        // Bounded: a puppet that ran on would be stopped after a minute.
        const ProgramRun run = RunBounded(testsupport::ToolPath("brinemap-link"), {Config(), "--puppet"}, 60s);
        EXPECT_TRUE(run.exited && run.exitStatus == 2) << run.Describe() << "\n" << run.output;
        EXPECT_NE(run.output.find(c.said + "\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Building File List"), std::string::npos) << run.output;
        EXPECT_EQ(FilesBelow(m_folder), before);
        EXPECT_FALSE(fs::exists(missing));
    }
}

} // namespace
