/*
 * Opens Riaat scan files for reading and prepares what later line reads need. Open takes the
 * reader's semaphore, opens the file and runs OpenChecks. OpenChecks reads the file header,
 * refuses unsupported versions, undatable or impossible times and sensor mismatches, and clamps
 * the line count to the configured maximum and to the whole lines the file holds. It then repairs
 * header fields and builds the multi-gain tables and return geometry. SensorCheck writes the
 * model, TZero, letter and spinner settings back into the shared ConfigRecord, so checks run after
 * it see the updated configuration. CorrectRange uses the gain tables built by SetupMultiGain to
 * move a range measured at one gain onto another.
 */
#include "sensorfiles/ArchiveRiaat.h"

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "foundation/TimeBase.h"
#include "platform/Notifier.h"
#include "sensorfiles/HeaderConversion.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// One path remembered for the whole program, so a file's timestamp warning
// is shown once however many readers open it.
std::mutex g_warnedMutex;
// Only the last warned path is kept, so opening files A, B, then A again warns three times.
std::string g_warnedPath;

bool WarnOnce(const std::string& path)
{
    std::lock_guard lock(g_warnedMutex);
    if (path == g_warnedPath)
        return false;
    g_warnedPath = path;
    return true;
}

// Stops at the first zero byte inside the field, so bytes after a terminator are left as they are.
void UpperCase(ScanFileHeader& h, size_t off, size_t width)
{
    for (size_t i = 0; i < width && h.bytes[off + i]; ++i)
        h.bytes[off + i] = static_cast<uint8_t>(std::toupper(h.bytes[off + i]));
}

// A year above 1900 is taken as a full year and reduced (2021 gives 121); a smaller value is taken
// as already counted from 1900.
int YearSince1900(const CalendarTime& t) { return t.year > 1900 ? t.year - 1900 : t.year; }

} // namespace

ArchiveRiaat::ArchiveRiaat(ConfigRecord* config, StatusLog* log, RiaatArchiveTimings timings)
    : m_config(config), m_log(log), m_archive(config, log, timings)
{
}

ArchiveRiaat::~ArchiveRiaat()
{
    // The archive is stopped before the file is closed.
    m_archive.Stop();
    Close();
}

void ArchiveRiaat::LogLevel(int level, const char* format, ...) const
{
    if (!m_log || Aborted()) // a read cut short by a stop is not the file's fault
        return;
    va_list args;
    va_start(args, format);
    m_log->LogLevelV(level, format, args);
    va_end(args);
}

// Each ring allocation restarts the first-line state and clears the header before the archive
// allocates.
bool ArchiveRiaat::AllocRing()
{
    m_firstLine = true;
    m_header.Clear();
    return m_archive.AllocRing();
}

bool ArchiveRiaat::ResizeForMaxLines()
{
    m_fullLogged = false;
    return m_archive.ResizeForMaxLines();
}

void ArchiveRiaat::ForceClose()
{
    m_archive.ForceClose();
    m_fullLogged = false;
}

// ---------------------------------------------------------------- Open

bool ArchiveRiaat::Open(const std::string& path, RiaatV1Layout handedOn)
{
    SemaphoreLock lock(m_lock);
    // Closes the file directly rather than through Close, which would take m_lock again.
    if (m_open) {
        m_file.Close();
        m_open = false;
    }
    if (!m_file.Open(path, BinaryFile::Mode::Read)) {
        // After a stop, a failed open shows no message.
        if (Aborted())
            return false;
        char text[600];
        std::snprintf(text, sizeof text, "ERROR opening file: %s", path.c_str());
        ShowMessage(text);
        return false;
    }
    m_path = path;
    m_open = true;
    m_eofLogged = false;
    m_lineUndated.store(false);
    m_resyncs.clear();
    m_noPrefixFrom = -1;
    m_linesRead = 0;
    // A layout handed on by an earlier reader of the same file is kept; Unknown lets OpenChecks
    // choose one.
    m_v1Layout = handedOn;
    if (!OpenChecks(path)) {
        m_file.Close();
        m_open = false;
        return false;
    }
    return true;
}

