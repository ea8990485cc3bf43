/*
 * Tests NaviFile's file index and time search. The cases cover AngleDelta, bridging a gap between
 * files of up to 12 s, a 500-file limit on the index, a stable start-time sort with extension
 * filtering, the abort flag, pairing and interpolation within a file, one-record files, reporting
 * of time rewinds, and the choice of coordinate frame. The usual order of calls is SetFolder, then
 * BuildNavIndex, SortNavIndex and FindNavTime or InterpolateNav. SolveNav does these steps itself.
 * The lower-level path is OpenNavFile, ReadChannelHeader, ParseUTC, ReadBookEndNavRecords and then
 * InterpolateNav. Log messages are matched by their exact text.
 */
#include "navigation/NaviFile.h"

#include "foundation/ConfigRecord.h"

#include "NavTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using navtest::CapturedLog;
using navtest::kBase;
using navtest::kSecond;
using navtest::MakeNavFiles;

// This is the spacing of the generated XPF records, so kBase + 9 * kStep is the tenth and last
// record of a file.
constexpr int64_t kStep = 2000000; // 0.2 s

// The result is a - b folded to the shortest signed turn. For example, 10 - 350 = -340 becomes
// +20, and 180 - (-180) = 360 becomes 0.
TEST(AngleDelta, ShortestSignedDifference)
{
    struct Case {
        float a, b, expected;
    } cases[] = {
        {10, 350, 20}, {350, 10, -20}, {90, 45, 45}, {-170, 170, 20}, {180, -180, 0}, {0, 0, 0}, {270, 0, -90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " - " + std::to_string(c.b));
        EXPECT_FLOAT_EQ(AngleDelta(c.a, c.b), c.expected);
    }
}

// Two XPF files of 10 records 0.2 s apart (1.8 s each), the second starting
// gap seconds after the last record of the first.
class NavBridge : public ::testing::TestWithParam<int> {};

// The gap takes the values 11, 12 and 13 s. Time t is one second after the first file ends, so it
// falls inside every gap. Exactly 12 s still bridges.
TEST_P(NavBridge, BridgesUpToTwelveSeconds)
{
    const int gap = GetParam();
    testsupport::TempDir dir;
    MakeNavFiles("xpf", dir.File("leg.xpf"), {"files=2", "count=10", "gap=" + std::to_string(gap), "dlat=0.001"});
    CapturedLog log;
    NaviFile nav(nullptr, log.Get());
    nav.SetFolder(dir.Path());
    ASSERT_TRUE(nav.BuildNavIndex());
    nav.SortNavIndex();
    ASSERT_EQ(nav.Index().size(), 2u);
    const int64_t lastOfFirst = kBase + 9 * kStep;
    const int64_t firstOfSecond = lastOfFirst + gap * kSecond;
    EXPECT_EQ(nav.Index()[0].endTime, lastOfFirst);
    EXPECT_EQ(nav.Index()[1].startTime, firstOfSecond);

    const int64_t t = lastOfFirst + kSecond;
    const bool bridged = nav.FindNavTime(t);
    EXPECT_EQ(bridged, gap <= 12);
    EXPECT_EQ(log.Count("Data time is between files but is less than 12 second delta, bridging over gap."),
              gap <= 12 ? 1 : 0);
    EXPECT_EQ(log.Count("Data time is between files but is MORE than 12 second delta, Data dropped!"),
              gap <= 12 ? 0 : 1);
    // When bridged, A is the first file's last record (latitude 59.9 + 9 * 0.001) and B is the
    // second file's first record, and the second file stays open.
    if (bridged) {
        EXPECT_TRUE(nav.BookEndsValid());
        EXPECT_EQ(nav.TimeA(), lastOfFirst);
        EXPECT_EQ(nav.TimeB(), firstOfSecond);
        EXPECT_NEAR(nav.RecordA().latitude, 59.909, 1e-12);
        EXPECT_NEAR(nav.RecordB().latitude, 59.9, 1e-12);
        EXPECT_EQ(nav.CurrentPath(), nav.Index()[1].path);
        EXPECT_TRUE(nav.IsFileOpen());
    } else {
        // After a drop, no file is open. A second time in the same gap fails without opening a
        // file or logging, yet later files can still be reached.
        EXPECT_FALSE(nav.IsFileOpen());
        // The same gap again: no solution, without opening files or logging.
        const int32_t opened = FileOpenCount.load();
        log.Clear();
        EXPECT_FALSE(nav.FindNavTime(t + kSecond));
        EXPECT_EQ(FileOpenCount.load(), opened);
        EXPECT_TRUE(log.Lines().empty());
        // A time inside the second file is still found.
        EXPECT_TRUE(nav.FindNavTime(firstOfSecond + kStep));
    }
}

