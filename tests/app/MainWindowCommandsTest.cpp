// The main window's commands against the real supervisor and processor on a
// generated sample survey in a temporary root (fast polls and rests), and
// the timers, folder pickers, menu and Master check on their own.

#include "MainWindowTestSupport.h"
#include "app/ConfigDlg.h"
#include "app/MainWindowIds.h"
#include "foundation/Globals.h"
#include "platform/BinaryFile.h"
#include "platform/HostPath.h"
#include "platform/ProgramRunner.h"
#include "processing/ProcessFileMultiCore.h"
#include "tests/support/ChildProcess.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace MainWindowId;
using MainWindowText::FieldText;
namespace fs = std::filesystem;

namespace {

constexpr int kReadyMs = 60000;
constexpr int kRunMs = 120000;

size_t CountFiles(const std::string& folder, const std::string& ending)
{
    size_t n = 0;
    if (fs::exists(folder))
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() && e.path().string().ends_with(ending))
                ++n;
    return n;
}

std::string Listing(const std::string& folder)
{
    std::string names;
    if (fs::exists(folder))
        for (const auto& e : fs::recursive_directory_iterator(folder))
            names += fs::relative(e.path(), folder).string() + "\n";
    return names;
}

} // namespace

// A window whose configuration file is the sample survey's RIAAT part: the
// window starts with RIAAT input, as every start does.
class SurveyWindowTest : public MainWindowTest {
protected:
    void SetUp() override {}

    void MakeSurveyWindow(int files, const char* lines, const char* pulses)
    {
        survey = root.Path() + "/survey";
        const ProgramRun made = RunProgramAndWait(
            testsupport::ToolPath("make_sample_survey"),
            {survey, "--files", "0", "--riaat-files", std::to_string(files), "--lines", lines, "--pulses", pulses});
        ASSERT_TRUE(made.Succeeded()) << made.output;
        const std::string configFile = HostPath(kConfigFileName);
        fs::create_directories(fs::path(configFile).parent_path());
        fs::copy_file(survey + "/riaat.cfg", configFile, fs::copy_options::overwrite_existing);
        factory.makeE57 = true;
        factory.makeProcessingMain = RealProcessingMain;
        MakeWindow();
        window->OnInitDialog();
        window->grab(); // the first paint makes the supervisor
        ASSERT_NE(window->Processing(), nullptr);
        ASSERT_TRUE(PumpUntil([&] { return window->Processing()->MemoryReady(); }, kReadyMs));
    }
    std::string Target() const { return survey + "/riaat/target"; }
    void Click(int id) { window->ControlAs<QPushButton>(id)->click(); }
    std::string Text(int id) { return window->BoundText(id); }

    std::string survey;
};

TEST_F(SurveyWindowTest, StartProcessesTheSourceFolderAndStopReturnsToIdle)
{
    MakeSurveyWindow(2, "6", "24");
    EXPECT_EQ(Shown(kSourceEdit), survey + "/riaat/source");
    Click(kStartProcessing);
    ASSERT_TRUE(window->IsProcessing());
    EXPECT_EQ(window->ControlAs<QPushButton>(kStartProcessing)->text().toStdString(), "Stop Processing");
    ASSERT_TRUE(PumpUntil([&] { return window->Processing()->Counts().done == 2; }, kRunMs)) << Target();
    // Each input's combined LAS and filtered E57 ("_aL": local coordinates).
    for (const char* name : {"survey_01_aL.las", "survey_02_aL.las", "survey_01_aL_f.e57", "survey_02_aL_f.e57"})
        EXPECT_TRUE(fs::exists(Target() + "/" + name)) << name << " in\n" << Listing(Target());
    EXPECT_TRUE(Logged("Processing Complete!"));

    Click(kStartProcessing);
    EXPECT_FALSE(window->IsProcessing());
    EXPECT_TRUE(Logged("Stopping Processing Engines! Error messages may result"));
    EXPECT_TRUE(Logged("Stop Complete."));
    EXPECT_EQ(window->ControlAs<QPushButton>(kStartProcessing)->text().toStdString(), "Start Processing");
    // The sample is a static scan: loading it turned gravity alignment on,
    // and with PCP output the start asked about it once.
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].text, "Gravity Alignment is selected, recommend disabling for PCP. Disable now?");
}

