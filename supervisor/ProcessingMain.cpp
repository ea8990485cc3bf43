#include "supervisor/ProcessingMain.h"

#include "engine/MountSettings.h"
#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "platform/Notifier.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr const char* kThreadName = "Processing Main Thread";
constexpr int32_t kThreadPriority = 2; // highest
constexpr uint32_t kThreadStack = 0x40000;
constexpr int kProcessFileMode = 3; // clear the engines' arrays, then start
// Bounded waits: every wait inside the thread is interruptible, so these are
// only reached when the processor does not answer its stop.
constexpr auto kJoinWait = 5000ms;
constexpr auto kStopSettle = 100ms;

constexpr const char* kMemoryMessage =
    "ERROR, allocating memory for point array! Run from /x64 only folder. Restart When conditions are fixed.";

// The part of a path after its last separator, looked for from the end down
// to the fourth character; the whole path without one there.
std::string FileNameOf(const std::string& path)
{
    for (size_t i = path.size(); i-- > 3;)
        if (path[i] == '\\' || path[i] == '/')
            return path.substr(i + 1);
    return path;
}

} // namespace

ProcessingMain::ProcessingMain(ConfigRecord* config, StatusLog* log, Hooks hooks, Timing timing)
    : m_config(config), m_log(log), m_hooks(std::move(hooks)), m_timing(timing), m_discovery(log)
{
    m_discovery.SetSettleTime(timing.settle);
    if (m_timing.settleClock)
        m_discovery.SetTimeSource(m_timing.settleClock);
    // Processing is off until Start: the thread waits at the gate after its
    // memory is ready. The run flag is set before the thread starts, so that
    // a StopAll at any time after construction is obeyed.
    m_startGate.Hold();
    m_gateHeld = true;
    m_runFlag = 1;
    SetupThreadRecord(m_thread, kThreadName, kThreadPriority, kThreadStack, &ProcessingMain::ThreadEntry, this);
    if (!StartThread(m_thread))
        m_runFlag = 0;
}

ProcessingMain::~ProcessingMain()
{
    m_runFlag = 0;
    AbandonStartUp();
    if (ProcessorInterface* p = m_processor.load()) {
        p->ClearRunFlags();
        if (m_turnState == 2)
            p->Stop(); // a file being handed over returns early
    }
    m_startGate.Close();
    m_wake.Wake();
    // Waited out however long start-up takes: the hooks, the processor and
    // the data lock are freed below.
    JoinThread(m_thread, kJoinWait);
    m_discovery.Clear(); // the thread has ended
    m_processor = nullptr;
    m_ownedProcessor.reset(); // its own destructor stops it
    m_dataLock.Close();
}

void ProcessingMain::ThreadEntry(void* self) { static_cast<ProcessingMain*>(self)->ThreadLoop(); }

void ProcessingMain::ThreadLoop()
{
    // Without a processor there is nothing to hand files to: the thread ends.
    if (!InitMemory())
        return;
    while (m_runFlag) {
        m_startGate.Pass();
        if (!m_runFlag)
            break;
        Turn();
    }
    SetTurnState(0);
}

void ProcessingMain::SetTurnState(int32_t state)
{
    {
        std::lock_guard lock(m_turnMutex);
        m_turnState = state;
    }
    m_turnChanged.notify_all();
}

bool ProcessingMain::WaitTurnEnd()
{
    std::unique_lock lock(m_turnMutex);
    return m_turnChanged.wait_for(lock, m_timing.stopWait, [this] { return m_turnState == 0; });
}

// An exit (StopAll, the destructor) while InitMemory runs: the processor
// being made makes no more engines. Either the exit finds the processor here,
// or InitMemory finds the run flag cleared after publishing it.
void ProcessingMain::AbandonStartUp()
{
    if (ProcessorInterface* p = m_startingProcessor.load())
        p->AbandonStartUp();
}

