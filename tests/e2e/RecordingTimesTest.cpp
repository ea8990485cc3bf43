// Every line's time in every text and LAS output is its input line's time:
// recordings of 330 s and 90 minutes, across midnight, across a new year
// after 2030 and starting in 2038 and 2041, from RAW, RIAAT and SRIAT input.
// The expected instants are computed here from the generators' documented
// clocks (tools/scanfilegen, tools/sriatgen) with a day count of our own;
// the outputs are read from their formats.

#include "tests/e2e/SurveyRun.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using namespace e2e;

// Days from 1970-01-01 to a date of the Gregorian calendar.
int64_t DaysFromCivil(int y, int m, int d)
{
    int64_t days = 0;
    for (int year = 1970; year < y; ++year)
        days += (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
    const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month < m; ++month)
        days += lengths[month - 1] + (month == 2 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0) ? 1 : 0);
    return days + d - 1;
}

struct Recording {
    const char* name;
    int year, month, day, hour, minute;
    uint32_t lines, lineMs;
    int64_t StartSeconds() const { return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60; }
};

const Recording kRecordings[] = {
    {"330 s", 2025, 3, 1, 10, 20, 12, 30'000},
    {"90 min", 2024, 6, 1, 8, 0, 10, 600'000},
    {"across midnight", 2027, 5, 31, 23, 58, 8, 30'000},
    {"across a new year after 2030", 2034, 12, 31, 23, 59, 6, 20'000},
    {"90 min from 2038", 2038, 1, 19, 3, 0, 10, 600'000},
    {"90 min from 2041", 2041, 2, 28, 23, 0, 10, 600'000},
};
constexpr uint32_t kLinePulses = 24;
constexpr int64_t kUsPerSecond = 1'000'000;

// Microseconds since 1970 of each pulse of each line, by input kind:
// RAW and RIAAT lines at start + l x lineMs with pulse time words of
// 1000 p + l us (ScanFileGen.h); SRIAT lines at start + 0.25 s + l x lineMs
// with pulse k at trunc(k x 1e6 / 20000 Hz) us (sriatgen).
struct Instants {
    std::vector<std::vector<int64_t>> pulses; // [line][pulse]
};

Instants ExpectedInstants(const std::string& kind, const Recording& r)
{
    Instants out;
    const int64_t start = r.StartSeconds() * kUsPerSecond + (kind == "sriat" ? 250'000 : 0);
    for (uint32_t l = 0; l < r.lines; ++l) {
        std::vector<int64_t> line;
        for (uint32_t p = 0; p < kLinePulses; ++p) {
            const int64_t offset = kind == "sriat" ? p * 50 : 1000 * p + l;
            line.push_back(start + int64_t{l} * r.lineMs * 1000 + offset);
        }
        out.pulses.push_back(line);
    }
    return out;
}

// The line whose pulse instant `us` is within `tolerance` of, if any.
std::optional<uint32_t> LineOf(const Instants& e, double us, double tolerance)
{
    for (uint32_t l = 0; l < e.pulses.size(); ++l)
        for (int64_t t : e.pulses[l])
            if (std::fabs(static_cast<double>(t) - us) <= tolerance)
                return l;
    return std::nullopt;
}

// Cells of the rows after the column row, and the column's index.
struct CsvTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    size_t Column(const std::string& name) const
    {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] == name)
                return i;
        return columns.size();
    }
};

CsvTable ReadCsv(const std::string& path)
{
    CsvTable t;
    std::istringstream lines(testsupport::ReadText(path));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream split(line);
        for (std::string cell; std::getline(split, cell, ',');)
            cells.push_back(cell.erase(0, cell.find_first_not_of(' ')));
        if (!t.columns.empty())
            t.rows.push_back(cells);
        else if (!cells.empty() && cells[0] == "Count")
            t.columns = cells;
    }
    return t;
}

// Seconds of the day of a "'hh:mm:ss.ffffff" cell.
double SecondsOfDay(const std::string& cell)
{
    int h = 0, m = 0;
    double s = 0;
    EXPECT_EQ(std::sscanf(cell.c_str(), "'%d:%d:%lf", &h, &m, &s), 3) << cell;
    return h * 3600.0 + m * 60.0 + s;
}

class RecordingTimesTest : public SurveyRun {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        if (tz)
            m_tz = tz;
        // NaviEdit reads the recording's calendar as local time.
        setenv("TZ", "UTC", 1);
    }
    void TearDown() override
    {
        if (m_tz)
            setenv("TZ", m_tz->c_str(), 1);
        else
            unsetenv("TZ");
    }

    static void Outputs(ConfigRecord& c)
    {
        c.ENABLE_LAS = c.ENABLE_CSV = c.ENABLE_NAVIEDIT = 1;
        c.DATA_TYPE = 0;
    }

    // One scan of each recording in the source folder of `kind`, named
    // rec_<k>; the configuration of the first.
    void MakeRecordings(const std::string& kind)
    {
        for (size_t k = 0; k < std::size(kRecordings); ++k) {
            const Recording& r = kRecordings[k];
            const std::vector<std::string> clock = {"--lines", std::to_string(r.lines), "--pulses",
                                                    std::to_string(kLinePulses), "--start",
                                                    std::to_string(r.StartSeconds()), "--line-ms",
                                                    std::to_string(r.lineMs)};
            if (k == 0) {
                MakeSurvey(kind, 1, Outputs, clock);
                fs::rename(Source() + "/survey_01." + kind, Source() + "/rec_0." + kind);
                continue;
            }
            const std::string folder = m_root.Path() + "/case" + std::to_string(k);
            std::vector<std::string> args = {folder, "--files", kind == "raw" ? "1" : "0", "--riaat-files",
                                             kind == "raw" ? "0" : "1"};
            args.insert(args.end(), clock.begin(), clock.end());
            ProgramRun made = RunProgramAndWait(testsupport::ToolPath("make_sample_survey"), args);
            ASSERT_TRUE(made.Succeeded()) << made.output;
            fs::copy_file(folder + "/" + kind + "/source/survey_01." + kind,
                          Source() + "/rec_" + std::to_string(k) + "." + kind);
        }
    }

    // SRIAT scans of the recordings (an S-model sensor, as the walls are)
    // under the RAW survey's configuration switched to SRIAT input.
    void MakeSriatRecordings()
    {
        MakeSurvey("raw", 1, Outputs);
        const std::string raw = Config();
        m_kind = "sriat";
        fs::create_directories(Source());
        fs::create_directories(Target());
        fs::copy_file(raw, Config());
        EditConfig([&](ConfigRecord& c) {
            c.INPUT_FILE_MODE = 3;
            std::snprintf(c.SOURCE, sizeof c.SOURCE, "%s", Source().c_str());
            std::snprintf(c.TARGET, sizeof c.TARGET, "%s", Target().c_str());
        });
        for (size_t k = 0; k < std::size(kRecordings); ++k) {
            const Recording& r = kRecordings[k];
            const std::string path = Source() + "/rec_" + std::to_string(k) + ".sriat";
            ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("sriatgen"), path, "--lines",
                                               std::to_string(r.lines), "--pulses", std::to_string(kLinePulses),
                                               "--letter", "S", "--model", "3", "--start",
                                               std::to_string(r.StartSeconds()), "--line-ms",
                                               std::to_string(r.lineMs)}),
                      0);
        }
    }

    // Every record's time is a pulse instant of the input, and every input
    // line has records.
    void CheckOutputs(const std::string& kind)
    {
        for (size_t k = 0; k < std::size(kRecordings); ++k) {
            const Recording& r = kRecordings[k];
            SCOPED_TRACE(std::string(kind) + " " + r.name);
            const Instants e = ExpectedInstants(kind, r);
            const std::string base = Target() + "/rec_" + std::to_string(k);
            CheckLas(base + ".las", e);
            CheckNaviEdit(base + "_NaviEdit.csv", e);
            CheckCsv(base + ".csv", e, kind == "sriat", r.StartSeconds() * kUsPerSecond + 250'000);
        }
    }

    static void ExpectEveryLine(const std::vector<bool>& seen, const char* output)
    {
        for (size_t l = 0; l < seen.size(); ++l)
            EXPECT_TRUE(seen[l]) << output << ": no record of line " << l;
    }

    // Adjusted GPS time: seconds since 1980-01-06 (315964800 s after 1970),
    // 18 leap seconds ahead of UTC, less 1e9; a double holds microseconds.
    static void CheckLas(const std::string& path, const Instants& e)
    {
        const std::vector<LasPoint> points = LasPoints(path);
        ASSERT_FALSE(points.empty()) << path;
        std::vector<bool> seen(e.pulses.size());
        for (const LasPoint& p : points) {
            const double us = (p.gpsTime + 1e9 - 18 + 315964800.0) * 1e6;
            const auto line = LineOf(e, us, 2.0);
            ASSERT_TRUE(line) << "LAS GPS time " << std::fixed << p.gpsTime;
            seen[*line] = true;
        }
        ExpectEveryLine(seen, "LAS");
    }

    // Microseconds since 1970 less 1e15, exactly.
    static void CheckNaviEdit(const std::string& path, const Instants& e)
    {
        std::istringstream rows(testsupport::ReadText(path));
        std::vector<bool> seen(e.pulses.size());
        size_t count = 0;
        for (std::string row; std::getline(rows, row); ++count) {
            const int64_t us = std::stoll(row.substr(0, row.find(','))) + 1'000'000'000'000'000;
            const auto line = LineOf(e, static_cast<double>(us), 0.0);
            ASSERT_TRUE(line) << "NaviEdit row " << row;
            seen[*line] = true;
        }
        EXPECT_GT(count, 0u) << path;
        ExpectEveryLine(seen, "NaviEdit");
    }

    // A row's Timestamp is its line's time of day ("%f" of single-precision
    // seconds) and TimeUsec its offset, never negative. RAW and RIAAT: the
    // line's time plus the offset is the pulse's instant. SRIAT: the line's
    // time is that of its last pulse, and the offset is the pulse's from the
    // file's start, whole hours left out when it passes 32 bits.
    static void CheckCsv(const std::string& path, const Instants& e, bool sriat, int64_t fileStartUs)
    {
        const CsvTable t = ReadCsv(path);
        const size_t stamp = t.Column("Timestamp"), offset = t.Column("TimeUsec");
        ASSERT_LT(offset, t.columns.size()) << path;
        ASSERT_FALSE(t.rows.empty()) << path;
        std::vector<bool> seen(e.pulses.size());
        const double day = 86400.0 * kUsPerSecond;
        for (const auto& row : t.rows) {
            ASSERT_GT(row.size(), offset);
            ASSERT_EQ(row[offset].find('-'), std::string::npos) << "TimeUsec " << row[offset];
            const int64_t usec = std::stoll(row[offset]);
            const double lineOfDay = SecondsOfDay(row[stamp]) * kUsPerSecond;
            std::optional<uint32_t> found;
            for (uint32_t l = 0; l < e.pulses.size() && !found; ++l) {
                const std::vector<int64_t>& pulses = e.pulses[l];
                const auto ofDay = [&](int64_t us) { return std::fmod(static_cast<double>(us), day); };
                for (int64_t t : pulses) {
                    const bool match = sriat ? (std::fabs(ofDay(pulses.back()) - lineOfDay) <= 10.0 &&
                                                (t - fileStartUs - usec) % (3600 * kUsPerSecond) == 0)
                                             : std::fabs(std::fmod(lineOfDay + usec, day) - ofDay(t)) <= 10.0;
                    if (match) {
                        found = l;
                        break;
                    }
                }
            }
            ASSERT_TRUE(found) << "CSV Timestamp " << row[stamp] << " TimeUsec " << row[offset];
            seen[*found] = true;
        }
        ExpectEveryLine(seen, "CSV");
    }

    std::optional<std::string> m_tz;
};