// A file stopped on its way leaves no output under its final name; the next
// start processes it whole.
TEST_F(SurveyWindowTest, StopMidFileThenANewStartProcessesEverything)
{
    MakeSurveyWindow(2, "400", "600");
    Click(kStartProcessing);
    ASSERT_TRUE(PumpUntil([&] { return window->Processing()->IsBusy(); }, kRunMs));
    Click(kStartProcessing);
    EXPECT_FALSE(window->IsProcessing());
    EXPECT_FALSE(window->Processing()->IsBusy());
    EXPECT_TRUE(Logged("Stop Complete."));
    EXPECT_LT(CountFiles(Target(), ".e57"), 4u); // combined and filtered, a file

    Click(kStartProcessing);
    ASSERT_TRUE(window->IsProcessing());
    ASSERT_TRUE(PumpUntil([&] { return window->Processing()->Counts().done == 2; }, kRunMs));
    EXPECT_EQ(CountFiles(Target(), ".e57"), 4u);
    Click(kStartProcessing);
    EXPECT_FALSE(window->IsProcessing());
}

// The sample's record writes saturated and unsaturated points together (as
// the batch run on it does), and the window shows and saves it so.
TEST_F(SurveyWindowTest, SampleSurveyOpensWithCombinedOutputs)
{
    MakeSurveyWindow(1, "6", "24");
    EXPECT_TRUE(window->ControlAs<QCheckBox>(kCombinedCheck)->isChecked());
    window->ControlsToConfig();
    EXPECT_EQ(window->Config().COMBINED, 1);
    EXPECT_EQ(window->Config().DATA_TYPE, 0);
}

// What the status texts say is true: before Start nothing was looked for
// (whatever input is selected), and once the files are done the bar is full;
// the file count is the link's, shown with the transfer bar.
TEST_F(SurveyWindowTest, StatusTimerShowsFilesFoundAndZeroTimesWhenDone)
{
    MakeSurveyWindow(1, "6", "24");
    window->OnStatusTimer();
    EXPECT_EQ(Text(kOverallStatus), "Idle");
    EXPECT_EQ(window->ControlAs<QProgressBar>(kProcessingProgress)->value(), 0);
    auto* countGroup = qobject_cast<QGroupBox*>(window->Control(kFileCount)->parentWidget());
    ASSERT_NE(countGroup, nullptr);
    EXPECT_EQ(countGroup->title().toStdString(), "Remote");
    Click(kStartProcessing);
    ASSERT_TRUE(PumpUntil([&] { return window->Processing()->Counts().emptyTurns > 0; }, kRunMs));
    // The first tick after the last file already shows the texts between
    // files, not the busy ones with an empty bar.
    window->OnStatusTimer();
    EXPECT_FALSE(window->Processing()->IsBusy());
    EXPECT_EQ(Text(kOverallStatus), "1 riaat files found, 0 queued for processing");
    EXPECT_EQ(Text(kFileInProgress), "");
    EXPECT_EQ(Text(kTotalTime), "total: 0 sec");
    EXPECT_EQ(Text(kRemainingTime), "remaining: 0 sec");
    EXPECT_EQ(Text(kRemainingAllFiles), "total remaining all files: 0 sec");
    EXPECT_EQ(Text(kNavigationFile).substr(0, 17), "Nav File in Use: ");
    EXPECT_EQ(Text(kFileCounters).substr(0, 10), "File Open ");
    EXPECT_EQ(window->ControlAs<QProgressBar>(kProcessingProgress)->value(), 100);
    Click(kStartProcessing);
}

