#include "MainWindowTestSupport.h"

#include "app/MainWindowIds.h"
#include "platform/Endian.h"
#include "platform/HostPath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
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

namespace {

template <size_t N> void Put(char (&field)[N], const char* text) { MainWindowText::StoreFieldText(field, text); }

std::string ConfigFilePath() { return HostPath(kConfigFileName); }

// Every value the window shows set away from its default.
ConfigRecord NonDefaultRecord(uint8_t unit)
{
    ConfigRecord r;
    ConfigRecord scratch;
    ConfigRecord::SetDefaults(scratch, r, false);
    Put(r.SOURCE, "/survey/source");
    Put(r.TARGET, "/survey/target");
    Put(r.SUFFIX, "run_7");
    Put(r.XPF, "/survey/nav");
    r.ENABLE_LAS = r.ENABLE_CSV = r.ENABLE_NAVIEDIT = r.ENABLE_PCP = r.ENABLE_CRIAAT = r.ENABLE_SRIAT = 1;
    r.ENABLE_E57 = 0;
    r.ENABLE_RIAAT = 1;
    r.MIN_RANGE_M = 1.25f;
    r.MAX_RANGE_M = 42.5f;
    r.START_ANGLE_DEG = 10.5f;
    r.END_ANGLE_DEG = 350.25f;
    r.ENABLE_CLUTTER = r.AUTO_RANGE = r.AUTO_INTENSITY = 1;
    r.CLUTTER_LVL = 2;
    r.FILTER_UNITS = unit;
    r.ENABLE_SNR = 1;
    r.SNR = 100;
    r.SNR_MAX = 1500;
    r.POINTS_PER_PULSE = 3;
    r.COMBINED = r.OUT_FOLDERS = r.FORCE_SETTINGS = 1;
    r.ENABLE_GHOST = 1;
    r.GHOST_RANGE_M = 0.125f;
    r.GHOST_INTENSITY = 50;
    r.ENABLE_WALL = 1;
    r.WALL_RANGE_M = 2.5f;
    r.ENABLE_AVERAGE = 1;
    r.NUM_AVERAGED = 8;
    r.TQ_TYPE = 4;
    r.STATIC_PROCESSING = 1;
    r.PAN_TILT_TYPE = 3;
    // Fields the exchange sets whatever they held.
    r.GRAVITY_ALIGN = 1;
    r.ENABLE_BRM = 1;
    r.DATA_TYPE = 3;
    r.THERMAL_START_DEG = 1.0f;
    r.THERMAL_STOP_DEG = 2.0f;
    r.THERM_SNR_MIN = 7;
    r.THERM_SNR_MAX = 7;
    r.THERM_R0_MIN = 7;
    r.THERM_R0_MAX = 7;
    r.THERM_RATIO_MIN = 0.5f;
    r.THERM_RATIO_MAX = 0.5f;
    r.FILE_TX_CLIENT = 0;
    return r;
}

} // namespace

TEST_F(MainWindowTest, StartsAsMasterWithRiaatInputWhateverTheFileHolds)
{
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

class MainWindowStartTest : public MainWindowTest {
protected:
    void SetUp() override {}
};

TEST_F(MainWindowStartTest, ReadsTheFileStartsWithRiaatInputAndAsksAboutScales)
{
    ConfigRecord onDisk = NonDefaultRecord(0);
    Put(onDisk.CFG_FILE_NAME, kConfigFileName);
    onDisk.INPUT_FILE_MODE = 3;
    onDisk.FILE_TX_CLIENT = 0;
    onDisk.SCALE_AZ = 1.5f;
    ASSERT_TRUE(ConfigRecord::WriteConfigFile(onDisk));
    services.answers.push_back(IDNO);

    MakeWindow(false);
    window->OnInitDialog();
    EXPECT_FALSE(window->Ended());
    EXPECT_TRUE(Logged("Read the default configuration file sucessfully"));
    ASSERT_EQ(services.Boxes().size(), 1u);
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

    MakeWindow(true);
    window->OnInitDialog();
    EXPECT_TRUE(window->Ended());
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].text, "EXITING - another instance of BRINEMAP is running!");
    EXPECT_TRUE(Logged("EXITING - another instance of BRINEMAP is running!"));
    EXPECT_STREQ(window->Config().SOURCE, ""); // the file was not read
    window.reset();
    EXPECT_EQ(testsupport::ReadAll(ConfigFilePath()), before);
}

