/*
 * Exercises ArchiveCsv's text export. The fixture gives it a config, an input mode, folders and
 * per-line side arrays, fills line entry 3 with known values and zeroes entry 4; Write then turns
 * a filled PointArray into scan.csv. Expected text is HeaderBlock plus literal rows, so any change
 * to column order or number formatting has to be mirrored in these strings. Further cases cover
 * header variants, the extra statistics columns, unsigned microsecond times, lines past the side
 * arrays, splitting past 250,000 rows into lettered parts, and failures.
 */
#include "export/ArchiveCsv.h"

#include "ExportTestSupport.h"
#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "platform/BinaryFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

using namespace exporttest;
using testsupport::ReadText;

// The column names are compared byte for byte, spacing included; every row must give its values in
// this order.
const char* const kColumns = "Count, Gain, Pressure_dbar, Salinity_psu, Temperature_C, Index, Pitch_deg, Roll_deg, "
                             "Pan_deg, Tilt_deg, sliceNo, Timestamp,ElDeg, AzDeg, Intensity, LosRange, X, Y, Z,";

// Builds the 14 header lines: the source line has no newline of its own and shares a line with the
// EC versions. Only the point count and the source line vary; the Pitch and Roll lines carry the
// statistics set in SetUp.
std::string HeaderBlock(int points, const std::string& sourceLine = "Source RIAAT , v3. 2, From TQ4N-012,")
{
    return "Brinemap Version, 7.01.02.009, \n"
           "CSV File Version, 2. 1, \n" +
           sourceLine +
           "EC v1.02.03.004,Tessaline v5.06.07.008,\n"
           "Time Stamp, 07//14//2023 09:05:7.250000,\n"
           "Number of points, " +
           std::to_string(points) +
           ", Number of scan lines, 2, \n"
           "Gain,5 to 3,SamplesPerSegment,800,NumSegments,4,\n"
           "Digitizer Range V,2.500000,Offset V,-0.125000, Trigger Level mV,30.000000, Delay (ns),12.500000,\n"
           "Scan 1450 x 2 points 1 Av, Az, -45.0,  45.0 deg, El, -10.5,  10.5,Mode =,Raster AzEl,\n"
           "Pan, 12.500000, degrees, Tilt, -3.000000, degrees, \n"
           "Pitch Header,1.500000,Av,1.250000,dev,0.06250,min,  -0.5000,max,   2.7500,Degrees,\n"
           "Roll  Header,-2.000000,Av,-1.500000,dev,0.25000,min,  -3.0000,max,   0.0000,Degrees,\n"
           "Upsample, 4,\n"
           ",\n" +
           kColumns + "Saturated, TimeUsec, ReturnNum, \n";
}

class CsvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The config's input mode picks the source word of the header; HeaderVariants changes only
        // this field to get the other source lines.
        m_config.INPUT_FILE_MODE = 1;
        m_csv.SetConfig(&m_config);
        m_csv.SetInputMode(1);
        m_csv.SetFolders(m_tree.source, m_tree.target);
        // LineEntry hands out entries of the arrays allocated here, so the allocation has to come
        // first.
        ASSERT_TRUE(m_csv.AllocLineArrays());
        ArchiveCsv::AttitudeStatistics& s = m_csv.Statistics();
        // The first eight values are pitch average, deviation, minimum and maximum, then the same
        // for roll, matching the Pitch Header and Roll Header lines of HeaderBlock; the rest stay
        // zero.
        s = {1.25, 0.0625, -0.5, 2.75, -1.5, 0.25, -3.0, 0.0, 0, 0, 0, 0, 0, 0, 0, 0};

        CsvLineEntry* e = m_csv.LineEntry(3);
        ASSERT_NE(e, nullptr);
        e->index = 3.0f;
        e->gain = 17;
        // Written out in reverse: the row shows 100.5, 35.25 and 10.5 under Pressure, Salinity and
        // Temperature.
        e->environment = {10.5f, 35.25f, 100.5f};
        e->attitude = {1.0, -1.0, 0.0};
        e->panTilt = {12.5, -3.0};
        // Appears in rows as '09:05:7.500000, with a leading apostrophe and the seconds not padded
        // to two digits.
        e->time.hour = 9;
        e->time.minute = 5;
        e->time.second = 7;
        e->time.nanoseconds = 500000000;
        *m_csv.LineEntry(4) = CsvLineEntry{};
    }

    // Write rewrites the caller's 512-byte buffer with the path of the last file it wrote, so the
    // input path is copied into one and read back afterwards.
    bool Write(const PointArray& array, std::string& last)
    {
        char path[512] = {};
        std::strcpy(path, m_tree.input.c_str());
        bool ok = m_csv.Write(path, m_header, array, "");
        last = path;
        return ok;
    }

    Tree m_tree;
    ConfigRecord m_config;
    ArchiveCsv m_csv;
    ScanFileHeader m_header = MakeHeader();
};

