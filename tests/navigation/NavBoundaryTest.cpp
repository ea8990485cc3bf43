// The navigation reader at the edges of its value ranges: a track across the
// antimeridian (UTM zone kept, flat-earth frame), a track across the equator
// with its zone kept, INS lines longer than a tail read, and a gap after two
// overlapping files.
//
// Positions are compared with PROJ (cs2cs 9.1): the reader interpolates
// linearly between the projected records that bracket the time, so the truth
// at a time halfway is the mean of PROJ's values of the two records.

#include "navigation/NaviFile.h"

#include "foundation/ConfigRecord.h"

#include "NavTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using navtest::CapturedLog;
using navtest::kBase;
using navtest::kSecond;
using navtest::MakeNavFiles;

struct Projected {
    double easting, northing;
};

// An INS file of four records one second apart from 12:00:00 with the given
// extra generator arguments, indexed by a reader with the configuration.
class NavTrack : public ::testing::Test {
protected:
    void Index(const std::vector<std::string>& args)
    {
        std::vector<std::string> all{"count=4", "step=1"};
        all.insert(all.end(), args.begin(), args.end());
        MakeNavFiles("ins", m_dir.File("track.ins"), all);
        m_nav.SetFolder(m_dir.Path());
        ASSERT_TRUE(m_nav.SetOrigin());
    }
    NavSolution At(double seconds)
    {
        NavSolution s;
        EXPECT_TRUE(m_nav.SolveNav(kBase + static_cast<int64_t>(seconds * kSecond), s)) << seconds;
        return s;
    }

    testsupport::TempDir m_dir;
    ConfigRecord m_config;
    CapturedLog m_log;
    NaviFile m_nav{&m_config, m_log.Get()};
};

// Latitude 10, longitudes 179.998, 179.999, -180.0 and -179.999. The zone
// taken from the first record, 60, is kept; PROJ in zone 60:
const Projected kAcross180[4] = {{828709.2607, 1106906.8575},
                                 {828818.9983, 1106907.8557},
                                 {828928.7361, 1106908.8542},
                                 {829038.4739, 1106909.8531}};

TEST_F(NavTrack, UtmZoneKeptAcrossTheAntimeridianStaysContinuous)
{
    m_config.UTM_ZONE_ENABLE = 1;
    Index({"lat=10", "lon=179.998", "dlon=0.001", "wraplon=1"});
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const NavSolution s = At(i + 0.5);
        EXPECT_NEAR(s.x, (kAcross180[i].easting + kAcross180[i + 1].easting) / 2.0, 0.001);
        EXPECT_NEAR(s.y, (kAcross180[i].northing + kAcross180[i + 1].northing) / 2.0, 0.001);
        EXPECT_EQ(m_nav.GetUtmZone(), (UtmZone{60, 'P'}));
    }
}

// The flat-earth frame at the origin 10 N 179.998 E: x = cos(phi0) N0 dlon
// with N0 = a / sqrt(1 - e^2 sin^2 phi0) = 6378780.843661 m, y = 0 on the
// origin's latitude. PROJ's equidistant cylindrical projection on that
// sphere (+proj=eqc +lat_ts=10 +lon_0=179.998 +R=6378780.843661) gives x at
// 0.0005, 0.0015 and 0.0025 degrees east of the origin, the track's
// positions at 0.5, 1.5 and 2.5 s.
TEST_F(NavTrack, FlatEarthFrameAcrossTheAntimeridian)
{
    m_config.ORIGIN_LATITUDE_DEG = 10.0;
    m_config.ORIGIN_LONGITUDE_DEG = 179.998;
    m_nav.SetPositionType(1);
    Index({"lat=10", "lon=179.998", "dlon=0.001", "wraplon=1", "alt=-7"});
    const double expected[3] = {54.8197, 164.4590, 274.0984};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const NavSolution s = At(i + 0.5);
        EXPECT_NEAR(s.x, expected[i], 0.001);
        EXPECT_NEAR(s.y, 0.0, 1e-6);
        EXPECT_NEAR(s.z, -7.0, 1e-6);
    }
}

// Longitude 3, latitudes 0.0015, 0.0005, -0.0005 and -0.0015: the zone of the
// first record, 31 N, is kept, and so is its hemisphere. PROJ in zone 31
// north: northings 165.7951, 55.2650, -55.2650, -165.7951 (easting 500000).
TEST_F(NavTrack, UtmZoneKeptAcrossTheEquatorKeepsItsFalseNorthing)
{
    m_config.UTM_ZONE_ENABLE = 1;
    Index({"lat=0.0015", "dlat=-0.001", "lon=3"});
    const double northing[4] = {165.7951, 55.2650, -55.2650, -165.7951};
    for (double t : {0.5, 1.25, 1.5, 2.5}) {
        SCOPED_TRACE(t);
        const int i = static_cast<int>(t);
        const double f = t - i;
        const NavSolution s = At(t);
        EXPECT_NEAR(s.x, 500000.0, 0.001);
        EXPECT_NEAR(s.y, northing[i] + (northing[i + 1] - northing[i]) * f, 0.001);
        EXPECT_EQ(m_nav.GetUtmZone(), (UtmZone{31, 'N'}));
    }
}