TEST_F(MainWindowTest, ConfigToControlsAndBackKeepsTheRecordInTwoUnits)
{
    // Clear the open maximum of the default record first, as the operator
    // would by typing a maximum.
    Type(kSnrMaxEdit, "1000");
    LeaveEdit(kSnrMaxEdit);
    ASSERT_FALSE(window->SnrMaxOpen());
    for (uint8_t unit : {uint8_t{0}, uint8_t{2}}) {
        SCOPED_TRACE(static_cast<int>(unit));
        const ConfigRecord original = NonDefaultRecord(unit);
        window->Config().AssignSettings(original);
        ASSERT_TRUE(window->ConfigToControls());
        ASSERT_TRUE(window->ControlsToConfig());

        ConfigRecord expected = original;
        expected.GRAVITY_ALIGN = 0; // static, with the maker's own pan-tilt unit
        expected.ENABLE_BRM = 0;
        expected.DATA_TYPE = 0; // combined
        expected.THERMAL_START_DEG = 10.5f;
        expected.THERMAL_STOP_DEG = 350.25f;
        expected.THERM_SNR_MIN = 0;
        expected.THERM_SNR_MAX = 2048;
        expected.THERM_R0_MIN = 0;
        expected.THERM_R0_MAX = 2048;
        expected.THERM_RATIO_MIN = 0.0f;
        expected.THERM_RATIO_MAX = 1.9f;
        expected.FILE_TX_CLIENT = 1; // master
        expected.ENABLE_RIAAT = 0;   // RIAAT input clears the RIAAT output check
        const auto got = window->Config().ToImage();
        const auto want = expected.ToImage();
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << "byte " << i;
    }
}

