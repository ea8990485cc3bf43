// Settings opened and accepted while a file is being processed, against the
// real supervisor and processor on a sample survey: the run goes on, the
// file in progress is processed with the settings it started with (its
// outputs are those of an undisturbed run), and the scan memory is re-sized
// only between files. The window's processing and brinemap-batch on one
// target folder: whichever comes second is refused, and the window's hold
// follows a target changed while it processes.

#include "MainWindowTestSupport.h"

#include "app/ConfigDlg.h"
#include "app/ConfigDlgIds.h"
#include "app/MainWindowIds.h"
#include "platform/BinaryFile.h"
#include "platform/FolderLock.h"
#include "platform/ProgramRunner.h"
#include "processing/ProcessFileMultiCore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Unprivileged.h"

#include <QAbstractButton>
#include <QPushButton>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

using namespace MainWindowId;
namespace fs = std::filesystem;

namespace {

constexpr int kMidFileReadyMs = 60000;
constexpr int kMidFileRunMs = 180000;

// The outputs that carry no time or identifier of their own (E57 files hold
// a GUID and a date, 7-Zip archives the file times): the same input and
// settings give the same bytes.
bool Comparable(const fs::path& file)
{
    const std::string name = file.filename().string();
    const std::string ending = file.extension().string();
    return name.starts_with("survey_01") && ending != ".e57" && ending != ".7z";
}

// Holds the processor's reads of the first scan once armed, so that the file
// is certainly still running while the operator acts, however fast or slow
// the machine. The supervisor's hand-over reads at full speed.
struct FirstScanHold {
    std::atomic<bool> armed{false};
    std::atomic<int> held{0}; // reads waiting now
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;

    void Arm()
    {
        std::lock_guard lock(mutex);
        open = false;
        armed = true;
    }
    void Release()
    {
        std::lock_guard lock(mutex);
        open = true;
        armed = false;
        released.notify_all();
    }
};

FirstScanHold g_hold;

void HoldFirstScanRead(const std::string& hostPath)
{
    if (!g_hold.armed || !hostPath.ends_with("/survey_01.riaat"))
        return;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (!std::string_view(name).starts_with("Processing") || std::string_view(name) == "Processing Main")
        return;
    std::unique_lock lock(g_hold.mutex);
    ++g_hold.held;
    g_hold.released.wait(lock, [] { return g_hold.open; });
    --g_hold.held;
}

class MidFileTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        survey = root.Path() + "/survey";
        const ProgramRun made =
            RunProgramAndWait(testsupport::ToolPath("make_sample_survey"),
                              {survey, "--files", "0", "--riaat-files", "2", "--lines", "40", "--pulses", "120"});
        ASSERT_TRUE(made.Succeeded()) << made.output;
        fs::create_directories(fs::path(ConfigFilePath()).parent_path());
        factory.makeE57 = true;
        factory.makeProcessingMain = RealProcessingMain;
        SetBinaryFileReadHook(&HoldFirstScanRead);
    }
    void TearDown() override
    {
        g_hold.Release();
        SetBinaryFileReadHook(nullptr);
        SetBinaryFileWriteHook(nullptr);
    }
    // Starts processing with the first scan's reads held, and waits until
    // the file runs and the processor waits on its scan.
    void StartAndHoldTheFirstFile()
    {
        g_hold.Arm();
        Click(kStartProcessing);
        ASSERT_TRUE(PumpUntil([&] { return Processor().FileRunning() && g_hold.held > 0; }, kMidFileRunMs));
    }
    // A fresh window on the sample's RIAAT configuration, its supervisor made.
    void OpenWindow()
    {
        fs::copy_file(survey + "/riaat.cfg", ConfigFilePath(), fs::copy_options::overwrite_existing);
        window.reset();
        MakeWindow();
        window->OnInitDialog();
        window->grab();
        ASSERT_NE(window->Processing(), nullptr);
        ASSERT_TRUE(PumpUntil([&] { return window->Processing()->MemoryReady(); }, kMidFileReadyMs));
    }
    void Click(int id) { window->ControlAs<QPushButton>(id)->click(); }
    ProcessFileMultiCore& Processor()
    {
        return *dynamic_cast<ProcessFileMultiCore*>(window->Processing()->Processor());
    }
    std::string Target() const { return survey + "/riaat/target"; }
    size_t LineIndex(const std::vector<std::string>& lines, const std::string& part, size_t from = 0)
    {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(part) != std::string::npos)
                return i;
        return lines.size();
    }

    std::string survey;
};

} // namespace