INSTANTIATE_TEST_SUITE_P(Gaps, NavBridge, ::testing::Values(11, 12, 13));

// Six hundred files are written but only 500 are indexed, and they are the first 500 in name
// order, _0000 to _0499. No file is left open once indexing is done.
TEST(NavIndex, SixHundredFilesIndexFiveHundredInNameOrder)
{
    testsupport::TempDir dir;
    // Files _0000 to _0599, each 2 records, one after the other.
    MakeNavFiles("nav", dir.File("run.nav"), {"files=600", "count=2", "gap=1"});
    CapturedLog log;
    NaviFile nav(nullptr, log.Get());
    nav.SetFolder(dir.Path());
    ASSERT_TRUE(nav.BuildNavIndex());
    nav.SortNavIndex();
    ASSERT_EQ(nav.Index().size(), 500u);
    EXPECT_EQ(nav.Index().front().path, dir.Path() + "/run_0000.nav");
    EXPECT_EQ(nav.Index().back().path, dir.Path() + "/run_0499.nav");
    EXPECT_EQ(log.Count("Found 500 NAV files found with suitable record time, built index table"), 1);
    EXPECT_FALSE(nav.IsFileOpen());
}

// Files b and c both start at 5 and a starts at 20. The sort orders by start time and keeps b
// before c. The upper-case .XPF extension is accepted, while .txt and .xpf.bak are skipped.
TEST(NavIndex, SortKeepsEqualStartTimesInOrderAndFolderEntriesAreFiltered)
{
    testsupport::TempDir dir;
    MakeNavFiles("xpf", dir.File("b.xpf"), {"start=5"});
    MakeNavFiles("xpf", dir.File("a.xpf"), {"start=20"});
    MakeNavFiles("xpf", dir.File("c.XPF"), {"start=5"});
    testsupport::WriteText(dir.File("notes.txt"), "not navigation\n");
    testsupport::WriteText(dir.File("d.xpf.bak"), "not navigation\n");
    CapturedLog log;
    NaviFile nav(nullptr, log.Get());
    nav.SetFolder(dir.Path());
    ASSERT_TRUE(nav.BuildNavIndex());
    nav.SortNavIndex();
    ASSERT_EQ(nav.Index().size(), 3u);
    EXPECT_EQ(nav.Index()[0].path, dir.Path() + "/b.xpf");
    EXPECT_EQ(nav.Index()[1].path, dir.Path() + "/c.XPF");
    EXPECT_EQ(nav.Index()[2].path, dir.Path() + "/a.xpf");
    EXPECT_EQ(log.Count("Found 3 XPF files found with suitable record time, built index table"), 1);
}

// An empty folder fails. After RequestAbort, the build fails even with a file present and leaves
// the index empty until ClearAbort. A null log is accepted.
TEST(NavIndex, EmptyFolderAndAbort)
{
    testsupport::TempDir dir;
    NaviFile nav(nullptr, nullptr);
    nav.SetFolder(dir.Path());
    EXPECT_FALSE(nav.BuildNavIndex());
    MakeNavFiles("nav", dir.File("x.nav"));
    nav.RequestAbort();
    EXPECT_FALSE(nav.BuildNavIndex());
    EXPECT_TRUE(nav.Index().empty());
    nav.ClearAbort();
    EXPECT_TRUE(nav.BuildNavIndex());
}

