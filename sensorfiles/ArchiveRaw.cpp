#include "sensorfiles/ArchiveRaw.h"

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"
#include "foundation/TimeBase.h"
#include "platform/Endian.h"
#include "platform/Notifier.h"
#include "platform/PlatformLog.h"
#include "sensorfiles/HeaderConversion.h"
#include "sensorfiles/ReturnGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace {

constexpr const char* kNoFileMessage = "ERROR, no file open for playback!";

// vsnprintf cuts text longer than 1023 characters and always ends the buffer, so every message
// fits.
std::string Format(const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

std::string Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    return text;
}

} // namespace

ArchiveRaw::ArchiveRaw() { m_header.Clear(); }

ArchiveRaw::~ArchiveRaw()
{
    Close();
    FreeBuffers();
}

// A null configuration keeps the earlier model and flags. Model 4 gives 1800, higher models 2040
// and lower ones 780, matching the CRIAAT reader, which maps model digit 3 to type 4 and 1800.
void ArchiveRaw::SetConfig(const ConfigRecord* config)
{
    m_config = config;
    if (!config)
        return;
    m_model = config->TQ_TYPE;
    m_fullScale = m_model == 4 ? 1800 : (m_model > 4 ? 2040 : 780);
    const char letter = static_cast<char>(config->TQ_LETTER);
    m_letterN = letter == 'N';
    m_letterP = letter == 'P';
    m_letterM = letter == 'M';
}

// Does nothing once allocated. m_allocated is set only when both the attitude table and the record
// succeed; a failure releases the table, so nothing stays half allocated.
bool ArchiveRaw::AllocBuffers()
{
    SemaphoreLock lock(m_lock);
    if (m_allocated)
        return true;
    try {
        m_lineAttitude.assign(MaxScanLineCount.load(), LineAttitude{});
    } catch (const std::bad_alloc&) {
        // Swapping with an empty vector releases its memory, which clear would keep.
        std::vector<LineAttitude>().swap(m_lineAttitude);
        return false;
    }
    if (!m_record.Allocate()) {
        std::vector<LineAttitude>().swap(m_lineAttitude);
        return false;
    }
    m_allocated = true;
    return true;
}

void ArchiveRaw::FreeBuffers()
{
    SemaphoreLock lock(m_lock);
    m_record.Free();
    std::vector<LineAttitude>().swap(m_lineAttitude);
    std::vector<uint8_t>().swap(m_lineBytes);
    m_attitudeLines = 0;
    m_allocated = false;
}

// Errors go at level 2 to the configuration's log when it has one, else to the platform log; a
// stopped read logs nothing.
void ArchiveRaw::LogError(const char* format, ...) const
{
    if (Aborted())
        return; // a read cut short by a stop is not the file's fault
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    if (m_config && m_config->m_pLog)
        m_config->m_pLog->LogLevel(2, "%s", text.c_str());
    else
        PlatformLog(text);
}

// Unlike LogError, warnings are logged after a stop too, at level 1.
void ArchiveRaw::LogWarning(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    if (m_config && m_config->m_pLog)
        m_config->m_pLog->LogLevel(1, "%s", text.c_str());
    else
        PlatformLog(text);
}

bool ArchiveRaw::RequireOpen() const
{
    if (m_open)
        return true;
    ShowMessage(kNoFileMessage);
    return false;
}

// ---- Open ----

bool ArchiveRaw::Open(const std::string& path)
{
    // The lock is held across closing and opening, so the Locked variants run inside it.
    SemaphoreLock lock(m_lock);
    CloseLocked();
    if (!m_file.Open(path, BinaryFile::Mode::Read)) {
        if (!Aborted())
            ShowMessage(Printf("ERROR opening playback file: %s", path.c_str()));
        return false;
    }
    m_path = path;
    m_open = true;
    // A failed OpenLocked closes the file again, which sets m_open back to false.
    if (!OpenLocked()) {
        CloseLocked();
        return false;
    }
    return true;
}