// A southern start keeps the southern false northing north of the equator:
// PROJ in zone 31 south: 9999834.2049 and 9999944.7350 at -0.0015 and
// -0.0005, 10000055.2650 at 0.0005.
TEST_F(NavTrack, SouthernZoneKeptNorthOfTheEquator)
{
    m_config.UTM_ZONE_ENABLE = 1;
    Index({"lat=-0.0015", "dlat=0.001", "lon=3"});
    const double northing[3] = {9999834.2049, 9999944.7350, 10000055.2650};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(At(i + 0.5).y, (northing[i] + northing[i + 1]) / 2.0, 0.001);
        EXPECT_EQ(m_nav.GetUtmZone(), (UtmZone{31, 'M'}));
    }
}

// INS lines of 13 fields and 300 more (about 700 characters): no whole line
// fits in the file's last 512 bytes, where the last record is looked for
// first.
TEST(NavLongLines, InsLinesLongerThanTheTailAreIndexed)
{
    testsupport::TempDir dir;
    MakeNavFiles("ins", dir.File("wide.ins"), {"count=5", "step=1", "lat=1", "dlat=1", "extra=300"});
    CapturedLog log;
    NaviFile nav(nullptr, log.Get());
    nav.SetFolder(dir.Path());
    ASSERT_TRUE(nav.BuildNavIndex());
    ASSERT_EQ(nav.Index().size(), 1u);
    EXPECT_EQ(nav.Index()[0].startTime, kBase);
    EXPECT_EQ(nav.Index()[0].endTime, kBase + 4 * kSecond);
    EXPECT_EQ(log.Count("Found 1 NAV files found with suitable record time, built index table"), 1);
    NavSolution s;
    ASSERT_TRUE(nav.SolveNav(kBase + 3 * kSecond + kSecond / 2, s));
    ASSERT_TRUE(nav.SolveNav(kBase + 4 * kSecond, s)); // the last record
}

// A file with no line that can be placed in time (dated 2100, beyond the
// time base) cannot answer a search: it is named in the log and left out of
// the index, and the index counts only the usable files.
TEST(NavLongLines, AFileWithoutUsableTimesIsNamedAndLeftOut)
{
    testsupport::TempDir dir;
    MakeNavFiles("ins", dir.File("a_late.ins"), {"utc=2100-01-01T00:00:00"});
    MakeNavFiles("ins", dir.File("b_good.ins"), {"count=3", "step=1"});
    CapturedLog log;
    NaviFile nav(nullptr, log.Get());
    nav.SetFolder(dir.Path());
    ASSERT_TRUE(nav.BuildNavIndex());
    ASSERT_EQ(nav.Index().size(), 1u);
    EXPECT_NE(nav.Index()[0].path.find("b_good.ins"), std::string::npos);
    EXPECT_EQ(log.Count("a_late.ins: no first and last navigation time could be read, file not used"), 1);
    EXPECT_EQ(log.Count("Found 1 NAV files found with suitable record time, built index table"), 1);
}

// Three NAV files (local coordinates: the latitude column is x): a runs from
// 0 to 100 s at x = 1, b from 10 to 50 s at x = 2 (inside a's span), c from
// 110 to 200 s at x = 3. At 105 s the gap is a's end to c's start, 10 s:
// bridged, halfway between x = 1 and x = 3. b ends 60 s before c.
TEST(NavOverlap, GapAfterOverlappingFilesRunsFromTheFileThatEndsLast)
{
    testsupport::TempDir dir;
    MakeNavFiles("nav", dir.File("a.nav"), {"count=11", "step=10", "lat=1"});
    MakeNavFiles("nav", dir.File("b.nav"), {"count=5", "step=10", "start=10", "lat=2"});
    MakeNavFiles("nav", dir.File("c.nav"), {"count=10", "step=10", "start=110", "lat=3"});
    CapturedLog log;
    NaviFile nav(nullptr, log.Get());
    nav.SetFolder(dir.Path());
    NavSolution s;
    ASSERT_TRUE(nav.SolveNav(kBase + 105 * kSecond, s));
    EXPECT_EQ(log.Count("Data time is between files but is less than 12 second delta, bridging over gap."), 1);
    EXPECT_EQ(log.Count("Data dropped!"), 0);
    EXPECT_EQ(nav.TimeA(), kBase + 100 * kSecond);
    EXPECT_EQ(nav.TimeB(), kBase + 110 * kSecond);
    EXPECT_DOUBLE_EQ(s.x, 2.0);
    // Without overlap the file that starts last is the one that ends last.
    EXPECT_FALSE(nav.SolveNav(kBase + 205 * kSecond, s));
}

} // namespace
