// A master window and a puppet as two processes on loopback, each with its
// own BRINEMAP_ROOT as two machines would have. The puppet is either the
// headless station (brinemap-link --puppet) or the desktop program itself,
// whose operator clears its "Master" check (brinemap --drive-puppet). The
// master edits the puppet's settings in the remote settings dialog and sends
// them, starts the puppet from its window, and receives the CRIAAT archives
// of the sample survey, which it unpacks at the same drive paths. Every wait
// is bounded; the puppet is stopped with SIGTERM and must end cleanly.

#include "MainWindowTestSupport.h"

#include "app/CProcessingToolDlg2.h"
#include "app/MainWindowIds.h"
#include "platform/ProgramRunner.h"
#include "tests/remote/LinkLoopback.h"
#include "tests/support/ChildProcess.h"

#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <set>

using namespace MainWindowId;
namespace fs = std::filesystem;

namespace {

constexpr int kListenLimitMs = 60000;
constexpr int kTransferLimitMs = 120000;
constexpr int kStatusTicks = 80;
constexpr int kStatusTickMs = 250;

// The program that plays the puppet.
enum class PuppetKind { Station, Window };

const char* PuppetName(PuppetKind kind) { return kind == PuppetKind::Station ? "Station" : "Window"; }
void PrintTo(PuppetKind kind, std::ostream* out) { *out << PuppetName(kind); }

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
    Put(c.SUFFIX, "");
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

ConfigRecord ReadRecord(const std::string& path)
{
    ConfigRecord c{};
    const std::vector<uint8_t> image = testsupport::ReadAll(path);
    if (image.size() == sizeof(ConfigRecord::Image))
        c.Parse(image.data());
    return c;
}

std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

class RemoteSurveyRunTest : public testing::TestWithParam<PuppetKind> {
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

    // The puppet waits for its settings on an empty folder of its own (a
    // station refuses a source folder that is not there). The station
    // takes its file from the command line; the desktop program reads its
    // own configuration file, below its root, when its operator makes it
    // the puppet.
    std::unique_ptr<testsupport::ChildProcess> StartPuppet(const ConfigRecord& master)
    {
        ConfigRecord idle = master;
        Put(idle.SOURCE, "D:\\idle\\source");
        Put(idle.TARGET, "D:\\idle\\target");
        fs::create_directories(PuppetRoot() + "/D/idle/source");
        if (GetParam() == PuppetKind::Station) {
            const std::string file = root.Path() + "/puppet.cfg";
            WriteRecord(file, idle);
            return std::make_unique<testsupport::ChildProcess>(
                std::vector<std::string>{testsupport::ToolPath("brinemap-link"), file, "--puppet"}, PuppetOutput(),
                PuppetRoot());
        }
        WriteRecord(PuppetConfigFile(), idle);
        // Under the address sanitizer: what the system's libraries keep is not ours.
        const std::string suppressions = "suppressions=" + testsupport::SourcePath("tests/e2e/desktop.lsan.supp");
        setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
        return std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{BRINEMAP_APP_PATH, "--drive-puppet"}, PuppetOutput(), PuppetRoot());
    }
    // The master's window on the sample survey of `riaatFiles` RIAAT scans
    // made in `survey`, its processor idle, the pair's ports chosen. The
    // generator wrote the pulse template below this process's root; the
    // puppet reads it below its own.
    void OpenMaster(const std::string& survey, const char* riaatFiles, ConfigRecord& master, int& puppetPort)
    {
        const ProgramRun made =
            RunProgramAndWait(testsupport::ToolPath("make_sample_survey"),
                              {survey, "--files", "0", "--riaat-files", riaatFiles, "--lines", "6", "--pulses", "24"});
        ASSERT_TRUE(made.Succeeded()) << made.output;
        fs::create_directories(PuppetRoot() + "/C/KW/CFG");
        fs::copy_file(HostPath("C:\\KW\\CFG\\mf_pulse.bin"), PuppetRoot() + "/C/KW/CFG/mf_pulse.bin");
        const int masterPort = testsupport::FreeUdpPort();
        puppetPort = testsupport::FreeUdpPort();
        ASSERT_NE(masterPort, puppetPort);
        master = MasterRecord(survey + "/riaat.cfg", masterPort, puppetPort);
        WriteRecord(HostPath(kConfigFileName), master);

        factory.makeE57 = true;
        factory.makeProcessingMain = IdleProcessingMain;
        window = std::make_unique<CProcessingToolDlg>(services, dispatcher, factory, false);
        window->OnInitDialog();
        window->grab();
        ASSERT_NE(window->Link(), nullptr);
    }
    // The master's operator waits for the puppet to listen as the puppet,
    // as its log says. The port alone tells nothing: any socket on the
    // machine may be given its number for a moment, and the window puppet
    // listens elsewhere until it has turned from master to puppet.
    bool PuppetListens(int puppetPort)
    {
        return PumpUntil([&] { return linktest::LogSaysListening(testsupport::ReadText(PuppetOutput()), puppetPort); },
                         kListenLimitMs);
    }
    std::string PuppetOutput() const { return root.Path() + "/puppet.txt"; }
    std::string PuppetConfigFile() const { return PuppetRoot() + "/C/KW/CFG/Brinemap.bin"; }

