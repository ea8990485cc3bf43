#include "processing/ProcessFileMultiCore.h"

#include "engine/MountSettings.h"
#include "engine/ProcessingSettings.h"
#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "platform/FieldText.h"
#include "platform/ProcessorCount.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace std::chrono_literals;

std::vector<LineBlock> SplitScanLines(uint32_t lines, int32_t engines)
{
    std::vector<LineBlock> blocks;
    if (engines < 1)
        return blocks;
    const int32_t j = static_cast<int32_t>(static_cast<float>(lines) / static_cast<float>(engines) + 0.5f);
    const int32_t n = static_cast<int32_t>(lines);
    for (int32_t i = 0; i < engines; ++i)
        blocks.push_back({i * (j + 1), std::min(n - 1, j + i * (j + 1))});
    return blocks;
}

ProcessFileMultiCore::ProcessFileMultiCore(ConfigRecord* config, StatusLog* log)
    : m_pLog(log), m_riaatReader(config, log), m_pConfig(config), m_outputs(log)
{
    SetupThreadRecord(m_thread, "Processing MCore Thread", 2, 0x40000, &ProcessFileMultiCore::ThreadEntry, this);
    m_source = m_target = "c:\\";
    m_criaat.SetLog(log);
    m_riaatArchive = &m_riaatReader.Archive(); // closed behind each file's last line by the filter pass
    m_rawReader.SetLineDateNotice(&m_lineDateSaid);
    m_riaatReader.SetLineDateNotice(&m_lineDateSaid);
}

ProcessFileMultiCore::~ProcessFileMultiCore()
{
    if (m_engineCount > 0)
        Stop();
    ClearRunFlags();
    m_runGate.Close();
    m_coordinatorWake.Wake();
    JoinThread(m_thread, 2000ms); // waits the coordinator out: it uses the engines and readers
    for (auto& engine : m_engines)
        engine.reset();
}

void ProcessFileMultiCore::SetIdleNotice(std::function<void(uint64_t)> notice)
{
    std::lock_guard lock(m_noticeMutex);
    m_idleNotice = std::move(notice);
}

uint64_t ProcessFileMultiCore::FileNumber() const
{
    std::lock_guard lock(m_stateMutex);
    return m_fileNumber;
}

void ProcessFileMultiCore::SetupMountGeometry() { ::SetupMountGeometry(m_pConfig, m_mountGeometry); }

int ProcessFileMultiCore::EngineCountForMachine() const
{
    int count = std::clamp(ProcessorCount() - 1, 1, kMaxEngines);
    if (m_pConfig && m_pConfig->CONST_MOTION_ENABLE == 1)
        count = 1;
    return count;
}

std::string ProcessFileMultiCore::StartUpFault() const { return MatchedFilter::PulseTemplateFault(); }

bool ProcessFileMultiCore::InitEngines()
{
    m_riaatReader.AllocRing();
    m_outputs.Csv().AllocLineArrays();
    if (m_pConfig && m_pConfig->ENABLE_RIAAT)
        m_riaatReader.StartArchiveThread();
    const int count = EngineCountForMachine();
    m_activeEngines = count;
    int made = 0;
    // Each engine sizes a large array: an exit during start-up is heard
    // between them.
    for (int i = 0; i < count && !m_startUpAbandoned.load(); ++i) {
        auto engine = std::make_unique<ProcessFileCore>(m_pConfig, i, m_pLog);
        const uint32_t pulses =
            i == 0 ? MaxPulsesPerFile.load()
                   : MaxPointsPerLine.load() + static_cast<uint32_t>(MaxPulsesPerFile.load() / count + 1.0);
        if (!engine->Start(pulses, i == 0 ? &m_mainPoints : nullptr))
            break;
        engine->SetJobEndNotice([this] { NotifyStateChange(); });
        engine->SetRiaatArchiver(&m_riaatReader);
        engine->SetLineDateNotice(&m_lineDateSaid);
        engine->SetCsvWriter(&m_outputs.Csv());
        engine->SetPcpWriter(&m_outputs.Pcp());
        m_engines[static_cast<size_t>(i)] = std::move(engine);
        ++made;
    }
    if (m_startUpAbandoned.load()) {
        m_engineCount = made; // parked and freed by the destructor
        m_activeEngines = std::min(m_activeEngines, made);
        if (m_pLog)
            m_pLog->Log("Start-up abandoned after %d of %d processing Engines", made, count);
        return false;
    }
    if (made == 0) {
        if (m_pLog)
            m_pLog->LogLevel(2, "ERROR: Initializing Processing Engines!");
        SetupMountGeometry();
        return false;
    }
    m_engineCount = made;
    m_activeEngines = std::min(m_activeEngines, made);
    if (m_pLog)
        m_pLog->Log("Initialized %d processing Engines", made);
    // The coordinator runs only with engines and, when a filter needs it,
    // the clutter filter made.
    if (!CreateClutterFilter()) {
        SetupMountGeometry();
        return false;
    }
    m_runFlag.store(true);
    m_runGate.Release();
    bool started = m_thread.started;
    if (!started) {
        SetCoordinatorActive(true);
        started = StartThread(m_thread);
        if (!started)
            SetCoordinatorActive(false);
    }
    SetupMountGeometry();
    if (m_pConfig)
        m_riaatReader.SetFolders(m_source, m_target);
    return started;
}

