/*
 * Writes a scan's points as CSV text. Parts decides whether the two statistics columns appear and
 * splits the points at scan lines into parts. Each part then gets WriteHeader's block followed by
 * WriteRow's rows, either all in order through Write on the object's own file or one part at a
 * time through WritePart on a caller's file. Rows take their scan line's values from the side
 * arrays, found by line number directly or, for SRIAT input, through the table filled by
 * SetLineNumber. Parts must run before any writing, because the header and rows read the flag it
 * sets.
 */
#include "export/ArchiveCsv.h"

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/OutputPaths.h"
#include "foundation/PointArray.h"
#include "foundation/Version.h"
#include "sensorfiles/ScanFileHeader.h"

#include <cstring>
#include <new>

namespace {

// These flag bits are the code printed as ReturnNum. With the statistics columns on, rows of codes
// 3 and 4 are dropped, and a code of 3 or more three places on fills the averaged columns.
constexpr uint8_t kCodeMask = PointRecord::kReturnIndexMask;

// Seconds with their fraction, rounded once to single precision as the
// sensor software prints them.
float SecondsOf(const CalendarTime& t) { return static_cast<float>(t.second + t.nanoseconds / 1e9); }

// The model digit of the sensor name; a missing or out-of-range digit counts
// as model 4.
int ModelDigit(const ScanFileHeader& header)
{
    int model = header.SensorNameFields().model;
    // For example, a digit of 7 or -1 gives 4, so the trigger label reads "Trigger Level mV"
    // unless the digit is 3.
    return model < 0 || model > 6 ? 4 : model;
}

} // namespace

ArchiveCsv::ArchiveCsv()
{
    const char* names[kScanModeCount] = {"Raster AzEl", "Raster StopStare", "Line Az", "Fast",     "Line EL",
                                         "Sim",         "Raster HiRes",     "Raw Sim", "Riaat Sim"};
    // Each name is copied into a zero-filled row of 25 bytes, at most 24 characters, so it stays
    // terminated; the longest name here is 16.
    for (int i = 0; i < kScanModeCount; ++i)
        std::strncpy(ScanModeNames[i], names[i], kScanModeNameSize - 1);
}

ArchiveCsv::~ArchiveCsv()
{
    FreeLineArrays();
    // An output still open when the writer goes is given up rather than finished.
    m_file.Abandon();
}

bool ArchiveCsv::AllocLineArrays()
{
    // Freeing first means entries filled for an earlier allocation are lost.
    FreeLineArrays();
    uint32_t n = MaxScanLineCount.load();
    m_lines.reset(new (std::nothrow) CsvLineEntry[n]);
    // If allocation fails the count is 0, so LineEntry returns null and every row falls back to
    // zeros.
    m_lineCount = m_lines ? n : 0;
    return m_lines != nullptr;
}

void ArchiveCsv::FreeLineArrays()
{
    m_lines.reset();
    m_lineCount = 0;
}

void ArchiveCsv::SetLineNumber(uint32_t number, uint32_t entry)
{
    if (number > UINT16_MAX) // points carry 16-bit line numbers
        return;
    // The 65536-entry table is built on first use with every slot kNoEntry. For example,
    // SetLineNumber(512, 3) makes EntryOfLine(512) give 3.
    if (m_entryOfNumber.empty())
        m_entryOfNumber.assign(UINT16_MAX + 1, kNoEntry);
    // A number that two lines share keeps its first line's entry.
    if (m_entryOfNumber[number] == kNoEntry)
        m_entryOfNumber[number] = entry;
}

uint32_t ArchiveCsv::EntryOfLine(uint32_t lineNumber) const
{
    constexpr int32_t kSriatInput = 3;
    // Other inputs, and SRIAT input with no numbers named, use the line number itself as the entry
    // index.
    if (m_inputKind != kSriatInput || m_entryOfNumber.empty())
        return lineNumber;
    // A number never named gives kNoEntry, so its rows show zeros and print the line number as
    // sliceNo.
    return lineNumber < m_entryOfNumber.size() ? m_entryOfNumber[lineNumber] : kNoEntry;
}

void ArchiveCsv::SetFolders(const std::string& sourceFolder, const std::string& targetFolder)
{
    m_sourceFolder = sourceFolder;
    m_targetFolder = targetFolder;
}

std::vector<TextPart> ArchiveCsv::Parts(const ScanFileHeader& header, const PointArray& points)
{
    const int mode = header.ScanMode();
    // Modes 1 and 6 (Raster StopStare and Raster HiRes in the name table) add the StdDev Range and
    // AvCnt columns. The flag is stored on the object, so it must be set here before any header or
    // row is written on any thread.
    m_statisticsColumns = mode == 1 || mode == 6;
    return SplitAtLines(points, kPartRows, kEnding);
}

std::optional<std::string> ArchiveCsv::PartName(const std::string& input, const std::string& ending) const
{
    std::string name;
    if (!MakeOutputPath(m_inputKind, input, m_sourceFolder, m_targetFolder, ending, name))
        return std::nullopt;
    return name;
}

