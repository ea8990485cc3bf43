// The main window's life cycle: start, the second instance, the first paint,
// the messages and the link's notices, the exits.

#include "MainWindowTestSupport.h"
#include "tests/support/ChildProcess.h"

#include "app/MainWindowIds.h"
#include "platform/Endian.h"
#include "platform/HostPath.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace MainWindowId;

TEST_F(MainWindowTest, StartsAsMasterWithRiaatInputWhateverTheFileHolds)
{
    // SetUp built this window with no configuration file under the scoped root, so every value
    // checked here comes from the code's defaults and not from a record on disk.
    EXPECT_EQ(window->windowTitle().toStdString(), "Brinemap MASTER version 7.01.02.009");
    EXPECT_EQ(window->BoundCheck(kRiaatRadio), 1);
    EXPECT_EQ(window->BoundCheck(kRawRadio), 0);
    EXPECT_EQ(window->Config().INPUT_FILE_MODE, 1);
    EXPECT_EQ(window->Config().ENABLE_E57, 1);
    EXPECT_TRUE(Logged("Kelpwerks, Brinemap, version 7.01.02.009"));
    EXPECT_TRUE(Logged("Failed to Read a default configuration... Code generating one automatically."));
    // A default record holds no intensity maximum: it shows as open, 1801 counts for model 4.
    EXPECT_TRUE(window->SnrMaxOpen());
    EXPECT_EQ(Shown(kSnrMaxEdit), "1801");
}

// SetUp is emptied so that each test writes its configuration file first and then builds the
// window itself; until MakeWindow is called, the window pointer stays null.
class MainWindowStartTest : public MainWindowTest {
protected:
    void SetUp() override {}
};

TEST_F(MainWindowStartTest, ReadsTheFileStartsWithRiaatInputAndAsksAboutScales)
{
    // This record differs from the defaults: input mode 3, not a transfer client, azimuth scale
    // 1.5. The window is expected to force mode 1 and client 1 whatever the file holds, and to ask
    // about the scale.
    ConfigRecord onDisk = NonDefaultRecord(0);
    Put(onDisk.CFG_FILE_NAME, kConfigFileName);
    onDisk.INPUT_FILE_MODE = 3;
    onDisk.FILE_TX_CLIENT = 0;
    onDisk.SCALE_AZ = 1.5f;
    ASSERT_TRUE(ConfigRecord::WriteConfigFile(onDisk));
    // The fake desktop services answer the next message box with No.
    services.answers.push_back(IDNO);

    MakeWindow(false);
    // The emptied SetUp left OnInitDialog uncalled, so the test calls it here, after the file is
    // written.
    window->OnInitDialog();
    EXPECT_FALSE(window->Ended());
    EXPECT_TRUE(Logged("Read the default configuration file sucessfully"));
    ASSERT_EQ(services.Boxes().size(), 1u);
    // Both scales are printed with six decimals: 1.5 from the file gives 1.500000, and the
    // untouched elevation gives 1.000000.
    EXPECT_EQ(services.Boxes()[0].text, "Brinemap Configuration has scale Az=1.500000 or Scale El=1.000000, Keep?");
    EXPECT_FLOAT_EQ(window->Config().SCALE_AZ, 1.0f); // answered No
    EXPECT_EQ(Shown(kSourceEdit), "/survey/source");
    EXPECT_EQ(window->Config().INPUT_FILE_MODE, 1);
    EXPECT_EQ(window->Config().ENABLE_E57, 1);
    EXPECT_EQ(window->Config().FILE_TX_CLIENT, 1);
    EXPECT_EQ(window->windowTitle().toStdString(), "Brinemap MASTER version 7.01.02.009");
}

TEST_F(MainWindowStartTest, ExitsBeforeTheConfigurationIsRead)
{
    ConfigRecord onDisk = NonDefaultRecord(0);
    Put(onDisk.CFG_FILE_NAME, kConfigFileName);
    ASSERT_TRUE(ConfigRecord::WriteConfigFile(onDisk));
    const auto before = testsupport::ReadAll(ConfigFilePath());

    // True tells the window that another instance is already running, so OnInitDialog shows the
    // exit box and ends before it touches the configuration.
    MakeWindow(true);
    window->OnInitDialog();
    EXPECT_TRUE(window->Ended());
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].text, "EXITING - another instance of BRINEMAP is running!");
    EXPECT_TRUE(Logged("EXITING - another instance of BRINEMAP is running!"));
    EXPECT_STREQ(window->Config().SOURCE, ""); // the file was not read
    // Destroying the window here runs its teardown before the file is compared, so any save made
    // on teardown would change the bytes.
    window.reset();
    EXPECT_EQ(testsupport::ReadAll(ConfigFilePath()), before);
}