bool ProcessFileMultiCore::ReallocateEngineBuffers()
{
    bool ok = m_engineCount > 0;
    for (int i = 0; i < m_engineCount; ++i) {
        const uint32_t pulses =
            i == 0 ? MaxPulsesPerFile.load()
                   : static_cast<uint32_t>(static_cast<int>(MaxPulsesPerFile.load() / m_engineCount + 0.5) + 1);
        ok = m_engines[static_cast<size_t>(i)]->ReallocBuffers(pulses, i == 0 ? &m_mainPoints : nullptr) && ok;
    }
    ok = m_riaatReader.ResizeForMaxLines() && ok;
    m_rawReader.FreeBuffers();
    m_outputs.Csv().FreeLineArrays();
    return m_outputs.Csv().AllocLineArrays() && ok;
}

// A hand-over begins only while no file runs and no stop is in force. Its
// mark lets Stop wait for it to end before the engines are parked and the
// readers it uses are closed.
bool ProcessFileMultiCore::EnterHandOver()
{
    std::lock_guard lock(m_stateMutex);
    if (m_handingOver || m_stopFlag.load() || m_state.load() == kStateRunning || AnyEngineBusy())
        return false;
    m_handingOver = true;
    return true;
}

void ProcessFileMultiCore::LeaveHandOver()
{
    std::lock_guard lock(m_stateMutex);
    m_handingOver = false;
    m_stateChanged.notify_all(); // under the lock: the stop may free this once it sees the mark
}

// The file runs from here, with the next number, unless a stop came during
// its hand-over: checked under the lock that Stop sets the flag under, so a
// file is either stopped by Stop or never started.
bool ProcessFileMultiCore::BeginFile()
{
    {
        std::lock_guard lock(m_stateMutex);
        if (m_stopFlag.load())
            return false;
        ++m_fileNumber;
        m_busy.store(true);
        m_state.store(kStateRunning);
    }
    m_stateChanged.notify_all();
    return true;
}

// A file that does not start: its log entry, if opened, is closed and it
// counts as failed. No idle notice: the caller learns it from ProcessFile.
void ProcessFileMultiCore::RefuseFile()
{
    if (m_pLog)
        m_pLog->Processing().End();
    m_lastFileFailed.store(true);
}

// Busy and the status text are only cleared while the state still says
// idle: a file started meanwhile keeps its busy mark and its status.
void ProcessFileMultiCore::ClearBusyWhenIdle()
{
    std::lock_guard lock(m_stateMutex);
    if (m_state.load() == kStateRunning)
        return;
    m_busy.store(false);
    SetStatus(0.0, "");
}

void ProcessFileMultiCore::NotifyStateChange()
{
    {
        std::lock_guard lock(m_stateMutex);
        m_stateChanged.notify_all();
    }
    m_coordinatorWake.Wake();
}

// A wait of the stop that passes its bound is logged once and then waited
// out: the readers and buffers the stop frees next may be in use until it
// ends. Everything waited for here gives up at the stop (the engines' reads
// between chunks and line headers, the filter objects on their abort), so
// this is a slow disk, never a person. True when it ended within the bound.
template <class Predicate>
bool ProcessFileMultiCore::WaitOut(Predicate done, std::chrono::milliseconds bound, const char* what)
{
    std::unique_lock lock(m_stateMutex);
    if (m_stateChanged.wait_for(lock, bound, done))
        return true;
    lock.unlock();
    if (m_pLog)
        m_pLog->LogLevel(1, "Stop: %s still busy after %lld ms, waiting for it to end", what,
                         static_cast<long long>(bound.count()));
    lock.lock();
    m_stateChanged.wait(lock, done);
    return false;
}