std::vector<PointRecord> TwoLines()
{
    PointRecord a = MakePoint(3, 1.0, 2.0, -3.5, 1234);
    a.elevation = -5.5f;
    a.azimuth = 20.25f;
    a.range = 12.345;
    a.sample = 1500;
    PointRecord skipped = MakePoint(3, 9, 9, 9, 9, false);
    PointRecord b = MakePoint(3, 0.5, 0.25, 0.125, 7);
    b.saturated = 1;
    b.sample = 1510;
    b.flags = 1;
    PointRecord c = MakePoint(4, -1, -2, -3, 2040);
    c.range = 3.75;
    c.azimuth = -90.0f;
    return {a, skipped, b, c};
}

const char* const kRows = "2,17,100.500000,35.250000,10.500000,3.000000,1.000000,-1.000000,12.500000,-3.000000,3,"
                          "'09:05:7.500000,-5.500000,-20.250000,1234,12.345000,1.000000,2.000000,-3.500000,0,1500,0,\n"
                          "2,17,100.500000,35.250000,10.500000,3.000000,1.000000,-1.000000,12.500000,-3.000000,3,"
                          "'09:05:7.500000,0.000000,-0.000000,7,0.000000,0.500000,0.250000,0.125000,1,1510,1,\n"
                          "1,0,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,4,"
                          "'00:00:0.000000,0.000000,90.000000,2040,3.750000,-1.000000,-2.000000,-3.000000,0,0,0,\n";

TEST_F(CsvTest, GoldenFile)
{
    PointArray array;
    Fill(array, TwoLines());
    std::string last;
    ASSERT_TRUE(Write(array, last));
    EXPECT_EQ(last, m_tree.Output("scan.csv"));
    // The header count is 3: the skipped point is left out of it as well as out of the rows.
    EXPECT_EQ(ReadText(last), HeaderBlock(3) + kRows);
}

TEST_F(CsvTest, NumbersKeepTheirPointUnderACommaLocale)
{
    // Under a locale whose decimal mark is a comma the bytes must match the golden text exactly;
    // the case is skipped where that locale is missing.
    ScopedLocale french("fr_FR.UTF-8");
    if (!french.Ok())
        GTEST_SKIP() << "fr_FR.UTF-8 is not installed";
    PointArray array;
    Fill(array, TwoLines());
    std::string last;
    ASSERT_TRUE(Write(array, last));
    EXPECT_EQ(ReadText(last), HeaderBlock(3) + kRows);
}

// Each case pairs an input mode with a scan mode and checks the source line, the text after Mode
// =, the trigger label and whether StdDev Range,AvCnt columns appear; input mode 7 writes no
// source line, so the EC line follows the version line directly.
TEST_F(CsvTest, HeaderVariants)
{
    struct Case {
        const char* name;
        int inputMode;
        int scanMode;
        const char* sensor;
        std::string sourceLine;
        std::string scanEnd; // after "Mode =,"
        std::string triggerWord;
        bool statistics;
    };
    const Case cases[] = {
        {"RAW", 0, 1, "TQ3M-004", "Source RAW   , v3. 2, From TQ3M-004,", "Raster StopStare,\n", "Trigger Percent FS",
         true},
        {"CRIAAT", 2, 6, "TQX4-001", "Source CRIAAT, v3    , From TQX4-001,", "Raster HiRes,\n", "Trigger Level mV",
         true},
        {"SRIAT", 3, 8, "TQ9-1", "Source SRIAT,  v3    , From TQ9-1,", "Riaat Sim,\n", "Trigger Level mV", false},
        {"no source", 7, 9, "TQ4N-012", "", "Other 9,\n", "Trigger Level mV", false},
    };
    // An empty array gives a header counting 0 points and nothing after the column line.
    PointArray empty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_config.INPUT_FILE_MODE = c.inputMode;
        m_header.SetScanMode(static_cast<uint8_t>(c.scanMode));
        m_header.SetSensorName(c.sensor);
        std::string last;
        ASSERT_TRUE(Write(empty, last));
        std::string text = ReadText(last);
        EXPECT_NE(text.find("\n" + c.sourceLine + "EC v1.02.03.004,"), std::string::npos);
        EXPECT_NE(text.find("Mode =," + c.scanEnd), std::string::npos);
        EXPECT_NE(text.find(", " + c.triggerWord + ",30.000000,"), std::string::npos);
        EXPECT_NE(text.find("Number of points, 0,"), std::string::npos);
        std::string tail =
            std::string("Z,") + (c.statistics ? "StdDev Range,AvCnt," : "") + "Saturated, TimeUsec, ReturnNum, \n";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail); // nothing after the column line
    }
}

