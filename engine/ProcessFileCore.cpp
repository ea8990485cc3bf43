#include "engine/ProcessFileCore.h"

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace {

// Sensor names by TQ_TYPE 1 to 6, as the type check compares them.
constexpr const char* kSensorNames[7] = {"", "TQ1", "TQ2", "TQ2_3K", "TQ3", "TQ4", "TQ5"};

} // namespace

ProcessFileCore::ProcessFileCore(ConfigRecord* config, int engineIndex, StatusLog* log)
    : m_index(engineIndex), m_pLog(log), m_pConfig(config), m_riaat(&m_readerConfig, log)
{
    SetupThreadRecord(m_thread, "Processing Thread", 0, 0x40000, &ProcessFileCore::ThreadEntry, this);
    m_build.log = log;
    m_build.points = &m_points;
    // The processor has opened the file and reported on it before any job.
    m_raw.SetFileNotices(false);
    m_riaat.SetFileNotices(false);
    // A stop cuts the opening of the file and its header passes short too,
    // not only the line loop: a slow disk must not hold the stop.
    m_raw.SetAbortFlag(&m_abort);
    m_riaat.SetAbortFlag(&m_abort);
}

ProcessFileCore::~ProcessFileCore()
{
    ClearRunFlag();
    m_jobGate.Close(); // a parked thread must be able to see its run flag
    JoinThread(m_thread, std::chrono::milliseconds(2000));
    FreeBuffers();
    m_raw.SetAbortFlag(nullptr); // the flag goes before the readers
    m_riaat.SetAbortFlag(nullptr);
}

void ProcessFileCore::ClearRunFlag()
{
    m_abort.store(true);
    m_runFlag.store(false);
    m_wake.Wake();
}

bool ProcessFileCore::Start(uint32_t pulseCount, PointArray** mainArray)
{
    const uint64_t records = static_cast<uint64_t>(pulseCount) * MaxReturnsPerPulse.load();
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(records, UINT32_MAX));
    if (!m_points.Resize(wanted)) {
        FreeBuffers();
        return false;
    }
    if (m_points.Capacity() < wanted && m_pLog)
        m_pLog->LogLevel(1, "Warning: Point Array buffer allocation 1 failed, size is smaller than expected.");
    m_filter = std::make_unique<MatchedFilter>(m_index, m_pLog);
    if (!m_filter->Init()) {
        FreeBuffers();
        return false;
    }
    if (mainArray)
        *mainArray = &m_points;
    m_runFlag.store(true);
    m_threadActive.store(true);
    if (!StartThread(m_thread)) {
        m_runFlag.store(false);
        m_threadActive.store(false);
        FreeBuffers();
        return false;
    }
    return true;
}

bool ProcessFileCore::ReallocBuffers(uint32_t pulseCount, PointArray** mainArray)
{
    const uint64_t records = static_cast<uint64_t>(pulseCount) * MaxReturnsPerPulse.load();
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(records, UINT32_MAX));
    bool ok = m_points.Resize(wanted);
    if (m_points.Capacity() < wanted && m_pLog)
        m_pLog->LogLevel(1, "Warning: Point Array buffer allocation 2 failed, size is smaller than expected.");
    if (mainArray)
        *mainArray = &m_points;
    // Waveform buffers follow the limits at their next use.
    m_samples.clear();
    m_reference.clear();
    m_averagedA.clear();
    m_averagedB.clear();
    m_raw.FreeBuffers();
    ok = m_filter && m_filter->ReallocBuffers() && ok;
    m_build.fullWarningArmed = true;
    return ok;
}

void ProcessFileCore::FreeBuffers()
{
    std::vector<uint16_t>().swap(m_samples);
    std::vector<double>().swap(m_reference);
    std::vector<uint32_t>().swap(m_pulseTime);
    std::vector<float>().swap(m_firstAngle);
    std::vector<PeakCandidate>().swap(m_returns);
    std::vector<float>().swap(m_averagedA);
    std::vector<float>().swap(m_averagedB);
    m_filter.reset();
    m_raw.FreeBuffers();
    m_points.Clear();
}