TEST_F(MidFileTest, SettingsAcceptedMidFileLeaveTheFileAsItWouldBeAndResizeBetweenFiles)
{
    // The undisturbed run.
    OpenWindow();
    Click(kStartProcessing);
    ASSERT_TRUE(PumpUntil([&] { return window->Processing()->Counts().done == 2; }, kMidFileRunMs));
    Click(kStartProcessing);
    const std::string reference = root.Path() + "/reference";
    fs::rename(Target(), reference);

    // The same survey; while the first file runs, the operator opens the
    // settings, selects the TQ4 sensor, accepts, and opens them again.
    OpenWindow();
    ASSERT_FALSE(Logged("Memory is being sized for TQ4"));
    ASSERT_NO_FATAL_FAILURE(StartAndHoldTheFirstFile());
    window->OnSettings();
    auto* settings = dynamic_cast<ConfigDlg*>(window->SettingsDialog());
    ASSERT_NE(settings, nullptr);
    settings->ControlAs<QAbstractButton>(ConfigDlgId::kTq4)->click();
    settings->ControlAs<QAbstractButton>(ConfigDlgId::kAccept)->click();
    ASSERT_EQ(window->Config().TQ_TYPE, 5);
    window->OnSettings();
    EXPECT_TRUE(Processor().IsBusy());
    EXPECT_FALSE(Logged("Memory is being sized for TQ4"));
    g_hold.Release();

    ASSERT_TRUE(PumpUntil([&] { return window->Processing()->Counts().done == 2; }, kMidFileRunMs));
    EXPECT_EQ(window->Processing()->Counts().failed, 0u);
    EXPECT_TRUE(window->IsProcessing());
    // The sizing came between the files: after the first one's end, before
    // the second one's start.
    const std::vector<std::string> lines = ListLines();
    const size_t firstEnd = LineIndex(lines, "Processing Complete!");
    const size_t sized = LineIndex(lines, "Memory is being sized for TQ4 with 10000 pts/line");
    const size_t secondStart = LineIndex(lines, "Processing File " + survey + "/riaat/source/survey_02.riaat");
    EXPECT_LT(firstEnd, sized);
    EXPECT_LT(sized, secondStart);
    EXPECT_LT(secondStart, lines.size());
    EXPECT_EQ(LineIndex(lines, "Memory resize successful!", sized), sized + 1);
    Click(kStartProcessing);

    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(reference)) {
        if (!entry.is_regular_file() || !Comparable(entry.path()))
            continue;
        const fs::path relative = fs::relative(entry.path(), reference);
        SCOPED_TRACE(relative.string());
        EXPECT_TRUE(testsupport::ReadAll(Target() + "/" + relative.string()) == testsupport::ReadAll(entry.path()));
        ++compared;
    }
    EXPECT_GE(compared, 6); // LAS, CSV, NaviEdit CSV, PCP, SRIAT and CRIAAT
}

// The clutter filter's check makes the filter object only while processing
// is idle: during a file the filter pass makes and uses it on its own
// thread, from the file's own settings.
TEST_F(MidFileTest, ClutterCheckMakesTheFilterOnlyWhileIdle)
{
    OpenWindow();
    ASSERT_EQ(Processor().Clutter(), nullptr);
    ASSERT_NO_FATAL_FAILURE(StartAndHoldTheFirstFile());
    window->ControlAs<QAbstractButton>(kClutterEnable)->click();
    ASSERT_EQ(window->Config().ENABLE_CLUTTER, 1);
    EXPECT_TRUE(Processor().IsBusy());
    EXPECT_EQ(Processor().Clutter(), nullptr);
    g_hold.Release();
    Click(kStartProcessing); // stop
    ASSERT_FALSE(window->IsProcessing());
    window->ControlAs<QAbstractButton>(kClutterEnable)->click();
    window->ControlAs<QAbstractButton>(kClutterEnable)->click();
    EXPECT_NE(Processor().Clutter(), nullptr);
}