// One NAV file: record i at 12:00:00 + 0.2 i s (seconds pass through a
// float), latitude column 1 + i, longitude column 100 + 2 i (taken as local
// x and y), altitude -20 - i, heading 350 - 340 i (350, 10, -330 ...).
class NavSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeNavFiles("nav", m_dir.File("survey.nav"),
                     {"count=6", "lat=1", "dlat=1", "lon=100", "dlon=2", "dalt=-1", "heading=350", "dheading=-340"});
        m_nav.SetFolder(m_dir.Path());
        ASSERT_TRUE(m_nav.BuildNavIndex());
        m_nav.SortNavIndex();
    }
    // T converts 0.2 i s through navtest::TextSecondsTicks, so the expected times carry the same
    // rounding as the times the reader takes from the file.
    static int64_t T(int i) { return kBase + navtest::TextSecondsTicks(0.2 * i); }

    testsupport::TempDir m_dir;
    CapturedLog m_log;
    NaviFile m_nav{nullptr, m_log.Get()};
};

// A time equal to the first record pairs records 0 and 1, and a time equal to the last record
// makes B the last record. Both file ends count as inside.
TEST_F(NavSearch, FileEndsCountAsInside)
{
    EXPECT_TRUE(m_nav.FindNavTime(T(0)));
    EXPECT_EQ(m_nav.TimeA(), T(0));
    EXPECT_EQ(m_nav.TimeB(), T(1));
    EXPECT_TRUE(m_nav.FindNavTime(T(5)));
    EXPECT_EQ(m_nav.TimeB(), T(5));
    EXPECT_EQ(m_nav.GetUtmZone(), (UtmZone{0, 'N'})); // NAV: local coordinates, no projection
}

// One tick before the first record or after the last gives no pair, no log line and no open file.
TEST_F(NavSearch, OutsideTheFilesThereIsNoSolutionAndNoMessage)
{
    m_log.Clear();
    EXPECT_FALSE(m_nav.FindNavTime(T(0) - 1));
    EXPECT_FALSE(m_nav.FindNavTime(T(5) + 1));
    EXPECT_TRUE(m_log.Lines().empty());
    EXPECT_FALSE(m_nav.IsFileOpen());
}

// Record 0 holds x 1, y 100, z -20 and heading 350. Record 1 holds 2, 102, -21 and 10. Halfway,
// heading = 350 + AngleDelta(10, 350) / 2 = 360, which is left outside 0 to 360. The interpolation
// is clamped to A before A, but continues linearly beyond B: one interval on, x = 1 + 2 * 1 = 3.
TEST_F(NavSearch, InterpolatesPositionAndAngles)
{
    ASSERT_TRUE(m_nav.FindNavTime(T(0) + 1));
    const int64_t mid = T(0) + (T(1) - T(0)) / 2;
    NavSolution s = m_nav.InterpolateNav(mid);
    EXPECT_DOUBLE_EQ(s.x, 1.5);
    EXPECT_DOUBLE_EQ(s.y, 101.0);
    EXPECT_DOUBLE_EQ(s.z, -20.5);
    EXPECT_DOUBLE_EQ(s.heading, 360.0); // 350 to 10 through north, not wrapped
    // Before A: A's values; beyond B: extrapolated.
    s = m_nav.InterpolateNav(T(0) - kSecond);
    EXPECT_DOUBLE_EQ(s.x, 1.0);
    EXPECT_DOUBLE_EQ(s.heading, 350.0);
    s = m_nav.InterpolateNav(T(1) + (T(1) - T(0)));
    EXPECT_DOUBLE_EQ(s.x, 3.0);
}

// ReadNextBookEndNavRecords moves forward to the pair that brackets the time, which is records 3
// and 4. An earlier time instead restarts the search and lands on records 1 and 2, where RecordA's
// latitude is 1 + 1 = 2.
TEST_F(NavSearch, AdvancesForwardAndSearchesAgainForAnEarlierTime)
{
    NavSolution s;
    ASSERT_TRUE(m_nav.SolveNav(T(0) + 1, s));
    ASSERT_TRUE(m_nav.ReadNextBookEndNavRecords(T(3) + 1));
    EXPECT_EQ(m_nav.TimeA(), T(3));
    EXPECT_EQ(m_nav.TimeB(), T(4));
    // A time before the pair starts a fresh search instead of pairing a
    // record with time 0.
    ASSERT_TRUE(m_nav.ReadNextBookEndNavRecords(T(1) + 1));
    EXPECT_EQ(m_nav.TimeA(), T(1));
    EXPECT_EQ(m_nav.TimeB(), T(2));
    EXPECT_DOUBLE_EQ(m_nav.RecordA().latitude, 2.0);
    // Past the last record: nothing more to read.
    EXPECT_FALSE(m_nav.ReadNextBookEndNavRecords(T(5) + 1));
}