bool ProcessFileMultiCore::AnyEngineBusy() const
{
    if (m_coordinatorHeldOff.load())
        return true;
    for (int i = 0; i < m_engineCount; ++i)
        if (m_engines[static_cast<size_t>(i)]->JobState() != ProcessFileCore::kIdle)
            return true;
    return false;
}

bool ProcessFileMultiCore::WaitEnginesIdle()
{
    bool all = true;
    for (int i = 0; i < m_engineCount; ++i)
        m_engines[static_cast<size_t>(i)]->SetAbort(true); // all at once: their reads give up together
    for (int i = 0; i < m_engineCount; ++i) {
        ProcessFileCore& engine = *m_engines[static_cast<size_t>(i)];
        all = WaitOut([&] { return engine.JobState() == ProcessFileCore::kIdle || !engine.ThreadActive(); },
                      m_stopWait, "Processing Thread") &&
              all;
        engine.JobGate().Hold();
    }
    return all;
}

bool ProcessFileMultiCore::GetProgress(double& fraction, double& minutes, double& minutesPerByte)
{
    fraction = 9e9;
    minutes = -9e9;
    minutesPerByte = 0.0;
    for (int i = 0; i < m_activeEngines && i < m_engineCount; ++i) {
        ProcessFileCore& engine = *m_engines[static_cast<size_t>(i)];
        if (!engine.HadLines())
            continue; // an empty block has no progress to report
        ProcessFileCore::Progress p = engine.ReadProgress();
        fraction = std::min<double>(fraction, p.fraction);
        minutes = std::max(minutes, p.minutes);
        minutesPerByte = std::max(minutesPerByte, p.minutesPerByte);
    }
    return true;
}

void ProcessFileMultiCore::SetStatus(double percentage, const std::string& text)
{
    std::lock_guard lock(m_statusLock);
    m_statusChanged = true;
    m_statusText = text;
    m_percentage = percentage;
}

std::string ProcessFileMultiCore::StatusText(double& percentage)
{
    std::lock_guard lock(m_statusLock);
    percentage = m_percentage;
    return m_statusText;
}

void ProcessFileMultiCore::ClearRunFlags()
{
    m_runFlag.store(false);
    m_coordinatorWake.Wake();
    for (int i = 0; i < m_engineCount; ++i)
        m_engines[static_cast<size_t>(i)]->ClearRunFlag();
}

void ProcessFileMultiCore::ThreadEntry(void* self) { static_cast<ProcessFileMultiCore*>(self)->CoordinatorLoop(); }

void ProcessFileMultiCore::CoordinatorLoop()
{
    while (m_runFlag.load()) {
        m_runGate.Pass();
        if (!m_runFlag.load())
            break;
        if (m_state.load() != kStateRunning)
            ClearBusyWhenIdle();
        else if (!AnyEngineBusy())
            FinishFile();
        m_coordinatorWake.SleepFor(500ms);
    }
    SetCoordinatorActive(false);
}

// A file still running when the coordinator leaves (its run flag cleared for
// the exit) never ends: Stop must not wait for it.
void ProcessFileMultiCore::SetCoordinatorActive(bool active)
{
    std::lock_guard lock(m_stateMutex);
    m_coordinatorActive = active;
    m_stateChanged.notify_all();
}