TEST_F(MainWindowTest, NumericEditsKeepWhatTheyAcceptOnEveryChange)
{
    const struct {
        int edit;
        std::string typed;
        std::string kept;
    } cases[] = {
        {kMinRangeEdit, "12a.5", "12"},
        {kMinRangeEdit, "-1.2.3", "-1.2"},
        {kMaxRangeEdit, "1-2", "1"},
        {kStartAngleEdit, std::string(25, '1'), std::string(20, '1')},
        {kMinRangeEdit, std::string(50, '2'), std::string(48, '2')},
        {kGhostRangeEdit, "0.1234567", "0.12345"},
        {kWallRangeEdit, "12.3456", "12.345"},
        {kGhostIntensityEdit, "12345", "1234"},
        {kSnrMinEdit, "7x", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(c.edit, c.typed.c_str());
        EXPECT_EQ(Shown(c.edit), c.kept);
        EXPECT_EQ(window->BoundText(c.edit), c.kept);
        EXPECT_EQ(Edit(c.edit)->cursorPosition(), static_cast<int>(c.kept.size()));
    }
}

TEST_F(MainWindowTest, SuffixKeepsLettersDigitsUnderscoreAndDash)
{
    Type(kSuffixEdit, "ab c_d");
    EXPECT_EQ(Shown(kSuffixEdit), "abc_d");
    EXPECT_EQ(Edit(kSuffixEdit)->cursorPosition(), 2);
    Type(kSuffixEdit, "a.b c.d");
    EXPECT_EQ(Shown(kSuffixEdit), "abcd");
    Type(kSuffixEdit, std::string(60, 'k').c_str());
    EXPECT_EQ(Shown(kSuffixEdit), std::string(48, 'k'));
}

TEST_F(MainWindowTest, RangeEditsOnFocusLoss)
{
    const struct {
        const char* min;
        const char* max;
        bool leaveMax;
        const char* shownMin;
        const char* shownMax;
    } cases[] = {
        {"", "0", true, "0.000", "-0.002"},    // max := max - 0.002, min at it (clamped to 0)
        {"5", "3", true, "4.998", "3.000"},    // min := min - 0.002
        {"49.999", "50", true, "49.997", "50.000"},
        {"5", "", false, "5.002", "5.002"},    // min := min + 0.002, max at it
        {"50", "", false, "50.002", "50.000"}, // max clamped to its range
        {"5", "3", false, "5.000", "3.002"},   // max := max + 0.002
        {"1.5", "20", false, "1.500", "20.000"},
        {"1.5", "20", true, "1.500", "20.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.min) + " / " + c.max + (c.leaveMax ? " leaving max" : " leaving min"));
        Type(kMinRangeEdit, c.min);
        Type(kMaxRangeEdit, c.max);
        LeaveEdit(c.leaveMax ? kMaxRangeEdit : kMinRangeEdit);
        EXPECT_EQ(Shown(kMinRangeEdit), c.shownMin);
        EXPECT_EQ(Shown(kMaxRangeEdit), c.shownMax);
    }
}

TEST_F(MainWindowTest, IntensityEditsOnFocusLoss)
{
    // Model 4: full scale 1800, open maximum 1801 counts.
    Type(kSnrMaxEdit, "700");
    LeaveEdit(kSnrMaxEdit);
    EXPECT_FALSE(window->SnrMaxOpen());
    EXPECT_EQ(Shown(kSnrMaxEdit), "700");
    Type(kSnrMinEdit, "900");
    LeaveEdit(kSnrMinEdit); // above the maximum: the maximum opens
    EXPECT_TRUE(window->SnrMaxOpen());
    EXPECT_EQ(Shown(kSnrMaxEdit), "1801");
    Type(kSnrMaxEdit, "5000");
    LeaveEdit(kSnrMaxEdit);
    EXPECT_EQ(Shown(kSnrMaxEdit), "1801");
    Type(kSnrMaxEdit, "300");
    LeaveEdit(kSnrMaxEdit); // below the minimum: the minimum drops to 0
    EXPECT_FALSE(window->SnrMaxOpen());
    EXPECT_EQ(Shown(kSnrMinEdit), "0");
    Type(kAverageEdit, "999");
    LeaveEdit(kAverageEdit);
    EXPECT_EQ(Shown(kAverageEdit), "256");
}

TEST_F(MainWindowTest, UnitsSwitchShowsTheSameCountsInTheNewUnit)
{
    auto* units = window->ControlAs<QComboBox>(kUnitsCombo);
    ASSERT_NE(units, nullptr);
    Type(kSnrMinEdit, "900");
    units->setCurrentIndex(1);
    emit units->activated(1);
    EXPECT_EQ(Shown(kSnrMinEdit), "500"); // 900 x 1000 / 1800
    EXPECT_EQ(window->Config().FILTER_UNITS, 1);
    EXPECT_EQ(window->ControlAs<QLabel>(kUnitLabelMin)->text().toStdString(), "mVolts");
    units->setCurrentIndex(0);
    emit units->activated(0);
    EXPECT_EQ(Shown(kSnrMinEdit), "900");
    EXPECT_EQ(window->ControlAs<QLabel>(kUnitLabelMin)->text().toStdString(), "Cnts");
}

TEST_F(MainWindowTest, LoadingAStaticScanTurnsGravityAlignmentOn)
{
    ConfigRecord r = NonDefaultRecord(0);
    r.PAN_TILT_TYPE = 0;
    r.GRAVITY_ALIGN = 0;
    window->Config().AssignSettings(r);
    window->ConfigToControls();
    EXPECT_EQ(window->Config().GRAVITY_ALIGN, 1);
    EXPECT_TRUE(Logged("Static scan, selecting gravity alignment, user must change back if not wanted."));
    r.PAN_TILT_TYPE = 3;
    window->Config().AssignSettings(r);
    window->ConfigToControls();
    EXPECT_EQ(window->Config().GRAVITY_ALIGN, 0);
}

TEST_F(MainWindowTest, FolderWithADotIsReportedAndKept)
{
    Type(kSourceEdit, "C:\\scan.old");
    LeaveEdit(kSourceEdit);
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].text, "File Source path has an invalid character \".\"");
    EXPECT_TRUE(Logged("File Source path has an invalid character \".\""));
    EXPECT_EQ(Shown(kSourceEdit), "C:\\scan.old");
    Type(kTargetEdit, std::string(600, 'a').c_str());
    LeaveEdit(kTargetEdit);
    ASSERT_EQ(services.Boxes().size(), 2u);
    EXPECT_EQ(services.Boxes()[1].text, "File Target path is too long at 600 max path is 512");
}

TEST_F(MainWindowTest, StatusRefreshKeepsWhatTheOperatorJustChanged)
{
    Type(kSourceEdit, "/survey/new");
    Type(kTransferSpeedEdit, "350");
    window->ControlAs<QCheckBox>(kLasCheck)->click();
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
    link.join();
    // The start runs on the window's thread: without a supervisor it
    // refuses with its message.
    ASSERT_TRUE(PumpUntil([&] { return !services.Boxes().empty(); }));
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].text, "Invalid processing main, needs to be created");
    EXPECT_FALSE(window->IsProcessing());
}