// The reader has only a folder set. At T(2), x is record 2's latitude column, 1 + 2 = 3, and at
// T(4) it is 5. A time past the end fails and leaves no valid pair.
TEST_F(NavSearch, SolveNavFollowsTheCallingOrder)
{
    NaviFile fresh(nullptr, nullptr);
    fresh.SetFolder(m_dir.Path());
    NavSolution s;
    ASSERT_TRUE(fresh.SolveNav(T(2), s)); // builds the index itself
    EXPECT_EQ(fresh.Index().size(), 1u);
    EXPECT_DOUBLE_EQ(s.x, 3.0);
    ASSERT_TRUE(fresh.SolveNav(T(4), s)); // advances
    EXPECT_DOUBLE_EQ(s.x, 5.0);
    EXPECT_FALSE(fresh.SolveNav(T(5) + kSecond, s));
    EXPECT_FALSE(fresh.BookEndsValid());
}

// With step=0, all three records share kBase, so A and B have equal times and interpolation
// returns A's x of 1.
TEST(NavRecords, EqualTimesGiveRecordA)
{
    testsupport::TempDir dir;
    MakeNavFiles("nav", dir.File("same.nav"), {"count=3", "step=0", "lat=1", "dlat=1"});
    NaviFile nav(nullptr, nullptr);
    ASSERT_TRUE(nav.OpenNavFile(dir.File("same.nav")));
    ASSERT_TRUE(nav.ReadChannelHeader());
    ASSERT_TRUE(nav.ParseUTC());
    ASSERT_TRUE(nav.ReadBookEndNavRecords(kBase));
    EXPECT_EQ(nav.TimeA(), nav.TimeB());
    EXPECT_DOUBLE_EQ(nav.InterpolateNav(kBase).x, 1.0);
}

// A file of one record answers at its own instant (a time equal to a file's
// start counts as inside it), in every file kind, and nowhere else.
TEST(NavRecords, OneRecordFileAnswersAtItsInstant)
{
    // This runs for each file kind. Only the record's exact instant succeeds, and one tick either
    // side fails.
    for (const char* kind : {"nav", "ins", "xpf"}) {
        SCOPED_TRACE(kind);
        testsupport::TempDir dir;
        // 2041: past the 21-year table, and a fix away from the origin.
        MakeNavFiles(kind, dir.File(std::string("one.") + kind),
                     {"count=1", "utc=2041-01-01T00:00:00", "lat=1", "lon=2", "alt=-5", "heading=30"});
        NaviFile nav(nullptr, nullptr);
        nav.SetFolder(dir.Path());
        const int64_t t = 11323LL * 24 * 3600 * kSecond; // 2041-01-01, 11323 days after 2010
        NavSolution s;
        ASSERT_TRUE(nav.SolveNav(t, s));
        EXPECT_EQ(nav.TimeA(), t);
        EXPECT_EQ(nav.TimeB(), t);
        EXPECT_DOUBLE_EQ(s.heading, 30.0);
        EXPECT_FALSE(nav.SolveNav(t + 1, s));
        EXPECT_FALSE(nav.SolveNav(t - 1, s));
    }
}