bool ProcessingMain::InitMemory()
{
    if (m_log != nullptr)
        m_log->Log("Initializing Memory ...");
    if (!m_runFlag)
        return StartUpAbandoned();
    std::unique_ptr<ProcessorInterface> processor = m_hooks.makeProcessor ? m_hooks.makeProcessor() : nullptr;
    bool ok = false;
    if (processor) {
        // Lives until the destructor, after the join: the exit may reach it.
        m_startingProcessor = processor.get();
        if (!m_runFlag)
            processor->AbandonStartUp();
        processor->SetTransferLink(m_transferLink.load());
        processor->SetInputMode(m_inputMode);
        processor->SetIdleNotice([this](uint64_t) { m_wake.Wake(); });
        if (!processor->HasConfiguration()) {
            if (m_log != nullptr)
                m_log->LogLevel(2, "ERROR: NULL CFG Parameter pointer!");
        } else {
            ok = processor->InitEngines();
        }
        m_ownedProcessor = std::move(processor);
        m_processor = m_ownedProcessor.get();
    }
    if (ok) {
        m_discovery.Clear();
        if (m_log != nullptr)
            m_log->Log("Memory Initialization Complete.");
        m_memoryReady = true;
        return true;
    }
    if (!m_runFlag)
        return StartUpAbandoned();
    // The cause, when the processor knows it, follows the old message.
    const ProcessorInterface* failed = m_ownedProcessor.get();
    const std::string fault = failed != nullptr ? failed->StartUpFault() : std::string();
    ShowMessage(fault.empty() ? std::string(kMemoryMessage) : std::string(kMemoryMessage) + "\n\n" + fault);
    if (m_log != nullptr)
        m_log->LogLevel(2, "ERROR: Initializing processing Engines!");
    if (m_hooks.stopAndExit)
        m_hooks.stopAndExit(1);
    return false;
}

// Start-up cut short by an exit is no memory fault: no message, no second
// stop-and-exit.
bool ProcessingMain::StartUpAbandoned()
{
    if (m_log != nullptr)
        m_log->Log("Memory Initialization stopped: the program is exiting.");
    return false;
}

void ProcessingMain::Turn()
{
    bool clear = false;
    {
        // Under the lock the stop request is set under: a stop either comes
        // before this turn, which then does nothing, or finds the turn under
        // way and waits for its end (a file handed over included).
        SemaphoreLock lock(m_dataLock);
        if (m_stopRequested)
            return;
        SetTurnState(2);
        clear = std::exchange(m_clearRequested, false);
        m_listRun = m_run;
    }
    if (clear) {
        m_discovery.Clear();
        m_listMode = -1;
        m_lastRebuild.reset();
        m_folderRefusal.clear(); // a new run says it again
    }
    if (m_hooks.beforeTurn && !m_hooks.beforeTurn()) {
        m_settleWait.reset();
        RestIdle();
        return;
    }
    if (!FoldersNamed()) {
        ++m_emptyTurns;
        m_settleWait.reset();
        RestIdle();
        return;
    }
    if (!StartNextFile()) {
        RestIdle();
        return;
    }
    EndTurnFile();
    SetTurnState(0);
}

// Waits for the file handed over to end. A stop ends it through the
// processor's own stop, which the stop sequence runs meanwhile: the file is
// then counted by how it ended (a file that ended whole while the stop was
// asked is done; a stopped one is neither done nor failed).
void ProcessingMain::EndTurnFile()
{
    ProcessorInterface* p = m_processor.load();
    while (m_runFlag && p->IsBusy())
        m_wake.SleepFor(m_timing.poll);
    if (p->IsBusy())
        return; // the exit: the processor is left as it is
    if (!p->LastFileStopped())
        FinishFile();
    HandBackRecord();
}

// Between files the processor and the E57 manager read the owner's record
// again (the window asks the processor for its clutter filter while idle).
void ProcessingMain::HandBackRecord()
{
    if (m_hooks.setConfigOnE57Manager)
        m_hooks.setConfigOnE57Manager(m_config);
    SetConfigOnMultiCore(m_processor.load(), m_config);
}

// Both folders named: with no target the outputs would be written below the
// root of the file system, with no source there is nothing to look at.
bool ProcessingMain::FoldersNamed()
{
    if (m_config == nullptr)
        return false;
    const char* missing = m_config->SOURCE[0] == '\0'   ? "source folder is set (SOURCE)"
                          : m_config->TARGET[0] == '\0' ? "target folder is set (TARGET)"
                                                        : nullptr;
    if (missing == nullptr) {
        m_folderRefusal.clear();
        return true;
    }
    if (m_folderRefusal != missing && m_log != nullptr)
        m_log->LogLevel(2, "ERROR: no %s: nothing is processed", missing);
    m_folderRefusal = missing;
    return false;
}

// The next listed file, from the list as it stands when a rebuild is not due;
// when nothing listed waits, from a list rebuilt now.
InputFileEntry* ProcessingMain::NextListedFile()
{
    m_discovery.SetConfiguration(m_config);
    m_discovery.SetInputMode(m_inputMode);
    m_discovery.SetTransferLink(m_transferLink.load());
    bool rebuilt = RebuildDue();
    if (rebuilt)
        RebuildFileList();
    InputFileEntry* entry = m_discovery.TakeNext();
    if (entry == nullptr && !rebuilt) {
        RebuildFileList();
        entry = m_discovery.TakeNext();
    }
    return entry;
}

