#include "export/ArchiveNaviEdit.h"

#include "foundation/ConfigRecord.h"
#include "foundation/OutputPaths.h"
#include "foundation/PointArray.h"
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

bool ArchiveNaviEdit::Write(char* path, const ScanFileHeader& header, const PointArray& points, const char* /*unused*/)
{
    const std::string input = PathFromBuffer(path);
    uint32_t valid = 0;
    for (uint32_t i = 0; i < points.Count(); ++i)
        valid += points[i].valid ? 1 : 0;

    m_baseTime = BaseTimeOf(header); // one base time for every part
    uint32_t part = 0;
    std::string name;
    const char* ending = "_NaviEdit.csv";
    if (!MakeOutputPath(m_inputKind, input, m_sourceFolder, m_targetFolder,
                        valid > kPartRows ? LetteredEnding(part++, ending) : ending, name))
        return false;
    if (!m_file.OpenPart(name))
        return m_file.Fail(path);

    uint32_t rows = 0;
    for (uint32_t start = 0; start < points.Count();) {
        uint32_t end = start + 1;
        while (end < points.Count() && points[end].line == points[start].line)
            ++end;
        for (uint32_t i = start; i < end; ++i) {
            const PointRecord& p = points[i];
            if (!p.valid)
                continue;
            // Neither scaled value is limited: other software reads values
            // above 255 as over range.
            int intensity = SaturatingCast<int>(p.intensity * 255.0 / m_fullScale);
            int range = SaturatingCast<int>(p.range * 255 / 50);
            // "%lld,%f,%f,%f,%d,%d\n", without printf (NumberText.h).
            m_file.Int(m_baseTime + p.sample);
            for (double v : {p.x, p.y, p.z}) {
                m_file.Char(',');
                m_file.Fixed(v);
            }
            m_file.Char(',');
            m_file.Int(intensity);
            m_file.Char(',');
            m_file.Int(range);
            m_file.Char('\n');
            m_file.EndLine();
            ++rows;
        }
        start = end;
        if (rows <= kPartRows)
            continue;
        if (!m_file.ClosePart())
            return m_file.Fail(path);
        rows = 0;
        if (!MakeOutputPath(m_inputKind, input, m_sourceFolder, m_targetFolder, LetteredEnding(part++, ending), name) ||
            !m_file.OpenPart(name))
            return m_file.Fail(path);
    }
    return m_file.Finish(path);
}