TEST_F(MainWindowTest, StatusRefreshKeepsWhatTheOperatorJustChanged)
{
    Type(kSourceEdit, "/survey/new");
    Type(kTransferSpeedEdit, "350");
    window->ControlAs<QCheckBox>(kLasCheck)->click();
    // The refresh message must leave alone the edits and checks the operator just changed;
    // ControlsToConfig then carries them into the record.
    window->SendMessage(WM_STATUS_REFRESH);
    EXPECT_EQ(Shown(kSourceEdit), "/survey/new");
    EXPECT_EQ(Shown(kTransferSpeedEdit), "350");
    EXPECT_TRUE(window->ControlAs<QCheckBox>(kLasCheck)->isChecked());
    window->ControlsToConfig();
    EXPECT_STREQ(window->Config().SOURCE, "/survey/new");
    EXPECT_EQ(window->Config().ENABLE_LAS, 1);
}

TEST_F(MainWindowTest, RemoteStartWithoutASupervisorIsRefused)
{
    // The link's notice comes from its receiving thread and returns at once.
    std::thread link([&] { window->RemoteStartStop(1); });
    // Joining proves the call returned without waiting for the window's thread; PumpUntil then
    // runs the event loop until the posted start has run.
    link.join();
    // The start runs on the window's thread: without a supervisor it
    // refuses with its message, in the status log (no one at this station
    // asked for it, so no box waits for a person).
    ASSERT_TRUE(PumpUntil([&] { return Logged("Invalid processing main, needs to be created"); }));
    EXPECT_TRUE(services.Boxes().empty());
    EXPECT_FALSE(window->IsProcessing());
}