// With scan mode 1 a row takes StdDev Range and AvCnt from the point three places later in the
// same line, and only when that point's code is 3 or 4: point 0 shows 13.000000 and 103, the range
// and intensity of point 3. Points with code 3 or 4 give no row of their own, and a source that is
// missing or has another code shows 0.0,0.
TEST_F(CsvTest, StatisticsColumnsTakeTheAveragedReturnThreePlacesOn)
{
    m_header.SetScanMode(1);
    // Codes: 0 (its +3 has code 3), 1 (its +3 has code 4), 3 and 4 (no row),
    // then 0 whose +3 lies in the next line.
    const uint8_t codes[] = {0, 1, 0, 3, 4, 0};
    std::vector<PointRecord> points;
    for (int i = 0; i < 6; ++i) {
        PointRecord p = MakePoint(3, 0, 0, 0, static_cast<uint16_t>(100 + i));
        p.flags = codes[i];
        p.range = 10.0 + i;
        points.push_back(p);
    }
    points.push_back(MakePoint(4, 0, 0, 0, 1));
    points.back().flags = 3;
    points.back().range = 99.0;
    PointArray array;
    Fill(array, points);
    std::string last;
    ASSERT_TRUE(Write(array, last));
    std::string text = ReadText(last);
    // Adding 12 skips "ReturnNum, \n", leaving only the data rows.
    std::string rows = text.substr(text.find("ReturnNum, \n") + 12);
    // Each row ends "<stddev>,<count>,<saturated>,<sample>,<code>,".
    const char* const expected[] = {"13.000000,103,0,0,0,\n", "14.000000,104,0,0,1,\n", "0.0,0,0,0,0,\n",
                                    "0.0,0,0,0,0,\n"};
    size_t at = 0;
    for (const char* e : expected) {
        SCOPED_TRACE(e);
        size_t end = rows.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string row = rows.substr(at, end + 1 - at);
        ASSERT_GE(row.size(), std::strlen(e));
        EXPECT_EQ(row.substr(row.size() - std::strlen(e)), e);
        at = end + 1;
    }
    EXPECT_EQ(at, rows.size()); // codes 3 and 4 left no row
}

// TimeUsec is the point's microsecond offset, unsigned: 2400 s and 4800 s
// into a file pass 2^31 microseconds and stay positive.
TEST_F(CsvTest, TimeUsecPast2To31StaysPositive)
{
    const struct {
        uint32_t sample;
        const char* end;
    } cases[] = {{2147483647u, ",0,2147483647,0,\n"},
                 {2400000000u, ",0,2400000000,0,\n"},
                 {4294967295u, ",0,4294967295,0,\n"}};
    std::vector<PointRecord> points;
    for (const auto& c : cases) {
        points.push_back(MakePoint(3, 0, 0, 0, 100));
        // The sample field is what the TimeUsec column prints; the cases reach up to the largest
        // 32-bit unsigned value.
        points.back().sample = c.sample;
    }
    PointArray array;
    Fill(array, points);
    std::string last;
    ASSERT_TRUE(Write(array, last));
    std::istringstream rows(ReadText(last).substr(ReadText(last).find("ReturnNum, \n") + 12));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample);
        std::string row;
        ASSERT_TRUE(std::getline(rows, row));
        row += '\n';
        EXPECT_EQ(row.substr(row.size() - std::strlen(c.end)), c.end);
    }
}

TEST_F(CsvTest, LinesBeyondTheSideArraysShowZeros)
{
    // Only this allocation sees 10 lines; the global goes back to 2047 at once, and the arrays
    // keep their 10 entries, so entry 10 and beyond are null.
    MaxScanLineCount = 10;
    ASSERT_TRUE(m_csv.AllocLineArrays());
    MaxScanLineCount = 2047;
    EXPECT_EQ(m_csv.LineEntry(10), nullptr);
    PointArray array;
    Fill(array, {MakePoint(4000, 1, 1, 1, 1)});
    std::string last;
    ASSERT_TRUE(Write(array, last));
    std::string text = ReadText(last);
    EXPECT_NE(text.find("\n1,0,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,4000,'00:00:"),
              std::string::npos);
}