namespace {

// A rebuild takes at most this share of the supervisor's time.
constexpr int kRebuildShare = 10;

std::string RebuildKey(const ConfigRecord* config, int32_t mode, const TransferQueue* link)
{
    std::string key = std::to_string(mode) + "|" + std::to_string(reinterpret_cast<uintptr_t>(link));
    if (config != nullptr) {
        key.append("|").append(config->SOURCE, strnlen(config->SOURCE, sizeof config->SOURCE));
        key.append("|").append(config->TARGET, strnlen(config->TARGET, sizeof config->TARGET));
    }
    return key;
}

} // namespace

bool ProcessingMain::RebuildDue() const
{
    if (!m_lastRebuild || m_rebuiltFor != RebuildKey(m_config, m_inputMode, m_transferLink.load()))
        return true;
    const auto interval = std::max<std::chrono::steady_clock::duration>(m_timing.rescan, kRebuildShare * m_rebuildTook);
    return std::chrono::steady_clock::now() - *m_lastRebuild >= interval;
}

// The walk of the folders, with no lock held.
void ProcessingMain::RebuildFileList()
{
    if (m_log != nullptr)
        m_log->Log("Building File List ... ");
    const auto begin = std::chrono::steady_clock::now();
    m_discovery.Rebuild();
    m_lastRebuild = std::chrono::steady_clock::now();
    m_rebuildTook = *m_lastRebuild - begin;
    m_rebuiltFor = RebuildKey(m_config, m_inputMode, m_transferLink.load());
    m_listMode = m_inputMode;
    m_queued = m_discovery.Queued();
}

// The counts the caller reads, gathered with no lock held and swapped in.
void ProcessingMain::Publish()
{
    View view;
    view.found = m_discovery.Found();
    view.queued = m_queued;
    view.settling = m_discovery.Settling();
    view.done = m_discovery.DoneCount();
    view.failed = m_discovery.FailedCount();
    view.waiting = m_discovery.WaitingFiles();
    view.run = m_listRun;
    view.mode = m_listMode;
    SemaphoreLock lock(m_dataLock);
    m_view = view;
}

bool ProcessingMain::StartNextFile()
{
    InputFileEntry* entry = NextListedFile();
    m_settleWait = entry == nullptr ? m_discovery.UntilSettled() : std::nullopt;
    if (entry != nullptr) {
        m_queued = m_discovery.Queued();
        entry->in_progress = true;
        entry->done = false;
        m_currentIndex = m_discovery.IndexOf(entry);
    }
    Publish();
    std::string path;
    {
        SemaphoreLock lock(m_dataLock);
        if (m_stopRequested)
            return false;
        if (entry == nullptr && m_settleWait) {
            if (m_log != nullptr)
                m_log->LogAppend(" Waiting for %d files still being written.", m_discovery.Settling());
            return false;
        }
        if (entry == nullptr) {
            if (m_log != nullptr)
                m_log->LogAppend(" No valid files found for processing.");
            ++m_emptyTurns;
            return false;
        }
        m_currentPath = entry->path;
        m_suffix.clear();
        path = m_currentPath;
    }

    ProcessorInterface* p = m_processor.load();
    m_fileConfig = *m_config;
    ApplyFileMountSettings(m_fileConfig, path, m_log);
    if (m_hooks.setConfigOnE57Manager)
        m_hooks.setConfigOnE57Manager(&m_fileConfig);
    SetConfigOnMultiCore(p, &m_fileConfig);
    p->SetupMountGeometry();
    p->SetTransferLink(m_transferLink.load());
    p->SetSourceInputs(m_discovery.Inputs());
    bool started = p->ProcessFile(path, &m_fileConfig, kProcessFileMode, std::string(), false);

    if (!started) {
        HandBackRecord();
        // A file the stop kept from starting is not failed: the next start
        // takes it again.
        if (!m_stopRequested) {
            m_discovery.MarkFailed(m_currentIndex);
            Publish();
        }
        return false;
    }
    SemaphoreLock lock(m_dataLock);
    m_busy = 1;
    return true;
}

void ProcessingMain::FinishFile()
{
    ProcessorInterface* p = m_processor.load();
    if (p->LastFileFailed())
        m_discovery.MarkFailed(m_currentIndex);
    else
        m_discovery.MarkDone(m_currentIndex);
    Publish();
}

ProcessingMain::FileCounts ProcessingMain::Counts()
{
    SemaphoreLock lock(m_dataLock);
    if (m_view.run != m_run)
        return {0, 0, m_emptyTurns.load(), 0, 0, 0}; // a new run, not counted yet
    return {m_view.done, m_view.failed, m_emptyTurns.load(), m_view.found, m_view.queued, m_view.settling};
}