bool ArchiveCsv::Write(char* path, const ScanFileHeader& header, const PointArray& points, const char* /*unused*/)
{
    // The path is copied out before the loop; the buffer itself goes to Fail and Finish.
    const std::string input = PathFromBuffer(path);
    const std::vector<TextPart> parts = Parts(header, points);
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::optional<std::string> name = PartName(input, parts[k].ending);
        if (!name)
            return k == 0 ? false : m_file.Fail(path);
        if (!m_file.OpenPart(*name))
            return m_file.Fail(path);
        WriteRows(m_file, header, points, parts[k]);
        // Every part except the last is closed here; the last stays open for Finish.
        if (k + 1 < parts.size() && !m_file.ClosePart())
            return m_file.Fail(path);
    }
    return m_file.Finish(path);
}

bool ArchiveCsv::WritePart(const std::string& input, const ScanFileHeader& header, const PointArray& points,
                           const TextPart& part, SplitTextOutput& file, std::string& name) const
{
    const std::optional<std::string> path = PartName(input, part.ending);
    if (!path)
        return false;
    name = *path;
    if (!file.OpenPart(name))
        return false;
    WriteRows(file, header, points, part);
    // Gives true only when the part both opened and closed.
    return file.ClosePart();
}

// The header, then every valid point of the part's lines.
void ArchiveCsv::WriteRows(TextOutput& f, const ScanFileHeader& header, const PointArray& points,
                           const TextPart& part) const
{
    WriteHeader(f, header, part.headerPoints);
    // Each pass covers one scan line, [start, end). The valid points are counted over the whole
    // line first because every row of the line prints that count.
    for (uint32_t start = part.first; start < part.end;) {
        const uint32_t end = ScanLineEnd(points, start);
        uint32_t lineValid = 0;
        for (uint32_t i = start; i < end; ++i)
            lineValid += points[i].valid ? 1 : 0;
        for (uint32_t i = start; i < end; ++i)
            if (points[i].valid)
                WriteRow(f, points, i, end, lineValid);
        start = end;
    }
}

void ArchiveCsv::WriteHeader(TextOutput& f, const ScanFileHeader& h, uint32_t points) const
{
    f.Print("Brinemap Version, %d.%02d.%02d.%03d, \n", kVersionMajor, kVersionMinor, kVersionRevision, kVersionBuild);
    f.Print("CSV File Version, %d.%2d, \n", 2, 1);
    std::string sensor = h.SensorName();
    // Without a config, or with an input mode outside 0 to 3, no Source field is printed and the
    // firmware fields follow directly.
    switch (m_config ? m_config->INPUT_FILE_MODE : -1) {
    case 0: f.Print("Source RAW   , v%d.%2d, From %s,", h.MajorVersion(), h.MinorVersion(), sensor.c_str()); break;
    case 1: f.Print("Source RIAAT , v%d.%2d, From %s,", h.MajorVersion(), h.MinorVersion(), sensor.c_str()); break;
    case 2: f.Print("Source CRIAAT, v%d    , From %s,", h.MajorVersion(), sensor.c_str()); break;
    case 3: f.Print("Source SRIAT,  v%d    , From %s,", h.MajorVersion(), sensor.c_str()); break;
    default: break;
    }
    FourPartVersion ec = h.DigitiserFirmware();
    FourPartVersion sw = h.SensorSoftware();
    f.Print("EC v%d.%02d.%02d.%03d,", ec.major, ec.minor, ec.patch, ec.build);
    f.Print("Tessaline v%d.%02d.%02d.%03d,\n", sw.major, sw.minor, sw.patch, sw.build);

    CalendarTime t = h.Time();
    // A year below 2000 is taken as years since 1900 with months counted from zero, and both are
    // shifted; any other year prints as stored.
    int year = t.year < 2000 ? t.year + 1900 : t.year;
    int month = t.year < 2000 ? t.month + 1 : t.month;
    f.Print("Time Stamp, %02d//%02d//%4d %02d:%02d:%02f,\n", month, t.day, year, t.hour, t.minute, SecondsOf(t));
    f.Print("Number of points, %d, Number of scan lines, %d, \n", static_cast<int>(points),
            static_cast<int>(h.LineCount()));
    f.Print("Gain,%d to %d,SamplesPerSegment,%d,NumSegments,%d,\n", h.FirstGain(), h.SecondGain(),
            h.SamplesPerSegment(), h.SegmentCount());
    const char* trigger = ModelDigit(h) == 3 ? "Trigger Percent FS" : "Trigger Level mV";
    f.Print("Digitizer Range V,%f,Offset V,%f, %s,%f, Delay (ns),%f,\n", h.DigitiserRange(), h.DigitiserOffset(),
            trigger, h.TriggerLevel(), h.TriggerDelay());

    int mode = h.ScanMode();
    f.Print("Scan %d x %d points %d Av, Az, %5.1f, %5.1f deg, El, %5.1f, %5.1f,Mode =,", h.PulsesPerLine(),
            h.PatternLines(), h.AveragedPulses(), h.AzimuthStart(), h.AzimuthEnd(), h.ElevationStart(),
            h.ElevationEnd());
    // Mode numbers of kScanModeCount or more print as "Other n".
    if (mode < kScanModeCount)
        f.Print("%s,\n", ScanModeNames[mode]);
    else
        f.Print("Other %d,\n", mode);

    const AttitudeStatistics& s = m_statistics;
    f.Print("Pan, %f, degrees, Tilt, %f, degrees, \n", h.Pan(), h.Tilt());
    // Pitch uses statistics 0 to 3 and roll uses 4 to 7: mean, deviation, minimum, maximum.
    f.Print("Pitch Header,%f,Av,%f,dev,%7.5f,min,%9.4f,max,%9.4f,Degrees,\n", h.Pitch(), s[0], s[1], s[2], s[3]);
    f.Print("Roll  Header,%f,Av,%f,dev,%7.5f,min,%9.4f,max,%9.4f,Degrees,\n", h.Roll(), s[4], s[5], s[6], s[7]);
    f.Print("Upsample, %d,\n", static_cast<int>(h.Upsample()));
    f.Print(",\n");
    f.Print("Count, Gain, Pressure_dbar, Salinity_psu, Temperature_C, Index, Pitch_deg, Roll_deg, Pan_deg, Tilt_deg, "
            "sliceNo, Timestamp,");
    f.Print("ElDeg, AzDeg, Intensity, LosRange, X, Y, Z,");
    // These match the two fields WriteRow adds under the same flag.
    if (m_statisticsColumns)
        f.Print("StdDev Range,AvCnt,");
    f.Print("Saturated, TimeUsec, ReturnNum, \n");
}