// Past 250,000 rows output is split at line boundaries into scana.csv, scanb.csv and so on, and no
// plain scan.csv is left; each part is checked for its own header count and row count.
TEST_F(CsvTest, SplitsInWholeLinesPast250000Rows)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> lineSizes;
        std::vector<std::pair<uint32_t, uint32_t>> parts; // header count, rows
    };
    const Case cases[] = {
        // 250,000 rows end a line: not past the limit; the last line's row
        // takes the part past it and a new part begins after that line.
        {"250,001 points", {250000, 1}, {{250001, 250001}, {1, 0}}},
        {"split inside the cloud", {100000, 150000, 1000, 2000}, {{253000, 251000}, {1000, 2000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PointRecord> points;
        uint16_t line = 0;
        for (uint32_t size : c.lineSizes) {
            for (uint32_t i = 0; i < size; ++i)
                points.push_back(MakePoint(line, 0, 0, 0, 1));
            ++line;
        }
        PointArray array;
        Fill(array, points);
        std::string last;
        ASSERT_TRUE(Write(array, last));
        EXPECT_FALSE(FileExists(m_tree.Output("scan.csv")));
        for (size_t k = 0; k < c.parts.size(); ++k) {
            std::string name = m_tree.Output("scan" + std::string(1, static_cast<char>('a' + k)) + ".csv");
            SCOPED_TRACE(name);
            std::string text = ReadText(name);
            EXPECT_EQ(text.rfind(HeaderBlock(static_cast<int>(c.parts[k].first)), 0), 0u);
            size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
            // The 14 is the header's line count, as built by HeaderBlock.
            EXPECT_EQ(lines, 14u + c.parts[k].second); // 14 header lines
        }
        std::string next = m_tree.Output("scan" + std::string(1, static_cast<char>('a' + c.parts.size())) + ".csv");
        EXPECT_FALSE(FileExists(next));
        // The path Write hands back is that of the last part.
        EXPECT_EQ(last, m_tree.Output("scan" + std::string(1, static_cast<char>('a' + c.parts.size() - 1)) + ".csv"));

        // The same parts planned first and written one by one, last first,
        // each on its own: the same names, kept under their temporary names
        // until all of them are placed together, then the same bytes.
        std::vector<std::string> sequential;
        for (size_t k = 0; k < c.parts.size(); ++k) {
            std::string name = m_tree.Output("scan" + std::string(1, static_cast<char>('a' + k)) + ".csv");
            sequential.push_back(ReadText(name));
            RemoveFile(name);
        }
        // Parts plans the split without writing anything; each WritePart then writes one planned
        // part under a temporary name that its SplitTextOutput holds.
        const std::vector<TextPart> planned = m_csv.Parts(m_header, array);
        ASSERT_EQ(planned.size(), c.parts.size());
        OutputParts parts;
        parts.Resize(planned.size());
        // The k-- > 0 form walks an unsigned index from the last part down to 0, so the parts are
        // written out of order on purpose.
        for (size_t k = planned.size(); k-- > 0;) {
            SplitTextOutput file("CSV");
            std::string name;
            ASSERT_TRUE(m_csv.WritePart(m_tree.input, m_header, array, planned[k], file, name));
            EXPECT_EQ(name, m_tree.Output("scan" + std::string(1, static_cast<char>('a' + k)) + ".csv"));
            // Nothing exists under the final name until Place has moved every part there.
            EXPECT_FALSE(FileExists(name));
            auto [temporary, final] = file.Parts().Take(0);
            parts.Set(k, temporary, final);
        }
        // Once placed, each part must match what the single Write produced byte for byte.
        ASSERT_TRUE(parts.Place());
        for (size_t k = 0; k < planned.size(); ++k)
            EXPECT_EQ(ReadText(m_tree.Output("scan" + std::string(1, static_cast<char>('a' + k)) + ".csv")),
                      sequential[k]);
    }
}

TEST_F(CsvTest, FailuresAreReportedWithThePath)
{
    // An input without the mode's extension gives no path: nothing written.
    char path[512] = "/nowhere/a.raw";
    PointArray empty;
    EXPECT_FALSE(m_csv.Write(path, m_header, empty, ""));
    EXPECT_STREQ(path, "/nowhere/a.raw");

    // A target that is a file: the folder cannot be made.
    testsupport::WriteText(m_tree.target, "x");
    std::string last;
    EXPECT_FALSE(Write(empty, last));
}

} // namespace
