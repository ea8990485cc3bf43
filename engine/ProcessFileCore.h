#pragma once
// One processing engine: a worker thread ("Processing Thread") that turns a
// consecutive block of scan lines of one RAW file into points in its own
// point array. RAW waveforms go through the engine's matched filter (sensor
// models up to 4) or the sensor's own peak records (newer models); each
// pulse's returns become points through Build3dVectorMFRL.
//
// Life: Start once (array, matched filter, thread), then per file StartJob
// (job state 2); the thread runs ProcessJob at once (a wake, not a poll) and
// sets the job state back to 0. The processor parks an engine by setting its
// abort flag, waiting for job state 0 and holding its job gate.

#include "engine/MatchedFilter.h"
#include "engine/PeakCandidate.h"
#include "engine/PointBuilding.h"
#include "export/ArchiveCsv.h"
#include "export/ArchivePcp.h"
#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "platform/Semaphore.h"
#include "platform/ThreadRecord.h"
#include "platform/WakeEvent.h"
#include "sensorfiles/ArchiveRaw.h"
#include "sensorfiles/ArchiveRiaat.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

class StatusLog;

// A header whose lines would not fit the waveform buffers is cut down to
// them: pulses per line to MaxPointsPerLine, then samples per segment to what
// the buffer holds for that many pulses. Which of the two were cut.
struct ScanGeometryCut {
    bool points = false;
    bool samples = false;
};
ScanGeometryCut LimitScanGeometry(ScanFileHeader& header);

class ProcessFileCore {
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kJobWaiting = 2;
    static constexpr double kMaxSleepMs = 1000.0; // the thread's poll, an upper bound

    struct Progress {
        float fraction = 0.0f;
        double minutes = 0.0;
        double seconds = 0.0;
        double minutesPerByte = 0.0;
    };

    ProcessFileCore(ConfigRecord* config, int engineIndex, StatusLog* log);
    ~ProcessFileCore();
    ProcessFileCore(const ProcessFileCore&) = delete;
    ProcessFileCore& operator=(const ProcessFileCore&) = delete;

    // Sizes the point array for pulseCount x MaxReturnsPerPulse records,
    // creates the matched filter and starts the thread. mainArray, when
    // given, receives this engine's array.
    bool Start(uint32_t pulseCount, PointArray** mainArray);
    // After the scan-size limits changed.
    bool ReallocBuffers(uint32_t pulseCount, PointArray** mainArray);
    void FreeBuffers();

    // Hands out one job; the thread starts it at once. A first line after
    // the last line is an empty job.
    void StartJob(const std::string& path, int32_t firstLine, int32_t lastLine, int32_t jobState, ConfigRecord* config);
    // The kind of the next job's input (RAW or RIAAT) and, for RIAAT, the
    // header layout the processor's reader chose for a version 1 file.
    void SetInputMode(InputMode mode, RiaatV1Layout layout = RiaatV1Layout::Unknown);
    // The processor's RIAAT archiver, which RAW lines are queued to while
    // ENABLE_RIAAT is on.
    void SetRiaatArchiver(ArchiveRiaat* archiver) { m_archiver = archiver; }
    // The flag the processor's readers and the engines' share for each file
    // (ArchiveRaw::SetLineDateNotice).
    void SetLineDateNotice(std::atomic<bool>* said)
    {
        m_raw.SetLineDateNotice(said);
        m_riaat.SetLineDateNotice(said);
    }
    // The CSV writer whose per-line entries this engine fills for its own
    // lines while ENABLE_CSV is on.
    void SetCsvWriter(ArchiveCsv* csv) { m_csv = csv; }
    // The PCP writer whose line times this engine fills for its own lines
    // while ENABLE_PCP is on.
    void SetPcpWriter(ArchivePcp* pcp) { m_pcp = pcp; }
    // A line's CSV entry from its line header.
    static void FillCsvEntry(CsvLineEntry& entry, const ScanLineHeader& header);
    void SetProgress(float fraction, double seconds, double minutesPerByte);
    Progress ReadProgress();

    // Called on the engine's thread whenever a job ends (the coordinator's
    // wake-up).
    void SetJobEndNotice(std::function<void()> notice) { m_jobEnd = std::move(notice); }