bool ArchiveRaw::OpenLocked()
{
    // Per-file state is reset before the header is read, so nothing of an earlier file is carried
    // over.
    m_lineSize = 0;
    m_readPulses = 0;
    m_readAngleLimit = 0;
    m_mismatchLogged = false;
    m_lineUndated.store(false);
    m_lastLine = -1;
    m_linesRead = 0;
    m_attitudeLines = 0;
    if (!ReadHeader())
        return false;

    // A configured upsampling overrides the recording's.
    if (m_config && m_config->UPSAMPLE != 0 && static_cast<uint32_t>(m_config->UPSAMPLE) != m_header.Upsample()) {
        m_header.SetUpsample(static_cast<uint32_t>(m_config->UPSAMPLE));
        m_header.SetUpsampleFactor(m_config->UPSAMPLE);
    }
    m_tq3n = m_header.SerialName().starts_with("TQ3N");
    m_headerParts = m_header;
    // The copy takes an index of 1.0 (air) when the water temperature is below -99; m_header keeps
    // the recorded index.
    if (m_header.WaterTemperature() < -99.0)
        m_headerParts.SetRefractiveIndex(1.0);

    m_dataStart = m_file.Tell();
    // Capped at MaxScanLineCount; a header with no lines skips the layout and size checks.
    m_lineCount = std::min<uint32_t>(MaxScanLineCount.load(), m_header.PatternLines());
    if (m_lineCount > 0) {
        const bool layoutKnown = m_newFormat ? LearnLineLayout() : CheckOldLineLayout();
        if (!layoutKnown || !CountWholeLines())
            return false;
    }
    if (!m_newFormat)
        m_record.lineHeader.SetLineCount(static_cast<uint16_t>(m_lineCount));
    m_header.SetLineCount(m_lineCount);
    m_headerParts.SetLineCount(m_lineCount);
    m_record.fileHeader = m_header;
    m_record.fileMajorVersion = m_fileMajor;
    return true;
}

bool ArchiveRaw::ReadHeader()
{
    const int model = m_config ? m_config->TQ_TYPE : 0;
    const HeaderReadResult result = ReadScanFileHeader(m_file, ScanFileKind::Raw, model, m_header);
    // Only this status gets its own message; any other failure is logged as a header cut short.
    if (result.status == HeaderReadStatus::UnsupportedVersion) {
        ShowMessage(Printf("ERROR: Loading file - version %d.%d raw file (support 3, 4 and 5 only).", result.fileMajor,
                           result.fileMinor));
        return false;
    }
    if (result.status != HeaderReadStatus::Ok) {
        LogError("ERROR: %s: file ends inside its header", m_path.c_str());
        return false;
    }
    const int year = FullYearOf(m_header.Time());
    if (!TimeBaseDates(year)) {
        LogError("ERROR: %s: recorded in the year %d, outside the years %d to %d that can be dated", m_path.c_str(),
                 year, kTimeBaseFirstYear, kTimeBaseLastYear);
        return false;
    }
    if (const std::string field = ImpossibleCalendarField(m_header.Time()); !field.empty()) {
        LogError("ERROR: %s: recorded at a time that cannot be (%s)", m_path.c_str(), field.c_str());
        return false;
    }
    m_fileMajor = result.fileMajor;
    // Version 5 and later carry a header per line; older versions get SetOldLineDefaults instead.
    m_newFormat = m_fileMajor >= 5;
    if (!m_newFormat)
        SetOldLineDefaults();
    return true;
}

// Versions 3 and 4 have no line headers: every line takes these, built from
// the file header.
void ArchiveRaw::SetOldLineDefaults()
{
    ScanLineHeader& h = m_record.lineHeader;
    h.Clear();
    const double index = m_header.RefractiveIndex();
    // An index within 0.001 of 1.0 is taken as air, where temperature, salinity and pressure are
    // stored as 0.
    const bool air = std::fabs(index - 1.0) <= 0.001;
    h.SetTemperature(air ? 0.0f : static_cast<float>(m_header.WaterTemperature()));
    h.SetSalinity(air ? 0.0f : static_cast<float>(m_header.Salinity()));
    h.SetPressure(air ? 0.0f : static_cast<float>(m_header.Pressure()));
    h.SetPan(m_header.Pan());
    h.SetTilt(m_header.Tilt());
    h.SetPitch(m_header.Pitch());
    h.SetRoll(m_header.Roll());
    h.SetHeading(m_header.Heading());
    h.SetFirstGain(m_header.FirstGain());
    h.SetRefractiveIndex(static_cast<float>(index));
    h.SetRangeStart(m_config ? m_config->MIN_RANGE_M : 0.0f);
    h.SetRangeEnd(m_config ? m_config->MAX_RANGE_M : 0.0f);
    h.SetLineValue(m_header.LineValue());
    h.SetLineNumber(0);
    // The same cap as OpenLocked's count before CountWholeLines trims it; OpenLocked writes the
    // trimmed count afterwards.
    h.SetLineCount(static_cast<uint16_t>(std::min<uint32_t>(MaxScanLineCount.load(), m_header.PatternLines())));
    h.SetPulses(m_header.PulsesPerLine());
    h.SetReturnsPerPulse(static_cast<uint8_t>(MaxReturnsPerPulse.load()));
}