namespace {

// What this process's probe finds of a folder: Held while the window's own
// lock is on it (a lock belongs to one opening, even within a process).
FolderLock::Result Probe(const std::string& folder)
{
    FolderLock probe;
    return probe.Acquire(folder);
}

// Whether some opening holds a folder lock on the folder, read from the
// kernel's table without taking the lock: a probe that took it, even for a
// moment, could meet the window's own turn and have the window refused.
bool FolderLockStands(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, device;
        fields >> number >> kind >> mode >> access >> pid >> device;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (kind != "FLOCK" || std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3)
            continue;
        if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino)
            return true;
    }
    return false;
}

} // namespace

TEST_F(MidFileTest, WindowAndDriverOnOneTargetRefuseWhicheverComesSecond)
{
    using namespace std::chrono_literals;
    const std::string config = survey + "/riaat.cfg";
    const std::string refusal = "EXITING - another run is writing to the target folder " + Target();
    // The window stays: its line says that processing stopped, and why.
    const std::string windowRefusal = "Processing stopped - another run is writing to the target folder " + Target();
    const std::string driverOut = root.Path() + "/driver.txt";
    const std::vector<std::string> driver = {testsupport::ToolPath("brinemap-batch"), config};

    // The window first: the driver is refused while the window's first file
    // runs.
    OpenWindow();
    ASSERT_NO_FATAL_FAILURE(StartAndHoldTheFirstFile());
    {
        testsupport::ChildProcess second(driver, driverOut);
        ASSERT_TRUE(second.Started());
        EXPECT_EQ(second.WaitForExit(120s), 2);
    }
    EXPECT_NE(testsupport::ReadText(driverOut).find("brinemap-batch: " + refusal + "\n"), std::string::npos)
        << testsupport::ReadText(driverOut);
    g_hold.Release();
    ASSERT_TRUE(PumpUntil([&] { return window->Processing()->Counts().done == 2; }, kMidFileRunMs));

    // A target changed while processing (to a folder that exists): the hold
    // moves with it between files, and ends with the processing.
    const std::string moved = root.Path() + "/moved";
    fs::create_directories(moved);
    Put(window->Config().TARGET, moved.c_str());
    window->OnConfigApplied();
    ASSERT_TRUE(PumpUntil([&] { return FolderLockStands(moved); }, kMidFileRunMs));
    EXPECT_EQ(Probe(moved), FolderLock::Result::Held);
    EXPECT_EQ(Probe(Target()), FolderLock::Result::Taken);
    Click(kStartProcessing); // stop
    ASSERT_FALSE(window->IsProcessing());
    EXPECT_EQ(Probe(moved), FolderLock::Result::Taken);

    // The driver first, held at its input: the window's start is refused
    // with the driver's line and processing stops; the driver completes
    // with only its own outputs in the folder.
    OpenWindow();
    fs::remove_all(Target());
    const std::string hold = root.Path() + "/hold";
    testsupport::WriteAll(hold, {});
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> heldDriver = {
        "/usr/bin/env", std::string("LD_PRELOAD=") + BRINEMAP_FAULTFS_PATH,
        std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0",
        "BRINEMAP_FAULT_HOLD=" + survey + "/riaat/source/*", "BRINEMAP_FAULT_HOLD_FILE=" + hold};
    heldDriver.insert(heldDriver.end(), driver.begin(), driver.end());
    testsupport::ChildProcess first(heldDriver, driverOut);
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(hold + ".held"); }, kMidFileReadyMs))
        << "the driver never reached its input";
    Click(kStartProcessing);
    EXPECT_TRUE(PumpUntil([&] { return Logged(windowRefusal) && !window->IsProcessing(); }, kMidFileRunMs));
    EXPECT_FALSE(Logged(refusal));
    fs::remove(hold);
    EXPECT_EQ(first.WaitForExit(300s), 0) << testsupport::ReadText(driverOut);
    EXPECT_NE(testsupport::ReadText(driverOut).find("Batch finished: 2 files done, 0 failed"), std::string::npos)
        << testsupport::ReadText(driverOut);
    for (const auto& entry : fs::recursive_directory_iterator(Target()))
        EXPECT_EQ(entry.path().filename().string().find("_aL"), std::string::npos) << entry.path();
}