TEST_F(MainWindowTest, RemoteStartAndStopFollowTheNotices)
{
    factory.makeE57 = true;
    factory.makeProcessingMain = [](ConfigRecord* config, StatusLog* log, CProcessingToolDlg& w) {
        ProcessingMain::Hooks hooks;
        hooks.makeProcessor = [] { return std::make_unique<IdleProcessor>(); };
        hooks.stopAndExit = DefaultMainWindowFactory::StopAndExitHook(w);
        return std::make_unique<ProcessingMain>(config, log, std::move(hooks));
    };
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
    EXPECT_TRUE(std::filesystem::is_directory(root.Path() + "/survey_target"));
    EXPECT_TRUE(services.Boxes().empty());

    window->RemoteStartStop(0);
    ASSERT_TRUE(PumpUntil([&] { return !window->IsProcessing(); }));
    EXPECT_TRUE(Logged("Stopping Processing Engines! Error messages may result"));
    EXPECT_TRUE(Logged("Stop Complete."));
    EXPECT_EQ(start->text().toStdString(), "Start Processing");
}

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

TEST_F(MainWindowTest, FilterChecksEnableTheirControlsAndKeepTypedValues)
{
    window->ControlAs<QCheckBox>(kIntensityEnable)->click();
    EXPECT_TRUE(Edit(kSnrMaxEdit)->isEnabled());
    Type(kSnrMaxEdit, "700");
    window->ControlAs<QCheckBox>(kGhostEnable)->click();
    EXPECT_TRUE(Edit(kGhostRangeEdit)->isEnabled());
    EXPECT_FALSE(Edit(kWallRangeEdit)->isEnabled());
    EXPECT_EQ(Shown(kSnrMaxEdit), "700");
    window->ControlAs<QCheckBox>(kGhostEnable)->click();
    EXPECT_FALSE(Edit(kGhostRangeEdit)->isEnabled());
}

TEST_F(MainWindowTest, ClutterLevelRadiosApplyTheirPresets)
{
    window->ControlAs<QCheckBox>(kClutterEnable)->click();
    EXPECT_EQ(window->Config().ENABLE_CLUTTER, 1);
    window->ControlAs<QAbstractButton>(kClutterHeavy)->click();
    EXPECT_EQ(window->BoundCheck(kClutterLight), 0);
    EXPECT_EQ(window->BoundCheck(kClutterHeavy), 1);
    const ConfigRecord& c = window->Config();
    EXPECT_EQ(c.CLUTTER_LVL, 2);
    EXPECT_EQ(c.CLUSTER_MIN_SIZE, 75);
    EXPECT_EQ(c.CLUTTER_NEXT, 5);
    EXPECT_EQ(c.CLUTTER_PTCNT, 9);
    EXPECT_FLOAT_EQ(c.CLUTTER_RANGE_M, 0.01f);
    window->ControlAs<QAbstractButton>(kClutterManual)->click(); // manual keeps the values
    EXPECT_EQ(c.CLUTTER_LVL, 3);
    EXPECT_EQ(c.CLUSTER_MIN_SIZE, 75);
}

TEST_F(MainWindowTest, InputRadiosShowTheArchiveChecksOfTheirKind)
{
    window->ControlAs<QAbstractButton>(kRawRadio)->click();
    EXPECT_EQ(window->Config().INPUT_FILE_MODE, 0);
    EXPECT_FALSE(window->Control(kRiaatCheck)->isHidden());
    EXPECT_FALSE(window->Control(kCriaatCheck)->isHidden());
    window->ControlAs<QAbstractButton>(kSriatRadio)->click();
    EXPECT_EQ(window->Config().INPUT_FILE_MODE, 3);
    EXPECT_EQ(window->BoundCheck(kRawRadio), 0);
    EXPECT_TRUE(window->Control(kRiaatCheck)->isHidden());
    EXPECT_TRUE(window->Control(kCriaatCheck)->isHidden());
}

TEST_F(MainWindowTest, ReceivedConfigurationIsCopiedOnTheWindowsThread)
{
    ConfigRecord received = NonDefaultRecord(0);
    Put(received.CFG_FILE_NAME, kRemoteConfigFileName);
    std::thread link([&] { window->RemoteConfig(received); });
    link.join();
    Put(received.SOURCE, "/changed/after/the/notice"); // the notice carried its own copy
    EXPECT_TRUE(PumpUntil([&] { return Shown(kSourceEdit) == "/survey/source"; }));
    EXPECT_EQ(window->Config().NUM_AVERAGED, 8);
    EXPECT_STREQ(window->Config().CFG_FILE_NAME, kConfigFileName); // the station keeps its own file
}