TEST_F(RecordingTimesTest, RawLinesKeepTheirTimesInEveryOutput)
{
    MakeRecordings("raw");
    ProgramRun run = Run();
    ASSERT_TRUE(run.Succeeded()) << run.output;
    CheckOutputs("raw");
}

TEST_F(RecordingTimesTest, RiaatLinesKeepTheirTimesInEveryOutput)
{
    MakeRecordings("riaat");
    ProgramRun run = Run();
    ASSERT_TRUE(run.Succeeded()) << run.output;
    CheckOutputs("riaat");
}

TEST_F(RecordingTimesTest, SriatLinesKeepTheirTimesInEveryOutput)
{
    MakeSriatRecordings();
    ProgramRun run = Run();
    ASSERT_TRUE(run.Succeeded()) << run.output;
    CheckOutputs("sriat");
}

// A CRIAAT file stores no time per point: every point of its outputs takes
// the recording's time from its header (criaatgen: 14 March, 09:26:53.5, of
// the year asked for).
TEST_F(RecordingTimesTest, CriaatPointsCarryTheHeadersRecordingTime)
{
    MakeSurvey("raw", 1, [](ConfigRecord& c) {
        Outputs(c);
        c.ENABLE_PCP = 1;
    });
    const std::string source = m_root.Path() + "/criaat";
    const std::string target = source + "_out";
    fs::create_directories(source);
    ProgramRun made = RunProgramAndWait(testsupport::ToolPath("criaatgen"),
                                        {source + "/rec.criaat", "--count", "40", "--year", "2025"});
    ASSERT_TRUE(made.Succeeded()) << made.output;
    EditConfig([&](ConfigRecord& c) {
        std::snprintf(c.SOURCE, sizeof c.SOURCE, "%s", source.c_str());
        std::snprintf(c.TARGET, sizeof c.TARGET, "%s", target.c_str());
        c.INPUT_FILE_MODE = 2;
        c.MIN_RANGE_M = 0.0f;
        c.MAX_RANGE_M = 1000.0f;
    });
    ProgramRun run = Run();
    ASSERT_TRUE(run.Succeeded()) << run.output;
    EXPECT_NE(run.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << run.output;

    const int64_t recordedUs = (DaysFromCivil(2025, 3, 14) * 86400 + 9 * 3600 + 26 * 60 + 53) * kUsPerSecond + 500'000;
    // LAS: adjusted GPS time (as in CheckLas).
    const std::vector<LasPoint> points = LasPoints(target + "/rec.las");
    ASSERT_FALSE(points.empty());
    for (const LasPoint& p : points)
        ASSERT_NEAR((p.gpsTime + 1e9 - 18 + 315964800.0) * 1e6, static_cast<double>(recordedUs), 1.0)
            << "LAS GPS time " << std::fixed << p.gpsTime;
    // NaviEdit: microseconds since 1970 less 1e15.
    std::istringstream rows(testsupport::ReadText(target + "/rec_NaviEdit.csv"));
    size_t count = 0;
    for (std::string row; std::getline(rows, row); ++count)
        ASSERT_EQ(std::stoll(row.substr(0, row.find(','))) + 1'000'000'000'000'000, recordedUs) << row;
    EXPECT_GT(count, 0u);
    // PCP: a time line before each scan line's points.
    std::istringstream pcp(testsupport::ReadText(target + "/rec.PCP"));
    size_t timeLines = 0;
    for (std::string line; std::getline(pcp, line);)
        if (line.size() > 3 && line[0] == '#' && line[3] == ':') {
            ++timeLines;
            EXPECT_EQ(line, "#09:26:53.500000 2025.03.14\r");
        }
    EXPECT_GT(timeLines, 0u);
}

} // namespace
