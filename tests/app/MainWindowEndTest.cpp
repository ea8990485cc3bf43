// Commands that no one at this station gave (the peer's start, SIGTERM, the
// supervisor's forced exit) never wait for a person: what a box would have
// asked is logged instead and the settings stay as they are. The program
// itself ends on SIGTERM whatever box it shows.

#include "MainWindowTestSupport.h"
#include "tests/support/ChildProcess.h"

#include "app/MainWindowIds.h"
#include "app/MainWindowServices.h"
#include "platform/ProgramRunner.h"
#include "platform/SingleInstance.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/stat.h>

using namespace MainWindowId;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kGravityQuestion = "Gravity Alignment is selected, recommend disabling for PCP. Disable now?";

ConfigRecord StoredRecord(const std::string& path)
{
    ConfigRecord record;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() == sizeof(ConfigRecord::Image))
        record.Parse(bytes.data());
    return record;
}

// A window whose configuration has PCP output and, for a static scan, the
// gravity alignment on: every save of the controls asks the gravity
// question.
class UnattendedTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        ConfigRecord record;
        ConfigRecord scratch;
        ConfigRecord::SetDefaults(scratch, record, false);
        Put(record.CFG_FILE_NAME, kConfigFileName);
        Put(record.SOURCE, (root.Path() + "/source").c_str());
        Put(record.TARGET, (root.Path() + "/target").c_str());
        record.ENABLE_PCP = 1;
        record.STATIC_PROCESSING = 1;
        record.PAN_TILT_TYPE = 0;
        fs::create_directories(fs::path(ConfigFilePath()).parent_path());
        const ConfigRecord::Image image = record.ToImage();
        std::ofstream(ConfigFilePath(), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        MakeWindow();
        window->OnInitDialog();
        ASSERT_EQ(window->Config().GRAVITY_ALIGN, 1);
        ASSERT_TRUE(window->ControlAs<QCheckBox>(kPcpCheck)->isChecked());
    }
    void WithSupervisor()
    {
        factory.makeE57 = true;
        factory.makeProcessingMain = IdleProcessingMain;
        window->grab();
        ASSERT_NE(window->Processing(), nullptr);
        ASSERT_TRUE(PumpUntil([&] { return window->Processing()->MemoryReady(); }));
    }
};

} // namespace

// The peer starts a puppet: it saves and starts without asking anyone.
TEST_F(UnattendedTest, RemoteStartOnAPuppetAsksNoOne)
{
    WithSupervisor();
    window->ControlAs<QCheckBox>(kMasterCheck)->click();
    ASSERT_TRUE(window->IsPuppet());
    ASSERT_EQ(window->Config().GRAVITY_ALIGN, 1);
    std::thread link([&] { window->RemoteStartStop(1); });
    link.join();
    ASSERT_TRUE(PumpUntil([&] { return window->IsProcessing(); }));
    EXPECT_TRUE(services.Boxes().empty());
    EXPECT_TRUE(Logged(kGravityQuestion));
    EXPECT_EQ(window->Config().GRAVITY_ALIGN, 1);
    EXPECT_EQ(StoredRecord(ConfigFilePath()).GRAVITY_ALIGN, 1);
    window->RemoteStartStop(0);
    ASSERT_TRUE(PumpUntil([&] { return !window->IsProcessing(); }));
    EXPECT_TRUE(services.Boxes().empty());
}

// SIGTERM's stop-and-exit saves the settings as they are and closes the
// window; the operator's own close box still asks.
TEST_F(UnattendedTest, TerminationSavesWithoutAskingAndEnds)
{
    window->OnTerminationSignal();
    ASSERT_TRUE(PumpUntil([&] { return window->Ended(); }));
    EXPECT_TRUE(services.Boxes().empty());
    EXPECT_TRUE(Logged(kGravityQuestion));
    EXPECT_EQ(StoredRecord(ConfigFilePath()).GRAVITY_ALIGN, 1);
    EXPECT_EQ(StoredRecord(ConfigFilePath()).ENABLE_PCP, 1);

    MakeWindow();
    window->OnInitDialog();
    window->OnBnClickedCancel();
    ASSERT_EQ(services.Boxes().size(), 1u);
    EXPECT_EQ(services.Boxes()[0].text, kGravityQuestion);
}

