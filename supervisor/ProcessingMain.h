#pragma once
// The batch supervisor: one object for the life of the main window, with its
// own thread "Processing Main Thread". While processing is on, every turn
// hands the first listed file that is neither done, in progress nor failed
// to the multi-core processor and polls it until the file is finished; when
// nothing waits it rests and looks again, so that files appearing in the
// source folder are picked up.
//
// The list of input files (InputDiscovery) is rebuilt from the folders when
// no listed file waits, when the folders or the input kind changed, and
// otherwise at most every `rescan` interval (and never for more than a tenth
// of the time): a walk of thousands of files on every turn would cost each
// file more the more files there are. A listed file is taken only while it
// is still as it was when listed.
//
// Threads: the supervisor's own (turns, the walks of the folders, InitMemory,
// the processor's ProcessFile) and the caller's (Start, GetProgress,
// GetStatusTexts, Counts, SetInputMode, the stop sequence). The file list
// belongs to the supervisor's thread and is used with no lock held; the data
// lock guards only what the caller reads (the counts published after each
// change, the current path) and the suffix and stop requests, so that the
// window never waits for a walk of the folders. It is never held while a
// file is handed over or polled. Lock order: the data lock, then an engine's
// progress lock. The start gate is a pause gate held while processing is off.
//
// Each file starts from the run's settings: it is processed with a copy of
// the owner's record taken when the file is handed over, and what its header
// sets for its own reading (sensor model, mount, scan-mode rules) goes into
// that copy only. No file's result depends on the files before it, and the
// supervisor never writes the owner's record: settings the owner puts there
// while a file ends (a configuration received during a stop that outlasted
// its wait) are never undone. Between files the processor reads the owner's
// record again. The owner's changes (beforeTurn) come on top.
//
// A turn processes nothing while the record names no source or no target
// folder (a line says so once a run): the outputs would land below the
// file system's root.
//
// The counts the caller reads have one writer, the supervisor's thread. A
// stop leaves them as they were, so the stopped run's summary holds its done
// and failed files; a start after a stop begins a new run, whose counts are
// 0 until its first turn publishes them.
//
// Rests and polls are interruptible: Wake() (a new file, a stop, the
// processor turning idle) ends them at once. The supervisor never calls the
// desktop: messages go through the notifier and the stop-and-exit request
// through a callback that must not block.

#include "foundation/ConfigRecord.h"
#include "platform/Semaphore.h"
#include "platform/ThreadRecord.h"
#include "platform/WakeEvent.h"
#include "processing/ProcessorInterface.h"
#include "supervisor/InputDiscovery.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class StatusLog;

class ProcessingMain {
public:
    struct Hooks {
        // Creates the multi-core processor (with the configuration, the log and
        // the E57 manager); runs on the supervisor's thread in InitMemory.
        std::function<std::unique_ptr<ProcessorInterface>()> makeProcessor;
        // The main window's stop-and-exit (argument 1: forced). Must not block.
        std::function<void(int)> stopAndExit;
        // SetConfigOnE57Manager with the main window's E57 manager; may be empty.
        std::function<void(ConfigRecord*)> setConfigOnE57Manager;
        // Called on the supervisor's thread at the start of every turn,
        // before the file list is built, while no file of this supervisor
        // is being processed: the owner of the configuration record brings it
        // up to date here. False: the turn processes nothing and rests (the
        // owner is stopping processing: its target folder is another run's).
        // May be empty.
        std::function<bool()> beforeTurn;
    };
    struct Timing {
        std::chrono::milliseconds poll{500}; // while a file runs
        std::chrono::milliseconds rest{5000}; // when nothing waits
        // How long a new or changed input must hold still before it is
        // taken (InputDiscovery); a turn that finds only such inputs rests
        // until the first may be taken, and does not count as finding nothing.
        std::chrono::milliseconds settle{InputDiscovery::kDefaultSettleTime};
        // The longest time between two rebuilds of the file list while
        // listed files wait (new files are seen within it).
        std::chrono::milliseconds rescan{5000};
        // The clock the settle time is measured on (empty: the steady clock).
        std::function<InputDiscovery::TimePoint()> settleClock{};
        // How long the stop waits for the turn under way to end.
        std::chrono::milliseconds stopWait{10000};
    };

    // Starts the thread; it initialises its memory and then waits at the
    // start gate until Start.
    ProcessingMain(ConfigRecord* config, StatusLog* log, Hooks hooks, Timing timing);
    ProcessingMain(ConfigRecord* config, StatusLog* log, Hooks hooks)
        : ProcessingMain(config, log, std::move(hooks), Timing{})
    {
    }
    // Stops and joins the thread before anything it uses is freed, waiting
    // for it however long start-up takes (an exit during start-up makes no
    // more engines).
    ~ProcessingMain();
    ProcessingMain(const ProcessingMain&) = delete;
    ProcessingMain& operator=(const ProcessingMain&) = delete;

