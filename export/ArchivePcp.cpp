/*
 * Writes scan points as PCP text in polar form: each valid point becomes range in millimetres,
 * bearing, tilt and a 32-bit colour, and each scan line is preceded by a '#' time line. Write
 * counts the points of the chosen type to fill the POINTS header, then walks runs of equal line
 * numbers; it writes every valid point of a qualifying line. When a line pushes the part past
 * m_partPoints, the part is closed and a lettered next part is opened through OpenPart. SetConfig
 * (full scale, folder split) and SetFolders must come before Write, and an optional m_partCheck
 * can veto a part name. m_tables is reused by WriteTimeLine as its tick input.
 */
#include "export/ArchivePcp.h"

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/OutputPaths.h"
#include "foundation/PointArray.h"
#include "platform/HostPath.h"
#include "sensorfiles/ScanFileHeader.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Which points a type counts for POINTS and which make a scan line worth
// writing: type 0 all valid points; 1 and 2 valid unsaturated points; 4
// counts unsaturated points but writes lines holding a saturated one; 3 and
// any other type write no line.
bool Counted(const PointRecord& p, uint8_t type) { return p.valid && (type == 0 || !p.saturated); }

// Only type 4 accepts a line for its saturated points; every valid point of an accepted line is
// then written, saturated or not.
bool PassesLineTest(const PointRecord& p, uint8_t type)
{
    switch (type) {
    case 0: return p.valid;
    case 1:
    case 2: return p.valid && !p.saturated;
    case 4: return p.valid && p.saturated;
    default: return false;
    }
}

// atan(num / den) in degrees; 0 / 0 (a point on the x-z origin line) gives 0.
double AtanDegrees(double num, double den)
{
    // A zero denominator with a nonzero numerator gives an infinite ratio and so ±90. Results stay
    // within (-90, 90), so opposite quadrants are not told apart.
    if (num == 0.0 && den == 0.0)
        return 0.0;
    return std::atan(num / den) * RAD2DEG;
}

} // namespace

// A part size of 0 falls back to kPartPoints. If the line-time allocation fails, the count is 0,
// so SetLineTime then fails and LineTime returns null.
ArchivePcp::ArchivePcp(uint32_t partPoints) : m_partPoints(partPoints > 0 ? partPoints : kPartPoints)
{
    uint32_t n = MaxScanLineCount.load();
    m_lineTimes.reset(new (std::nothrow) CalendarTime[n]);
    m_lineTimeCount = m_lineTimes ? n : 0;
    InitTimeTables(m_tables);
}

ArchivePcp::~ArchivePcp() { m_file.Abandon(); }

void ArchivePcp::SetConfig(const ConfigRecord* config)
{
    m_config = config;
    int type = config ? config->TQ_TYPE : 0;
    // TQ_TYPE 4 gives 1800, above 4 gives 2040, and anything else (a null config included) gives
    // 780.
    m_fullScale = type == 4 ? 1800 : type > 4 ? 2040 : 780;
}

void ArchivePcp::SetFolders(const std::string& sourceFolder, const std::string& targetFolder)
{
    m_sourceFolder = sourceFolder;
    m_targetFolder = targetFolder;
}

bool ArchivePcp::SetLineTime(uint32_t line, const CalendarTime& time)
{
    if (line >= m_lineTimeCount)
        return false;
    m_lineTimes[line] = time;
    return true;
}

const CalendarTime* ArchivePcp::LineTime(uint32_t line) const
{
    return line < m_lineTimeCount ? &m_lineTimes[line] : nullptr;
}

double ArchivePcp::RangeMm(const PointRecord& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) * 1000.0; }

double ArchivePcp::Bearing(const PointRecord& p) { return AtanDegrees(p.x, p.y); }

// For example, z = 0 gives 90, and z equal to y gives 45.
double ArchivePcp::TiltAngle(const PointRecord& p) { return 90.0 - AtanDegrees(p.z, p.y); }

// Full scale maps to 4294967295; an intensity above full scale is held at
// full scale rather than wrapping round to a dark colour.
uint32_t ArchivePcp::Colour(uint16_t intensity, int16_t fullScale)
{
    if (fullScale <= 0)
        return 0;
    // For example, full scale 2040 with intensity 1020 gives about 2147483647. The outer clamp
    // keeps rounding from passing the uint32 maximum.
    double c = 4294967295.0 / fullScale * std::min<int>(intensity, fullScale);
    return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(c), 4294967295u));
}

std::optional<std::string> ArchivePcp::PartName(const std::string& input, uint8_t type,
                                             const std::string& ending) const
{
    std::string folder = m_targetFolder;
    if (m_config && m_config->OUT_FOLDERS)
        folder = JoinPath(m_targetFolder, type == 0 ? "Comb" : "UnSat");
    std::string name;
    if (!MakeOutputPath(m_inputKind, input, m_sourceFolder, folder, ending, name))
        return std::nullopt;
    return name;
}