// The record size of every line comes from line 0: its format and pulses.
bool ArchiveRaw::LearnLineLayout()
{
    if (!ReadLineHead(0)) {
        LogError("ERROR: %s: no whole scan line after the header", m_path.c_str());
        return false;
    }
    m_lineFormat = m_record.LineFormat();
    m_linePulses = m_record.lineHeader.Pulses();
    const uint32_t samples = m_header.SamplesPerSegment();
    if (m_lineFormat > 4) {
        LogError("ERROR: %s: unknown scan line format %u", m_path.c_str(), m_lineFormat);
        return false;
    }
    const uint32_t maxPoints = MaxPointsPerLine.load();
    // Only this many pulses are read; the sample limit is tested on this capped count, and only
    // formats 0 to 3 are tested.
    m_readPulses = std::min(m_linePulses, maxPoints);
    const uint64_t sampleLimit = static_cast<uint64_t>(MaxSamplesPerSegment.load()) * maxPoints;
    if (m_lineFormat <= 3 && static_cast<uint64_t>(m_readPulses) * samples > sampleLimit) {
        LogError("ERROR: %s: %u pulses of %u samples per line, above the limit of %llu samples", m_path.c_str(),
                 m_readPulses, samples, static_cast<unsigned long long>(sampleLimit));
        return false;
    }
    WarnCutLine(m_linePulses, maxPoints);
    // Sized from the full pulse count, not the capped one, so reading steps over the whole record
    // of each line.
    m_lineSize = LineRecordSize(m_fileMajor, m_lineFormat, m_linePulses, samples);
    return true;
}

bool ArchiveRaw::CheckOldLineLayout()
{
    const uint32_t segments = m_header.SegmentCount();
    const uint32_t pulses = m_header.PulsesPerLine();
    const uint32_t samples = m_header.SamplesPerSegment();
    const uint32_t limit = MaxPointsPerLine.load();
    // Old files hold segments per line; m_readAngleLimit caps their angle reads too.
    m_readPulses = std::min(segments, limit);
    m_readAngleLimit = limit;
    const uint64_t sampleLimit = static_cast<uint64_t>(MaxSamplesPerSegment.load()) * limit;
    if (static_cast<uint64_t>(m_readPulses) * samples > sampleLimit) {
        LogError("ERROR: %s: %u segments of %u samples per line, above the limit of %llu samples", m_path.c_str(),
                 m_readPulses, samples, static_cast<unsigned long long>(sampleLimit));
        return false;
    }
    WarnCutLine(std::max(segments, pulses), limit);
    m_lineFormat = 0;
    m_linePulses = segments;
    m_lineSize = OldLineRecordSize(samples, segments, pulses, m_header.ScanMode());
    return true;
}

// Lines of more pulses than the line buffers hold are read up to the limit:
// the engine processes that many (with its own messages, when its header
// test finds the line too large); the rest of each line is passed over.
void ArchiveRaw::WarnCutLine(uint32_t pulses, uint32_t limit) const
{
    if (pulses > limit && m_fileNotices)
        LogWarning("Warning: %s: %u pulses per line, only the first %u of each line are read", m_path.c_str(), pulses,
                   limit);
}