    // Lets the turns run, with the name suffix built by the main window.
    void Start(const std::string& suffix);
    // Clears the run flags of the supervisor, the processor and its engines;
    // during start-up, the processor makes no more engines.
    void StopAll();
    // The main window's stop: parks the supervisor at its gate, stops the
    // processor, waits for the turn to end, and empties the file list.
    void StopProcessing();
    // 0 RAW, 1 RIAAT, 2 CRIAAT, 3 SRIAT; given to the processor as well.
    void SetInputMode(int32_t mode);
    // The remote link's transfer queue; may be set at any time, or never.
    void SetTransferLink(TransferQueue* link);
    // Ends the current rest or poll at once.
    void Wake() { m_wake.Wake(); }

    bool GetProgress(double& fraction, double& minutesPerFile, double& minutesRemaining);
    // Line 1: files found and queued, named by the input kind the file list
    // was built for ("Idle" before the first list: nothing was looked for);
    // line 2: the file being processed. True while a file is being
    // processed.
    bool GetStatusTexts(std::string& line1, std::string& line2);

    bool IsBusy() const { return m_busy; }
    // 2 while a turn is under way, 0 while resting or at the gate.
    int32_t TurnState() const { return m_turnState; }
    // True once the thread has initialised its memory (false before and after a failure).
    bool MemoryReady() const { return m_memoryReady; }
    // Files done and failed so far, and the turns that found nothing left
    // to process (the headless driver ends after the first such turn).
    struct FileCounts {
        size_t done = 0;
        size_t failed = 0;
        int64_t emptyTurns = 0;
        int32_t found = 0; // inputs the file list holds
        int32_t queued = 0; // of them, still to be processed
        int32_t settling = 0; // of them, still being written: listed once they hold still
    };
    FileCounts Counts();
    // The processor, once InitMemory created it; owned here.
    ProcessorInterface* Processor() const { return m_processor.load(); }

private:
    static void ThreadEntry(void* self);
    void ThreadLoop();
    bool InitMemory();
    void AbandonStartUp();
    bool StartUpAbandoned();
    void Turn();
    InputFileEntry* NextListedFile();
    bool RebuildDue() const;
    void RebuildFileList();
    void Publish();
    bool StartNextFile();
    void FinishFile();
    void EndTurnFile();
    bool FoldersNamed();
    void HandBackRecord();
    void RestIdle();
    void SetTurnState(int32_t state);
    bool WaitTurnEnd();

    ConfigRecord* m_config;
    StatusLog* m_log;
    Hooks m_hooks;
    Timing m_timing;

    ThreadRecord m_thread;
    PauseGate m_startGate;
    Semaphore m_dataLock{1, 1};
    WakeEvent m_wake;

    InputDiscovery m_discovery;
    std::unique_ptr<ProcessorInterface> m_ownedProcessor;
    std::atomic<ProcessorInterface*> m_processor{nullptr};
    // The processor InitMemory made, from before its engines are made.
    std::atomic<ProcessorInterface*> m_startingProcessor{nullptr};
    std::atomic<TransferQueue*> m_transferLink{nullptr};

    std::string m_suffix;
    std::string m_currentPath;
    int32_t m_currentIndex = -1;
    std::atomic<uint8_t> m_runFlag{0};
    std::atomic<uint8_t> m_busy{0};
    std::atomic<uint8_t> m_mode3{1};
    std::atomic<bool> m_memoryReady{false};
    std::atomic<bool> m_gateHeld{false}; // the caller holds the start gate (processing off)
    std::atomic<bool> m_stopRequested{false};
    std::atomic<int32_t> m_inputMode{0};
    // Written under m_turnMutex (and read freely); the stop waits on the
    // condition for a turn to end.
    std::atomic<int32_t> m_turnState{0};
    std::mutex m_turnMutex;
    std::condition_variable m_turnChanged;
    // What the caller reads, published by the supervisor's thread under the
    // data lock after each change of the file list.
    struct View {
        int32_t found = 0;
        int32_t queued = 0; // counted before the turn's file was taken
        int32_t settling = 0;
        size_t done = 0;
        size_t failed = 0;
        InputDiscovery::Waiting waiting;
        uint64_t run = 0; // the run the counts belong to
        int32_t mode = -1; // the input kind the list was built for; -1 before any list
    };
    View m_view;
    bool m_clearRequested = false; // a stop: the thread empties its list at its next turn
    uint64_t m_run = 0; // the current run: a start after a stop begins the next

    // The supervisor's thread only.
    int32_t m_queued = 0;
    uint64_t m_listRun = 0; // the run the file list belongs to
    int32_t m_listMode = -1; // the input kind the file list was built for
    // The record the current file is processed with (see the head).
    ConfigRecord m_fileConfig{};
    std::string m_folderRefusal; // the missing folder said this run
    std::optional<std::chrono::milliseconds> m_settleWait; // this turn's inputs still changing
    std::optional<std::chrono::steady_clock::time_point> m_lastRebuild;
    std::chrono::steady_clock::duration m_rebuildTook{};
    std::string m_rebuiltFor; // the input kind, folders and link of the last rebuild
    std::atomic<int64_t> m_emptyTurns{0};
};