    testsupport::ScopedRoot root; // the master's BRINEMAP_ROOT
    FakeDesktopServices services;
    UiDispatcher dispatcher;
    LinkFactory factory;
    std::unique_ptr<CProcessingToolDlg> window;
};

TEST_P(RemoteSurveyRunTest, PuppetProcessesTheSurveyTheMasterSentAndItsOutputsArriveUnpacked)
{
    ConfigRecord master{};
    int puppetPort = 0;
    ASSERT_NO_FATAL_FAILURE(OpenMaster(PuppetRoot() + "/D/survey", "2", master, puppetPort));
    ASSERT_EQ(window->BoundText(kSourceEdit), "D:\\survey\\riaat\\source");

    const std::unique_ptr<testsupport::ChildProcess> puppet = StartPuppet(master);
    ASSERT_TRUE(puppet->Started());
    ASSERT_TRUE(PuppetListens(puppetPort)) << testsupport::ReadText(PuppetOutput());

    window->ControlAs<QPushButton>(kRemoteSettings)->click();
    CProcessingToolDlg2& dialog = *window->RemoteDialog();
    EXPECT_EQ(dialog.BoundText(kTargetEdit), "D:\\survey\\riaat\\source\\CRIAAT");
    dialog.ControlAs<QLineEdit>(kSuffixEdit)->setText("pw");
    dialog.ControlAs<QPushButton>(CProcessingToolDlg2::kAccept)->click();
    EXPECT_EQ(window->BoundText(kSourceEdit), "D:\\survey\\riaat\\source\\CRIAAT");
    EXPECT_EQ(window->BoundText(kTargetEdit), "D:\\survey\\riaat\\source\\E57");
    // What Accept sent is what it stored as the puppet's record.
    EXPECT_STREQ(ReadRecord(HostPath(kRemoteConfigFileName)).SUFFIX, "pw");
    window->ControlAs<QPushButton>(kRemoteStartProcessing)->click();

    // The edited suffix names the puppet's outputs.
    const std::vector<std::string> files = {"Zip7/survey_01_pw_aL.7z", "Zip7/survey_02_pw_aL.7z",
                                            "survey_01_pw_aL.criaat", "survey_02_pw_aL.criaat"};
    const bool arrived = PumpUntil([&] { return Arrived(files); }, kTransferLimitMs);
    // The puppet reports itself processing: the master's remote tick (made
    // sooner here than its 5 s) asks for the peer's status and shows the
    // last one received on its button, which offers the stop once the peer
    // processes.
    bool peerProcessing = false;
    for (int tick = 0; tick < kStatusTicks && !peerProcessing; ++tick) {
        window->OnRemoteTimer();
        peerProcessing = window->BoundText(kRemoteStartProcessing) == "Remote Stop  Processing";
        if (!peerProcessing)
            PumpUntil([] { return false; }, kStatusTickMs);
    }
    const std::set<std::string> archives = FilesIn(Received("Zip7"));
    EXPECT_EQ(puppet->Terminate(), 0);
    const std::string puppetText = testsupport::ReadText(PuppetOutput());
    EXPECT_TRUE(arrived) << puppetText;
    EXPECT_TRUE(peerProcessing) << window->BoundText(kRemoteStartProcessing);
    EXPECT_EQ(archives, (std::set<std::string>{"survey_01_pw_aL.7z", "survey_02_pw_aL.7z"}));
    if (GetParam() == PuppetKind::Station) {
        EXPECT_NE(puppetText.find("Configuration received from the peer"), std::string::npos) << puppetText;
    } else {
        // The puppet window saved the settings it was sent, under its own file name.
        const ConfigRecord saved = ReadRecord(PuppetConfigFile());
        EXPECT_STREQ(saved.SUFFIX, "pw");
        EXPECT_STREQ(saved.SOURCE, "D:\\survey\\riaat\\source");
        EXPECT_STREQ(saved.TARGET, "D:\\survey\\riaat\\source\\CRIAAT");
        EXPECT_STREQ(saved.CFG_FILE_NAME, kConfigFileName);
        EXPECT_EQ(saved.FILE_TX_CLIENT, 0);
    }
    dispatcher.Shutdown();
    window.reset();
}

