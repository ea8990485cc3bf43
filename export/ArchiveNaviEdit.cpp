#include "export/ArchiveNaviEdit.h"

#include "foundation/ConfigRecord.h"
#include "foundation/OutputPaths.h"
#include "foundation/PointArray.h"
#include "foundation/TimeBase.h"
#include "platform/Saturate.h"
#include "sensorfiles/ScanFileHeader.h"

#include <ctime>

void ArchiveNaviEdit::SetConfig(const ConfigRecord* config)
{
    m_config = config;
    int type = config ? config->TQ_TYPE : 0;
    m_fullScale = type == 4 ? 1800 : type > 4 ? 2040 : 780;
}

void ArchiveNaviEdit::SetFolders(const std::string& sourceFolder, const std::string& targetFolder)
{
    m_sourceFolder = sourceFolder;
    m_targetFolder = targetFolder;
}

// A date that is not a calendar date (day 0, month 13, hour 25) is carried
// over the way the C library normalises it: day 0 of a month is the last day
// of the one before.
int64_t ArchiveNaviEdit::BaseTimeOf(const ScanFileHeader& header)
{
    CalendarTime t = header.Time();
    std::tm tm{};
    bool sinceIn1900 = t.year < 2000;
    tm.tm_year = sinceIn1900 ? t.year : t.year - 1900;
    tm.tm_mon = sinceIn1900 ? t.month : t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1))
        seconds = 0;
    return static_cast<int64_t>(seconds) * 1'000'000 + t.nanoseconds / 1000 - 1'000'000'000'000'000;
}

std::vector<TextPart> ArchiveNaviEdit::Parts(const ScanFileHeader& header, const PointArray& points)
{
    m_baseTime = BaseTimeOf(header); // one base time for every part
    CalendarTime whole = header.Time();
    m_baseWholeUs = m_baseTime - whole.nanoseconds / 1000;
    whole.nanoseconds = 0;
    TimeTables tables{};
    InitTimeTables(tables);
    m_baseWholeTicks = CalendarToTicks(tables, whole);
    return SplitAtLines(points, kPartRows, kEnding);
}

std::optional<std::string> ArchiveNaviEdit::PartName(const std::string& input, const std::string& ending) const
{
    std::string name;
    if (!MakeOutputPath(m_inputKind, input, m_sourceFolder, m_targetFolder, ending, name))
        return std::nullopt;
    return name;
}

bool ArchiveNaviEdit::Write(char* path, const ScanFileHeader& header, const PointArray& points, const char* /*unused*/)
{
    const std::string input = PathFromBuffer(path);
    const std::vector<TextPart> parts = Parts(header, points);
    for (size_t k = 0; k < parts.size(); ++k) {
        const std::optional<std::string> name = PartName(input, parts[k].ending);
        if (!name)
            return k == 0 ? false : m_file.Fail(path);
        if (!m_file.OpenPart(*name))
            return m_file.Fail(path);
        WriteRows(m_file, points, parts[k]);
        if (k + 1 < parts.size() && !m_file.ClosePart())
            return m_file.Fail(path);
    }
    return m_file.Finish(path);
}

bool ArchiveNaviEdit::WritePart(const std::string& input, const PointArray& points, const TextPart& part,
                                SplitTextOutput& file, std::string& name) const
{
    const std::optional<std::string> path = PartName(input, part.ending);
    if (!path)
        return false;
    name = *path;
    if (!file.OpenPart(name))
        return false;
    WriteRows(file, points, part);
    return file.ClosePart();
}

int64_t ArchiveNaviEdit::RowTime(const PointRecord& p) const
{
    if (p.time == 0)
        return m_baseTime + p.sample;
    // Point times come from calendar fields, so these sums stay far inside
    // 64 bits. Ticks floor to microseconds as the header's nanoseconds do: a
    // point of the header's own instant gets the base time exactly.
    const int64_t ticks = p.time + 10 * static_cast<int64_t>(p.sample) - m_baseWholeTicks;
    return m_baseWholeUs + (ticks >= 0 ? ticks / 10 : -((9 - ticks) / 10));
}

void ArchiveNaviEdit::WriteRows(TextOutput& f, const PointArray& points, const TextPart& part) const
{
    for (uint32_t i = part.first; i < part.end; ++i) {
        const PointRecord& p = points[i];
        if (!p.valid)
            continue;
        // Neither scaled value is limited: other software reads values
        // above 255 as over range.
        int intensity = SaturatingCast<int>(p.intensity * 255.0 / m_fullScale);
        int range = SaturatingCast<int>(p.range * 255 / 50);
        // "%lld,%f,%f,%f,%d,%d\n", without printf (NumberText.h).
        f.Int(RowTime(p));
        for (double v : {p.x, p.y, p.z}) {
            f.Char(',');
            f.Fixed(v);
        }
        f.Char(',');
        f.Int(intensity);
        f.Char(',');
        f.Int(range);
        f.Char('\n');
        f.EndLine();
    }
}