// The engines are done: filter pass and outputs, then idle. A stopped file
// gets no outputs: they would hold only part of its lines under the final
// names.
void ProcessFileMultiCore::FinishFile()
{
    bool failed = false;
    bool stopped = true;
    if (!m_stopFlag.load() && InputUnreadable()) {
        failed = true;
        stopped = false;
    } else if (!m_stopFlag.load()) {
        const auto start = std::chrono::steady_clock::now();
        failed = !PerformFilters() || failed;
        // The pass decided: a stop after its outputs were kept is too late.
        stopped = m_passStopped;
        m_lastPassSeconds.store(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    {
        std::lock_guard lock(m_filterObjectsMutex);
        if (m_navi)
            m_navi->SetUtmZone(UtmZone{}); // automatic again for the next file
    }
    EndFile(failed || stopped, stopped);
}

// An engine could not open or read its block of the file (removed or made
// unreadable after its header was read, a read error), or the file shrank
// while it was read: the points hold only part of the file, so it gets no
// outputs and fails, to be tried again when it is back. Its RIAAT archive is
// dropped as a stopped file's is. (A file short from the start, a recording
// that stopped early, keeps its whole lines: its size does not change.)
bool ProcessFileMultiCore::InputUnreadable()
{
    bool unreadable = false;
    for (int i = 0; i < m_activeEngines && i < m_engineCount; ++i)
        unreadable = m_engines[static_cast<size_t>(i)]->InputFailed() || unreadable;
    if (unreadable) {
        if (m_pLog)
            m_pLog->LogLevel(2, "ERROR: %s: the scan file could not be read, no outputs are written",
                             m_inputPath.c_str());
    } else if (!InputShrank()) {
        return false;
    }
    if (m_riaatOutput)
        m_riaatReader.ForceClose();
    return true;
}

// Every line was read by the time the engines are idle: a size now below the
// one the file had when its header was read means lines it held were lost.
// A file gone is not judged here: an engine that could not open it says so,
// and one that had it open read it whole.
bool ProcessFileMultiCore::InputShrank() const
{
    const int64_t now = FileSize(m_inputPath);
    if (m_inputSizeAtStart < 0 || now < 0 || now >= m_inputSizeAtStart)
        return false;
    if (m_pLog)
        m_pLog->LogLevel(2,
                         "ERROR: %s: the scan file shrank from %lld to %lld bytes while it was processed, no "
                         "outputs are written",
                         m_inputPath.c_str(), static_cast<long long>(m_inputSizeAtStart), static_cast<long long>(now));
    return true;
}

// The end of a started file, on the coordinator: idle, then the notice with
// the file's number, then the number recorded as ended, which is what Stop
// waits for.
void ProcessFileMultiCore::EndFile(bool failed, bool stopped)
{
    if (m_pLog)
        m_pLog->Processing().End();
    m_lastFileFailed.store(failed);
    m_lastFileStopped.store(stopped);
    uint64_t file = 0;
    {
        std::lock_guard lock(m_stateMutex);
        m_busy.store(false);
        m_state.store(kStateIdle);
        file = m_fileNumber;
    }
    m_stateChanged.notify_all();
    std::function<void(uint64_t)> notice;
    {
        std::lock_guard lock(m_noticeMutex);
        notice = m_idleNotice;
    }
    if (notice)
        notice(file);
    std::lock_guard lock(m_stateMutex);
    m_endedFile = file;
    m_stateChanged.notify_all();
}

void ProcessFileMultiCore::CloseNavigationFile()
{
    std::lock_guard lock(m_filterObjectsMutex);
    if (m_navi)
        m_navi->CloseFile();
}

void ProcessFileMultiCore::Stop()
{
    // Stopped already (StopDone not called yet): everything is parked, and
    // taking the gates again would never return.
    if (m_parked.exchange(true))
        return;
    {
        std::lock_guard lock(m_stateMutex);
        m_stopFlag.store(true);
    }
    {
        std::lock_guard lock(m_filterObjectsMutex);
        if (m_clutter)
            m_clutter->RequestAbort();
        if (m_navi)
            m_navi->RequestAbort();
    }
    m_coordinatorWake.Wake();
    // A hand-over under way either started its file before the stop (which
    // is then stopped like any other) or refuses it; either way it is over
    // before the engines are parked and its readers closed.
    WaitOut([this] { return !m_handingOver; }, m_stopWait, "hand-over");
    WaitEnginesIdle();
    WaitOut([this] { return !m_coordinatorActive || (m_state.load() == kStateIdle && m_endedFile == m_fileNumber); },
            m_stopWait, "Processing MCore Thread");
    // Nothing uses the readers now: the hand-over is over, the engines are
    // parked idle and the coordinator has ended the file.
    m_runGate.Hold();
    CloseNavigationFile();
    m_rawReader.Close();
    m_riaatReader.Close();
    m_riaatReader.ForceClose();
    m_criaat.Close();
    m_sriat.Close();
}

void ProcessFileMultiCore::StopDone()
{
    if (m_outputsListed && m_pLog) {
        for (int i = 0; i < m_outputCount; ++i)
            m_pLog->Log("Was this file being generated and is not complete? file %s",
                        m_outputList[static_cast<size_t>(i)].c_str());
    }
    m_outputsListed = false;
    m_outputCount = 0;
    m_outputList.fill(std::string());
    for (int i = 0; i < m_engineCount; ++i) {
        ProcessFileCore& engine = *m_engines[static_cast<size_t>(i)];
        engine.SetAbort(false);
        engine.JobGate().Release();
    }
    {
        std::lock_guard lock(m_filterObjectsMutex);
        if (m_clutter)
            m_clutter->ClearAbort();
        if (m_navi)
            m_navi->ClearAbort();
    }
    m_stopFlag.store(false);
    m_passRunning.store(false);
    m_parked.store(false);
    {
        std::lock_guard lock(m_statusLock);
        m_percentage = 0.0;
    }
    m_runGate.Release();
}

bool ProcessFileMultiCore::ProcessFile(const std::string& path, ConfigRecord* config, int mode,
                                       const std::string& suffix, bool namedOutput)
{
    if (!config)
        return false;
    // The busy check comes before anything of the running file changes. A
    // stopped processor (engines parked until StopDone) is busy too.
    if (!EnterHandOver()) {
        if (m_pLog)
            m_pLog->Log("Unable to start, Processing Cores are busy!");
        return false;
    }
    struct HandOver {
        ProcessFileMultiCore& p;
        ~HandOver() { p.LeaveHandOver(); }
    } handOver{*this};
    if (m_sizing.betweenFiles)
        m_sizing.betweenFiles();
    m_pConfig = config;
    m_inputMode = config->INPUT_FILE_MODE;
    if (m_inputMode == kRaw && config->ENABLE_RIAAT)
        m_activeEngines = 1; // the RIAAT archive is written in line order
    else if (m_inputMode == kRaw || m_inputMode == kRiaat)
        m_activeEngines = m_engineCount;
    else
        m_activeEngines = 1;
    config->UpdateRotationZeroFlag();

    if (mode & 1) {
        for (int i = 0; i < m_engineCount; ++i) {
            PointArray& points = m_engines[static_cast<size_t>(i)]->Points();
            SemaphoreLock lock(points.Lock());
            points.SetCount(0);
            points.SetCursor(0);
        }
    }
    m_lastFileFailed.store(false);
    m_lastFileStopped.store(false);
    const uint8_t switches[9] = {config->ENABLE_CRIAAT,   config->ENABLE_SRIAT, config->ENABLE_LAS,
                                 config->ENABLE_BRM,      config->ENABLE_E57,   config->ENABLE_CSV,
                                 config->ENABLE_NAVIEDIT, config->ENABLE_PCP,   config->ENABLE_SNR};
    std::copy(std::begin(switches), std::end(switches), m_outputSwitches.begin());
    m_snr = config->SNR;
    m_snrMax = config->SNR_MAX;
    m_source.assign(config->SOURCE, strnlen(config->SOURCE, sizeof config->SOURCE));
    m_target.assign(config->TARGET, strnlen(config->TARGET, sizeof config->TARGET));
    m_supervisorSuffix = suffix;
    m_namedOutput = namedOutput;
    m_inputPath = path;
    m_inputSizeAtStart = FileSize(path); // before its header is read
    m_owner = ReadKnownInput(FieldText(config->SOURCE), m_inputMode, path, config->TQ_TYPE);
    m_fileInputs = m_nextInputs;
    m_lineDateSaid.store(false); // every reader is idle: a new file
    m_suffix.assign(config->SUFFIX, strnlen(config->SUFFIX, 64));
    m_riaatReader.SetFolders(m_source, m_target);
    m_riaatOutput = m_inputMode == kRaw && config->ENABLE_RIAAT;
    if (m_riaatOutput && !m_riaatReader.Archive().ThreadStarted())
        m_riaatReader.StartArchiveThread();
    if (m_riaatOutput)
        m_riaatReader.Archive().SetMark(OwnerMarkMaker(*m_owner));
    if (!(mode & 2))
        return false;
    if (!ProcessingSettingsUsable(*config, path, m_pLog))
        return false;

    switch (m_inputMode) {
    case kRaw: return PrepareRaw(path) && HandOutJobs(path);
    case kRiaat: return PrepareRiaat(path) && HandOutJobs(path);
    case kCriaat: return PrepareCriaat(path);
    case kSriat: return PrepareSriat(path);
    default:
        if (m_pLog)
            m_pLog->LogLevel(2, "ERROR: %s: unknown input kind %d", path.c_str(), static_cast<int>(m_inputMode));
        return false;
    }
}