// A supervisor whose processor is not the multi-core one has no navigation
// reader: the navigation text stays as it was.
TEST_F(MainWindowTest, StatusTimerWithoutAMultiCoreProcessorLeavesTheNavigationText)
{
    factory.makeE57 = true;
    factory.makeProcessingMain = [](ConfigRecord* config, StatusLog* log, CProcessingToolDlg&) {
        ProcessingMain::Hooks hooks;
        hooks.makeProcessor = [] { return std::make_unique<IdleProcessor>(); };
        return std::make_unique<ProcessingMain>(config, log, std::move(hooks));
    };
    window->grab();
    ASSERT_NE(window->Processing(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return window->Processing()->MemoryReady(); }));
    window->OnStatusTimer();
    EXPECT_EQ(window->BoundText(kNavigationFile), "");
}

TEST_F(MainWindowTest, StatusTimerWithoutASupervisorShowsIdle)
{
    window->OnStatusTimer();
    EXPECT_EQ(window->BoundText(kOverallStatus), "Idle");
    EXPECT_EQ(window->BoundText(kNavigationFile), "None");
    EXPECT_EQ(window->BoundText(kTotalTime), "total: 0 sec");
    EXPECT_EQ(window->BoundText(kRemainingAllFiles), "total remaining all files: 0 sec");
}

// Normal, then large for a TQ4 model; a request without large keeps the
// large sizing; a puppet never changes it.
TEST_F(MainWindowTest, MemorySizingStates)
{
    EXPECT_EQ(MaxPointsPerLine.load(), 1450u);
    EXPECT_TRUE(Logged("Memory is being sized for normal 1450 pts/line"));
    EXPECT_TRUE(window->SizeScanMemory(false, true));
    EXPECT_EQ(MaxPointsPerLine.load(), 10000u);
    EXPECT_EQ(MaxScanLineCount.load(), 3810u);
    EXPECT_EQ(MaxSamplesPerSegment.load(), 800u);
    EXPECT_TRUE(Logged("Memory is being sized for TQ4 with 10000 pts/line"));
    EXPECT_TRUE(Logged("Memory resize successful!"));
    EXPECT_TRUE(window->SizeScanMemory(false, false));
    EXPECT_EQ(MaxPointsPerLine.load(), 10000u);
    SetNormalScanSizeLimits();

    window->ControlAs<QCheckBox>(kMasterCheck)->click(); // now a puppet
    ASSERT_TRUE(window->IsPuppet());
    EXPECT_TRUE(window->SizeScanMemory(true, false));
    EXPECT_EQ(MaxPointsPerLine.load(), 1450u);
}