// A configuration the master sends naming a source folder the puppet station
// does not have: the station refuses it as the batch driver refuses such a
// folder, with the driver's line, and exits 2; it makes no folder of it.
// (The desktop puppet makes its folders at Start Processing, as its
// operator's window does: only the station is asked.)
using PuppetStationTest = RemoteSurveyRunTest;

TEST_P(PuppetStationTest, RefusesASentSourceFolderItDoesNotHave)
{
    // The survey lies below the master's root only.
    ConfigRecord master{};
    int puppetPort = 0;
    ASSERT_NO_FATAL_FAILURE(OpenMaster(root.Path() + "/D/survey", "1", master, puppetPort));
    const std::unique_ptr<testsupport::ChildProcess> puppet = StartPuppet(master);
    ASSERT_TRUE(puppet->Started());
    ASSERT_TRUE(PuppetListens(puppetPort)) << testsupport::ReadText(PuppetOutput());
    window->ControlAs<QPushButton>(kRemoteSettings)->click();
    window->RemoteDialog()->ControlAs<QPushButton>(CProcessingToolDlg2::kAccept)->click();
    int status = testsupport::ChildProcess::kStillRunning;
    PumpUntil(
        [&] {
            return (status = puppet->WaitForExit(std::chrono::seconds(0))) != testsupport::ChildProcess::kStillRunning;
        },
        kListenLimitMs);
    const std::string puppetText = testsupport::ReadText(PuppetOutput());
    EXPECT_EQ(status, 2) << puppetText;
    EXPECT_NE(puppetText.find("error: ERROR: the source folder D:\\survey\\riaat\\source does not exist\n"),
              std::string::npos)
        << puppetText;
    EXPECT_FALSE(fs::exists(PuppetRoot() + "/D/survey"));
    dispatcher.Shutdown();
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(Puppets, RemoteSurveyRunTest, testing::Values(PuppetKind::Station, PuppetKind::Window),
                         [](const testing::TestParamInfo<PuppetKind>& info) { return PuppetName(info.param); });
INSTANTIATE_TEST_SUITE_P(Puppets, PuppetStationTest, testing::Values(PuppetKind::Station),
                         [](const testing::TestParamInfo<PuppetKind>& info) { return PuppetName(info.param); });

} // namespace