    int32_t JobState() const { return m_jobState.load(); }
    // The thread is in its loop; a job handed out after it left stays
    // waiting for ever, so nobody waits for it.
    bool ThreadActive() const { return m_threadActive.load(); }
    bool HadLines() const { return m_hadLines.load(); }
    // The last job's input could not be opened or read (not merely cut
    // short): its points are not the file's, and the file must fail.
    bool InputFailed() const { return m_inputFailed.load(); }
    void SetAbort(bool abort) { m_abort.store(abort); }
    PauseGate& JobGate() { return m_jobGate; }
    void ClearRunFlag();
    PointArray& Points() { return m_points; }
    // Pitch and roll statistics of the current job's input file.
    const AttitudeStatistics& AttitudeStats() const
    {
        if (m_fileStats)
            return *m_fileStats;
        return m_inputMode == InputMode::Riaat ? m_riaat.Statistics() : m_raw.Statistics();
    }
    // Files read whole (CRIAAT, SRIAT) bring their attitude statistics with
    // them; engine 0 reports these until its next job.
    void SelectAttitudeSource(const AttitudeStatistics& fileStats) { m_fileStats = fileStats; }
    int Index() const { return m_index; }
    MatchedFilter* Filter() { return m_filter.get(); }

    // The job itself; public for tests, which run it without the thread.
    void ProcessJob();
    bool ProcessScanLine(uint32_t line, int returnsKept);
    bool ProcessRiaatLine(uint32_t line, int returnsKept);

    // Per-pulse first angles a[0 .. n-1] moved by shift pulses: entry i
    // becomes (1 - f) a[i + k] + f a[i + k + 1], k = floor(shift), f = shift
    // - k, from the values before the move, where both sources exist. Scan
    // modes 1 and 6 and shifts within +-0.001 leave the angles alone.
    static void ShiftAngles(std::span<float> a, double shift, uint8_t scanMode);
    // The two angles of each pulse's first peak record (16-byte records, six
    // per pulse), averaged over four pulses and moved by shift pulses when
    // shift >= 0.01. Pulses past the record buffer count as 0.
    static void AverageAngles(std::span<const uint8_t> records, uint32_t pulses, double shift, std::span<float> a,
                              std::span<float> b);
    // An 18-bit angle field: bit 17 the sign, 0x3FFFF taken off when set.
    static float AngleField(uint32_t field);

private:
    static void ThreadEntry(void* self);
    void ThreadLoop();
    bool OpenInput();
    void CheckSensorType();
    void LimitHeader();
    void RunLines();
    bool AllocWaveformBuffers();
    bool ProcessPulse(uint32_t line, uint32_t pulse, int returnsKept, float a1, float a2);
    void BeginRiaatLine(uint32_t pulses);
    void PutRiaatPulse(uint32_t pulse, float a1, float a2);
    void KeepReturns(int returnsKept);
    void FillLineEntries(uint32_t line, const ScanLineHeader& header);
    uint32_t FullScale() const;

    double m_windowThickness = 0.016;
    std::unique_ptr<MatchedFilter> m_filter;
    uint8_t m_readerFlag = 0;
    ThreadRecord m_thread;
    int m_index;
    StatusLog* m_pLog;
    ConfigRecord* m_pConfig;
    std::atomic<bool> m_runFlag{false};
    PauseGate m_jobGate;
    std::mutex m_progressLock;
    PointArray m_points;
    WakeEvent m_wake;
    std::function<void()> m_jobEnd;

    ScanFileHeader m_header; // the current file's header parts
    ArchiveRaw m_raw;
    // The readers' own copy of the configuration, taken at each StartJob:
    // the RIAAT reader corrects the sensor model in the record it is given,
    // and engines opening one file together must not write the shared one
    // (the processor's reader has already corrected it).
    ConfigRecord m_readerConfig{};
    ArchiveRiaat m_riaat;
    InputMode m_inputMode = InputMode::Raw;
    ArchiveRiaat* m_archiver = nullptr; // borrowed
    ArchiveCsv* m_csv = nullptr; // borrowed
    ArchivePcp* m_pcp = nullptr; // borrowed
    std::optional<AttitudeStatistics> m_fileStats;
    RiaatV1Layout m_v1Layout = RiaatV1Layout::Unknown;

    // Waveform buffers, allocated on first RAW use.
    std::vector<uint16_t> m_samples;
    std::vector<double> m_reference;
    std::vector<uint32_t> m_pulseTime;
    std::vector<float> m_firstAngle;
    std::vector<PeakCandidate> m_returns;
    std::vector<float> m_averagedA;
    std::vector<float> m_averagedB;
    float m_lineAngle = 0.0f;
    float m_waterTemperature = 0.0f;

    std::string m_path;
    int32_t m_firstLine = 0;
    int32_t m_lastLine = -1;
    PointBuildContext m_build;
    float m_rangeMin = 0.0f, m_rangeMax = 0.0f;
    float m_linePosition = 0.0f, m_lineStep = 0.0f;
    Progress m_progress;
    std::atomic<int32_t> m_jobState{kIdle};
    std::atomic<bool> m_threadActive{false};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_hadLines{false};
    std::atomic<bool> m_inputFailed{false};
    bool m_letterN = false, m_letterP = false, m_letterM = false;
};