// A row shows its own line's entry of the side arrays; a line numbered beyond
// the arrays shows zeros.
void ArchiveCsv::WriteRow(TextOutput& f, const PointArray& points, uint32_t i, uint32_t lineEnd,
                          uint32_t lineValid) const
{
    const PointRecord& p = points[i];
    uint8_t code = p.flags & kCodeMask;
    // With the statistics columns on, rows of codes 3 and 4 are left out; their range and
    // intensity appear in the row three places before them.
    if (m_statisticsColumns && (code == 3 || code == 4))
        return;
    static const CsvLineEntry kNone{};
    const uint32_t entry = EntryOfLine(p.line);
    // An entry at or beyond m_lineCount, kNoEntry included, reads the all-zero kNone.
    const CsvLineEntry& l = entry < m_lineCount ? m_lines[entry] : kNone;
    // sliceNo is the entry's index; a line without one shows its number.
    const uint32_t e = entry != kNoEntry ? entry : p.line;

    // The row's characters are those of
    //   "%d,%d,%f,%f,%f,%f,%f,%f,%f,%f,%d,'%02d:%02d:%02f,%f,%f,%d,%f,%f,%f,%f,"
    //   ["%f,%d," | "0.0,0,"] "%d,%u,%d,\n" (the time offset unsigned)
    // (a %f is never shorter than 3 characters, so the width 2 pads nothing).
    auto fixed = [&f](double v) {
        f.Fixed(v);
        f.Char(',');
    };
    auto integer = [&f](long long v) {
        f.Int(v);
        f.Char(',');
    };
    // Count is the line's number of valid points, so it is the same on every row of the line,
    // skipped rows included.
    integer(static_cast<int>(lineValid));
    integer(l.gain);
    // The environment prints in reverse of its stored order to match the Pressure, Salinity,
    // Temperature column order.
    for (double v : {double(l.environment[2]), double(l.environment[1]), double(l.environment[0]), double(l.index),
                     l.attitude[0], l.attitude[1], l.panTilt[0], l.panTilt[1]})
        fixed(v);
    integer(static_cast<int>(e));
    f.Char('\'');
    f.Padded(l.time.hour, 2, '0');
    f.Char(':');
    f.Padded(l.time.minute, 2, '0');
    f.Char(':');
    fixed(SecondsOf(l.time));
    fixed(p.elevation);
    // AzDeg holds the negated azimuth.
    fixed(-p.azimuth);
    integer(p.intensity);
    for (double v : {p.range, p.x, p.y, p.z})
        fixed(v);
    if (m_statisticsColumns) {
        // The averaged return three places on, when it belongs to this line.
        const PointRecord* q = i + 3 < lineEnd ? &points[i + 3] : nullptr;
        if ((code == 0 || code == 1) && q && (q->flags & kCodeMask) >= 3) {
            fixed(q->range);
            // Adding 0.5 before truncating rounds a non-negative intensity to the nearest integer.
            integer(static_cast<int>(q->intensity + 0.5));
        } else {
            f.Text("0.0,0,");
        }
    }
    integer(p.saturated);
    integer(p.sample);
    integer(code);
    f.Char('\n');
    f.EndLine();
}
