// A master window and a puppet station (brinemap-link --puppet) as two
// processes on loopback, each with its own BRINEMAP_ROOT as two machines
// would have. The master edits the puppet's settings in the remote settings
// dialog and sends them; the puppet processes the sample survey they name
// and sends its CRIAAT archives, which the master receives at the same drive
// paths and unpacks. Every wait is bounded; the puppet is stopped with
// SIGTERM and must end cleanly.

#include "MainWindowTestSupport.h"

#include "app/CProcessingToolDlg2.h"
#include "app/MainWindowIds.h"
#include "platform/ProgramRunner.h"
#include "tests/remote/LinkLoopback.h"
#include "tests/support/ChildProcess.h"

#include <QPushButton>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace MainWindowId;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kTransferLimitMs = 120000;

class LinkFactory : public TestFactory {
public:
    std::unique_ptr<ArchiveFileTx> CreateLink(StatusLog* log) override { return std::make_unique<ArchiveFileTx>(log); }
};

// The master's settings: the sample survey's, with the survey at drive paths,
// CRIAAT output packed by 7-Zip and unpacked on arrival, and the pair's ports.
ConfigRecord MasterRecord(const std::string& surveyConfig, int masterPort, int puppetPort)
{
    ConfigRecord c{};
    const std::vector<uint8_t> image = testsupport::ReadAll(surveyConfig);
    if (image.size() == sizeof(ConfigRecord::Image))
        c.Parse(image.data());
    c.ENABLE_LAS = c.ENABLE_E57 = c.ENABLE_CSV = c.ENABLE_NAVIEDIT = c.ENABLE_PCP = c.ENABLE_SRIAT = 0;
    c.ENABLE_RIAAT = 0;
    c.ENABLE_CRIAAT = c.ZIP_FILES = c.UNZIP_FILES = 1;
    c.AUTO_RESET = 0;
    Put(c.SOURCE, "D:\\survey\\riaat\\source");
    Put(c.TARGET, "D:\\survey\\riaat\\target");
    Put(c.FILE_TYPES, "*.7z");
    Put(c.CFG_FILE_NAME, kConfigFileName);
    Put(c.SERVER_IP_ADDRESS, "127.0.0.1");
    Put(c.CLIENT_IP_ADDRESS, "127.0.0.1");
    c.CLIENT_UDP_TLM_PORT = c.SERVER_UDP_CMD_PORT = masterPort;
    c.CLIENT_UDP_CMD_PORT = c.SERVER_UDP_TLM_PORT = puppetPort;
    c.MILLIS_PER_PACKET = 10;
    return c;
}

void WriteRecord(const std::string& path, const ConfigRecord& record)
{
    fs::create_directories(fs::path(path).parent_path());
    const ConfigRecord::Image image = record.ToImage();
    testsupport::WriteAll(path, std::vector<uint8_t>(image.begin(), image.end()));
}

class RemoteSurveyRunTest : public testing::Test {
protected:
    std::string PuppetRoot() const { return root.Path() + "/puppet-root"; }
    std::string Received(const std::string& rel) const { return root.Path() + "/D/survey/riaat/source/CRIAAT/" + rel; }
    std::string Sent(const std::string& rel) const
    {
        return PuppetRoot() + "/D/survey/riaat/source/CRIAAT/" + rel;
    }
    bool Arrived(const std::vector<std::string>& files) const
    {
        for (const auto& f : files)
            if (!fs::exists(Received(f)) || !fs::exists(Sent(f)) ||
                testsupport::ReadAll(Received(f)) != testsupport::ReadAll(Sent(f)))
                return false;
        return true;
    }

    testsupport::ScopedRoot root; // the master's BRINEMAP_ROOT
    FakeDesktopServices services;
    UiDispatcher dispatcher;
    LinkFactory factory;
    std::unique_ptr<CProcessingToolDlg> window;
};

