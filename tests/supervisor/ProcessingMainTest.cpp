#include "supervisor/ProcessingMain.h"

#include "foundation/StatusLog.h"
#include "platform/Notifier.h"
#include "platform/PlatformLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Stands in for the multi-core processor: records what it is asked, refuses
// the names in `refuse`, and either finishes each file at once or stays busy
// until Finish.
class FakeProcessor : public ProcessorInterface {
public:
    struct Shared {
        std::mutex mutex;
        std::vector<std::string> started; // file names, in order
        std::set<std::string> refuse;
        TransferQueue* linkAtStart = nullptr;
        bool initOk = true;
        std::atomic<bool> hold{false};
        std::atomic<bool> ignoreStop{false}; // a file that outlasts the stop's wait
        std::atomic<bool> busy{false};
        std::atomic<bool> running{false};
        std::atomic<int> stops{0}, stopDones{0}, destroyed{0};
        // Start-up: InitEngines "makes" this many engines, 10 ms each,
        // unless start-up is abandoned first.
        int slowEngines = 0;
        std::atomic<int> enginesMade{0};
        std::atomic<bool> abandoned{false}; // AbandonStartUp reached a processor
        double fraction = 0, minutes = 0, minutesPerByte = 0, passSeconds = 0;
        std::function<void(uint64_t)> idle;
        // Each file sets the sensor model in the record, as a header does;
        // the model each file found there is recorded.
        bool setsModel = false;
        std::vector<int> modelsFound;

        std::vector<std::string> Started()
        {
            std::lock_guard lock(mutex);
            return started;
        }
        void Finish()
        {
            busy = false;
            running = false;
            std::lock_guard lock(mutex);
            if (idle)
                idle(started.size());
        }
    };

    explicit FakeProcessor(Shared& s) : m_s(s) {}
    ~FakeProcessor() override { ++m_s.destroyed; }

    bool HasConfiguration() const override { return true; }
    bool InitEngines() override
    {
        for (int i = 0; i < m_s.slowEngines && !m_abandoned; ++i) {
            std::this_thread::sleep_for(10ms);
            ++m_s.enginesMade;
        }
        return m_s.initOk && !m_abandoned;
    }
    void AbandonStartUp() override
    {
        m_abandoned = true;
        m_s.abandoned = true;
    }
    void SetConfiguration(ConfigRecord*) override {}
    void SetupMountGeometry() override {}
    void SetInputMode(int) override {}
    void SetTransferLink(TransferQueue* link) override { m_link = link; }
    bool ProcessFile(const std::string& path, ConfigRecord* config, int mode, const std::string& suffix,
                     bool namedOutput) override
    {
        EXPECT_EQ(mode, 3);
        EXPECT_TRUE(suffix.empty());
        EXPECT_FALSE(namedOutput);
        std::string name = path.substr(path.find("src/") + 4);
        std::lock_guard lock(m_s.mutex);
        if (m_s.setsModel) {
            m_s.modelsFound.push_back(config->TQ_TYPE);
            config->TQ_TYPE = 5;
        }
        m_s.started.push_back(name);
        m_s.linkAtStart = m_link;
        if (m_s.refuse.count(name) != 0)
            return false;
        m_s.busy = m_s.hold.load();
        m_s.running = m_s.hold.load();
        return true;
    }
    bool IsBusy() const override { return m_s.busy; }
    bool FileRunning() const override { return m_s.running; }
    bool LastFileFailed() const override { return false; }
    bool GetProgress(double& fraction, double& minutes, double& minutesPerByte) override
    {
        std::lock_guard lock(m_s.mutex);
        fraction = m_s.fraction;
        minutes = m_s.minutes;
        minutesPerByte = m_s.minutesPerByte;
        return true;
    }
    double LastPassSeconds() const override
    {
        std::lock_guard lock(m_s.mutex);
        return m_s.passSeconds;
    }
    void SetIdleNotice(std::function<void(uint64_t)> notice) override
    {
        std::lock_guard lock(m_s.mutex);
        m_s.idle = std::move(notice);
    }
    void CloseNavigationFile() override {}
    void Stop() override
    {
        ++m_s.stops;
        if (m_s.ignoreStop)
            return;
        m_s.busy = false;
        m_s.running = false;
    }
    void StopDone() override { ++m_s.stopDones; }
    void ClearRunFlags() override {}

private:
    Shared& m_s;
    TransferQueue* m_link = nullptr;
    std::atomic<bool> m_abandoned{false};
};