void ProcessFileCore::StartJob(const std::string& path, int32_t firstLine, int32_t lastLine, int32_t jobState,
                               ConfigRecord* config)
{
    m_readerFlag = 0;
    m_pConfig = config;
    m_path = path;
    m_firstLine = firstLine;
    m_lastLine = lastLine;
    m_linePosition = 0.0f;
    m_lineStep = 0.0f;
    m_hadLines.store(firstLine <= lastLine);
    m_inputFailed.store(false);
    m_fileStats.reset();
    {
        std::lock_guard lock(m_progressLock);
        m_progress = {};
    }
    if (config)
        m_readerConfig.AssignSettings(*config);
    m_raw.SetConfig(config);
    m_build.fullWarningArmed = true;
    m_jobState.store(jobState);
    m_wake.Wake();
}

void ProcessFileCore::SetInputMode(InputMode mode, RiaatV1Layout layout)
{
    m_inputMode = mode;
    m_v1Layout = layout;
}

void ProcessFileCore::SetProgress(float fraction, double seconds, double minutesPerByte)
{
    std::lock_guard lock(m_progressLock);
    m_progress.fraction = fraction;
    m_progress.seconds = seconds;
    m_progress.minutesPerByte = minutesPerByte;
    m_progress.minutes = seconds / 60.0;
}

ProcessFileCore::Progress ProcessFileCore::ReadProgress()
{
    std::lock_guard lock(m_progressLock);
    return m_progress;
}

void ProcessFileCore::ThreadEntry(void* self) { static_cast<ProcessFileCore*>(self)->ThreadLoop(); }

void ProcessFileCore::ThreadLoop()
{
    while (m_runFlag.load()) {
        m_jobGate.Pass();
        if (!m_runFlag.load())
            break;
        if (m_jobState.load() == kJobWaiting) {
            ProcessJob();
            m_jobState.store(kIdle);
            if (m_jobEnd)
                m_jobEnd();
        }
        m_wake.SleepFor(std::chrono::milliseconds(static_cast<int>(kMaxSleepMs)));
    }
    m_threadActive.store(false);
    if (m_jobEnd)
        m_jobEnd(); // a stop waiting for this engine's job need wait no longer
}

uint32_t ProcessFileCore::FullScale() const
{
    const int tq = m_pConfig ? m_pConfig->TQ_TYPE : 0;
    return tq >= 5 ? 2040u : tq == 4 ? 1800u : 780u;
}

// A file that no longer opens, or whose header no longer reads, since the
// processor read it (removed, made unreadable, replaced) fails the job's
// input; a shortage of memory does not.
bool ProcessFileCore::OpenInput()
{
    if (m_inputMode == InputMode::Riaat) {
        m_riaat.RearmFirstLine();
        if (!m_riaat.Open(m_path, m_v1Layout)) {
            m_inputFailed.store(!m_abort.load()); // a stop is not a fault of the file
            return false;
        }
        m_header = m_riaat.CopyHeaderParts();
        m_riaat.FindPitchRollAverage();
        m_build.levelling = m_riaat.AttitudeMatrix();
        return true;
    }
    if (!m_raw.AllocBuffers())
        return false;
    if (!m_raw.Open(m_path)) {
        m_inputFailed.store(!m_abort.load());
        return false;
    }
    m_header = m_raw.CopyHeaderParts();
    m_raw.FindPitchRollAverage();
    m_build.levelling = m_raw.AttitudeMatrix();
    return true;
}