// A second copy's signal neither saves over the first copy's settings nor
// posts an exit of its own: its exit goes on once its box is closed.
TEST_F(MainWindowTest, TerminationOfASecondCopyLeavesTheSettingsAlone)
{
    MakeWindow(true);
    window->OnTerminationSignal();
    window->OnInitDialog();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->Ended());
    EXPECT_FALSE(fs::exists(ConfigFilePath()));
}

// The program's services: a box on screen is closed unanswered when the
// end comes, and no box, picker or file dialog is shown after it.
TEST(EndingDesktopServices, EndClosesBoxesAndRefusesNewOnes)
{
    EndingDesktopServices services;
    QTimer::singleShot(100, [&] { services.EndWithoutAnswers(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(services.MessageBox(nullptr, "Keep?", "Brinemap", MB_YESNO), IDCANCEL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(services.Ending());
    EXPECT_EQ(services.MessageBox(nullptr, "Keep?", "Brinemap", MB_YESNO), IDCANCEL);
    EXPECT_EQ(services.MessageBox(nullptr, "Done", "Brinemap", MB_OK), IDOK);
    std::string chosen;
    EXPECT_FALSE(services.PickFolder(nullptr, "Select Folder for Processing", "", false, chosen));
    EXPECT_FALSE(services.PickOpenFile(nullptr, "Parse Nav File", "XPF Files: (*.xpf)", chosen));
}

namespace {

// The desktop program below its own root, on the offscreen platform.
class ProgramEndTest : public testing::Test {
protected:
    std::unique_ptr<testsupport::ChildProcess> StartProgram(const std::string& output)
    {
        const std::string suppressions = "suppressions=" + testsupport::SourcePath("tests/e2e/desktop.lsan.supp");
        setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{BRINEMAP_APP_PATH},
                                                           root.Path() + "/" + output, root.Path());
    }
    // True once a copy of the program holds the single-instance lock.
    bool LockHeld()
    {
        SingleInstanceLock probe;
        if (!probe.Acquire())
            return true;
        probe.Release();
        return false;
    }

    testsupport::ScopedRoot root;
};

} // namespace

// The sample survey's RIAAT configuration has PCP output and gravity
// alignment on. The first copy ends on SIGTERM without the gravity question
// and saves the alignment as it was; a second copy, showing that another
// copy runs, ends on SIGTERM too and leaves the first copy's file alone.
TEST_F(ProgramEndTest, SigtermEndsTheProgramWhateverBoxItShows)
{
    const std::string survey = root.Path() + "/survey";
    const ProgramRun made = RunProgramAndWait(testsupport::ToolPath("make_sample_survey"),
                                              {survey, "--files", "0", "--riaat-files", "1", "--lines", "4",
                                               "--pulses", "16"});
    ASSERT_TRUE(made.Succeeded()) << made.output;
    const std::string configFile = HostPath(kConfigFileName);
    fs::create_directories(fs::path(configFile).parent_path());
    fs::copy_file(survey + "/riaat.cfg", configFile, fs::copy_options::overwrite_existing);

    auto first = StartProgram("first.txt");
    ASSERT_TRUE(first->Started());
    for (int i = 0; i < 600 && !LockHeld(); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(LockHeld());
    std::this_thread::sleep_for(2s); // its window is up and its signal armed
    const auto firstSaved = testsupport::ReadAll(configFile);

    auto second = StartProgram("second.txt");
    ASSERT_TRUE(second->Started());
    std::this_thread::sleep_for(3s); // its box says another copy runs
    // A copy that waited for an answer would run on past the exit bound; it
    // ran nothing.
    EXPECT_EQ(second->Terminate(), 2) << testsupport::ReadText(root.Path() + "/second.txt");
    EXPECT_EQ(testsupport::ReadAll(configFile), firstSaved);

    EXPECT_EQ(first->Terminate(), 0) << testsupport::ReadText(root.Path() + "/first.txt");
    const ConfigRecord saved = StoredRecord(configFile);
    EXPECT_EQ(saved.ENABLE_PCP, 1);
    EXPECT_EQ(saved.GRAVITY_ALIGN, 1);
}

// The lock refused, by another copy holding it or by what stands at the
// root's lock path in place of a lock file (a named pipe another user made,
// a dangling link): the program never waits on it and makes nothing,
// through it or anywhere below the root; its window says why, and the
// program ends with 2, nothing processed.
TEST_F(ProgramEndTest, RefusedLockIsNamedAndNothingIsMade)
{
    enum class Stand { HeldByAnotherCopy, NamedPipe, DanglingLink };
    struct Case {
        const char* name;
        Stand stand;
        const char* said; // in the box
    };
    const std::string lock = SingleInstanceLock::LockPath();
    const Case cases[] = {
        {"another copy", Stand::HeldByAnotherCopy, "EXITING - another instance of BRINEMAP is running!"},
        {"named pipe", Stand::NamedPipe, ": a named pipe stands there, not a regular file"},
        {"dangling link", Stand::DanglingLink, ": a symbolic link stands there, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pointed = root.Path() + "/pointed";
        SingleInstanceLock held;
        switch (c.stand) {
        case Stand::HeldByAnotherCopy: ASSERT_TRUE(held.Acquire()); break;
        case Stand::NamedPipe: ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); break;
        case Stand::DanglingLink: fs::create_symlink(pointed, lock); break;
        }
        const std::string picture = root.Path() + "/picture.png";
        const std::string output = root.Path() + "/program.txt";
        int status = 0;
        {
            const std::string suppressions = "suppressions=" + testsupport::SourcePath("tests/e2e/desktop.lsan.supp");
            setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // The test drive answers the window's box (and would press Start).
            testsupport::ChildProcess program({BRINEMAP_APP_PATH, "--drive-picture", picture}, output, root.Path());
            ASSERT_TRUE(program.Started());
            status = program.WaitForExit(60s);
        }
        const std::string said = testsupport::ReadText(output);
        EXPECT_EQ(status, 2) << said;
        const std::string box =
            c.stand == Stand::HeldByAnotherCopy ? c.said : "EXITING - cannot take the lock " + lock + c.said;
        EXPECT_NE(said.find("message box: " + box + "\n"), std::string::npos) << said;
        // Below the root: the test's own output and the lock file as it was.
        fs::remove(output);
        std::vector<std::string> made;
        for (const auto& e : fs::recursive_directory_iterator(root.Path()))
            if (e.path() != lock)
                made.push_back(e.path().string());
        EXPECT_EQ(made, std::vector<std::string>{}) << "the window went on";
        held.Release();
        fs::remove(lock);
    }
}

// Without the pulse template the engines cannot start: the status log names
// the missing file by its path before the supervisor's own error, and the
// window ends without saving.
TEST_F(MainWindowTest, MissingPulseTemplateIsLoggedByItsPathBeforeTheWindowEnds)
{
    // The program's own objects, the link on free loopback ports.
    DefaultMainWindowFactory real;
    window.reset(); // (its destructor shuts the fixture's dispatcher down)
    UiDispatcher ownDispatcher;
    window = std::make_unique<CProcessingToolDlg>(services, ownDispatcher, real, false);
    window->OnInitDialog();
    ConfigRecord& config = window->Config();
    AimLinkAtLoopback(config);
    window->grab();
    ASSERT_TRUE(PumpUntil([&] { return window->Ended(); }, 60000));
    const std::vector<std::string> lines = ListLines();
    const std::string path = HostPath("C:\\KW\\CFG\\mf_pulse.bin");
    size_t named = lines.size(), failed = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (named == lines.size() && lines[i].find(path) != std::string::npos)
            named = i;
        if (failed == lines.size() && lines[i].find("ERROR: Initializing processing Engines!") != std::string::npos)
            failed = i;
    }
    EXPECT_LT(named, failed);
    EXPECT_LT(failed, lines.size());
    EXPECT_NE(lines[named].find("No such file or directory"), std::string::npos) << lines[named];
    EXPECT_TRUE(window->ForcedExit());
    window.reset();
}

// The supervisor's forced exit waits while a message box (its own, shown by
// the notifier) is on screen, so the window and its status lines stay
// behind it until the operator has read it.
TEST_F(MainWindowTest, ForcedExitWaitsForTheBoxOnScreen)
{
    window->show();
    QMessageBox box(QMessageBox::Information, "Brinemap", "ERROR, allocating memory for point array!");
    box.show();
    window->PostMessage(WM_STOP_AND_EXIT, 1);
    PumpUntil([] { return false; }, 600);
    EXPECT_FALSE(window->Ended());
    box.done(0);
    EXPECT_TRUE(PumpUntil([&] { return window->Ended(); }));
    EXPECT_TRUE(window->ForcedExit());
}