bool ArchiveRiaat::OpenChecks(const std::string& path)
{
    // A version 1 file's layout is fixed by the first reader that opens it:
    // the sensor check below may change the configured model.
    const bool choose = m_v1Layout == RiaatV1Layout::Unknown;
    // Model 4 configured selects the Short layout, read as model 4; any other model selects Long,
    // read as model 0.
    if (choose)
        m_v1Layout = m_config->TQ_TYPE == 4 ? RiaatV1Layout::Short : RiaatV1Layout::Long;
    auto modelOf = [](RiaatV1Layout layout) { return layout == RiaatV1Layout::Short ? 4 : 0; };
    HeaderReadResult read = ReadScanFileHeader(m_file, ScanFileKind::Riaat, modelOf(m_v1Layout), m_header);
    // The other layout is tried only when this reader chose the layout and the header read as
    // version 1 but not as written by the sensor software.
    if (choose && read.status == HeaderReadStatus::Ok && read.fileMajor == 1 && !m_header.WrittenBySensorSoftware())
        ChooseV1LayoutFromFile();
    m_fileMajor = read.fileMajor;
    // Versions above 3 are refused even when their header was read without error.
    if (read.status == HeaderReadStatus::UnsupportedVersion ||
        (read.status == HeaderReadStatus::Ok && m_fileMajor > 3)) {
        LogLevel(2, "ERROR: Loading file - version %d.%d Riaat file %s", read.fileMajor, read.fileMinor, path.c_str());
        return false;
    }
    if (read.status != HeaderReadStatus::Ok) {
        LogLevel(2, "ERROR: Riaat file %s: header cut short", path.c_str());
        return false;
    }
    const int year = FullYearOf(m_header.Time());
    if (!TimeBaseDates(year)) {
        LogLevel(2, "ERROR: %s: recorded in the year %d, outside the years %d to %d that can be dated", path.c_str(),
                 year, kTimeBaseFirstYear, kTimeBaseLastYear);
        return false;
    }
    if (const std::string field = ImpossibleCalendarField(m_header.Time()); !field.empty()) {
        LogLevel(2, "ERROR: %s: recorded at a time that cannot be (%s)", path.c_str(), field.c_str());
        return false;
    }
    // Upper-cased before SensorCheck searches the serial name for the model name and takes its
    // third and fourth characters.
    UpperCase(m_header, ScanFileHeader::kSerialName, ScanFileHeader::kLongTextWidth);
    UpperCase(m_header, ScanFileHeader::kSensorName, ScanFileHeader::kSensorNameWidth);
    // SensorCheck may change TQ_TYPE, TZERO_PROCESSING, TQ_LETTER and SPINNER in the configuration
    // before refusing the file.
    if (!SensorCheck(path))
        return false;

    m_letterN = m_header.SerialNameFields().letter == 'N';
    uint32_t maxLines = MaxScanLineCount.load();
    m_lineCount = m_header.LineCount();
    // Above MaxScanLineCount the count is cut to it; a count of zero becomes 1.
    if (m_lineCount > maxLines) {
        if (m_fileNotices)
            LogLevel(2, "ERROR Scan Lines This File to much at %u, reassigning to %u", m_lineCount, maxLines);
        m_lineCount = maxLines;
    } else if (m_lineCount == 0) {
        if (m_fileNotices)
            LogLevel(2, "ERROR Scan Lines This File to little at %u, reassigning to 1", m_lineCount);
        m_lineCount = 1;
    }
    m_dataStart = m_file.Tell();
    m_lastLine = 0;
    m_pulses = m_header.PulsesPerLine();
    uint32_t returns = m_header.ReturnsPerPulse();
    if (returns == 0) {
        LogLevel(2, "ERROR: Riaat file %s: 0 returns per pulse", path.c_str());
        return false;
    }
    m_returns = std::min(returns, riaat::kMaxReturns);
    // Every line is a fixed header part plus one pulse record per pulse, sized for at most
    // kMaxReturns returns.
    m_lineSize = static_cast<int64_t>(VersionLayout().headerPart) +
                 static_cast<int64_t>(m_pulses) * static_cast<int64_t>(riaat::PulseRecordSize(m_returns));
    // Integer division drops a trailing partial line: data of 2.5 line sizes gives 2 whole lines.
    int64_t whole = (m_file.Size() - m_dataStart) / m_lineSize;
    if (whole <= 0) {
        LogLevel(2, "ERROR: Riaat file %s holds no whole scan line of %lld bytes", path.c_str(),
                 static_cast<long long>(m_lineSize));
        return false;
    }
    // The header's count is only lowered to the lines present, never raised.
    if (whole < static_cast<int64_t>(m_lineCount)) {
        if (m_fileNotices)
            LogLevel(1, "Warning: Riaat file %s is cut short: %lld of %u scan lines, %lld missing", path.c_str(),
                     static_cast<long long>(whole), m_lineCount, static_cast<long long>(m_lineCount - whole));
        m_lineCount = static_cast<uint32_t>(whole);
    }

    CheckTime(path);
    if (m_header.WaterTemperature() < -99.0)
        m_header.SetRefractiveIndex(1.0);
    for (size_t off : {ScanFileHeader::kPan, ScanFileHeader::kTilt, ScanFileHeader::kPitch, ScanFileHeader::kRoll,
                       ScanFileHeader::kHeading}) {
        double v = m_header.F64At(off);
        // The negated range test also zeroes NaN, which fails both comparisons.
        if (!(v >= -1000.0 && v <= 1000.0))
            m_header.SetF64At(off, 0.0);
    }
    uint8_t gain = m_header.GainByte();
    // A gain byte with an empty high nibble copies its low nibble up: 0x03 becomes 0x33.
    if ((gain >> 4) == 0 && (gain & 0x0F) != 0)
        m_header.SetGainByte(static_cast<uint8_t>((gain & 0x0F) << 4 | (gain & 0x0F)));
    SetupMultiGain();
    SetupGeometry();
    return true;
}