TEST_F(RemoteSurveyRunTest, PuppetProcessesTheSurveyTheMasterSentAndItsOutputsArriveUnpacked)
{
    const std::string survey = PuppetRoot() + "/D/survey";
    const ProgramRun made = RunProgramAndWait(testsupport::ToolPath("make_sample_survey"),
                                              {survey, "--files", "0", "--riaat-files", "2", "--lines", "6", "--pulses", "24"});
    ASSERT_TRUE(made.Succeeded()) << made.output;
    // The generator wrote the pulse template below this process's root; the
    // puppet reads it below its own.
    fs::create_directories(PuppetRoot() + "/C/KW/CFG");
    fs::copy_file(HostPath("C:\\KW\\CFG\\mf_pulse.bin"), PuppetRoot() + "/C/KW/CFG/mf_pulse.bin");
    const int masterPort = testsupport::FreeUdpPort(), puppetPort = testsupport::FreeUdpPort();
    ASSERT_NE(masterPort, puppetPort);
    const ConfigRecord master = MasterRecord(survey + "/riaat.cfg", masterPort, puppetPort);
    WriteRecord(HostPath(kConfigFileName), master);
    // The puppet starts on an empty folder and waits for its settings.
    ConfigRecord idle = master;
    Put(idle.SOURCE, "D:\\idle\\source");
    Put(idle.TARGET, "D:\\idle\\target");
    const std::string puppetConfig = root.Path() + "/puppet.cfg";
    WriteRecord(puppetConfig, idle);
    const std::string puppetOutput = root.Path() + "/puppet.txt";
    testsupport::ChildProcess puppet({testsupport::ToolPath("brinemap-link"), puppetConfig, "--puppet"}, puppetOutput,
                                     PuppetRoot());
    ASSERT_TRUE(puppet.Started());

    factory.makeE57 = true;
    factory.makeProcessingMain = [](ConfigRecord* config, StatusLog* log, CProcessingToolDlg& w) {
        ProcessingMain::Hooks hooks;
        hooks.makeProcessor = [] { return std::make_unique<IdleProcessor>(); };
        hooks.stopAndExit = DefaultMainWindowFactory::StopAndExitHook(w);
        return std::make_unique<ProcessingMain>(config, log, std::move(hooks));
    };
    window = std::make_unique<CProcessingToolDlg>(services, dispatcher, factory, false);
    window->OnInitDialog();
    window->grab();
    ASSERT_NE(window->Link(), nullptr);
    ASSERT_EQ(window->BoundText(kSourceEdit), "D:\\survey\\riaat\\source");

    window->ControlAs<QPushButton>(kRemoteSettings)->click();
    CProcessingToolDlg2& dialog = *window->RemoteDialog();
    EXPECT_EQ(dialog.BoundText(kTargetEdit), "D:\\survey\\riaat\\source\\CRIAAT");
    dialog.ControlAs<QPushButton>(CProcessingToolDlg2::kAccept)->click();
    EXPECT_EQ(window->BoundText(kSourceEdit), "D:\\survey\\riaat\\source\\CRIAAT");
    EXPECT_EQ(window->BoundText(kTargetEdit), "D:\\survey\\riaat\\source\\E57");
    window->ControlAs<QPushButton>(kRemoteStartProcessing)->click();

    const std::vector<std::string> files = {"Zip7/survey_01_aL.7z", "Zip7/survey_02_aL.7z", "survey_01_aL.criaat",
                                            "survey_02_aL.criaat"};
    const bool arrived = PumpUntil([&] { return Arrived(files); }, kTransferLimitMs);
    EXPECT_EQ(puppet.Terminate(), 0);
    const std::string puppetText = testsupport::ReadText(puppetOutput);
    EXPECT_TRUE(arrived) << puppetText;
    EXPECT_NE(puppetText.find("Configuration received from the peer"), std::string::npos) << puppetText;
    // The puppet kept its own settings file: the received record is held in memory.
    EXPECT_TRUE(fs::exists(HostPath(kRemoteConfigFileName)));
    dispatcher.Shutdown();
    window.reset();
}

} // namespace