TEST_F(MainWindowTest, RemoteStartAndStopFollowTheNotices)
{
    // The E57 manager and an idle supervisor are made on the first paint, which grab forces; the
    // start waits until the supervisor reports its memory ready.
    factory.makeE57 = true;
    factory.makeProcessingMain = IdleProcessingMain;
    window->grab();
    ASSERT_NE(window->Processing(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return window->Processing()->MemoryReady(); }));
    Type(kSourceEdit, (root.Path() + "/survey_source").c_str());
    Type(kTargetEdit, (root.Path() + "/survey_target").c_str());
    auto* start = window->ControlAs<QPushButton>(kStartProcessing);

    std::thread link([&] {
        window->RemoteStartStop(1);
        window->RemoteStartStop(1); // processing already when it arrives: nothing more
    });
    link.join();
    ASSERT_TRUE(PumpUntil([&] { return window->IsProcessing(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(start->text().toStdString(), "Stop Processing");
    // Starting creates the target folder named in the edit.
    EXPECT_TRUE(std::filesystem::is_directory(root.Path() + "/survey_target"));
    EXPECT_TRUE(services.Boxes().empty());

    // The stop is called from the test's own thread, which is also the window's thread, yet it
    // still needs pumping before processing ends.
    window->RemoteStartStop(0);
    ASSERT_TRUE(PumpUntil([&] { return !window->IsProcessing(); }));
    EXPECT_TRUE(Logged("Stopping Processing Engines! Error messages may result"));
    EXPECT_TRUE(Logged("Stop Complete."));
    EXPECT_EQ(start->text().toStdString(), "Start Processing");
}

// A file still being written is not processed: between files the bar counts
// it as waiting, not as done.
TEST_F(MainWindowTest, FileStillBeingWrittenLeavesTheBarEmpty)
{
    factory.makeE57 = true;
    factory.makeProcessingMain = [](ConfigRecord* config, StatusLog* log, CProcessingToolDlg& window) {
        ProcessingMain::Hooks hooks;
        hooks.makeProcessor = [] { return std::make_unique<IdleProcessor>(); };
        hooks.stopAndExit = DefaultMainWindowFactory::StopAndExitHook(window);
        ProcessingMain::Timing timing;
        // No time passes: the file never holds still long enough.
        timing.settleClock = [] { return InputDiscovery::TimePoint{}; };
        return std::make_unique<ProcessingMain>(config, log, std::move(hooks), timing);
    };
    window->grab();
    ASSERT_TRUE(PumpUntil([&] { return window->Processing()->MemoryReady(); }));
    std::filesystem::create_directories(root.Path() + "/survey_source");
    testsupport::WriteText(root.Path() + "/survey_source/scan.riaat", "still being written");
    Type(kSourceEdit, (root.Path() + "/survey_source").c_str());
    Type(kTargetEdit, (root.Path() + "/survey_target").c_str());
    if (!window->ControlAs<QCheckBox>(kLasCheck)->isChecked())
        window->ControlAs<QCheckBox>(kLasCheck)->click(); // an input without outputs to make is done already
    std::thread link([&] { window->RemoteStartStop(1); });
    link.join();
    ASSERT_TRUE(PumpUntil([&] { return window->Processing()->Counts().settling == 1; }));
    // The status timer's handler is called directly instead of waiting for the timer, so the text
    // and the bar reflect the settling count at once.
    window->OnStatusTimer();
    // One file was found, but none is queued, because it has not settled yet.
    EXPECT_EQ(window->BoundText(kOverallStatus), "1 riaat files found, 0 queued for processing");
    EXPECT_EQ(window->ControlAs<QProgressBar>(kProcessingProgress)->value(), 0);
    window->RemoteStartStop(0);
    ASSERT_TRUE(PumpUntil([&] { return !window->IsProcessing(); }));
}

// Counting exact lines, not just finding them, shows that the repeated notice logged no second
// start.
TEST_F(MainWindowTest, RiaatTransferNoticesSwitchItOnAndOffOnce)
{
    std::thread link([&] {
        window->RemoteRiaatTransfer(1);
        window->RemoteRiaatTransfer(1); // already on when it arrives: nothing more
    });
    link.join();
    ASSERT_TRUE(PumpUntil([&] { return window->IsRiaatTransfer(); }));
    QCoreApplication::processEvents();
    window->RemoteRiaatTransfer(0);
    ASSERT_TRUE(PumpUntil([&] { return !window->IsRiaatTransfer(); }));
    int starts = 0;
    int stops = 0;
    for (const std::string& line : ListLines()) {
        starts += line == "Starting Transfer of riaat files" ? 1 : 0;
        stops += line == "Stopping Transfer of riaat files" ? 1 : 0;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
}

TEST_F(MainWindowTest, ReceivedConfigurationIsCopiedOnTheWindowsThread)
{
    ConfigRecord received = NonDefaultRecord(0);
    Put(received.CFG_FILE_NAME, kRemoteConfigFileName);
    std::thread link([&] { window->RemoteConfig(received); });
    link.join();
    // The local record is changed after the notice was sent; the edit still shows the original
    // source, so the window worked from its own copy.
    Put(received.SOURCE, "/changed/after/the/notice"); // the notice carried its own copy
    EXPECT_TRUE(PumpUntil([&] { return Shown(kSourceEdit) == "/survey/source"; }));
    // Eight comes from NonDefaultRecord, which shows the received values reached the window's
    // record.
    EXPECT_EQ(window->Config().NUM_AVERAGED, 8);
    EXPECT_STREQ(window->Config().CFG_FILE_NAME, kConfigFileName); // the station keeps its own file
}

TEST_F(MainWindowTest, CloseBoxSavesTheConfiguration)
{
    Type(kSourceEdit, "/survey/closing");
    // The close handler ends the window, sleeps through the fake services, and saves the
    // configuration with the text the operator typed.
    window->OnBnClickedCancel();
    EXPECT_TRUE(window->Ended());
    // The fake services count the requested sleep; this pause must reach at least 500 before the
    // window ends.
    EXPECT_GE(services.slept.load(), 500);
    ConfigRecord saved;
    ASSERT_TRUE(ConfigRecord::ReadConfigFile(saved));
    EXPECT_STREQ(saved.SOURCE, "/survey/closing");
}

TEST_F(MainWindowTest, ForcedExitDoesNotSave)
{
    Type(kSourceEdit, "/survey/forced");
    // An argument of 1 marks the exit as forced, and a forced exit skips the save, so nothing can
    // be read back from the configuration path.
    window->SendMessage(WM_STOP_AND_EXIT, 1);
    EXPECT_TRUE(window->Ended());
    EXPECT_TRUE(window->ForcedExit());
    EXPECT_TRUE(testsupport::ReadAll(ConfigFilePath()).empty());
}

// The supervisor that cannot allocate its memory asks for a forced exit from
// its own thread; the request reaches the window without the supervisor
// waiting for it.
TEST_F(MainWindowTest, SupervisorMemoryFailureEndsTheWindowWithoutSaving)
{
    factory.makeE57 = true;
    factory.makeProcessingMain = [](ConfigRecord* config, StatusLog* log, CProcessingToolDlg& w) {
        ProcessingMain::Hooks hooks;
        // A null processor makes the supervisor fail to create its engine; its stop-and-exit hook
        // then asks the window to exit, from the supervisor's thread.
        hooks.makeProcessor = [] { return std::unique_ptr<ProcessorInterface>(); };
        hooks.stopAndExit = DefaultMainWindowFactory::StopAndExitHook(w);
        return std::make_unique<ProcessingMain>(config, log, std::move(hooks));
    };
    window->grab(); // the first paint
    ASSERT_NE(window->Processing(), nullptr);
    // The request is posted, so the window ends only once the event loop runs it.
    EXPECT_TRUE(PumpUntil([&] { return window->Ended(); }));
    EXPECT_TRUE(window->ForcedExit());
    EXPECT_TRUE(Logged("Error Creating Processing Engine!")); // the test leaves the link out
    EXPECT_TRUE(testsupport::ReadAll(ConfigFilePath()).empty());
}

// The factory makes no E57 manager here, so its one call returns null and the window logs a
// creation error instead of retrying on each later paint.
TEST_F(MainWindowTest, HeavyObjectsAreMadeOnTheFirstPaintOnly)
{
    EXPECT_EQ(factory.e57Calls, 0);
    window->grab();
    window->grab();
    window->showMinimized();
    window->grab();
    // Two more grabs and a minimize made no second call.
    EXPECT_EQ(factory.e57Calls, 1);
    EXPECT_TRUE(Logged("Error Creating E57FileManager!"));
}

TEST_F(MainWindowTest, EnterOnStartProcessingClicksItOnceAndEscapeNeverCloses)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* start = window->ControlAs<QPushButton>(kStartProcessing);
    start->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return start->hasFocus(); }));
    // With no supervisor made, a click shows its refusal box; exactly one box proves that Return
    // clicked the button only once.
    QTest::keyClick(start, Qt::Key_Return);
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].text, "Invalid processing main, needs to be created");
    // The fake box does not stay open, so Escape goes to whatever holds the focus; the window must
    // neither end nor hide.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window->Ended());
    EXPECT_TRUE(window->isVisible());
}