namespace {

// The first write into a folder, and what a probe found of the folder then.
struct FirstWriteProbe {
    std::string folder; // host path, with its separator
    std::atomic<bool> seen{false};
    std::atomic<int> found{-1}; // a FolderLock::Result
};

FirstWriteProbe g_firstWrite;

void ProbeAtFirstWrite(const std::string& hostPath)
{
    if (!hostPath.starts_with(g_firstWrite.folder) || g_firstWrite.seen.exchange(true))
        return;
    g_firstWrite.found = static_cast<int>(Probe(g_firstWrite.folder));
}

} // namespace

// A target changed while processing to a folder that is not there yet: the
// window makes it and holds it before the first output goes in (before, the
// folder was made by the first output and held from the next turn only, so
// a driver could take it meanwhile).
TEST_F(MidFileTest, NewTargetIsMadeAndHeldBeforeItsFirstFile)
{
    const std::string fresh = root.Path() + "/fresh/target";
    g_firstWrite.folder = fresh + "/";
    OpenWindow();
    ASSERT_NO_FATAL_FAILURE(StartAndHoldTheFirstFile());
    Put(window->Config().TARGET, fresh.c_str());
    window->OnConfigApplied();
    ASSERT_FALSE(fs::exists(fresh));
    SetBinaryFileWriteHook(&ProbeAtFirstWrite);
    g_hold.Release();
    const bool done = PumpUntil([&] { return window->Processing()->Counts().done == 2; }, kMidFileRunMs);
    SetBinaryFileWriteHook(nullptr);
    ASSERT_TRUE(done);
    EXPECT_TRUE(g_firstWrite.seen);
    EXPECT_EQ(g_firstWrite.found, static_cast<int>(FolderLock::Result::Held));
    Click(kStartProcessing); // stop
    EXPECT_EQ(Probe(fresh), FolderLock::Result::Taken);
}

// Something else than a folder at the target's path, or a target that
// cannot be made, read or entered: the window names it, says that
// processing stopped, and stops; nothing is processed or made through it.
// Folder permissions do not bind root: the test runs as nobody.
TEST_F(MidFileTest, TargetTheRunCannotUseStopsProcessing)
{
    if (!testsupport::RunsUnprivileged())
        return;
    enum class Stand { NamedPipe, BelowAFile, NotSearchable, NotReadable };
    struct Case {
        const char* what;
        Stand stand;
        const char* said; // after the target's path
    };
    const Case cases[] = {
        {"a named pipe", Stand::NamedPipe, " cannot be written: a named pipe stands there, not a folder"},
        {"below a regular file", Stand::BelowAFile, " does not exist and cannot be made (Not a directory)"},
        {"mode 0644", Stand::NotSearchable, " cannot be entered (Permission denied)"},
        {"mode 0300", Stand::NotReadable, " cannot be read (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Target());
        std::string target = Target();
        switch (c.stand) {
        case Stand::NamedPipe: ASSERT_EQ(::mkfifo(Target().c_str(), 0644), 0); break;
        case Stand::BelowAFile:
            testsupport::WriteText(Target(), "a file");
            target = Target() + "/out";
            break;
        case Stand::NotSearchable: ASSERT_EQ(::mkdir(Target().c_str(), 0644), 0); break;
        case Stand::NotReadable: ASSERT_EQ(::mkdir(Target().c_str(), 0300), 0); break;
        }
        ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_config_record"), "--edit", survey + "/riaat.cfg",
                                           "TARGET=" + target}),
                  0);
        struct stat before {};
        ASSERT_EQ(::lstat(Target().c_str(), &before), 0);
        OpenWindow();
        Click(kStartProcessing);
        EXPECT_TRUE(PumpUntil(
            [&] {
                return Logged("Processing stopped - the target folder " + target + c.said) && !window->IsProcessing();
            },
            kMidFileRunMs));
        EXPECT_EQ(window->Processing()->Counts().done + window->Processing()->Counts().failed, 0u);
        struct stat after {};
        ASSERT_EQ(::lstat(Target().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        ::chmod(Target().c_str(), 0755);
    }
}