// The header's sensor type against the selected model; the fourth character
// sets the letter flags.
void ProcessFileCore::CheckSensorType()
{
    const std::string name = m_header.SensorName();
    const int tq = m_pConfig->TQ_TYPE;
    const char* wanted = tq >= 1 && tq <= 6 ? kSensorNames[tq] : nullptr;
    const bool match = wanted && name.compare(0, std::strlen(wanted), wanted) == 0;
    const char letter = name.size() > 3 ? static_cast<char>(std::toupper(static_cast<unsigned char>(name[3]))) : 0;
    m_letterN = letter == 'N';
    m_letterP = letter == 'P' || tq == 6;
    m_letterM = letter == 'M';
    if (!match && !m_letterP && !m_letterM && m_pLog)
        m_pLog->LogLevel(1, "Warning: TQ type in header %s does not match processing selection %s", name.c_str(),
                         tq >= 1 && tq <= 6 ? kSensorNames[tq] : "");
}

ScanGeometryCut LimitScanGeometry(ScanFileHeader& header)
{
    ScanGeometryCut cut;
    const uint64_t maxPoints = MaxPointsPerLine.load();
    const uint64_t maxSamples = MaxSamplesPerSegment.load();
    uint64_t points = header.PulsesPerLine();
    const uint64_t samples = header.SamplesPerSegment();
    if ((maxSamples + 20) * maxPoints >= samples * points)
        return cut;
    if (points > maxPoints) {
        points = maxPoints;
        header.SetPulsesPerLine(static_cast<uint16_t>(points));
        cut.points = true;
    }
    // A cut only lowers the samples: each pulse's samples follow the one
    // before at the file's count, so a count raised above it would read the
    // next pulse's samples as this one's.
    const uint64_t reduced = points ? maxSamples * maxPoints / points : maxSamples;
    header.SetSamplesPerSegment(static_cast<uint16_t>(std::min<uint64_t>({reduced, samples, UINT16_MAX})));
    cut.samples = true;
    return cut;
}

// A header whose lines would not fit the waveform buffers is cut down to
// them rather than refused.
void ProcessFileCore::LimitHeader()
{
    const ScanGeometryCut cut = LimitScanGeometry(m_header);
    if (!m_pLog)
        return;
    if (cut.points) {
        m_pLog->LogLevel(1, "Warning: Max Pts per line too large for Processing!");
        m_pLog->Log("Adjusted number of AZ steps to %d", static_cast<int>(m_header.PulsesPerLine()));
    }
    if (cut.samples) {
        m_pLog->LogLevel(1, "Warning: Max samples too large for Raw Processing!");
        m_pLog->Log("New number of Samples Per Segment = %d", static_cast<int>(m_header.SamplesPerSegment()));
    }
}

void ProcessFileCore::ProcessJob()
{
    if (!m_pConfig || !m_filter || m_firstLine > m_lastLine)
        return;
    if (!OpenInput())
        return;
    if (m_abort.load()) { // stopped during the header passes
        m_raw.Close();
        m_riaat.Close();
        return;
    }
    const char letter = m_header.SensorNameFields().letter;
    if (letter == 'P' || letter == 'M')
        m_lineStep = m_pConfig->CONST_MOTION_M_SCANLINE;
    // Each block starts where the lines before it left the position, so the
    // blocks of several engines join up as one engine's lines would.
    m_linePosition = static_cast<float>(m_firstLine) * m_lineStep;
    m_windowThickness = (letter == 'D' || letter == 'd') ? 0.01895 : 0.016;

    CheckSensorType();
    LimitHeader();
    // The reader hands over at most MaxPointsPerLine pulses a line (also
    // when the header test above found the line small enough): the header
    // the RIAAT archive is written with says so, as its lines hold no more.
    if (m_inputMode == InputMode::Raw && m_raw.LinesCut() && m_raw.ReadPulses() < m_header.PulsesPerLine())
        m_header.SetPulsesPerLine(static_cast<uint16_t>(m_raw.ReadPulses()));
    m_rangeMin = m_pConfig->MIN_RANGE_M;
    m_rangeMax = m_pConfig->MAX_RANGE_M;
    m_header.SetRangeWindowStart(m_rangeMin);
    m_header.SetRangeWindowEnd(m_rangeMax);
    if (m_filter->SetHeader(m_header, *m_pConfig, m_inputMode) && m_header.ScanMode() < 9)
        RunLines();
    m_raw.Close();
    m_riaat.Close();
}

