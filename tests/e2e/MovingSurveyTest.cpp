// End-to-end runs of a moving survey: a RAW wall scan whose mount text says
// "moving", navigated from an XPF file (tools/make_nav_files), processed by
// brinemap-batch with UTM output on. The outputs carry the UTM zone and band
// in their names and their points are georeferenced.
//
// The vehicle runs north along 9 degrees east, the central meridian of UTM
// zone 32, from 45 degrees north at 1e-6 degrees of latitude per 0.2 s, at
// 20 m depth, heading, roll and pitch 0, with the identity mount. Its UTM
// position at time t is then
//   easting  = 500000 (the central meridian)
//   northing = N45 + k (lat(t) - 45), k = 0.9996 M(45) pi / 180,
//   M(phi) = a (1 - e^2) / (1 - e^2 sin^2 phi)^1.5 (meridian radius, WGS-84)
// with N45 = 4982950.4002 m, the northing of (45 N, 9 E) by PROJ's cs2cs (as
// in tests/navigation/UtmReference.inc); the second-order term of the
// meridian arc over the scan's few microdegrees is below 1e-7 m. A point of
// the sensor frame (x, y, z) lands at (easting - y, northing + x,
// -20 + z): the same scan processed as a static survey gives each pulse's
// (x, y, z), matched by the pulse's GPS time.

#include "tests/e2e/SurveyRun.h"

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>

namespace {

using namespace e2e;

constexpr double kTolerance = 0.01; // metres
constexpr size_t kMovingPulses = 6 * 24;
constexpr double kWall = 5.0; // the first sample scan's wall
constexpr double kLat0 = 45.0, kLon = 9.0, kAltitude = -20.0;
constexpr double kLatPerRecord = 1e-6;
constexpr int64_t kTicksPerRecord = 2000000; // 0.2 s
constexpr double kNorthing45 = 4982950.4002; // PROJ cs2cs, zone 32
// The LAS GPS time of the tick epoch (2010-01-01 UTC): 53,660,782 s.
constexpr int64_t kGpsEpochTicks = 536607820000000;

// Days since 1970-01-01 of a Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The first navigation record: 2025-03-01 10:20:29 UTC, as ticks of 100 ns
// since 2010-01-01, one second before the scan's first line.
int64_t FirstRecordTicks()
{
    const int64_t days = DaysFromCivil(2025, 3, 1) - DaysFromCivil(2010, 1, 1);
    return (days * 86400 + 10 * 3600 + 20 * 60 + 29) * 10000000;
}

double NorthingAt(int64_t ticks)
{
    const double a = 6378137.0, e2 = 0.0066943799901413165;
    const double s = std::sin(kLat0 * M_PI / 180.0);
    const double meridianRadius = a * (1.0 - e2) / std::pow(1.0 - e2 * s * s, 1.5);
    const double k = 0.9996 * meridianRadius * M_PI / 180.0;
    const double lat = kLat0 + kLatPerRecord * static_cast<double>(ticks - FirstRecordTicks()) / kTicksPerRecord;
    return kNorthing45 + k * (lat - kLat0);
}

int64_t TicksOfGpsTime(double gps) { return std::llround(gps * 1e7) + kGpsEpochTicks; }

class MovingSurveyTest : public SurveyRun {
protected:
    // The navigation folder with one XPF file of 40 records from one second
    // before the scan to well after it (fewer records end it sooner), the
    // track starting at (lat0, lon).
    std::string MakeNavigation(double lat0 = kLat0, double longitude = kLon, const std::string& name = "nav",
                               int records = 40)
    {
        const std::string folder = m_root.Path() + "/" + name;
        fs::create_directories(folder);
        char lat[32], lon[32], alt[32], dlat[32];
        std::snprintf(lat, sizeof lat, "lat=%.9f", lat0);
        std::snprintf(lon, sizeof lon, "lon=%.9f", longitude);
        std::snprintf(alt, sizeof alt, "alt=%.3f", kAltitude);
        std::snprintf(dlat, sizeof dlat, "dlat=%.9f", kLatPerRecord);
        const int status = testsupport::RunProgram(
            {testsupport::ToolPath("make_nav_files"), "xpf", folder + "/leg.xpf", "utc=2025-03-01T10:20:29", "step=0.2",
             "count=" + std::to_string(records), lat, lon, alt, dlat, "heading=0", "roll=0", "pitch=0"});
        EXPECT_EQ(status, 0);
        return folder;
    }