// The header of a version 1 file does not read as the sensor software's in
// the layout of the configured model: when it does in the other layout, the
// file tells its layout, whatever model an earlier file left configured.
// Otherwise the first reading stands (and is refused as before).
void ArchiveRiaat::ChooseV1LayoutFromFile()
{
    // Rereads the header from byte 0 in the other layout.
    const RiaatV1Layout other = m_v1Layout == RiaatV1Layout::Short ? RiaatV1Layout::Long : RiaatV1Layout::Short;
    const int64_t firstEnd = m_file.Tell();
    ScanFileHeader header;
    if (m_file.Seek(0) &&
        ReadScanFileHeader(m_file, ScanFileKind::Riaat, other == RiaatV1Layout::Short ? 4 : 0, header).status ==
            HeaderReadStatus::Ok &&
        header.WrittenBySensorSoftware()) {
        m_header = header;
        m_v1Layout = other;
        return;
    }
    // On failure the position returns to the end of the first header, where the scan lines are
    // taken to start.
    m_file.Seek(firstEnd);
}

bool ArchiveRiaat::SensorCheck(const std::string& path)
{
    std::string serial = m_header.SerialName();
    const char* model = SensorModelName(m_config->TQ_TYPE);
    bool matches = serial.find(model) != std::string::npos;
    bool fromSensor = m_header.WrittenBySensorSoftware();
    if (fromSensor && !matches) {
        char digit = serial.size() > 2 ? serial[2] : 0;
        // The third serial character picks the model through kType: 1 gives 1, 2 gives 2, 3 gives
        // 4, 4 and 5 give 5; digits 3 and above turn TZero on.
        if (digit < '1' || digit > '5') {
            LogLevel(0, "   Sensor name invalid, Using default TQ4 Pipeline with TZero");
            digit = '5';
        }
        static const int kType[] = {1, 2, 4, 5, 5};
        m_config->TQ_TYPE = kType[digit - '1'];
        m_config->TZERO_PROCESSING = digit >= '3';
        if (digit == '5')
            m_config->TQ_LETTER = 'P';
        matches = true;
    }
    char letter = serial.size() > 3 ? serial[3] : 0;
    m_letterP = letter == 'P';
    m_letterM = letter == 'M';
    m_config->TQ_LETTER = static_cast<int8_t>(letter);
    m_config->SPINNER = m_letterP || m_letterM;
    // A file not written by the sensor software is refused only after the configuration has been
    // updated from it.
    if (!fromSensor) {
        LogLevel(2, "ERROR: Loading file - version %d.%d Riaat file %s", m_header.MajorVersion(),
                 m_header.MinorVersion(), path.c_str());
        return false;
    }
    if (!matches) {
        LogLevel(2, "ERROR: Setting type %s does not match SensorSerialNumber %s in Riaat file %s", model,
                 serial.c_str(), path.c_str());
        return false;
    }
    return true;
}