TEST_F(MainWindowTest, FolderButtonsTakeThePickedFolder)
{
    window->Config().STATIC_PROCESSING = 0; // the navigation folder is for moving surveys
    window->EnableControls();
    const struct {
        int button, edit;
        const char* title;
        bool newFolders;
    } cases[] = {{kSourceFolderButton, kSourceEdit, "Select Folder for Processing", false},
                 {kTargetFolderButton, kTargetEdit, "Select Folder Location to Save Data", true},
                 {kXpfFolderButton, kXpfEdit, "Select Folder for Processing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        services.folderAnswer = "/data/picked";
        window->ControlAs<QPushButton>(c.button)->click();
        EXPECT_EQ(services.pickerTitle, c.title);
        EXPECT_EQ(services.pickerNewFolders, c.newFolders);
        EXPECT_EQ(Shown(c.edit), "/data/picked");
        services.folderAnswer.clear(); // cancel: nothing changes
        window->ControlAs<QPushButton>(c.button)->click();
        EXPECT_EQ(Shown(c.edit), "/data/picked");
    }
    EXPECT_EQ(FieldText(window->Config().SOURCE), "/data/picked");
    EXPECT_EQ(FieldText(window->Config().XPF), "/data/picked");
}

TEST_F(MainWindowTest, PuppetIgnoresTheMenuAndTheFolderButtons)
{
    window->ControlAs<QCheckBox>(kMasterCheck)->click();
    ASSERT_TRUE(window->IsPuppet());
    EXPECT_EQ(window->windowTitle().toStdString(), "Brinemap PUPPET version 7.01.02.009");
    EXPECT_EQ(window->Config().FILE_TX_CLIENT, 0);
    services.folderAnswer = "/data/picked";
    window->ControlAs<QPushButton>(kSourceFolderButton)->click();
    EXPECT_TRUE(services.pickerTitle.empty());
    window->OnSettings();
    EXPECT_EQ(window->SettingsDialog(), nullptr);
    window->ControlAs<QCheckBox>(kMasterCheck)->click();
    EXPECT_EQ(window->windowTitle().toStdString(), "Brinemap MASTER version 7.01.02.009");
}

TEST_F(MainWindowTest, SettingsShowsAndHidesTheSettingsDialog)
{
    window->OnSettings();
    auto* dialog = dynamic_cast<ConfigDlg*>(window->SettingsDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->LiveConfig(), &window->Config());
    window->OnSettings();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(MainWindowTest, HelpOpensTheManualOrLogsItsAbsence)
{
    testsupport::TempDir docs;
    setenv("BRINEMAP_DOC_DIR", docs.Path().c_str(), 1);
    window->OnHelpManual();
    EXPECT_TRUE(services.opened.empty());
    EXPECT_TRUE(Logged("Manual not found: " + docs.Path() + "/Brinemap v7_01_02.pdf"));
    testsupport::WriteAll(docs.File("Brinemap v7_01_02.pdf"), {'%', 'P', 'D', 'F'});
    window->OnHelpManual();
    unsetenv("BRINEMAP_DOC_DIR");
    ASSERT_EQ(services.opened.size(), 1u);
    EXPECT_EQ(services.opened[0], docs.Path() + "/Brinemap v7_01_02.pdf");
}

// The XPF dump writes its tables beside the chosen file; a cancelled pick
// does nothing.
TEST_F(MainWindowTest, ParseNavFileDumpsTheChosenXpfFile)
{
    window->OnParseNavFile();
    EXPECT_EQ(services.openFilter, "XPF Files: (*.xpf)");
    const std::string xpf = root.Path() + "/leg.xpf";
    ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_nav_files"), "xpf", xpf}), 0);
    services.fileAnswer = xpf;
    window->OnParseNavFile();
    EXPECT_TRUE(fs::exists(root.Path() + "/leg_ChannelDef.csv"));
    EXPECT_TRUE(fs::exists(root.Path() + "/leg_CHANNEL_NAV.csv"));
    EXPECT_TRUE(Logged("channels found.  Parse complete."));
}

// A table the disk cannot take is named in the window with the cause, and
// the dump does not say it is complete.
TEST_F(MainWindowTest, ParseNavFileOnAFullDiskNamesTheTableNotWritten)
{
    const std::string xpf = root.Path() + "/leg.xpf";
    ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_nav_files"), "xpf", xpf}), 0);
    services.fileAnswer = xpf;
    SetBinaryFileWriteFault([](const std::string& hostPath) {
        return hostPath.find("_CHANNEL_NAV.csv") != std::string::npos ? ENOSPC : 0;
    });
    struct Restore {
        ~Restore() { SetBinaryFileWriteFault(nullptr); }
    } restore;
    window->OnParseNavFile();
    EXPECT_TRUE(Logged("ERROR " + root.Path() +
                       "/leg_CHANNEL_NAV.csv: the table could not be written (No space left on device)"));
    EXPECT_TRUE(Logged("ERROR " + xpf + ": 1 of its tables could not be written, parse not complete"));
    EXPECT_FALSE(Logged("Parse complete."));
    EXPECT_FALSE(fs::exists(root.Path() + "/leg_CHANNEL_NAV.csv"));
    EXPECT_TRUE(fs::exists(root.Path() + "/leg_ChannelDef.csv"));
}

TEST_F(MainWindowTest, RemoteStartWithoutALinkDoesNothing)
{
    window->ControlAs<QPushButton>(kRemoteStartProcessing)->click();
    EXPECT_EQ(window->ControlAs<QPushButton>(kRemoteStartProcessing)->text().toStdString(), "Remote Start Processing");
    EXPECT_EQ(services.slept.load(), 0);
}

// A master with its link on loopback and no puppet: the remote tick shows
// an idle peer, the link's pacing and zero rates; Remote Start sends start
// and prepares the folders, the next press sends stop.
TEST(MainWindowLinkTest, RemoteTimerAndRemoteStartOnAMasterWithoutAPeer)
{
    testsupport::ScopedRoot root;
    FakeDesktopServices services;
    UiDispatcher dispatcher;
    DefaultMainWindowFactory factory;
    CProcessingToolDlg window(services, dispatcher, factory, false);
    window.OnInitDialog();
    ConfigRecord& config = window.Config();
    AimLinkAtLoopback(config);
    const std::string source = root.Path() + "/master_source";
    MainWindowText::StoreFieldText(config.SOURCE, source);
    MainWindowText::StoreFieldText(config.TARGET, root.Path() + "/master_target");
    window.grab();
    ASSERT_NE(window.Link(), nullptr);

    window.OnRemoteTimer();
    EXPECT_EQ(window.BoundText(kTlmRate), "Tlm Baud:    0 Bytes/s");
    EXPECT_EQ(window.BoundText(kCmdRate), "Cmd Baud:    0 Bytes/s");
    EXPECT_EQ(window.BoundText(kFileCount), "File Count 0 of 0");
    EXPECT_EQ(window.BoundText(kMillisPerPacketEdit), "150");
    EXPECT_EQ(window.BoundText(kRemoteStartProcessing), "Remote Start Processing");

    auto* remoteStart = window.ControlAs<QPushButton>(kRemoteStartProcessing);
    remoteStart->click();
    EXPECT_EQ(remoteStart->text().toStdString(), "Remote Stop  Processing");
    EXPECT_TRUE(fs::is_directory(source + "/Zip7"));
    EXPECT_TRUE(fs::is_directory(root.Path() + "/master_target"));
    EXPECT_EQ(services.slept.load(), 600);
    remoteStart->click();
    EXPECT_EQ(remoteStart->text().toStdString(), "Remote Start Processing");
}

// A puppet takes its transfer speed limit from its master's status; one
// that has heard no status keeps the limit it shows, so a station switched
// to puppet and back with no master to hear keeps its 200 kbps.
TEST(MainWindowLinkTest, TransferSpeedLimitSurvivesRoleChangesWithoutAPeer)
{
    testsupport::ScopedRoot root;
    // The matched filter's pulse template, so the supervisor makes its engines.
    const ProgramRun made = RunProgramAndWait(testsupport::ToolPath("make_sample_survey"),
                                              {root.Path() + "/survey", "--files", "0", "--riaat-files", "0"});
    ASSERT_TRUE(made.Succeeded()) << made.output;
    FakeDesktopServices services;
    UiDispatcher dispatcher;
    DefaultMainWindowFactory factory;
    CProcessingToolDlg window(services, dispatcher, factory, false);
    window.OnInitDialog();
    ConfigRecord& config = window.Config();
    AimLinkAtLoopback(config);
    ASSERT_TRUE(ConfigRecord::WriteConfigFile(config)); // the Master check reads the file again
    window.grab();
    ASSERT_NE(window.Link(), nullptr);
    auto* master = window.ControlAs<QCheckBox>(kMasterCheck);
    for (int toggle = 0; toggle < 4; ++toggle) {
        SCOPED_TRACE(toggle);
        master->click();
        window.OnRemoteTimer();
        window.OnRemoteTimer();
        EXPECT_EQ(window.TransferSpeed(), 200);
        EXPECT_EQ(window.BoundText(kTransferSpeedEdit), "200");
    }
    EXPECT_FALSE(window.IsPuppet());
    // The supervisor has its memory before the window goes (a slow start under a sanitizer).
    EXPECT_TRUE(PumpUntil([&] { return window.Processing()->MemoryReady(); }, 60000));
}
