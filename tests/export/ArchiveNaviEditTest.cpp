/*
 * Checks the NaviEdit CSV export by writing point arrays through ArchiveNaviEdit and comparing the
 * output file with expected rows. Each row's first field is a point's instant in microseconds less
 * 1e15. That field shows how BaseTimeOf reads the header date and how a point's time and sample
 * move a row. The tests also check that numbers keep a decimal point under a comma locale, the
 * full-scale intensity for each model, and the empty array.
 */
#include "export/ArchiveNaviEdit.h"

#include "ExportTestSupport.h"
#include "foundation/ConfigRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using namespace exporttest;
using testsupport::ReadText;

class NaviEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_navi.SetConfig(&m_config);
        m_navi.SetInputMode(1);
        m_navi.SetFolders(m_tree.source, m_tree.target);
    }

    // The input path goes in through a writable 512-byte buffer and the written file's path comes
    // back in it, so last names the file even when the write fails.
    bool Write(const PointArray& array, std::string& last)
    {
        char path[512] = {};
        std::strcpy(path, m_tree.input.c_str());
        bool ok = m_navi.Write(path, m_header, array, "");
        last = path;
        return ok;
    }

    // Declared first, so UTC is in force before the other members are built and stays until they
    // are destroyed; header dates then convert the same on any host.
    ScopedTimeZone m_utc{"UTC"};
    Tree m_tree;
    ConfigRecord m_config;
    ArchiveNaviEdit m_navi;
    ScanFileHeader m_header = MakeHeader();
};

// 2023-07-14 09:05:07 UTC is 1689325507 s after 1970; with 250000 us and
// less 1e15 the base time is 689325507250000.
const char* const kGolden = "689325507251500,1.000000,2.000000,-3.500000,255,127\n"
                            "689325507251510,-0.500000,0.250000,0.125000,127,255\n"
                            "689325507250000,100000.000000,-0.000100,0.000000,261,510\n";

// The record built with false gets no row, so the golden text has three rows for four records, in
// array order.
std::vector<PointRecord> Points()
{
    PointRecord a = MakePoint(3, 1.0, 2.0, -3.5, 780); // full scale: 255
    a.range = 25.0; // 25 m: 127
    a.sample = 1500;
    PointRecord skipped = MakePoint(3, 9, 9, 9, 9, false);
    PointRecord b = MakePoint(3, -0.5, 0.25, 0.125, 390); // 127.5: 127
    b.range = 50.0; // 255
    b.sample = 1510;
    PointRecord c = MakePoint(4, 100000.0, -0.0001, 0, 800); // above full scale: 261
    c.range = 100.0; // 510: neither value is limited
    return {a, skipped, b, c};
}

TEST_F(NaviEditTest, GoldenFile)
{
    PointArray array;
    Fill(array, Points());
    std::string last;
    ASSERT_TRUE(Write(array, last));
    EXPECT_EQ(last, m_tree.Output("scan_NaviEdit.csv"));
    EXPECT_EQ(ReadText(last), kGolden);
}

TEST_F(NaviEditTest, NumbersKeepTheirPointUnderACommaLocale)
{
    // The expected text is the same golden one, so a comma used as decimal separator anywhere
    // fails the comparison.
    ScopedLocale french("fr_FR.UTF-8");
    if (!french.Ok())
        GTEST_SKIP() << "fr_FR.UTF-8 is not installed";
    PointArray array;
    Fill(array, Points());
    std::string last;
    ASSERT_TRUE(Write(array, last));
    EXPECT_EQ(ReadText(last), kGolden);
}

// A row's time is its point's instant (time + 10 x sample ticks): a line of
// another hour or day than the header's, and a SRIAT point whose whole hours
// moved from its sample into its time, are dated at their own instants.
TEST_F(NaviEditTest, RowTimeIsThePointsInstant)
{
    // Ticks are 100 ns, so 10 ticks per sample make one sample one microsecond of row value. In
    // the second case, 3600 s in the time plus 1.2e9 us (1200 s) from the sample gives 4800 s
    // after the header.
    constexpr int64_t kDay = 864'000'000'000, kSecond = 10'000'000;
    // The header's instant, 2023-07-14 09:05:07.25: 4942 days after 2010.
    const int64_t header = 4942 * kDay + (9 * 3600 + 5 * 60 + 7) * kSecond + kSecond / 4;
    const struct {
        const char* name;
        int64_t time;
        uint32_t sample;
        int64_t expected;
    } cases[] = {
        {"the header's instant", header, 1500, 689325507251500},
        {"4800 s on, one hour in the time", header + 3600 * kSecond, 1'200'000'000, 689325507250000 + 4'800'000'000},
        {"a line after midnight", 4943 * kDay + kSecond + kSecond / 2, 1500, 689379201501500},
        {"a tenth of a microsecond floors", header + 9, 0, 689325507250000},
        {"a tick before the header's", header - 1, 0, 689325507249999},
        {"no time of its own: the header's", 0, 1500, 689325507251500},
    };
    std::vector<PointRecord> points;
    for (const auto& c : cases) {
        points.push_back(MakePoint(3, 1.0, 2.0, 3.0, 100));
        points.back().time = c.time;
        points.back().sample = c.sample;
    }
    PointArray array;
    Fill(array, points);
    std::string last;
    ASSERT_TRUE(Write(array, last));
    std::istringstream rows(ReadText(last));
    // Rows come back one per point in array order. A tick before the header, 0.1 us less, floors
    // to ...249999, and a time of 0 falls back to the header's instant.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string row;
        ASSERT_TRUE(std::getline(rows, row));
        EXPECT_EQ(row.substr(0, row.find(',')), std::to_string(c.expected));
    }
}

TEST_F(NaviEditTest, BaseTimeFromEitherYearForm)
{
    struct Case {
        const char* name;
        uint16_t year;
        uint8_t month;
        uint8_t day;
        int64_t expected;
    };
    // July with day 0 is June 30, fourteen days before the 14th, so the value drops by 14 x 86400
    // x 1e6 us. The year 123 with month 6 reads as years since 1900 with a 0-based month, which is
    // the same date.
    const Case cases[] = {
        {"full year", 2023, 7, 14, 689325507250000},
        {"years since 1900, month from 0", 123, 6, 14, 689325507250000},
        {"day 0 is the last day of the month before", 2023, 7, 0, 689325507250000 - 14LL * 86400 * 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalendarTime t = m_header.Time();
        t.year = c.year;
        t.month = c.month;
        t.day = c.day;
        m_header.SetTime(t);
        EXPECT_EQ(ArchiveNaviEdit::BaseTimeOf(m_header), c.expected);
    }
}

TEST_F(NaviEditTest, FullScaleByModelAndEmptyArray)
{
    // Types 0 and 3 share 780 and types 5 and 6 share 2040; the record is applied again with
    // SetConfig before each query.
    const std::pair<int, int16_t> cases[] = {{0, 780}, {3, 780}, {4, 1800}, {5, 2040}, {6, 2040}};
    for (auto [type, fullScale] : cases) {
        SCOPED_TRACE(type);
        m_config.TQ_TYPE = type;
        m_navi.SetConfig(&m_config);
        EXPECT_EQ(m_navi.FullScaleIntensity(), fullScale);
    }
    // An empty array still succeeds and leaves a file with no rows.
    PointArray empty;
    std::string last;
    ASSERT_TRUE(Write(empty, last));
    EXPECT_EQ(ReadText(last), "");
}

} // namespace