bool ArchivePcp::Write(char* path, const ScanFileHeader& header, const PointArray& points, const char* /*unused*/,
                       uint8_t type)
{
    const std::string input = PathFromBuffer(path);
    const uint32_t count = points.Count();
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
        n += Counted(points[i], type) ? 1 : 0;
    m_pointsToWrite = n;
    auto nameOf = [&](const std::string& ending) -> std::optional<std::string> {
        std::optional<std::string> name = PartName(input, type, ending);
        if (name && m_partCheck && !m_partCheck(*name))
            return std::nullopt;
        return name;
    };

    uint32_t part = 0;
    // A plain ending is used when everything fits in one part, otherwise the lettered ending of
    // part 0.
    std::optional<std::string> name = nameOf(n > m_partPoints ? LetteredEnding(part++, kEnding) : kEnding);
    if (!name)
        return m_file.Fail(path);
    if (!OpenPart(*name, header, std::min(n, m_partPoints)))
        return m_file.Fail(path);

    uint32_t written = 0;
    for (uint32_t start = 0; start < count;) {
        uint32_t end = start + 1;
        bool passes = PassesLineTest(points[start], type);
        while (end < count && points[end].line == points[start].line)
            passes = PassesLineTest(points[end++], type) || passes;
        // A line without a point to show leaves its time line only.
        WriteTimeLine(points[start]);
        if (!passes) {
            start = end;
            continue;
        }
        for (uint32_t i = start; i < end; ++i) {
            const PointRecord& p = points[i];
            if (!p.valid)
                continue;
            // "%.6f %.6f %.6f %u\r\n", without printf (NumberText.h).
            for (double v : {RangeMm(p), Bearing(p), TiltAngle(p)}) {
                m_file.Fixed(v, 6);
                m_file.Char(' ');
            }
            m_file.Int(Colour(p.intensity, m_fullScale));
            m_file.Text("\r\n");
            m_file.EndLine();
            ++written;
        }
        start = end;
        // Parts are cut only between scan lines, so a part can exceed m_partPoints by part of a
        // line. The remaining count drops by m_partPoints rather than by what was written.
        if (written <= m_partPoints)
            continue;
        if (!m_file.ClosePart())
            return m_file.Fail(path);
        written = 0;
        m_pointsToWrite = m_pointsToWrite > m_partPoints ? m_pointsToWrite - m_partPoints : 0;
        name = nameOf(LetteredEnding(part++, kEnding));
        if (!name || !OpenPart(*name, header, std::min(m_pointsToWrite, m_partPoints)))
            return m_file.Fail(path);
    }
    return m_file.Finish(path);
}

void ArchivePcp::WriteTimeLine(const PointRecord& p)
{
    // The point's instant in ticks is its line time plus 10 ticks per sample, converted back to
    // calendar fields through m_tables.
    m_tables[0] = p.time + 10 * static_cast<int64_t>(p.sample);
    CalendarTime t;
    TicksToCalendar(m_tables, t);
    float seconds = static_cast<float>(t.second + t.nanoseconds / 1e9);
    // "#%02d:%02d:%.6f %4d.%02d.%02d\r\n", without printf (NumberText.h).
    m_file.Char('#');
    m_file.Padded(t.hour, 2, '0');
    m_file.Char(':');
    m_file.Padded(t.minute, 2, '0');
    m_file.Char(':');
    m_file.Fixed(seconds, 6);
    m_file.Char(' ');
    // The year is padded with spaces, as %4d does; the other fields are padded with zeros.
    m_file.Padded(t.year, 4, ' ');
    m_file.Char('.');
    m_file.Padded(t.month, 2, '0');
    m_file.Char('.');
    m_file.Padded(t.day, 2, '0');
    m_file.Text("\r\n");
    m_file.EndLine();
}

bool ArchivePcp::OpenPart(const std::string& path, const ScanFileHeader& header, uint32_t points)
{
    if (!m_file.OpenPart(path))
        return false;
    TextOutput& f = m_file;
    f.Print("# .PCP v.%d - Point Cloud Polar File format\n", 2);
    f.Print("VERSION .2\n");
    f.Print("FIELDS r b t colour\n");
    f.Print("SIZE 8 8 8 4\n");
    f.Print("TYPE F F F U\n");
    // WIDTH and POINTS are zero-padded to nine digits. POINTS is the planned count for this part,
    // not the count later written.
    f.Print("WIDTH %09d\n", header.PulsesPerLine());
    f.Print("HEIGHT %d\n", header.PatternLines());
    f.Print("POINTS %09d\n", static_cast<int>(points));
    f.Print("DATA ascii\n");
    return true;
}
