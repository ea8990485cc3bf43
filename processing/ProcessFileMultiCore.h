#pragma once
// The multi-core file processor: one input file at a time, its scan lines
// split into consecutive blocks over the engines (ProcessFileCore). The
// supervisor calls ProcessFile on its own thread; the engines run their
// blocks; the coordinator thread ("Processing MCore Thread") waits until no
// engine is busy and then runs the filter pass and the writing of the
// outputs (PerformFilters, which calls SaveOutputs).
//
// Block split, n scan lines over a engines (single precision, as recorded
// files were processed):
//   J = (int)((float)n / a + 0.5)
//   engine i: lines i (J + 1) .. min(n - 1, J + i (J + 1))
// Every line falls in exactly one block; trailing engines may get none.
//
// Waits are interruptible: an engine ending its job wakes the coordinator,
// and Stop's waits end as soon as the state they wait for is reached. A
// wait of Stop that passes its bound is logged and waited out: the readers
// are closed only once nothing can use them.
//
// Files are numbered as they start. A file's end is one sequence on the
// coordinator (idle state, then the idle notice with the file's number, then
// the number recorded as ended), and Stop returns only after that sequence
// is complete and no ProcessFile is under way: nothing of a stopped file
// reaches the next one. Between Stop and StopDone no file starts.

#include "engine/MountGeometry.h"
#include "engine/ProcessFileCore.h"
#include "filters/ClutterFilter.h"
#include "filters/PointFilters.h"
#include "foundation/PointArray.h"
#include "navigation/NaviFile.h"
#include "output/OutputWriter.h"
#include "platform/Semaphore.h"
#include "platform/ThreadRecord.h"
#include "platform/WakeEvent.h"
#include "processing/ProcessorInterface.h"
#include "sensorfiles/ArchiveCriaat.h"
#include "sensorfiles/ArchiveRaw.h"
#include "sensorfiles/ArchiveRiaat.h"
#include "sensorfiles/ArchiveSriat.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class E57FileManager;
class RiaatArchiveWriter;
class StatusLog;
struct ConfigRecord;

// One engine's block of scan lines; empty when first > last.
struct LineBlock {
    int32_t first = 0;
    int32_t last = -1;
};

// The consecutive blocks of n lines over the active engines.
std::vector<LineBlock> SplitScanLines(uint32_t lines, int32_t engines);

class ProcessFileMultiCore : public ProcessorInterface {
public:
    static constexpr int kMaxEngines = 10;
    static constexpr int32_t kStateIdle = 0;
    static constexpr int32_t kStateRunning = 2;
    static constexpr int kOutputListSize = 15;

    enum InputModeCode : int32_t { kRaw = 0, kRiaat = 1, kCriaat = 2, kSriat = 3 };

    // The main window's memory sizing: large (or normal) limits, and whether
    // the sensor model is above 3. It re-sizes the engines' buffers itself
    // (ReallocateEngineBuffers). InLargeSizing tells whether it is in force.
    struct MemorySizing {
        std::function<void(bool large, bool modelAbove3)> size;
        std::function<bool()> inLargeSizing;
        // Called at the start of every hand-over, on the supervisor's thread
        // while no engine runs: a sizing the main window had to put off
        // while a file was being processed is carried out here. May be empty.
        std::function<void()> betweenFiles{};
    };

    ProcessFileMultiCore(ConfigRecord* config, StatusLog* log);
    ~ProcessFileMultiCore() override;
    ProcessFileMultiCore(const ProcessFileMultiCore&) = delete;
    ProcessFileMultiCore& operator=(const ProcessFileMultiCore&) = delete;

    void SetMemorySizing(MemorySizing sizing) { m_sizing = std::move(sizing); }
    // How long a stop waits for each step before it says so and waits on
    // (10 s; tests of a step that outlasts it set a short one).
    void SetStopWait(std::chrono::milliseconds wait) { m_stopWait = wait; }
    void SetConfiguration(ConfigRecord* config) override { m_pConfig = config; }
    bool HasConfiguration() const override { return m_pConfig != nullptr; }
    void SetInputMode(int mode) override { m_inputMode = mode; }
    // The remote link's transfer queue and the main window's E57 manager;
    // either may be absent.
    void SetTransferLink(TransferQueue* link) override { m_transferLink = link; }
    // Taken by the next ProcessFile, on the same thread.
    void SetSourceInputs(std::shared_ptr<const SourceInputs> inputs) override { m_nextInputs = std::move(inputs); }
    void SetE57Manager(E57FileManager* e57) { m_e57 = e57; }
    void SetupMountGeometry() override;
    // Called whenever the processor turns idle after a file, with the file's
    // number.
    void SetIdleNotice(std::function<void(uint64_t fileNumber)> notice) override;
    // The number of the last file started (1 for the first; 0 before any).
    // Read on the thread that called ProcessFile, it names that file.
    uint64_t FileNumber() const;