// The records are at 1.0, 2.0, 1.5, 1.6 and 5.0 s. The first pair is 1.0 and 2.0. Moving on to 4
// s, the records at 1.5 and 1.6 are older than 2.0, so each is rejected with an error line and one
// summary line follows. B then becomes the record at 5 s.
TEST(NavRecords, TimeRewindsAreReported)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("rewind.nav");
    const char* head = "Date,Hour,Minute,Second,Fix,Lat,Lon,Depth,Offset,Heading,A,B,Roll,Pitch\r\n";
    auto line = [](const char* seconds, int lat) {
        return std::string("20210615,12,00,") + seconds + ",0," + std::to_string(lat) + ",0,0,0,0,0,0,0,0\r\n";
    };
    testsupport::WriteText(path, head + line("01.0", 1) + line("02.0", 2) + line("01.5", 3) + line("01.6", 4) +
                                     line("05.0", 5));
    CapturedLog log;
    NaviFile nav(nullptr, log.Get());
    ASSERT_TRUE(nav.OpenNavFile(path));
    ASSERT_TRUE(nav.ReadChannelHeader());
    ASSERT_TRUE(nav.ParseUTC());
    ASSERT_TRUE(nav.ReadBookEndNavRecords(kBase + kSecond + 1));
    ASSERT_TRUE(nav.ReadNextBookEndNavRecords(kBase + 4 * kSecond));
    EXPECT_EQ(log.Count("Error - Time did not increase in file rewind.nav, some data may be bad, pushing."), 2);
    EXPECT_EQ(log.Count("    Time rewind, at least one time was rejected."), 1);
    EXPECT_EQ(nav.TimeB(), kBase + 5 * kSecond);
    EXPECT_DOUBLE_EQ(nav.RecordA().latitude, 2.0); // A stayed on the record at 2 s
}

// The origin is the first record's own point. In flat earth (type 1), x and y are 0 and z keeps
// the altitude of -30. East-north-up with UTM off measures z from the origin at 30 m depth, so z
// is 0. Type 0 with UTM on projects in zone 32V and keeps the altitude.
TEST(NavGeodesy, FrameByPositionTypeAndUtmSetting)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("oslo.xpf");
    MakeNavFiles("xpf", path, {"count=2", "lat=59.9139", "lon=10.7522", "alt=-30"});
    ConfigRecord config;
    config.ORIGIN_LATITUDE_DEG = 59.9139;
    config.ORIGIN_LONGITUDE_DEG = 10.7522;
    config.ORIGIN_DEPTH_M = 30.0;

    struct Case {
        const char* name;
        int positionType;
        uint8_t utm;
        double x, y, z;
        UtmZone zone;
    } cases[] = {
        {"flat earth", 1, 1, 0.0, 0.0, -30.0, {0, '-'}},
        {"east-north-up", 0, 0, 0.0, 0.0, 0.0, {0, '-'}},
        // PROJ 9.1: zone 32, 597979.9029 E, 6643118.9915 N.
        {"UTM", 0, 1, 597979.9029, 6643118.9915, -30.0, {32, 'V'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.UTM_ZONE_ENABLE = c.utm;
        // A fresh reader is built for each case because UTM_ZONE_ENABLE changes between cases.
        // SetOrigin is called after the config is set.
        NaviFile nav(&config, nullptr);
        ASSERT_TRUE(nav.SetOrigin());
        nav.SetPositionType(c.positionType);
        ASSERT_TRUE(nav.OpenNavFile(path));
        ASSERT_TRUE(nav.ReadChannelHeader());
        ASSERT_TRUE(nav.ParseUTC());
        ASSERT_TRUE(nav.ReadBookEndNavRecords(kBase + 1));
        NavSolution s = nav.InterpolateNav(kBase + 1);
        EXPECT_NEAR(s.x, c.x, 0.001);
        EXPECT_NEAR(s.y, c.y, 0.001);
        EXPECT_NEAR(s.z, c.z, 0.001);
        EXPECT_EQ(nav.GetUtmZone(), c.zone);
    }
}

// A zone set with SetUtmZone is used even though the point lies in zone 32, and z passes through
// unchanged.
TEST(NavGeodesy, ConfiguredZoneIsKept)
{
    ConfigRecord config;
    config.UTM_ZONE_ENABLE = 1;
    NaviFile nav(&config, nullptr);
    nav.SetUtmZone({33, 'U'});
    // 50 N 11 E lies in zone 32; PROJ 9.1 in zone 33: 213372.0490 E, 5546300.8474 N.
    LocalXYZ p = nav.GeodeticToLocal(50.0, 11.0, -5.0);
    EXPECT_NEAR(p.x, 213372.0490, 0.001);
    EXPECT_NEAR(p.y, 5546300.8474, 0.001);
    EXPECT_EQ(p.z, -5.0);
    EXPECT_EQ(nav.GetUtmZone(), (UtmZone{33, 'U'}));
}

} // namespace