class NullQueue : public TransferQueue {
public:
    void QueueFile(const std::string&) override {}
};

class RecordingNotifier : public Notifier {
public:
    void ShowMessage(const std::string& text, const std::string&) override
    {
        std::lock_guard lock(mutex);
        texts.push_back(text);
    }
    std::mutex mutex;
    std::vector<std::string> texts;
};

// Waits for a condition with a generous bound; the supervisor's wake-ups are
// immediate, so the bound is only reached when something is wrong (or, for
// a bound of a few seconds, on a heavily loaded machine).
template <typename Condition> bool WaitFor(Condition condition, std::chrono::milliseconds bound = 60000ms)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class ProcessingMainTest : public testing::Test {
protected:
    ProcessingMainTest() : log(nullptr, StatusLog::Threading::Manual)
    {
        log.SetEchoSink([this](int, const char* text) {
            std::lock_guard lock(linesMutex);
            lines.push_back(text);
        });
        SetText(config.SOURCE, dir.File("src"));
        SetText(config.TARGET, dir.File("out"));
        config.ENABLE_LAS = 1;
        config.MOUNT_SELECTION = 0; // factory mount: the dummy inputs' headers are not read
        ::mkdir(dir.File("src").c_str(), 0777);
        ::mkdir(dir.File("src/Zip7").c_str(), 0777);
        ::mkdir(dir.File("out").c_str(), 0777);
    }

    static void SetText(char (&field)[512], const std::string& text)
    {
        std::memset(field, 0, sizeof field);
        std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
    }
    void AddInput(const std::string& name, size_t bytes = 3)
    {
        testsupport::WriteText(dir.File("src/" + name), std::string(bytes, 'r'));
    }
    std::unique_ptr<ProcessingMain> Make(ConfigRecord* cfg, std::chrono::milliseconds stopWait = 10000ms)
    {
        ProcessingMain::Hooks hooks;
        hooks.makeProcessor = [this] { return std::make_unique<FakeProcessor>(fake); };
        hooks.stopAndExit = [this](int forced) { exitRequests.push_back(forced); };
        // New inputs are taken once they held still over the settle time.
        // Its clock is the test's: every look is the settle time after the
        // one before, so an input seen unchanged at two turns is taken at the
        // second however late it comes on a busy machine, and never earlier.
        ProcessingMain::Timing timing;
        timing.settle = 20ms;
        timing.settleClock = [this] {
            return InputDiscovery::TimePoint{} + 20ms * (clockStands ? looks.load() : ++looks);
        };
        timing.stopWait = stopWait;
        return std::make_unique<ProcessingMain>(cfg, &log, std::move(hooks), timing);
    }
    int Count(const std::string& text)
    {
        std::lock_guard lock(linesMutex);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    // Lets the supervisor run one more whole turn and rest again.
    void OneMoreTurn(ProcessingMain& pm)
    {
        int turns = Count("Building File List");
        pm.Wake();
        ASSERT_TRUE(WaitFor([&] { return Count("Building File List") > turns && pm.TurnState() == 0; }));
    }

    testsupport::TempDir dir;
    ConfigRecord config;
    StatusLog log;
    std::mutex linesMutex;
    std::vector<std::string> lines;
    FakeProcessor::Shared fake;
    std::vector<int> exitRequests;
    std::atomic<int64_t> looks{0};
    std::atomic<bool> clockStands{false}; // no time passes: new inputs never hold still long enough
};

TEST_F(ProcessingMainTest, FilesInNameOrderEachOnce)
{
    AddInput("b.raw");
    AddInput("a.raw");
    AddInput("Zip7/c.raw");
    AddInput("a.RAW");
    NullQueue queue;
    auto pm = Make(&config);
    pm->SetTransferLink(&queue);
    pm->SetInputMode(0);
    pm->Start("");
    const std::vector<std::string> order = {"Zip7/c.raw", "a.raw", "b.raw"};
    ASSERT_TRUE(WaitFor([&] { return fake.Started().size() >= 3 && pm->TurnState() == 0; }));
    OneMoreTurn(*pm);
    EXPECT_EQ(fake.Started(), order);
    EXPECT_EQ(fake.linkAtStart, &queue);
    EXPECT_GE(Count("No valid files found for processing."), 1);
}

TEST_F(ProcessingMainTest, FailedFileWaitsUntilItChanges)
{
    AddInput("bad.raw");
    AddInput("good.raw");
    fake.refuse.insert("bad.raw");
    auto pm = Make(&config);
    pm->Start("");
    // A refused file ends the turn; a later turn takes the next file.
    ASSERT_TRUE(WaitFor([&] {
        pm->Wake();
        return fake.Started().size() == 2 && pm->TurnState() == 0;
    }));
    OneMoreTurn(*pm);
    EXPECT_EQ(fake.Started(), (std::vector<std::string>{"bad.raw", "good.raw"}));

    AddInput("bad.raw", 10); // copied in whole at last
    pm->Wake();
    ASSERT_TRUE(WaitFor([&] { return fake.Started().size() == 3; })) << [&] {
        std::string s;
        for (auto& l : lines)
            s += l + "\n";
        for (auto& f : fake.Started())
            s += f + ",";
        return s;
    }();
    EXPECT_EQ(fake.Started().back(), "bad.raw");
}

TEST_F(ProcessingMainTest, FileAddedWhileIdleIsPickedUpAtOnce)
{
    auto pm = Make(&config);
    pm->Start("");
    ASSERT_TRUE(WaitFor([&] { return Count("No valid files found for processing.") >= 1 && pm->TurnState() == 0; }));
    // The rest lasts 5 s; a new file wakes the supervisor at once.
    AddInput("new.raw");
    pm->Wake();
    ASSERT_TRUE(WaitFor([&] { return fake.Started().size() == 1; }, 2000ms));
    EXPECT_EQ(fake.Started()[0], "new.raw");
}

TEST_F(ProcessingMainTest, ShutdownJoinsWithinTwoSeconds)
{
    struct Case {
        const char* what;
        bool busyFile;
    };
    for (const Case c : {Case{"resting", false}, Case{"polling a busy file", true}}) {
        SCOPED_TRACE(c.what);
        fake.hold = c.busyFile;
        fake.started.clear();
        if (c.busyFile)
            AddInput("long.raw");
        int destroyed = fake.destroyed;
        auto pm = Make(&config);
        pm->Start("");
        ASSERT_TRUE(WaitFor([&] { return c.busyFile ? fake.busy.load() : Count("No valid files") > 0; }));
        auto begin = std::chrono::steady_clock::now();
        pm.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
        EXPECT_EQ(fake.destroyed, destroyed + 1);
    }
}

TEST_F(ProcessingMainTest, ProgressAndStatusTexts)
{
    AddInput("a.raw", 1000);
    AddInput("b.raw", 1000);
    AddInput("c.raw", 1000);
    AddInput("d.raw", 1000);
    fake.hold = true;
    fake.passSeconds = 120; // 2 minutes of filtering and writing per file
    auto pm = Make(&config);
    pm->SetInputMode(0);
    pm->Start("");
    ASSERT_TRUE(WaitFor([&] { return fake.busy.load() && pm->IsBusy(); }));

    std::string line1, line2;
    EXPECT_TRUE(pm->GetStatusTexts(line1, line2));
    // Counted by the scan, before the first file was taken.
    EXPECT_EQ(line1, "4 raw files found, 4 queued for processing");
    EXPECT_EQ(line2, "Processing:...     " + std::string(95, ' ') + "a.raw");

    struct Case {
        const char* what;
        bool running;
        double fraction, minutes, perByte;
        double wantPerFile, wantRemaining;
    };
    const Case cases[] = {
        // 3 waiting x 2 + 0 + 2
        {"no file running", false, 0.9, 9, 0.5, 2.0, 8.0},
        // 3 x 2 + 3000 bytes x 0.001 + 0.75 x 4 + 2
        {"file running", true, 0.25, 4, 0.001, 6.0, 14.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(fake.mutex);
            fake.fraction = c.fraction;
            fake.minutes = c.minutes;
            fake.minutesPerByte = c.perByte;
        }
        fake.running = c.running;
        double fraction = -1, perFile = -1, remaining = -1;
        ASSERT_TRUE(pm->GetProgress(fraction, perFile, remaining));
        EXPECT_DOUBLE_EQ(fraction, c.running ? c.fraction : 0.0);
        EXPECT_DOUBLE_EQ(perFile, c.wantPerFile);
        EXPECT_DOUBLE_EQ(remaining, c.wantRemaining);
    }
    pm->StopProcessing();
    EXPECT_FALSE(pm->GetStatusTexts(line1, line2));
    EXPECT_EQ(line2, "Processing: Idle");
}

// Before anything was looked for the first line claims no count; once a
// list is built it names the kind the list was built for, whatever kind is
// selected afterwards; the counts say how many of the found files are left.
TEST_F(ProcessingMainTest, StatusTextNamesTheKindItsCountsWereFoundFor)
{
    AddInput("a.raw");
    AddInput("b.raw");
    auto pm = Make(&config);
    pm->SetInputMode(1); // the window selects RIAAT at its start
    std::string line1, line2;
    EXPECT_FALSE(pm->GetStatusTexts(line1, line2));
    EXPECT_EQ(line1, "Idle");

    pm->SetInputMode(0);
    pm->Start("");
    ASSERT_TRUE(WaitFor([&] { return fake.Started().size() == 2 && pm->TurnState() == 0; }));
    OneMoreTurn(*pm);
    pm->SetInputMode(1); // another radio, after the run
    pm->GetStatusTexts(line1, line2);
    EXPECT_EQ(line1, "2 raw files found, 0 queued for processing");
    const ProcessingMain::FileCounts counts = pm->Counts();
    EXPECT_EQ(counts.done, 2u);
    EXPECT_EQ(counts.found, 2);
    EXPECT_EQ(counts.queued, 0);
    pm->StopProcessing();
}

// A file still being written is found but neither queued nor done: the
// counts say so, so that nothing reads it as processed.
TEST_F(ProcessingMainTest, FileStillBeingWrittenCountsAsSettling)
{
    AddInput("a.raw");
    clockStands = true;
    auto pm = Make(&config);
    pm->SetInputMode(0);
    pm->Start("");
    ASSERT_TRUE(WaitFor([&] { return Count("Waiting for 1 files still being written.") >= 2; }));
    ProcessingMain::FileCounts counts = pm->Counts();
    EXPECT_EQ(counts.found, 1);
    EXPECT_EQ(counts.queued, 0);
    EXPECT_EQ(counts.settling, 1);
    EXPECT_EQ(counts.done, 0u);
    EXPECT_TRUE(fake.Started().empty());

    clockStands = false;
    ASSERT_TRUE(WaitFor([&] { return fake.Started().size() == 1 && pm->TurnState() == 0; }));
    OneMoreTurn(*pm);
    counts = pm->Counts();
    EXPECT_EQ(counts.settling, 0);
    EXPECT_EQ(counts.done, 1u);
    pm->StopProcessing();
}

TEST_F(ProcessingMainTest, StopEmptiesTheListAndStartBeginsAgain)
{
    AddInput("a.raw");
    fake.hold = true;
    auto pm = Make(&config);
    pm->Start("");
    ASSERT_TRUE(WaitFor([&] { return fake.busy.load(); }));
    pm->StopProcessing();
    EXPECT_EQ(fake.stops, 1);
    EXPECT_EQ(fake.stopDones, 1);
    EXPECT_EQ(pm->TurnState(), 0);
    EXPECT_FALSE(pm->IsBusy());

    // Stopped: the same file is taken again after the next start.
    fake.hold = false;
    pm->Start("");
    ASSERT_TRUE(WaitFor([&] { return fake.Started().size() == 2; }));
    EXPECT_EQ(fake.Started(), (std::vector<std::string>{"a.raw", "a.raw"}));
}

// What a file sets in the record for its own reading is undone once the
// file has ended, whether it was done or refused: every file starts from
// the run's settings.
TEST_F(ProcessingMainTest, EachFileStartsFromTheRunsSettings)
{
    for (const char* name : {"a.raw", "b.raw", "c.raw"})
        AddInput(name);
    fake.refuse = {"b.raw"};
    fake.setsModel = true;
    config.TQ_TYPE = 4;
    auto pm = Make(&config);
    pm->SetInputMode(0);
    pm->Start("");
    // A refused file ends its turn: the rest after it is cut short.
    ASSERT_TRUE(WaitFor([&] {
        pm->Wake();
        return pm->Counts().emptyTurns > 0;
    }));
    std::lock_guard lock(fake.mutex);
    EXPECT_EQ(fake.modelsFound, (std::vector<int>{4, 4, 4}));
}

// The settings a file's header sets are the file's own: the owner's record
// never holds them, so settings the owner writes while a file ends (a
// configuration received during a stop that outlasted its wait) stay.
TEST_F(ProcessingMainTest, SettingsWrittenWhileAFileEndsAreKept)
{
    AddInput("slow.raw");
    fake.setsModel = true;
    fake.hold = true;
    fake.ignoreStop = true;
    config.TQ_TYPE = 4;
    config.MAX_RANGE_M = 30.0f;
    auto pm = Make(&config, 50ms);
    pm->SetInputMode(0);
    pm->Start("");
    ASSERT_TRUE(WaitFor([&] { return fake.Started().size() == 1 && fake.busy; }));
    EXPECT_EQ(config.TQ_TYPE, 4) << "the file's own model reached the owner's record";
    pm->StopProcessing(); // returns after its wait, the file still ending
    ASSERT_EQ(pm->TurnState(), 2);
    config.TQ_TYPE = 3; // received from the peer
    config.MAX_RANGE_M = 12.0f;
    fake.Finish();
    pm->Wake();
    ASSERT_TRUE(WaitFor([&] { return pm->TurnState() == 0; }));
    EXPECT_EQ(config.TQ_TYPE, 3);
    EXPECT_EQ(config.MAX_RANGE_M, 12.0f);
}

// A record without a source or a target folder processes nothing (with no
// target the outputs would land below the root): one line a run says so.
TEST_F(ProcessingMainTest, UnsetFolderProcessesNothing)
{
    struct Case {
        const char* field;
        const char* line;
    };
    const Case cases[] = {{"SOURCE", "ERROR: no source folder is set (SOURCE): nothing is processed"},
                          {"TARGET", "ERROR: no target folder is set (TARGET): nothing is processed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        AddInput("a.raw");
        ConfigRecord record = config;
        SetText(std::string(c.field) == "SOURCE" ? record.SOURCE : record.TARGET, "");
        {
            auto pm = Make(&record);
            pm->SetInputMode(0);
            pm->Start("");
            ASSERT_TRUE(WaitFor([&] {
                pm->Wake();
                return pm->Counts().emptyTurns >= 3;
            }));
            pm->StopAll();
        }
        EXPECT_TRUE(fake.Started().empty());
        EXPECT_EQ(Count(c.line), 1);
        EXPECT_EQ(Count("Building File List"), 0);
    }
}

// A stop leaves the counts of the stopped run for its summary.
TEST_F(ProcessingMainTest, StopKeepsTheCountsOfTheStoppedRun)
{
    for (const char* name : {"a.raw", "b.raw", "c.raw"})
        AddInput(name);
    fake.refuse = {"b.raw"};
    auto pm = Make(&config);
    pm->SetInputMode(0);
    pm->Start("");
    // A refused file ends its turn: the rest after it is cut short.
    ASSERT_TRUE(WaitFor([&] {
        pm->Wake();
        return pm->Counts().emptyTurns > 0;
    }));
    pm->StopProcessing();
    const ProcessingMain::FileCounts counts = pm->Counts();
    EXPECT_EQ(counts.done, 2u);
    EXPECT_EQ(counts.failed, 1u);
}

TEST_F(ProcessingMainTest, StartWithoutConfigurationDoesNothing)
{
    AddInput("a.raw");
    auto pm = Make(nullptr);
    ASSERT_TRUE(WaitFor([&] { return pm->MemoryReady(); }));
    pm->Start("x");
    pm->Wake();
    EXPECT_EQ(Count("ProcessingMain needs a configuration to be set before calling start"), 1);
    EXPECT_EQ(Count("Building File List"), 0);
    EXPECT_TRUE(fake.Started().empty());
}

TEST_F(ProcessingMainTest, MemoryFailureAsksToStopAndExit)
{
    RecordingNotifier notifier;
    SetNotifier(&notifier);
    fake.initOk = false;
    auto pm = Make(&config);
    ASSERT_TRUE(WaitFor([&] { return Count("ERROR: Initializing processing Engines!") == 1; }));
    pm.reset(); // the thread has ended; joining is immediate
    SetNotifier(nullptr);
    EXPECT_EQ(exitRequests, std::vector<int>{1});
    ASSERT_EQ(notifier.texts.size(), 1u);
    EXPECT_EQ(notifier.texts[0], "ERROR, allocating memory for point array! Run from /x64 only folder. Restart When "
                                 "conditions are fixed.");
}

// An exit while the processor makes its engines (a large memory sizing, a
// slow machine): the engines still to come are not made, start-up ends
// quietly (no memory message, no second stop-and-exit) and the destructor
// returns only after the thread has ended.
TEST_F(ProcessingMainTest, ExitDuringStartUpMakesNoMoreEngines)
{
    RecordingNotifier notifier;
    SetNotifier(&notifier);
    fake.slowEngines = 1000;
    int destroyed = fake.destroyed;
    auto pm = Make(&config);
    ASSERT_TRUE(WaitFor([&] { return fake.enginesMade >= 2; }));
    pm->StopProcessing();
    pm->StopAll();
    const int madeAtStop = fake.enginesMade;
    pm.reset();
    SetNotifier(nullptr);
    EXPECT_TRUE(fake.abandoned.load());
    EXPECT_LE(fake.enginesMade, madeAtStop + 1); // the one under way at most
    EXPECT_EQ(fake.destroyed, destroyed + 1);
    EXPECT_TRUE(exitRequests.empty());
    EXPECT_TRUE(notifier.texts.empty());
    EXPECT_EQ(Count("ERROR: Initializing processing Engines!"), 0);
    EXPECT_EQ(Count("Memory Initialization stopped: the program is exiting."), 1);
}

// The processor hook outlasts the destructor's join bound (5 s): the
// destructor says so once and waits for the thread instead of freeing the
// hooks, the processor and the data lock under it; the processor made after
// the exit makes no engines.
TEST_F(ProcessingMainTest, DeleteDuringASlowStartUpWaitsTheThreadOut)
{
    std::mutex hookMutex;
    std::condition_variable hookGo;
    bool released = false;
    std::atomic<bool> inHook{false}, hookReturned{false};
    auto release = [&] {
        std::lock_guard lock(hookMutex);
        released = true;
        hookGo.notify_all();
    };
    std::mutex platformMutex;
    std::vector<std::string> platformLines;
    // The hook is let go once the join has given its verdict on the thread.
    SetPlatformLogSink([&](const std::string& line) {
        {
            std::lock_guard lock(platformMutex);
            platformLines.push_back(line);
        }
        if (line.find("Processing Main Thread") != std::string::npos)
            release();
    });
    ProcessingMain::Hooks hooks;
    hooks.makeProcessor = [&]() -> std::unique_ptr<ProcessorInterface> {
        inHook = true;
        std::unique_lock lock(hookMutex);
        hookGo.wait(lock, [&] { return released; });
        hookReturned = true;
        return std::make_unique<FakeProcessor>(fake);
    };
    hooks.stopAndExit = [this](int forced) { exitRequests.push_back(forced); };
    fake.slowEngines = 1000;
    auto pm = std::make_unique<ProcessingMain>(&config, &log, std::move(hooks));
    ASSERT_TRUE(WaitFor([&] { return inHook.load(); }));
    pm->StopProcessing();
    pm->StopAll();
    pm.reset();
    const bool returnedBeforeDelete = hookReturned;
    release(); // a thread left running must not stay blocked
    std::this_thread::sleep_for(returnedBeforeDelete ? 0ms : 200ms);
    SetPlatformLogSink(nullptr);
    EXPECT_TRUE(returnedBeforeDelete) << "the supervisor was deleted while its thread was in the hook";
    EXPECT_EQ(platformLines, std::vector<std::string>{
                                 "Thread Processing Main Thread still busy after 5000 ms, waiting for it to end"});
    EXPECT_TRUE(fake.abandoned.load());
    EXPECT_EQ(fake.enginesMade, 0);
    EXPECT_TRUE(exitRequests.empty());
}

} // namespace