    bool InitEngines() override;
    void AbandonStartUp() override { m_startUpAbandoned.store(true); }
    // The engines' pulse template when it is missing or short.
    std::string StartUpFault() const override;
    bool ReallocateEngineBuffers();

    // Starts one file (mode bit 0: clear the engines' arrays first; without
    // bit 1 nothing is started). True when the file's jobs were handed out or
    // its points read.
    bool ProcessFile(const std::string& path, ConfigRecord* config, int mode, const std::string& suffix,
                     bool namedOutput) override;

    void Stop() override;
    void StopDone() override;
    void ClearRunFlags() override;
    bool AnyEngineBusy() const;
    bool WaitEnginesIdle();
    bool GetProgress(double& fraction, double& minutes, double& minutesPerByte) override;
    void SetStatus(double percentage, const std::string& text);
    std::string StatusText(double& percentage);
    void CloseNavigationFile() override;
    // The name of the navigation file in use ("None"), for another thread.
    std::string NavigationFileInUse();

    bool IsBusy() const override { return m_busy.load(); }
    bool FileRunning() const override { return m_state.load() == kStateRunning; }
    bool LastFileFailed() const override { return m_lastFileFailed.load(); }
    bool LastFileStopped() const override { return m_lastFileStopped.load(); }
    double LastPassSeconds() const override { return m_lastPassSeconds.load(); }
    int EngineCount() const { return m_engineCount; }
    int ActiveEngineCount() const { return m_activeEngines; }
    uint32_t ScanLines() const { return m_scanLines; }
    double FileTime() const { return m_fileTime; }
    PointArray* MainPoints() { return m_mainPoints; }
    OutputWriter& Outputs() { return m_outputs; }
    const OutputWriter& Outputs() const { return m_outputs; }
    ProcessFileCore* Engine(int i) { return i >= 0 && i < m_engineCount ? m_engines[i].get() : nullptr; }
    const ScanFileHeader& CurrentHeader() const { return m_fileHeader; }
    bool Stopping() const { return m_stopFlag.load(); }
    bool PassRunning() const { return m_passRunning.load(); }

    // Filter pass and outputs of the current file, on the coordinator thread
    // (PerformFilters.cpp, SaveOutputs.cpp).
    bool PerformFilters();
    bool SaveOutputs();
    // Appends the engines' points to the main array; a block that does not
    // fit is appended as far as it fits and the loss is logged.
    void MergeEnginePoints();
    // Makes the clutter filter when the clutter or intensity filter is on
    // and none exists; false when it cannot be allocated.
    bool CreateClutterFilter();
    ClutterFilter* Clutter() { return m_clutter.get(); }
    // The RIAAT archive the engines fill; the pass closes it after a file.
    void SetRiaatArchive(RiaatArchiveWriter* archive) { m_riaatArchive = archive; }
    // The archive writer of RAW input with RIAAT output (tests set its hook
    // before InitEngines starts its thread).
    RiaatArchiveWriter& RiaatArchive() { return m_riaatReader.Archive(); }

private:
    static void ThreadEntry(void* self);
    void CoordinatorLoop();
    void FinishFile();
    bool InputUnreadable();
    bool InputShrank() const;
    bool EnterHandOver();
    void LeaveHandOver();
    bool BeginFile();
    void RefuseFile();
    void ClearBusyWhenIdle();
    void SetCoordinatorActive(bool active);
    void NotifyStateChange();
    template <class Predicate> bool WaitOut(Predicate done, std::chrono::milliseconds bound, const char* what);

    int EngineCountForMachine() const;
    bool PrepareRaw(const std::string& path);
    bool PrepareRiaat(const std::string& path);
    bool PrepareHeader(const std::string& path);
    bool EngineSettingsUsable(const std::string& path);
    NaviFile& NavigationReader();
    bool FindNavigation(const std::string& path);
    bool PrepareCriaat(const std::string& path);
    bool PrepareSriat(const std::string& path);
    void FillCsvFromHeader();
    void FillPcpFromHeader();
    void TakeSriatLineEntries();
    void AskLargeSizing(bool large, bool modelAbove3);
    void ApplySensorName();
    void ApplyScanModeRules(const std::string& path);
    void StartProcessingLog(const std::string& path);
    bool HandOutJobs(const std::string& path);
    void EndFile(bool failed, bool stopped);