void ArchiveRiaat::CheckTime(const std::string& path)
{
    CalendarTime t = m_header.Time();
    int year = YearSince1900(t);
    if (year >= 117 && year <= 135 && t.day <= 31)
        return;
    if (NextScanLineHeader(0))
        m_header.SetTime(m_lineHeader.Time());
    if (WarnOnce(path))
        LogLevel(0, "Invalid timestamp? Using 1st pass timestamp");
    if (m_header.Time().day > 31)
        LogLevel(2, "Invalid timestamp - could not fix. Too many days in a month.");
}

void ArchiveRiaat::SetupMultiGain()
{
    FourPartVersion fw = m_header.DigitiserFirmware();
    auto below = [&](int major, int minor, int patch) {
        return std::tie(fw.major, fw.minor, fw.patch) < std::make_tuple(major, minor, patch);
    };
    int model = m_config->TQ_TYPE;
    // The correction is enabled only for model 4 firmware below 6.7.1 and model 5 firmware below
    // 0.3.3.
    m_multiGainEnabled = (model == 4 && below(6, 7, 1)) || (model == 5 && below(0, 3, 3));
    m_multiGainActive = false;
    m_stepSign = 1;
    m_linesPerStep = 1;
    // Entry 0 is the identity (no delay, scale 1); entries 1 to 12 take calibrations 11 down to 0.
    for (int g = 0; g <= 12; ++g) {
        CalibrationPair p = g == 0 ? CalibrationPair{0.0f, 1.0f} : m_header.Calibration(12 - g);
        m_delayNs[g] = p.offsetNs;
        m_timeScale[g] = p.scale;
    }
    int hi = m_header.FirstGain(), lo = m_header.SecondGain();
    if (!m_multiGainEnabled || hi == lo)
        return;
    // Counts the gain steps with both ends included, signed: first gain 2 and second gain 5 give
    // 4, and 5 and 2 give -4; 20 pattern lines over 4 steps then give 5 lines a step.
    int o = lo > hi ? lo - hi + 1 : lo - hi - 1;
    m_stepSign = o > 0 ? 1 : -1;
    // Fewer pattern lines than gain steps would leave no line per step.
    m_linesPerStep = std::max<uint32_t>(m_header.PatternLines() / static_cast<uint32_t>(std::abs(o)), 1);
    m_multiGainActive = true;
    if (m_fileNotices)
        LogLevel(0, "Correcting Multigain problem by applying correct calibrations.");
}

double ArchiveRiaat::CorrectRange(double range, int j, int l) const
{
    if (j < 0 || j > 12 || l < 0 || l > 12 || m_timeScale[j] == 0.0)
        return range; // gains without a table entry stay as measured
    // The refractive index comes from the last line header read, not the file header.
    double n = m_lineHeader.RefractiveIndex();
    // k turns round-trip seconds into metres; the range becomes time, takes gain j's delay, is
    // rescaled from j to l, loses l's delay and turns back into metres. With equal scales and zero
    // delays it is unchanged.
    double k = 299792458.0 / (2.0 * n);
    return ((range / k + m_delayNs[j] * 1e-9) * m_timeScale[l] / m_timeScale[j] - m_delayNs[l] * 1e-9) * k;
}

void ArchiveRiaat::SetupGeometry()
{
    ReturnGeometry g;
    g.letter = static_cast<char>(m_config->TQ_LETTER);
    g.scanMode = m_header.ScanMode();
    g.panTiltType = m_config->PAN_TILT_TYPE;
    g.gravityAlign = m_config->GRAVITY_ALIGN;
    g.staticProcessing = m_config->STATIC_PROCESSING;
    g.byScanLine = m_config->BY_SCAN_LINE;
    g.directionSel = m_config->DIRECTION_SEL;
    g.leverX = m_header.PanTiltPx();
    g.leverY = m_header.PanTiltPy1();
    g.leverZ = m_header.PanTiltPz();
    g.zeroRangeOffset = m_header.ZeroRangeOffset();
    m_geometry = g;
}

// The header and line count stay as they are; only the file, the last line and the multi-gain
// notice are reset.
void ArchiveRiaat::Close()
{
    SemaphoreLock lock(m_lock);
    if (m_open) {
        m_file.Close();
        m_open = false;
    }
    m_lastLine = 0;
    m_multiGainLogged = false;
}