// The program's own factory: the first paint makes the E57 manager, the
// supervisor and the link, and starts the link as master on loopback.
TEST(MainWindowProgramTest, FirstPaintMakesAndStartsEverything)
{
    testsupport::ScopedRoot root;
    // The matched filter's pulse template: 100 doubles.
    std::vector<uint8_t> pulse(800);
    for (int i = 0; i < 100; ++i)
        le::PutF64(pulse.data(), static_cast<size_t>(i) * 8, 1000.0 - (i - 50) * (i - 50));
    testsupport::WritePulseTemplate(pulse);
    FakeDesktopServices services;
    UiDispatcher dispatcher;
    DefaultMainWindowFactory factory;
    // Stack objects with the program's own factory: here a real E57 manager, supervisor and link
    // are made.
    CProcessingToolDlg window(services, dispatcher, factory, false);
    window.OnInitDialog();
    ConfigRecord& config = window.Config();
    // The addresses and ports are set after OnInitDialog has loaded the record and before the
    // first paint, which makes and starts the link from them.
    AimLinkAtLoopback(config);
    window.grab();
    ASSERT_NE(window.E57Manager(), nullptr);
    ASSERT_NE(window.Processing(), nullptr);
    ASSERT_NE(window.Link(), nullptr);
    EXPECT_EQ(window.Link()->Role(), ArchiveFileTx::kRoleMaster);
    EXPECT_TRUE(window.Link()->Running());
    // The real supervisor sizes and allocates its memory, so the wait is allowed up to 60000
    // instead of the default.
    const bool ready = PumpUntil([&] { return window.Processing()->MemoryReady(); }, 60000);
    // Draining the log and applying pending lines gathers every status line, printed on a failure
    // to show why the supervisor or a creation step failed.
    window.Log()->DrainOnce();
    window.StatusList()->ApplyPending();
    std::string shown;
    for (int row = 0; row < window.StatusList()->count(); ++row)
        shown += window.StatusList()->LineText(row) + "\n";
    EXPECT_TRUE(ready) << shown;
    // No "Error Creating" line means each heavy object was made.
    EXPECT_EQ(shown.find("Error Creating"), std::string::npos) << shown;
}