// A file cut short keeps its whole lines; a file without one is refused.
bool ArchiveRaw::CountWholeLines()
{
    // 10,000 bytes of data in 3,000-byte records give 3 whole lines; with 5 in the header the
    // warning says 3 of 5, 2 missing, and m_lineCount becomes 3. Bytes after the last whole record
    // are ignored.
    const int64_t bytes = m_file.Size() - m_dataStart;
    const int64_t whole = bytes > 0 && m_lineSize > 0 ? bytes / m_lineSize : 0;
    if (whole == 0) {
        LogError("ERROR: %s: scan line record of %lld bytes does not fit the file", m_path.c_str(),
                 static_cast<long long>(m_lineSize));
        return false;
    }
    if (whole < static_cast<int64_t>(m_lineCount)) {
        const uint32_t present = static_cast<uint32_t>(whole);
        if (m_fileNotices)
            LogWarning("Warning: %s is cut short: %u of %u scan lines present, %u missing", m_path.c_str(), present,
                       m_lineCount, m_lineCount - present);
        m_lineCount = present;
    }
    return true;
}

void ArchiveRaw::Close()
{
    SemaphoreLock lock(m_lock);
    CloseLocked();
}

void ArchiveRaw::CloseLocked()
{
    // Only the file is closed; buffers, header and line layout stay until the next open.
    if (m_file.IsOpen())
        m_file.Close();
    m_open = false;
}

// ---- Trailer, attitude, time ----

bool ArchiveRaw::ReadTrailer(float& first, float& second)
{
    SemaphoreLock lock(m_lock);
    if (!RequireOpen())
        return false;
    // Both values default to the header's line value and stay so when the file is too short for
    // data plus a trailer, a seek or read fails, the magic differs or either value lies outside 0
    // to 55; false is returned only when no file is open.
    first = second = m_header.LineValue();
    uint8_t t[kTrailerSize];
    const int64_t size = m_file.Size();
    if (size < m_dataStart + kTrailerSize || !m_file.Seek(size - kTrailerSize) || !m_file.Read(t, sizeof t))
        return true;
    const float a = le::GetF32(t, 0);
    const float b = le::GetF32(t, 4);
    const auto plausible = [](float v) { return v >= 0.0f && v <= 55.0f; };
    if (le::GetU16(t, 8) == kTrailerMagic && plausible(a) && plausible(b)) {
        first = a;
        second = b;
    }
    return true;
}

void ArchiveRaw::FindPitchRollAverage()
{
    SemaphoreLock lock(m_lock);
    if (!RequireOpen())
        return;
    // The table grows to at least m_lineCount entries and is reset, and m_attitudeLines counts
    // only lines read, so a stop or failed read leaves the statistics covering the lines before
    // it.
    m_attitudeLines = 0;
    try {
        m_lineAttitude.assign(std::max<size_t>(m_lineAttitude.size(), m_lineCount), LineAttitude{});
    } catch (const std::bad_alloc&) {
        LogError("ERROR: %s: no memory for the attitude of %u lines", m_path.c_str(), m_lineCount);
        return;
    }
    RefractiveIndexAccumulator refraction;
    const uint32_t lines = std::min<uint32_t>(m_lineCount, static_cast<uint32_t>(m_lineAttitude.size()));
    for (uint32_t n = 0; n < lines && !Aborted(); ++n) {
        if (!ReadScanRawLocked(n)) {
            if (!Aborted())
                ShowMessage("FindPitchRollAverage, ReadScanRaw failed");
            break;
        }
        const ScanLineHeader& h = m_record.lineHeader;
        m_lineAttitude[n] = {h.Pitch(), h.Roll(), h.Heading()};
        m_attitudeLines = n + 1;
        refraction.Add(h.RefractiveIndex());
    }
    PitchRollStats(LineAttitudes(), m_stats);
    m_stats.meanRefractiveIndex = refraction.Mean();
    m_stats.refractiveIndexDeviation = refraction.Deviation();
    const int direction = m_config ? m_config->DIRECTION_SEL : 0;
    // Built from the TQ3N flag found at open, the configured direction, the mean pitch and roll,
    // and the header's tilt and pan.
    m_attitude =
        RawFileAttitudeMatrix(m_tq3n, direction, m_stats.meanPitch, m_stats.meanRoll, m_header.Tilt(), m_header.Pan());
}