    // One moving scan in UTM (the zone that of its navigation), navigated
    // from `nav`, with the moving outputs and what `more` sets.
    void MakeUtmSurvey(const std::string& nav, const std::function<void(ConfigRecord&)>& more = {})
    {
        MakeSurvey("raw", 1,
                   [&](ConfigRecord& c) {
                       MovingOutputs(c, nav);
                       c.UTM_ZONE_ENABLE = 1;
                       c.GRAVITY_ALIGN = 0;
                       if (more)
                           more(c);
                   },
                   {"--motion", "1"});
    }

    // The run did its file, saying once how many of its points have no
    // navigation ("96 of 144") and the first instant not covered; the last
    // is the scan's last point.
    void ExpectDoneWithOneGapWarning(const ProgramRun& run, const std::string& counts, const std::string& from)
    {
        ASSERT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;
        EXPECT_NE(run.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << run.output;
        EXPECT_EQ(Complaints(run.output),
                  std::vector<std::string>{"warning: Warning, " + Source() + "/survey_01.raw: " + counts +
                                           " points have no navigation and are removed: the navigation files do not "
                                           "cover 2025-03-01 " +
                                           from + " to 2025-03-01 10:20:35.4"})
            << run.output;
    }

    static void MovingOutputs(ConfigRecord& c, const std::string& navFolder)
    {
        c.ENABLE_LAS = c.ENABLE_CSV = c.ENABLE_NAVIEDIT = 1;
        c.DATA_TYPE = 2;
        std::snprintf(c.XPF, sizeof c.XPF, "%s", navFolder.c_str());
        c.CONST_MOTION_ENABLE = 0;
        c.PHINS_POSITION_TYPE = 0;
        c.UTM_ZONE = 0; // automatic: the zone of the navigation
        c.UTM_BAND = '-';
    }
};

// The sensor frame of each pulse's point: the same scan as a static survey
// (the file's own "moving" setting overridden), keyed by the GPS time.
std::map<int64_t, std::array<double, 3>> ByTime(const std::vector<LasPoint>& points)
{
    std::map<int64_t, std::array<double, 3>> byTime;
    for (const auto& p : points)
        byTime[TicksOfGpsTime(p.gpsTime)] = p.xyz;
    return byTime;
}

TEST_F(MovingSurveyTest, XpfNavigationInUtmGivesUtmNamedGeoreferencedOutputs)
{
    const std::string nav = MakeNavigation();
    MakeSurvey("raw", 1,
               [&](ConfigRecord& c) {
                   MovingOutputs(c, nav);
                   c.UTM_ZONE_ENABLE = 1;
                   c.GRAVITY_ALIGN = 0;
               },
               {"--motion", "1"});
    ProgramRun run = Run();
    ASSERT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;
    EXPECT_NE(run.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << run.output;
    EXPECT_EQ(Complaints(run.output), std::vector<std::string>{}) << run.output;
    // 45 N, 9 E: zone 32, band T.
    const std::set<std::string> expected = {"survey_01_UTM32T_u.las", "survey_01_UTM32T.csv",
                                            "survey_01_UTM32T_NaviEdit.csv"};
    ASSERT_EQ(FilesBelow(Target()), expected);
    const std::string las = Target() + "/survey_01_UTM32T_u.las";
    ProgramRun check = RunProgramAndWait(Python(), {testsupport::SourcePath("tests/tools/lascheck.py"), las});
    EXPECT_TRUE(check.Succeeded()) << check.output;
    const std::vector<LasPoint> moving = LasPoints(las);

    // Its outputs exist under their UTM names: a second run has nothing to do.
    ProgramRun second = Run();
    EXPECT_TRUE(second.Succeeded()) << second.output;
    EXPECT_NE(second.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << second.output;

    // The same scan as a static survey, into a target of its own.
    const std::string staticTarget = m_folder + "/static";
    EditConfig([&](ConfigRecord& c) {
        c.STATIC_PROCESSING = 1;
        c.FORCE_SETTINGS = 1;
        std::snprintf(c.TARGET, sizeof c.TARGET, "%s", staticTarget.c_str());
    });
    ProgramRun still = Run();
    ASSERT_TRUE(still.Succeeded()) << still.output;
    const auto sensor = ByTime(LasPoints(staticTarget + "/survey_01_u.las"));

    EXPECT_GE(moving.size(), kMovingPulses * 95 / 100);
    size_t matched = 0;
    for (const LasPoint& p : moving) {
        const int64_t t = TicksOfGpsTime(p.gpsTime);
        SCOPED_TRACE(::testing::Message() << "point at tick " << t);
        auto it = sensor.find(t);
        if (it == sensor.end())
            continue;
        ++matched;
        const auto& s = it->second;
        EXPECT_NEAR(s[1], kWall, kTolerance);
        EXPECT_NEAR(p.xyz[0], 500000.0 - s[1], kTolerance);
        EXPECT_NEAR(p.xyz[1], NorthingAt(t) + s[0], kTolerance);
        EXPECT_NEAR(p.xyz[2], kAltitude + s[2], kTolerance);
    }
    EXPECT_GE(matched, kMovingPulses * 95 / 100);
}

// A CRIAAT file cannot hold UTM coordinates (its minima are 32-bit counts of
// 0.1 mm): the output fails, and the file with it, in one line that says
// why; the other outputs are written.
TEST_F(MovingSurveyTest, CriaatOutputInUtmFailsInOneTrueLine)
{
    const std::string nav = MakeNavigation();
    MakeSurvey("raw", 1,
               [&](ConfigRecord& c) {
                   MovingOutputs(c, nav);
                   c.UTM_ZONE_ENABLE = 1;
                   c.GRAVITY_ALIGN = 0;
                   c.ENABLE_CRIAAT = 1;
               },
               {"--motion", "1"});
    ProgramRun run = Run();
    ASSERT_TRUE(run.exited) << run.Describe() << "\n" << run.output;
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("Batch finished: 0 files done, 1 failed"), std::string::npos) << run.output;
    const std::vector<std::string> complaints = Complaints(run.output);
    ASSERT_EQ(complaints.size(), 1u) << run.output;
    const std::string head = "error: ERROR: CRIAAT output not written (the X extent 4999";
    const std::string tail = " m does not fit the file's 32-bit minima): " + Target() + "/survey_01_UTM32T.criaat";
    EXPECT_EQ(complaints[0].substr(0, head.size()), head) << run.output;
    ASSERT_GE(complaints[0].size(), tail.size());
    EXPECT_EQ(complaints[0].substr(complaints[0].size() - tail.size()), tail) << run.output;
    EXPECT_EQ(FilesBelow(Target()), (std::set<std::string>{"survey_01_UTM32T_u.las", "survey_01_UTM32T.csv",
                                                           "survey_01_UTM32T_NaviEdit.csv"}));
}

// A UTM survey whose file lost every point (a range window beyond its wall)
// gets none of them back: like a scan that gave no point, it gets the five
// placeholder points (1 to 5 m on each axis), and nothing of the scan.
TEST_F(MovingSurveyTest, FileThatLostEveryPointGetsNoneOfThemBack)
{
    const std::string nav = MakeNavigation();
    MakeSurvey("raw", 1,
               [&](ConfigRecord& c) {
                   MovingOutputs(c, nav);
                   c.UTM_ZONE_ENABLE = 1;
                   c.GRAVITY_ALIGN = 0;
                   c.DATA_TYPE = 0;
                   c.MIN_RANGE_M = 30.0f;
                   c.MAX_RANGE_M = 40.0f;
               },
               {"--motion", "1"});
    ProgramRun run = Run();
    ASSERT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;
    EXPECT_NE(run.output.find("Warning, No valid points. Creating default intensity Range 5 points"), std::string::npos)
        << run.output;
    const std::string las = Target() + "/survey_01_UTM32T.las";
    ProgramRun check = RunProgramAndWait(Python(), {testsupport::SourcePath("tests/tools/lascheck.py"), las});
    EXPECT_TRUE(check.Succeeded()) << check.output;
    const std::vector<LasPoint> points = LasPoints(las);
    ASSERT_EQ(points.size(), 5u);
    for (size_t k = 0; k < points.size(); ++k) {
        SCOPED_TRACE(k);
        for (double v : points[k].xyz)
            EXPECT_NEAR(v, k + 1.0, 1e-3);
    }
}

// The name part follows the rules: without UTM output a moving survey with
// gravity alignment gets "_aL"; its points are still navigated.
TEST_F(MovingSurveyTest, GravityAlignedWithoutUtmGivesAlNamedOutputs)
{
    const std::string nav = MakeNavigation();
    MakeSurvey("raw", 1,
               [&](ConfigRecord& c) {
                   MovingOutputs(c, nav);
                   c.UTM_ZONE_ENABLE = 0;
                   c.GRAVITY_ALIGN = 1;
               },
               {"--motion", "1"});
    ProgramRun run = Run();
    ASSERT_TRUE(run.Succeeded()) << run.Describe() << "\n" << run.output;
    const std::set<std::string> expected = {"survey_01_aL_u.las", "survey_01_aL.csv", "survey_01_aL_NaviEdit.csv"};
    EXPECT_EQ(FilesBelow(Target()), expected);
    EXPECT_GE(LasPoints(Target() + "/survey_01_aL_u.las").size(), kMovingPulses * 95 / 100);
}

// Every name a UTM survey's outputs take is one the "outputs exist" test
// looks for, so a second run finds the file done. Flat-earth navigation
// (position type 1) with the zone left automatic names no zone: its outputs
// take the name without navigation, not "_UTM 0-". North of 84 N the polar
// zone 62 names them (band Y west of Greenwich; at 171 W, the zone's
// central meridian, 189 E).
TEST_F(MovingSurveyTest, UtmSurveyIsFoundDoneOnTheNextRun)
{
    const std::string nav = MakeNavigation();
    const std::string polarNav = MakeNavigation(85.0, -171.0, "polar_nav");
    struct Case {
        const char* what;
        std::string navFolder;
        int positionType;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"flat earth, zone automatic", nav, 1, {"survey_01_u.las", "survey_01.csv", "survey_01_NaviEdit.csv"}},
        {"north of 84 N, zone automatic",
         polarNav,
         0,
         {"survey_01_UTM62Y_u.las", "survey_01_UTM62Y.csv", "survey_01_UTM62Y_NaviEdit.csv"}},
    };
    MakeSurvey("raw", 1,
               [&](ConfigRecord& c) {
                   MovingOutputs(c, nav);
                   c.UTM_ZONE_ENABLE = 1;
                   c.GRAVITY_ALIGN = 0;
               },
               {"--motion", "1"});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = m_folder + "/target-" + std::to_string(n++);
        EditConfig([&](ConfigRecord& config) {
            std::snprintf(config.TARGET, sizeof config.TARGET, "%s", target.c_str());
            std::snprintf(config.XPF, sizeof config.XPF, "%s", c.navFolder.c_str());
            config.PHINS_POSITION_TYPE = c.positionType;
        });
        ProgramRun first = Run();
        ASSERT_TRUE(first.Succeeded()) << first.Describe() << "\n" << first.output;
        EXPECT_NE(first.output.find("Batch finished: 1 files done, 0 failed"), std::string::npos) << first.output;
        EXPECT_EQ(FilesBelow(target), c.expected);
        ProgramRun second = Run();
        EXPECT_TRUE(second.Succeeded()) << second.output;
        EXPECT_NE(second.output.find("Batch finished: 0 files done, 0 failed"), std::string::npos) << second.output;
    }
}

// Navigation that ends inside the scan (18 records, to 10:20:32.4; the
// scan's six lines of 24 pulses run from 10:20:30 a second apart): the
// points after it are removed, and one warning says how many and the span
// the navigation does not cover. The file is done with the rest.
TEST_F(MovingSurveyTest, PointsWithoutNavigationAreCountedInOneWarning)
{
    MakeUtmSurvey(MakeNavigation(kLat0, kLon, "nav", 18));
    ExpectDoneWithOneGapWarning(Run(), "96 of 144", "10:20:32.4");
    ASSERT_FALSE(HasFatalFailure());
    // The 48 points left, as many of them as reach the LAS output of the
    // full navigation (above).
    const size_t kept = LasPoints(Target() + "/survey_01_UTM32T_u.las").size();
    EXPECT_LE(kept, 48u);
    EXPECT_GE(kept, 48u * 95 / 100);
}

// The cartesian coordinates of every scan of an E57 file, by the
// independent decoder: {x, y, z} per point.
std::vector<std::array<double, 3>> E57Coordinates(const std::string& path)
{
    const std::string listing = path + ".txt";
    ProgramRun decoded =
        RunProgramAndWait("/bin/sh", {"-c", "exec \"$0\" \"$1\" \"$2\" > \"$3\"", Python(),
                                      testsupport::SourcePath("tests/tools/e57_decode.py"), path, listing});
    EXPECT_TRUE(decoded.Succeeded()) << path << "\n" << decoded.output;
    std::map<std::string, std::array<std::vector<double>, 3>> byScan;
    std::istringstream lines(testsupport::ReadText(listing));
    fs::remove(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string field, scan, name;
        words >> field >> scan >> name;
        const char* axes[] = {"cartesianX", "cartesianY", "cartesianZ"};
        for (int a = 0; a < 3; ++a)
            if (field == "FIELD" && name == axes[a])
                for (double v; words >> v;)
                    byScan[scan][static_cast<size_t>(a)].push_back(v);
    }
    std::vector<std::array<double, 3>> points;
    for (const auto& [scan, axes] : byScan) {
        EXPECT_TRUE(axes[0].size() == axes[1].size() && axes[1].size() == axes[2].size()) << path << " " << scan;
        for (size_t i = 0; i < axes[0].size() && i < axes[1].size() && i < axes[2].size(); ++i)
            points.push_back({axes[0][i], axes[1][i], axes[2][i]});
    }
    return points;
}

// Navigation that ends at the scan's first point (8 records, 10:20:29 to
// 10:20:30.4, the instant of the first pulse: the lines' pulses run from
// 0.4 s past their second, 1 ms apart): that point is placed and the other
// 143 are removed for want of navigation. None of them comes back in
// the sensor's frame (a wall 5 m away, near the origin) in any output, the
// filtered E57 file and the placeholders included: every point of every
// output lies within the scan's reach of the vehicle. The file is done with
// its one point.
TEST_F(MovingSurveyTest, NavigationEndingAtTheFirstPointLeavesNoPointInTheSensorFrame)
{
    MakeUtmSurvey(MakeNavigation(kLat0, kLon, "nav", 8), [](ConfigRecord& c) {
        c.ENABLE_E57 = 1;
        c.DATA_TYPE = 1; // saturated and unsaturated files, and the filtered E57 file
    });
    ExpectDoneWithOneGapWarning(Run(), "143 of 144", "10:20:30.4");
    ASSERT_FALSE(HasFatalFailure());
    const std::string base = Target() + "/survey_01_UTM32T";
    const std::set<std::string> expected = {
        "survey_01_UTM32T.csv",   "survey_01_UTM32T_NaviEdit.csv", "survey_01_UTM32T_f.e57", "survey_01_UTM32T_s.e57",
        "survey_01_UTM32T_s.las", "survey_01_UTM32T_u.e57",        "survey_01_UTM32T_u.las"};
    ASSERT_EQ(FilesBelow(Target()), expected);

    // The vehicle at the first pulse, 10:20:30.4: seven navigation steps north.
    const double northing = NorthingAt(FirstRecordTicks() + 7 * kTicksPerRecord);
    auto nearVehicle = [&](const std::string& what, const std::array<double, 3>& p) {
        SCOPED_TRACE(what);
        EXPECT_NEAR(p[0], 500000.0, 10.0);
        EXPECT_NEAR(p[1], northing, 10.0);
        EXPECT_NEAR(p[2], kAltitude, 10.0);
    };
    std::vector<LasPoint> las = LasPoints(base + "_u.las");
    const std::vector<LasPoint> saturated = LasPoints(base + "_s.las");
    las.insert(las.end(), saturated.begin(), saturated.end());
    EXPECT_EQ(las.size(), 1u);
    for (const LasPoint& p : las)
        nearVehicle("LAS", p.xyz);
    const std::vector<double> x = CsvColumn(base + ".csv", "X"), y = CsvColumn(base + ".csv", "Y"),
                              z = CsvColumn(base + ".csv", "Z");
    ASSERT_EQ(x.size(), 1u);
    ASSERT_TRUE(y.size() == 1 && z.size() == 1);
    nearVehicle("CSV", {x[0], y[0], z[0]});
    for (const char* variant : {"_u.e57", "_s.e57", "_f.e57"}) {
        const std::vector<std::array<double, 3>> points = E57Coordinates(base + variant);
        EXPECT_FALSE(points.empty()) << variant;
        for (const auto& p : points)
            nearVehicle(variant, p);
    }
}

// A moving survey whose navigation is missing fails its file with a line
// naming what is missing: the folder, any navigation file in it, or one
// holding the scan's time (2025-03-01 10:20:30, a second after the first
// record of the navigation made above).
TEST_F(MovingSurveyTest, MissingNavigationIsNamedInTheFailureLine)
{
    const std::string nav = MakeNavigation();
    const std::string empty = m_root.Path() + "/empty";
    fs::create_directories(empty);
    const std::string otherDay = m_root.Path() + "/other_day";
    fs::create_directories(otherDay);
    ASSERT_EQ(testsupport::RunProgram({testsupport::ToolPath("make_nav_files"), "xpf", otherDay + "/leg.xpf",
                                       "utc=2025-03-02T10:20:29", "step=0.2", "count=40"}),
              0);
    struct Case {
        const char* what;
        std::string folder;
        std::string said;
    };
    const Case cases[] = {
        {"no folder set", "", "no navigation folder is set"},
        {"no such folder", m_root.Path() + "/absent",
         "the navigation folder " + m_root.Path() + "/absent cannot be read (No such file or directory)"},
        {"an empty folder", empty, "the navigation folder " + empty + " holds no navigation file (.xpf, .nav or .ins)"},
        {"a file of another day", otherDay,
         "the navigation files of the folder " + otherDay +
             " give no position for the time 2025-03-01 10:20:30 (they run from 2025-03-02 10:20:29 to 2025-03-02 "
             "10:20:36)"},
    };
    MakeSurvey("raw", 1, [&](ConfigRecord& c) { MovingOutputs(c, nav); }, {"--motion", "1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditConfig([&](ConfigRecord& config) { std::snprintf(config.XPF, sizeof config.XPF, "%s", c.folder.c_str()); });
        ProgramRun run = Run();
        ASSERT_TRUE(run.exited) << run.Describe() << "\n" << run.output;
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        EXPECT_NE(run.output.find("Batch finished: 0 files done, 1 failed"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("survey_01.raw: " + c.said), std::string::npos) << run.output;
        EXPECT_EQ(FilesBelow(Target()), std::set<std::string>{});
    }
}

} // namespace