void ProcessFileCore::RunLines()
{
    float first = 0.0f, second = 0.0f;
    if (m_inputMode == InputMode::Riaat)
        m_riaat.ReadTrailer(first, second);
    else
        m_raw.ReadTrailer(first, second);
    m_waterTemperature = (first + second) / 2.0f;

    m_build.header = &m_header;
    m_build.config = m_pConfig;
    m_build.windowThickness = m_windowThickness;
    const double lines = static_cast<double>(m_lastLine) - m_firstLine + 1;
    const double fileBytes = static_cast<double>(FileSize(m_path));
    for (int32_t i = m_firstLine; i <= m_lastLine && !m_abort.load(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (m_inputMode == InputMode::Riaat)
            ProcessRiaatLine(static_cast<uint32_t>(i), m_pConfig->POINTS_PER_PULSE);
        else
            ProcessScanLine(static_cast<uint32_t>(i), m_pConfig->POINTS_PER_PULSE);
        // A read that failed with an error, not at the end of a file cut
        // short: the line, and the rest of the block, are not the file's.
        if (m_inputMode == InputMode::Riaat ? m_riaat.ReadError() : m_raw.ReadError()) {
            m_inputFailed.store(true);
            break;
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double estimate = lines * t;
        SetProgress(static_cast<float>((i - m_firstLine + 1) / lines), estimate,
                    fileBytes > 0 ? estimate / 60.0 / fileBytes : 0.0);
    }
    // Point building hands out records through the cursor; RIAAT lines are
    // appended by count alone, so only RAW jobs trim the count to the cursor.
    SemaphoreLock lock(m_points.Lock());
    if (m_inputMode == InputMode::Raw && m_points.Cursor() < m_points.Count())
        m_points.SetCount(m_points.Cursor());
}

// RIAAT lines hold their returns ready-made: the reader makes the points.
bool ProcessFileCore::ProcessRiaatLine(uint32_t line, int returnsKept)
{
    // The reader keeps the engine's private copy: pointed at the shared
    // record, its next file's sensor check would write there while other
    // engines read it.
    m_riaat.SetupRangeHistogram(&m_readerConfig);
    m_linePosition += m_lineStep;
    bool extentsGrew = false;
    const bool ok =
        m_riaat.ReadScanRiaat(line, m_points, static_cast<uint32_t>(std::max(returnsKept, 0)), m_rangeMin, m_rangeMax,
                              extentsGrew, m_linePosition, m_pConfig->CONST_MOTION_ENABLE != 0);
    if (ok)
        FillLineEntries(line, m_riaat.LastLineHeader());
    return ok;
}

// The text writers' entries of this line: the CSV writer's line values and
// the PCP writer's line time. Each engine writes only its own lines.
void ProcessFileCore::FillLineEntries(uint32_t line, const ScanLineHeader& header)
{
    if (m_pConfig->ENABLE_CSV && m_csv)
        if (CsvLineEntry* entry = m_csv->LineEntry(line))
            FillCsvEntry(*entry, header);
    if (m_pConfig->ENABLE_PCP && m_pcp)
        m_pcp->SetLineTime(line, header.Time());
}

// Index (the medium's refractive index), gain, environment, attitude, pan
// and tilt, time, and the navigation block (line header bytes 10 to 160).
void ProcessFileCore::FillCsvEntry(CsvLineEntry& e, const ScanLineHeader& h)
{
    e.index = h.RefractiveIndex();
    e.gain = h.FirstGain();
    e.environment = {h.Temperature(), h.Salinity(), h.Pressure()};
    e.attitude = {h.Pitch(), h.Roll(), h.Heading()};
    e.panTilt = {h.Pan(), h.Tilt()};
    e.time = h.Time();
    std::memcpy(e.navigation.data(), h.Data() + ScanLineHeader::kNavigationOffset, e.navigation.size());
}

bool ProcessFileCore::AllocWaveformBuffers()
{
    const size_t pulses = MaxPointsPerLine.load();
    if (!m_samples.empty() && m_reference.size() == pulses)
        return true;
    try {
        m_samples.assign((MaxSamplesPerSegment.load() + 20) * pulses, 0);
        m_reference.assign(pulses, 0.0);
        m_pulseTime.assign(pulses, 0);
        m_firstAngle.assign(pulses, 0.0f);
        m_returns.assign(MaxReturnsPerPulse.load(), PeakCandidate{});
        m_averagedA.assign(pulses + 30, 0.0f);
        m_averagedB.assign(pulses + 30, 0.0f);
    } catch (const std::bad_alloc&) {
        m_samples.clear();
        return false;
    }
    return true;
}

bool ProcessFileCore::ProcessScanLine(uint32_t line, int returnsKept)
{
    if (!AllocWaveformBuffers())
        return false;
    const uint32_t samples = m_header.SamplesPerSegment();
    const size_t pulsesMax = m_reference.size();
    const size_t samplesWanted = std::min(m_samples.size(), pulsesMax * samples);
    RawLineBuffers out({m_samples.data(), samplesWanted}, m_reference, m_pulseTime, m_firstAngle);
    if (!m_raw.ReadScanRawLine(line, out))
        return false;
    // Kept beside the points for the outputs that carry line headers (SRIAT).
    m_points.StoreLineHeader(line, m_raw.Record().lineHeader);
    m_linePosition += m_lineStep;
    const uint32_t pulses = std::min<uint32_t>(out.pulses, static_cast<uint32_t>(pulsesMax));
    m_lineAngle = out.secondAngle;
    FillLineEntries(line, m_raw.Record().lineHeader);
    m_build.lineTime = out.lineTime;
    m_build.lineSequence = 0;

    const int tq = m_pConfig->TQ_TYPE;
    const double shift = m_header.AngleShiftPulses();
    if (tq <= 4)
        ShiftAngles({m_firstAngle.data(), pulses}, shift, m_header.ScanMode());
    else
        AverageAngles(m_raw.Record().format4Records, pulses, shift, m_averagedA, m_averagedB);

    const bool archive = m_pConfig->ENABLE_RIAAT && m_archiver;
    if (archive)
        BeginRiaatLine(pulses);
    for (uint32_t p = 0; p < pulses; ++p) {
        const float a1 = tq <= 4 ? m_firstAngle[p] : m_averagedA[p];
        const float a2 = tq <= 4 ? m_lineAngle : m_averagedB[p];
        if (m_pConfig->PHINS_POSITION_TYPE == 5 || m_pConfig->ROTATION_ZERO) {
            // One point a line at the sensor: enough to place the line.
            std::fill(m_returns.begin(), m_returns.end(), PeakCandidate{});
            m_returns[0].range = 0.007f;
            m_returns[0].intensity = static_cast<int32_t>(FullScale()) - 1;
            m_returns[0].valid = 1;
            m_build.returns = m_returns.data();
            m_build.returnCount = 1;
            return Build3dVectorMFRL(m_build, line, a1, a2, m_pulseTime[p]);
        }
        if (!ProcessPulse(line, p, returnsKept, a1, a2))
            return false;
    }
    if (archive) {
        RiaatLineRecord& record = m_filter->LineRecord();
        record.prefix.kind = riaat::kKindData;
        m_archiver->QueueScanLine(record);
    }
    return true;
}

// The line's RIAAT record: its header, and the calibration pair of its gain,
// which the ranges of this line then use.
void ProcessFileCore::BeginRiaatLine(uint32_t pulses)
{
    RiaatLineRecord& record = m_filter->LineRecord();
    const uint32_t bytes = riaat::PulseRecordSize(record.ReturnsPerPulse());
    record.dataSize = static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(pulses) * bytes, record.data.size()));
    record.wholeSize = record.lineHeaderPartSize + record.dataSize;
    record.prefix.size = record.wholeSize;
    record.lineHeader = m_raw.Record().lineHeader;
    // A line cut to the line buffers is archived with the pulses it holds.
    if (m_raw.LinesCut())
        record.lineHeader.SetPulses(static_cast<uint16_t>(pulses));
    float offsetNs = 0.0f, scale = 1.0f;
    m_filter->SelectCalibrationPair(record.lineHeader, offsetNs, scale);
}