TEST_F(MainWindowTest, CloseBoxSavesTheConfiguration)
{
    Type(kSourceEdit, "/survey/closing");
    window->OnBnClickedCancel();
    EXPECT_TRUE(window->Ended());
    EXPECT_GE(services.slept.load(), 500);
    ConfigRecord saved;
    ASSERT_TRUE(ConfigRecord::ReadConfigFile(saved));
    EXPECT_STREQ(saved.SOURCE, "/survey/closing");
}

TEST_F(MainWindowTest, ForcedExitDoesNotSave)
{
    Type(kSourceEdit, "/survey/forced");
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
        hooks.makeProcessor = [] { return std::unique_ptr<ProcessorInterface>(); };
        hooks.stopAndExit = DefaultMainWindowFactory::StopAndExitHook(w);
        return std::make_unique<ProcessingMain>(config, log, std::move(hooks));
    };
    window->grab(); // the first paint
    ASSERT_NE(window->Processing(), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return window->Ended(); }));
    EXPECT_TRUE(window->ForcedExit());
    EXPECT_TRUE(Logged("Error Creating Processing Engine!")); // the test leaves the link out
    EXPECT_TRUE(testsupport::ReadAll(ConfigFilePath()).empty());
}

TEST_F(MainWindowTest, HeavyObjectsAreMadeOnTheFirstPaintOnly)
{
    EXPECT_EQ(factory.e57Calls, 0);
    window->grab();
    window->grab();
    window->showMinimized();
    window->grab();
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
    QTest::keyClick(start, Qt::Key_Return);
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].text, "Invalid processing main, needs to be created");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window->Ended());
    EXPECT_TRUE(window->isVisible());
}

namespace {

// A UDP port on loopback that nothing holds right now.
int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

} // namespace

// The program's own factory: the first paint makes the E57 manager, the
// supervisor and the link, and starts the link as master on loopback.
TEST(MainWindowProgramTest, FirstPaintMakesAndStartsEverything)
{
    testsupport::ScopedRoot root;
    // The matched filter's pulse template: 100 doubles.
    std::vector<uint8_t> pulse(800);
    for (int i = 0; i < 100; ++i)
        le::PutF64(pulse.data(), static_cast<size_t>(i) * 8, 1000.0 - (i - 50) * (i - 50));
    const std::string templatePath = HostPath("C:\\KW\\CFG\\mf_pulse.bin");
    std::filesystem::create_directories(std::filesystem::path(templatePath).parent_path());
    testsupport::WriteAll(templatePath, pulse);
    FakeDesktopServices services;
    UiDispatcher dispatcher;
    DefaultMainWindowFactory factory;
    CProcessingToolDlg window(services, dispatcher, factory, false);
    window.OnInitDialog();
    ConfigRecord& config = window.Config();
    for (char* address : {config.SERVER_IP_ADDRESS, config.CLIENT_IP_ADDRESS})
        std::strcpy(address, "127.0.0.1");
    for (int32_t* port : {&config.CLIENT_UDP_TLM_PORT, &config.CLIENT_UDP_CMD_PORT, &config.SERVER_UDP_TLM_PORT,
                          &config.SERVER_UDP_CMD_PORT})
        *port = FreeLoopbackPort();
    window.grab();
    ASSERT_NE(window.E57Manager(), nullptr);
    ASSERT_NE(window.Processing(), nullptr);
    ASSERT_NE(window.Link(), nullptr);
    EXPECT_EQ(window.Link()->Role(), ArchiveFileTx::kRoleMaster);
    EXPECT_TRUE(window.Link()->Running());
    const bool ready = PumpUntil([&] { return window.Processing()->MemoryReady(); }, 60000);
    window.Log()->DrainOnce();
    window.StatusList()->ApplyPending();
    std::string shown;
    for (int row = 0; row < window.StatusList()->count(); ++row)
        shown += window.StatusList()->LineText(row) + "\n";
    EXPECT_TRUE(ready) << shown;
    EXPECT_EQ(shown.find("Error Creating"), std::string::npos) << shown;
}