    MemorySizing m_sizing;
    std::chrono::milliseconds m_stopWait{10000};
    TransferQueue* m_transferLink = nullptr; // borrowed; may be null
    bool m_letterP = false, m_letterM = false, m_letterPOrM = false;
    ThreadRecord m_thread;
    StatusLog* m_pLog;
    std::atomic<bool> m_runFlag{false};
    PauseGate m_runGate;
    std::mutex m_statusLock;
    PointArray* m_mainPoints = nullptr;
    std::array<std::unique_ptr<ProcessFileCore>, kMaxEngines> m_engines;
    ArchiveRaw m_rawReader;
    ScanFileHeader m_fileHeader; // the current file's, whatever its kind
    ScanFileHeader m_engineHeader; // RAW and RIAAT: the header parts the engines take
    ArchiveCriaat m_criaat;
    ArchiveRiaat m_riaatReader;
    ArchiveSriat m_sriat;
    RiaatV1Layout m_v1Layout = RiaatV1Layout::Unknown;
    bool m_riaatOutput = false; // RAW input archived as RIAAT: the file's archive is closed at its end
    MountGeometry m_mountGeometry;
    ConfigRecord* m_pConfig;
    int32_t m_activeEngines = 1;
    int32_t m_engineCount = 0;
    std::string m_source, m_target;
    std::array<uint8_t, 9> m_outputSwitches{};
    int32_t m_snr = 0, m_snrMax = 0;
    std::string m_inputPath;
    int64_t m_inputSizeAtStart = -1; // the input's size when its file started
    std::optional<KnownInput> m_owner; // the input as its outputs' marks name it: as it was then
    std::shared_ptr<const SourceInputs> m_nextInputs; // the discovery's, for the next file
    std::shared_ptr<const SourceInputs> m_fileInputs; // those the file's writers check against
    std::string m_suffix;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_passRunning{false};
    bool m_passStopped = false; // the coordinator's: the last pass ended by a stop, without outputs
    std::atomic<int32_t> m_state{kStateIdle};
    bool m_statusChanged = false;
    std::atomic<bool> m_stopFlag{false};
    std::atomic<bool> m_parked{false}; // Stop took the gates; StopDone gives them back
    std::string m_statusText;
    double m_percentage = 0.0;
    std::string m_supervisorSuffix;
    bool m_namedOutput = false;
    double m_fileTime = 0.0;
    float m_azimuthOffset = 0.0f, m_elevationOffset = 0.0f;
    int32_t m_inputMode = kRaw;
    std::atomic<bool> m_coordinatorHeldOff{false};
    std::atomic<bool> m_startUpAbandoned{false};
    OutputWriter m_outputs;
    E57FileManager* m_e57 = nullptr;
    std::array<std::string, kOutputListSize> m_outputList;
    int32_t m_outputCount = 0;
    bool m_outputsListed = false;
    std::atomic<double> m_lastPassSeconds{0.0};
    std::atomic<bool> m_lastFileFailed{false};
    std::atomic<bool> m_lastFileStopped{false};
    uint32_t m_scanLines = 0;

    // The filter pass (PerformFilters.cpp).
    void ReportFileAttitude();
    bool RunFilters();
    bool ReportNavigationGap(const NavigationGap& gap);
    NavSolver NavigationSolver();
    bool CloseRiaatArchive();
    void RemoveArchiveOfStoppedFile();
    std::unique_ptr<ClutterFilter> m_clutter;
    std::unique_ptr<NaviFile> m_navi; // made for the first moving survey
    RiaatArchiveWriter* m_riaatArchive = nullptr;
    bool m_defaultsResized = false;
    std::atomic<bool> m_lineDateSaid{false}; // a line dated outside the time base was logged for this file
    bool m_navigationLeftPoints = true; // the last filter pass left a point with navigation
    // Guards the two pointers above against a stop arriving while the pass
    // makes the objects (their abort flags are atomic).
    std::mutex m_filterObjectsMutex;

    // Busy, state, the stop flag's setting, the file numbers and the
    // hand-over mark change under this lock; waiters on any of them sleep on
    // the condition.
    mutable std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    uint64_t m_fileNumber = 0; // the last file started
    uint64_t m_endedFile = 0; // the last file whose end (with its notice) is complete
    bool m_handingOver = false; // a ProcessFile is under way
    bool m_coordinatorActive = false; // the coordinator is in its loop
    WakeEvent m_coordinatorWake;
    std::function<void(uint64_t)> m_idleNotice;
    std::mutex m_noticeMutex;
};