// One pulse record: the beam's angles and offsets, the time word, and each
// return slot's range (less the beam's range correction) and intensity.
void ProcessFileCore::PutRiaatPulse(uint32_t pulse, float a1, float a2)
{
    RiaatLineRecord& record = m_filter->LineRecord();
    const bool pOrM = m_pConfig->TQ_TYPE > 4 && (m_letterP || m_letterM);
    float rc = 0.0f;
    riaat::Pulse p;
    m_filter->ComputeBeamGeometry(record.lineHeader.RefractiveIndex(), a1, a2, p.azimuth, p.xOffset, p.elevation,
                                  p.zOffset, rc, pOrM);
    p.timeWord = m_pulseTime[pulse];
    const size_t returns = std::min<size_t>({record.ReturnsPerPulse(), m_returns.size(), riaat::kMaxReturns});
    for (size_t j = 0; j < returns; ++j) {
        p.ranges[j] = m_returns[j].range - rc;
        p.intensities[j] = static_cast<uint16_t>(std::clamp(m_returns[j].intensity, 0, 65535));
    }
    if (static_cast<size_t>(pulse + 1) * riaat::PulseRecordSize(record.ReturnsPerPulse()) <= record.dataSize)
        record.SetPulse(pulse, p);
}

bool ProcessFileCore::ProcessPulse(uint32_t line, uint32_t pulse, int returnsKept, float a1, float a2)
{
    MatchedFilter& mf = *m_filter;
    mf.SetWaterTemperature(m_waterTemperature);
    bool found = false;
    if (m_pConfig->TQ_TYPE > 4) {
        const auto& bytes = m_raw.Record().format4Records;
        const size_t at = static_cast<size_t>(pulse) * MatchedFilter::kHardwareRecordSize *
                          MatchedFilter::kHardwareRecordsPerPulse;
        mf.ClearReturns();
        if (at + 96 > bytes.size())
            return true;
        const uint8_t* records = bytes.data() + at;
        mf.ReadHardwareT0(records);
        if (!(m_pConfig->TZERO_PROCESSING && !mf.T0().valid)) {
            mf.SetSearchStart(mf.T0WindowEnd());
            mf.SelectHardwarePeaks(records);
            mf.ComputeHardwareRanges();
        }
        for (const PeakCandidate& r : mf.Returns())
            found = found || r.valid;
    } else {
        const uint32_t samples = m_header.SamplesPerSegment();
        mf.ProcessWaveform(m_samples.data() + static_cast<size_t>(pulse) * samples, m_reference[pulse], found);
    }
    const auto& table = mf.Returns();
    const size_t n = std::min(table.size(), m_returns.size());
    std::copy_n(table.begin(), n, m_returns.begin());
    if (m_pConfig->ENABLE_RIAAT && m_archiver)
        PutRiaatPulse(pulse, a1, a2);
    if (!found)
        return true;
    KeepReturns(returnsKept);
    m_build.returns = m_returns.data();
    m_build.returnCount = n;
    return Build3dVectorMFRL(m_build, line, a1, a2, m_pulseTime[pulse]);
}

// Only the first returnsKept valid returns of the table make points.
void ProcessFileCore::KeepReturns(int returnsKept)
{
    int kept = 0;
    for (PeakCandidate& r : m_returns) {
        if (!r.valid)
            continue;
        if (kept < returnsKept)
            ++kept;
        else
            r.valid = 0;
    }
}