void ProcessingMain::RestIdle()
{
    if (ProcessorInterface* p = m_processor.load())
        p->CloseNavigationFile();
    SetTurnState(0);
    // Inputs still being written are looked at again as soon as they may be
    // taken (a little later, so that the look finds the time passed).
    std::chrono::milliseconds rest = m_timing.rest;
    if (m_settleWait)
        rest = std::min(rest, *m_settleWait + std::chrono::milliseconds(10));
    m_wake.SleepFor(rest);
}

void ProcessingMain::Start(const std::string& suffix)
{
    if (m_config == nullptr) {
        if (m_log != nullptr)
            m_log->Log("ProcessingMain needs a configuration to be set before calling start");
        return;
    }
    {
        SemaphoreLock lock(m_dataLock);
        m_suffix = suffix;
        m_mode3 = 1;
        m_stopRequested = false;
        if (m_clearRequested)
            ++m_run; // after a stop: its list is emptied at the next turn
    }
    if (m_gateHeld.exchange(false))
        m_startGate.Release();
    m_wake.Wake();
}

void ProcessingMain::StopAll()
{
    m_runFlag = 0;
    AbandonStartUp();
    if (ProcessorInterface* p = m_processor.load())
        p->ClearRunFlags();
    m_wake.Wake();
}

void ProcessingMain::StopProcessing()
{
    if (!m_gateHeld.exchange(true))
        m_startGate.Hold(); // the thread holds it only for an instant
    {
        SemaphoreLock lock(m_dataLock);
        m_stopRequested = true;
    }
    ProcessorInterface* p = m_processor.load();
    if (p != nullptr)
        p->Stop();
    m_wake.Wake();
    WaitTurnEnd();
    std::this_thread::sleep_for(kStopSettle);
    if (p != nullptr)
        p->StopDone();
    // The list and the counts are the thread's own: it empties the list at
    // the start of its next turn, after the next start. Until then the
    // counts are those of the stopped run.
    SemaphoreLock lock(m_dataLock);
    m_busy = 0;
    m_clearRequested = true;
}

void ProcessingMain::SetInputMode(int32_t mode)
{
    m_inputMode = mode;
    if (ProcessorInterface* p = m_processor.load())
        p->SetInputMode(mode);
}

void ProcessingMain::SetTransferLink(TransferQueue* link) { m_transferLink = link; }

bool ProcessingMain::GetProgress(double& fraction, double& minutesPerFile, double& minutesRemaining)
{
    SemaphoreLock lock(m_dataLock);
    double f = 0, m = 0, b = 0, passSeconds = 0;
    ProcessorInterface* p = m_processor.load();
    bool running = p != nullptr && p->FileRunning();
    if (m_busy && p != nullptr) {
        passSeconds = p->LastPassSeconds();
        if (running)
            p->GetProgress(f, m, b);
    }
    // The waiting files as listed: nothing is read from the disk under the
    // lock. A stopped run's list is emptied at the next start.
    const bool current = m_view.run == m_run && !m_clearRequested;
    const int waiting = current ? m_view.waiting.files : 0;
    const double bytes = current ? m_view.waiting.bytes : 0.0;
    const double pass = passSeconds / 60.0;
    fraction = f;
    minutesPerFile = pass + m;
    minutesRemaining = waiting * pass + bytes * b + (1.0 - f) * m + pass;
    if (!running && waiting == 0)
        m_busy = 0;
    return true;
}

bool ProcessingMain::GetStatusTexts(std::string& line1, std::string& line2)
{
    static constexpr const char* kFoundFormats[] = {
        "%d raw files found, %d queued for processing",
        "%d riaat files found, %d queued for processing",
        "%d criaat files found, %d queued for processing",
        "%d sriat files found, %d queued for processing",
    };
    SemaphoreLock lock(m_dataLock);
    char text[512];
    // The counts name the kind they were found for, not the one selected
    // since (a window selects RIAAT before any list is built).
    const int32_t mode = m_view.mode;
    if (mode >= 0 && mode <= 3) {
        std::snprintf(text, sizeof text, kFoundFormats[mode], m_view.found, m_view.queued);
        line1 = text;
    } else {
        line1 = "Idle";
    }
    if (!m_busy) {
        line2 = "Processing: Idle";
        return false;
    }
    std::snprintf(text, sizeof text, "Processing:...     %100s", FileNameOf(m_currentPath).c_str());
    line2 = text;
    return true;
}
