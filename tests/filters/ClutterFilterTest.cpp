// ClutterFilter on crafted clouds: a dense wall with sparse particles in
// front of it, a compact blob among isolated points and a small group, and
// crafted histograms for the thresholds.

#include "filters/ClutterFilter.h"

#include "filters/FilterPass.h"

#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

PointRecord MakePoint(double x, double y, double z, uint16_t line, float azimuth, uint16_t intensity = 300)
{
    PointRecord p{};
    p.x = x;
    p.y = y;
    p.z = z;
    p.range = std::sqrt(x * x + y * y + z * z);
    p.azimuth = azimuth;
    p.line = line;
    p.intensity = intensity;
    p.valid = 1;
    return p;
}

class ClutterTest : public testing::Test {
protected:
    ClutterTest() : log(nullptr, StatusLog::Threading::Manual), filter(&log)
    {
        log.SetEchoSink([this](int level, const char* text) { lines.push_back(std::to_string(level) + ": " + text); });
        config.CLUTTER_LVL = 0;
        config.CLUSTER_MIN_SIZE = 0;
        config.CLUTTER_BIN = 1;
        config.CLUTTER_HOOD = 1;
        config.CLUTTER_NEXT = 5;
        config.CLUTTER_PTCNT = 10;
        config.CLUTTER_RANGE_M = 1.0f;
        config.POINTS_PER_PULSE = 1;
        config.TQ_TYPE = 4;
        scan.pulsesPerLine = 100;
        scan.patternLines = 50;
        scan.azimuthStart = -30.0f;
        scan.azimuthEnd = 30.0f;
        scan.elevationStart = -15.0f;
        scan.elevationEnd = 15.0f;
        scan.percent = 0;
        environment[8] = 25.6;
        filter.AttachPoints(&points);
    }

    void Load(const std::vector<PointRecord>& cloud)
    {
        ASSERT_TRUE(points.Resize(static_cast<uint32_t>(cloud.size())));
        ASSERT_TRUE(points.Append(cloud.data(), static_cast<uint32_t>(cloud.size())));
    }
    void Apply() { filter.SetScanInfo(scan.patternLines, config, scan, environment); }
    bool Logged(const std::string& part) const
    {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    StatusLog log;
    ClutterFilter filter;
    PointArray points;
    ConfigRecord config;
    ClutterScanInfo scan;
    std::array<double, 9> environment{};
    std::vector<std::string> lines;
};

// ---- intensity filter ----

TEST_F(ClutterTest, IntensityFilterDropsWeakAndMarksStrong)
{
    struct Case {
        uint16_t intensity;
        uint8_t valid, saturated, flags;
        uint8_t validAfter, saturatedAfter, flagsAfter;
    };
    const Case cases[] = {
        {99, 1, 0, 0xC1, 0, 0, 0xC5}, // below the low threshold: removed, bits 6 and 7 kept
        {99, 1, 0, 0x42, 0, 0, 0x45},
        {100, 1, 0, 0x01, 1, 0, 0x01}, // at the threshold: kept
        {1000, 1, 0, 0x00, 1, 0, 0x00}, // at the high threshold: not saturated
        {1001, 1, 0, 0x80, 1, 1, 0x80}, // above: saturated
        {1500, 1, 1, 0x00, 1, 1, 0x00}, // already saturated: counted again
        {5, 0, 0, 0x03, 0, 0, 0x03}, // invalid: untouched
        {2000, 0, 0, 0x03, 0, 0, 0x03},
    };
    std::vector<PointRecord> cloud;
    for (const Case& c : cases) {
        PointRecord p = MakePoint(1, 1, 1, 0, 0, c.intensity);
        p.valid = c.valid;
        p.saturated = c.saturated;
        p.flags = c.flags;
        cloud.push_back(p);
    }
    Load(cloud);
    uint32_t removed = 7, saturated = 7;
    filter.IntensityFilter(100, 1000, removed, saturated);
    EXPECT_EQ(removed, 2u);
    EXPECT_EQ(saturated, 2u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const PointRecord& p = points[static_cast<uint32_t>(i)];
        EXPECT_EQ(p.valid, cases[i].validAfter);
        EXPECT_EQ(p.saturated, cases[i].saturatedAfter);
        EXPECT_EQ(p.flags, cases[i].flagsAfter);
    }
}

TEST_F(ClutterTest, AbortStopsTheIntensityFilter)
{
    Load({MakePoint(1, 1, 1, 0, 0, 5), MakePoint(1, 1, 1, 0, 0, 5)});
    filter.RequestAbort();
    uint32_t removed = 9, saturated = 9;
    filter.IntensityFilter(100, 1000, removed, saturated);
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(saturated, 0u);
    EXPECT_EQ(points[0].valid, 1);
    filter.ClearAbort();
    filter.IntensityFilter(100, 1000, removed, saturated);
    EXPECT_EQ(removed, 2u);
}

// ---- thresholds ----

TEST(ClutterThresholds, MinimumBinIsTheFirstStrictLocalMinimum)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint32_t>> bins; // bin, value; others 0
        int expected;
    };
    auto valley = [](int at, uint32_t floor) {
        std::vector<std::pair<int, uint32_t>> v;
        for (int d = -3; d <= 3; ++d)
            v.push_back({at + d, d == 0 ? floor : 10u});
        return v;
    };
    std::vector<Case> cases = {
        {"empty", {}, 0},
        {"valley at 3", valley(3, 0), 3},
        {"valley at 40", valley(40, 4), 40},
        {"valley at 251", valley(251, 9), 251},
        {"valley at 252 is beyond the search", valley(252, 0), 0},
        {"a neighbour equal is not a minimum", {{37, 5}, {38, 5}, {39, 5}, {40, 5}, {41, 5}, {42, 5}, {43, 5}}, 0},
        {"a neighbour three away lower", {{37, 1}, {38, 5}, {39, 5}, {40, 2}, {41, 5}, {42, 5}, {43, 5}}, 0},
    };
    auto two = valley(20, 1);
    for (auto& b : valley(60, 0))
        two.push_back(b);
    cases.push_back({"the first of two", two, 20});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClutterFilter::Histogram h{};
        for (auto [bin, value] : c.bins)
            h[static_cast<size_t>(bin)] = value;
        EXPECT_EQ(ClutterFilter::MinimumBin(h), c.expected);
    }
}

TEST(ClutterThresholds, NoiseRangeIsTheRootOfTheFittedLine)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> histogram; // from bin 0
        int m;
        float binWidth;
        float expected;
    };
    // x h(x) = 60 - 5x over x = 1..6 crosses zero at bin 12.
    const std::vector<uint32_t> falling = {1, 55, 25, 15, 10, 7, 5};
    const Case cases[] = {
        {"falling line", falling, 6, 0.5f, 6.0f},
        {"falling line, wider bins", falling, 6, 2.0f, 24.0f},
        {"leading empty bins start the fit later", {0, 0, 3, 30, 20, 14, 10}, 6, 1.0f, 12.0f},
        {"flat x h(x): no slope, 1 m", {1, 60, 30, 20, 15, 12, 10}, 6, 0.5f, 1.0f},
        {"root below 1 m is raised to 1 m", {1, 5, 5, 5, 5}, 4, 0.5f, 1.0f},
        {"no bins to fit", {0, 0, 0}, 0, 0.5f, 1.0f},
        {"one bin to fit", {2, 9}, 1, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClutterFilter filter(nullptr);
        filter.RangeHistogram().fill(0);
        for (size_t i = 0; i < c.histogram.size(); ++i)
            filter.RangeHistogram()[i] = c.histogram[i];
        filter.SetRangeBinWidth(c.binWidth);
        filter.FitNoiseRange(c.m);
        EXPECT_FLOAT_EQ(filter.NoiseRange(), c.expected);
    }
}

// ---- groups ----

TEST(ClutterGroups, MergeMovesListedMembersToTheLowerLabel)
{
    ClutterFilter filter(nullptr);
    filter.Entries().assign(5, ClusterEntry{});
    filter.AddMember(9, 0);
    filter.AddMember(9, 1);
    filter.AddMember(6, 2);
    for (uint32_t i = 0; i < 3; ++i)
        filter.Entries()[i].label = i < 2 ? 9 : 6;

    EXPECT_EQ(filter.MergeGroups(9, 6), 6);
    EXPECT_EQ(filter.GroupSize(6), 3);
    EXPECT_EQ(filter.GroupSize(9), 0);
    EXPECT_EQ(filter.Entries()[0].label, 6);
    EXPECT_EQ(filter.Entries()[1].label, 6);
    EXPECT_EQ(filter.Entries()[2].label, 6);
    EXPECT_EQ(filter.GroupMember(9, 0), -1);
    EXPECT_EQ(filter.GroupMember(9, 1), -1);
    // The lower label's own list is not extended by the merge.
    EXPECT_EQ(filter.GroupMember(6, 0), 2);
    EXPECT_EQ(filter.GroupMember(6, 1), -1);

    // A label merged with itself is emptied.
    EXPECT_EQ(filter.MergeGroups(6, 6), 6);
    EXPECT_EQ(filter.GroupSize(6), 0);
    EXPECT_EQ(filter.GroupMember(6, 0), -1);
}

TEST(ClutterGroups, AMemberListHoldsAHundredAndTheSizeCountsOn)
{
    ClutterFilter filter(nullptr);
    filter.Entries().assign(120, ClusterEntry{});
    for (uint32_t i = 0; i < 120; ++i)
        filter.AddMember(4, i);
    EXPECT_EQ(filter.GroupSize(4), 120);
    EXPECT_EQ(filter.GroupMember(4, 99), 99);
    filter.MergeGroups(3, 4);
    EXPECT_EQ(filter.Entries()[99].label, 3);
    EXPECT_EQ(filter.Entries()[100].label, 0); // never listed
}

TEST(ClutterBuffer, SmallestBufferGivesAThousandCubed)
{
    ClutterFilter filter(nullptr);
    ASSERT_TRUE(filter.EnsureBuffer(1));
    EXPECT_EQ(filter.BufferCapacity(), 1000000000u);
    EXPECT_EQ(filter.FineGridSize(), 1000);
    EXPECT_EQ(filter.Cell(0), 0);
    EXPECT_EQ(filter.Cell(999999999), 0);
}

// ---- clutter passes ----

// A wall 10 m ahead (y = 10) seen by a 100 x 50 raster over azimuth -30..30
// and elevation -15..15 degrees, one point a pulse, with a particle 3 to 7 m
// out in front of every seventh line at a scattered pulse.
std::vector<PointRecord> WallWithParticles(int& particles)
{
    std::vector<PointRecord> cloud;
    particles = 0;
    for (int line = 0; line < 50; ++line) {
        const double el = (-15.0 + 30.0 * line / 49.0) * kDeg;
        const int particlePulse = line % 7 == 3 ? (line * 37) % 100 : -1;
        for (int pulse = 0; pulse < 100; ++pulse) {
            const float azDeg = static_cast<float>(-30.0 + 60.0 * pulse / 99.0);
            const double az = azDeg * kDeg;
            const double dir[3] = {std::sin(az) * std::cos(el), std::cos(az) * std::cos(el), std::sin(el)};
            if (pulse == particlePulse) {
                const double r = 3.0 + (particles % 5);
                cloud.push_back(MakePoint(r * dir[0], r * dir[1], r * dir[2], static_cast<uint16_t>(line), azDeg));
                cloud.back().sequence = 1; // mark as particle
                ++particles;
            }
            const double r = 10.0 / dir[1];
            cloud.push_back(MakePoint(r * dir[0], r * dir[1], r * dir[2], static_cast<uint16_t>(line), azDeg));
        }
    }
    return cloud;
}

TEST_F(ClutterTest, WallKeepsItsPointsAndParticlesAreRemoved)
{
    int particles = 0;
    Load(WallWithParticles(particles));
    ASSERT_EQ(particles, 7);
    Apply();
    filter.FilterByBins(false);

    int wallLost = 0, particlesLeft = 0;
    for (uint32_t i = 0; i < points.Count(); ++i) {
        const PointRecord& p = points[i];
        if (p.sequence == 1) {
            particlesLeft += p.valid;
            if (!p.valid) {
                EXPECT_EQ(p.flags & 0x3F, 5);
            }
        } else {
            wallLost += !p.valid;
        }
    }
    EXPECT_EQ(particlesLeft, 0);
    EXPECT_EQ(wallLost, 0);
    EXPECT_EQ(filter.AngularRemoved(), 7u);
    EXPECT_TRUE(Logged("0: Clutter angular removed 7 points"));
    // The particles sit one to a 0.1 m range bin between empty ones, and
    // the wall's bins rise steadily: no strict minimum, noise range 1 m.
    EXPECT_TRUE(Logged("Clutter Auto found minimum range bin at  0.000 meters, Noise Range at  1.000 meters"));
}

// The same wall with `count` particles: two a line, at pulses 10 and more
// apart, the 101st on line 0 at pulse 95.
std::vector<PointRecord> WallWithParticleCount(int count)
{
    std::vector<PointRecord> cloud;
    for (int line = 0; line < 50; ++line) {
        const double el = (-15.0 + 30.0 * line / 49.0) * kDeg;
        const int first = (line * 13) % 40;
        for (int pulse = 0; pulse < 100; ++pulse) {
            const float azDeg = static_cast<float>(-30.0 + 60.0 * pulse / 99.0);
            const double az = azDeg * kDeg;
            const double dir[3] = {std::sin(az) * std::cos(el), std::cos(az) * std::cos(el), std::sin(el)};
            const int k = pulse == first ? line : pulse == 50 + first ? 50 + line : line == 0 && pulse == 95 ? 100 : -1;
            if (k >= 0 && k < count) {
                const double r = 3.0 + k % 5;
                cloud.push_back(MakePoint(r * dir[0], r * dir[1], r * dir[2], static_cast<uint16_t>(line), azDeg));
            }
            const double r = 10.0 / dir[1];
            cloud.push_back(MakePoint(r * dir[0], r * dir[1], r * dir[2], static_cast<uint16_t>(line), azDeg));
        }
    }
    return cloud;
}

TEST_F(ClutterTest, StaticPassesRepeatOnlyAfterMoreThanAHundredRemoved)
{
    struct Case {
        int particles;
        int passes;
    };
    const Case cases[] = {{100, 1}, {101, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.particles);
        lines.clear();
        points.Clear();
        Load(WallWithParticleCount(c.particles));
        config.ENABLE_CLUTTER = 1;
        config.STATIC_PROCESSING = 1;
        config.MIN_RANGE_M = 0.5f; // the range gate runs with a clutter object
        config.MAX_RANGE_M = 40.0f;
        Apply();
        FilterPassContext context;
        context.config = &config;
        context.clutter = &filter;
        context.log = &log;
        EXPECT_TRUE(RunPointFilters(points, context));
        int passes = 0;
        for (const std::string& l : lines)
            passes += l.find("Clutter angular removed") != std::string::npos;
        EXPECT_EQ(passes, c.passes);
        EXPECT_TRUE(Logged("Clutter angular removed " + std::to_string(c.particles) + " points"));
    }
}

TEST_F(ClutterTest, UnusableGeometrySkipsThePass)
{
    struct Case {
        const char* name;
        uint16_t pulses, lines;
        int32_t bin;
        double maxRange;
        int32_t hood = 1;
    };
    // A neighbourhood wider than any setting allows (a damaged record) would
    // read (2H + 1)^3 cells a point; at the int32 limit 2H + 1 overflowed.
    const Case cases[] = {
        {"no pulses per line", 0, 50, 1, 25.6},
        {"no pattern lines", 100, 0, 1, 25.6},
        {"no line bin", 100, 50, 0, 25.6},
        {"no maximum range", 100, 50, 1, 0.0},
        {"negative neighbourhood", 100, 50, 1, 25.6, -1},
        {"neighbourhood of 4", 100, 50, 1, 25.6, 4},
        {"neighbourhood at the int32 limit", 100, 50, 1, 25.6, std::numeric_limits<int32_t>::max()},
    };
    int particles = 0;
    Load(WallWithParticles(particles));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        scan.pulsesPerLine = c.pulses;
        scan.patternLines = c.lines;
        config.CLUTTER_BIN = c.bin;
        config.CLUTTER_HOOD = c.hood;
        environment[8] = c.maxRange;
        Apply();
        filter.FilterByBins(false);
        EXPECT_TRUE(Logged("1: Clutter Warning, unusable scan geometry or settings"));
        EXPECT_FALSE(Logged("Clutter angular removed"));
        for (uint32_t i = 0; i < points.Count(); ++i)
            ASSERT_EQ(points[i].valid, 1);
    }
}

TEST_F(ClutterTest, OneAzimuthBinWarnsAndStillRuns)
{
    // P = 1: the azimuth step is the whole 60 degree window.
    int particles = 0;
    Load(WallWithParticles(particles));
    scan.percent = 1;
    Apply();
    filter.FilterByBins(false);
    EXPECT_TRUE(Logged("1: Clutter Warning, number of bins in Az is only 1, filter will likely not be as effective."));
    EXPECT_TRUE(Logged("Clutter angular removed"));
}

// A 4 x 4 x 4 blob (9 mm spacing) 0.8 m out, five isolated points and a
// row of four points (a group smaller than the minimum), all within the
// 1.2 m cluster range. The neighbourhood test is switched off, so only the
// cluster stage removes points. Cell size: 2 tan(0.6 deg) x 0.83 m = 17 mm.
TEST_F(ClutterTest, ClusterStageRemovesIsolatedPointsAndSmallGroups)
{
    config.CLUTTER_PTCNT = 0;
    config.CLUTTER_NEXT = 0;
    config.CLUSTER_MIN_SIZE = 0x105; // low byte 5
    scan.pulsesPerLine = 10;
    environment[8] = 256.0; // 1 m range bins: every point in bin 0

    std::vector<PointRecord> cloud;
    for (int k = 0; k < 4; ++k) // the small group, entries 0..3
        cloud.push_back(MakePoint(0.30 + 0.009 * k, 0.50, 0.20, 0, 0));
    const double isolated[5][3] = {{-0.3, 0.8, 0.0}, {0.3, 0.8, -0.2}, {0.0, 0.8, 0.3}, {0.0, 0.5, -0.2}, {-0.2, 0.6, 0.2}};
    for (const auto& q : isolated)
        cloud.push_back(MakePoint(q[0], q[1], q[2], 0, 0));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                cloud.push_back(MakePoint(0.009 * i, 0.8 + 0.009 * j, 0.009 * k, 0, 0));
    Load(cloud);
    Apply();
    filter.FilterByBins(false);

    EXPECT_EQ(filter.AngularRemoved(), 0u);
    EXPECT_FLOAT_EQ(filter.NoiseRange(), 1.0f);
    EXPECT_EQ(filter.ClusterRemoved(), 9u);
    for (uint32_t i = 0; i < points.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].valid, i < 9 ? 0 : 1);
    }
    EXPECT_TRUE(Logged("Clutter Cluster found 73 points to evaluate in range  2.400 meters"));
    EXPECT_TRUE(Logged("Clutter Cluster removed 9 points"));
}

TEST_F(ClutterTest, HeavyLevelWithHoodOneLabelsEveryPointAlone)
{
    // Heavy shrinks the labelling neighbourhood to the point's own cell: a
    // point is never isolated, and with no minimum size nothing is removed.
    config.CLUTTER_PTCNT = 0;
    config.CLUTTER_NEXT = 0;
    config.CLUTTER_LVL = 2;
    environment[8] = 256.0;
    std::vector<PointRecord> cloud;
    const double isolated[3][3] = {{-0.3, 0.8, 0.0}, {0.3, 0.8, -0.2}, {0.0, 0.8, 0.3}};
    for (const auto& q : isolated)
        cloud.push_back(MakePoint(q[0], q[1], q[2], 0, 0));
    Load(cloud);
    Apply();
    filter.FilterByBins(false);
    EXPECT_EQ(filter.ClusterRemoved(), 0u);
    // Heavy: K = 1 m x (1.2 + 0.8), doubled by the cell-size check.
    EXPECT_TRUE(Logged("Clutter Cluster found 3 points to evaluate in range  4.000 meters"));
}

TEST_F(ClutterTest, RunShiftsTheCloudBackAndTakesItsWindow)
{
    // Corner (1, 2, 3); shifted points (0,0,0), (1,1,0), (0,1,1).
    Load({MakePoint(1, 2, 3, 0, 0), MakePoint(2, 3, 3, 0, 0), MakePoint(1, 3, 4, 0, 0), MakePoint(-50, -50, -50, 0, 0)});
    points[3].valid = 0; // ignored by the corner, still shifted
    Apply();
    filter.RequestAbort(); // the passes return at once
    filter.Run();
    const double expected[4][3] = {{1, 2, 3}, {2, 3, 3}, {1, 3, 4}, {-50, -50, -50}};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].x, expected[i][0]);
        EXPECT_EQ(points[i].y, expected[i][1]);
        EXPECT_EQ(points[i].z, expected[i][2]);
    }
    // Azimuth atan2(x, sqrt(y^2+z^2)), elevation atan2(z, sqrt(x^2+y^2)) of
    // the shifted points, the invalid one (-51, -52, -53) included.
    const double a3 = std::atan2(-51.0, std::hypot(52.0, 53.0)) / kDeg;
    const double e3 = std::atan2(-53.0, std::hypot(51.0, 52.0)) / kDeg;
    EXPECT_NEAR(filter.ScanInfo().azimuthStart, a3, 1e-4);
    EXPECT_NEAR(filter.ScanInfo().azimuthEnd, 45.0, 1e-4);
    EXPECT_NEAR(filter.ScanInfo().elevationStart, e3, 1e-4);
    EXPECT_NEAR(filter.ScanInfo().elevationEnd, 45.0, 1e-4);
}

} // namespace

namespace {

// Fifty lines of 100 pulses on a wall 0.8 m ahead (y = 0.8), with a particle
// 0.3 to 0.5 m out in front of every seventh line (seven in all), or, for a
// profile, one particle 0.3 m out at pulse 50 of line 25 (a profile puts
// every particle in one plane, where several would be neighbours). The
// pulses sweep the azimuth (from azimuthFrom over azimuthSpan) at the line's
// elevation, or, for a profile along the elevation, the elevation at one
// azimuth. Point azimuths are given in 0 to 360 degrees when turn is set.
struct Sweep {
    double azimuthFrom, azimuthSpan, elevationFrom, elevationSpan;
    bool alongElevation = false;
    bool turn = false;
    bool oneParticle = false;
};

std::vector<PointRecord> NearWall(const Sweep& s)
{
    std::vector<PointRecord> cloud;
    for (int line = 0; line < 50; ++line) {
        int particlePulse = line % 7 == 3 ? (line * 37) % 100 : -1;
        if (s.oneParticle)
            particlePulse = line == 25 ? 50 : -1;
        for (int pulse = 0; pulse < 100; ++pulse) {
            const double along = pulse / 99.0, across = line / 49.0;
            const double azDeg = s.azimuthFrom + s.azimuthSpan * (s.alongElevation ? across : along);
            const double elDeg = s.elevationFrom + s.elevationSpan * (s.alongElevation ? along : across);
            const double az = azDeg * kDeg, el = elDeg * kDeg;
            const double dir[3] = {std::sin(az) * std::cos(el), std::cos(az) * std::cos(el), std::sin(el)};
            const float azimuth = static_cast<float>(s.turn && azDeg < 0.0 ? azDeg + 360.0 : azDeg);
            if (pulse == particlePulse) {
                const double r = s.oneParticle ? 0.3 : 0.3 + 0.05 * (line % 5);
                cloud.push_back(MakePoint(r * dir[0], r * dir[1], r * dir[2], static_cast<uint16_t>(line), azimuth));
                cloud.back().sequence = 1; // a particle
            }
            const double r = 0.8 / dir[1];
            cloud.push_back(MakePoint(r * dir[0], r * dir[1], r * dir[2], static_cast<uint16_t>(line), azimuth));
        }
    }
    return cloud;
}

} // namespace

// Scans whose header window does not move in one axis (a profile at one
// elevation, or at one azimuth, repeated line after line) and a window
// through 0/360 (350 to 10 degrees, the same as -10 to 10): the wall keeps
// every point and the particles go, as for an ordinary raster. A fixed axis
// has no spacing between its points: the cluster cells come from the axis
// that scans (the profiles are judged by the cluster stage alone, as the
// coarse grid has no bins along a profile at one azimuth). A window through
// 0/360 is the short way round, whichever way the points' azimuths are
// written.
TEST_F(ClutterTest, FixedAxesAndWindowsThroughNorthKeepTheWall)
{
    struct Case {
        const char* name;
        float azimuthStart, azimuthEnd, elevationStart, elevationEnd;
        Sweep sweep;
        bool neighbourhood = true;
    } cases[] = {
        {"raster", -30, 30, -15, 15, {-30, 60, -15, 30}},
        {"raster, cluster stage alone", -30, 30, -15, 15, {-30, 60, -15, 30}, false},
        {"profile at elevation 5", -30, 30, 5, 5, {-30, 60, 5, 0, false, false, true}, false},
        {"profile at azimuth 0", 0, 0, -15, 15, {0, 0, -15, 30, true, false, true}, false},
        {"window 350 to 10", 350, 10, -15, 15, {-10, 20, -15, 30}},
        {"window 350 to 10, azimuths in 0 to 360", 350, 10, -15, 15, {-10, 20, -15, 30, false, true}},
        {"window 10 to 350", 10, 350, -15, 15, {10, -20, -15, 30}},
    };
    config.CLUTTER_RANGE_M = 0.1f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.CLUTTER_PTCNT = c.neighbourhood ? 10 : 0;
        config.CLUTTER_NEXT = c.neighbourhood ? 5 : 0;
        lines.clear();
        points.Clear();
        points.SetCount(0);
        Load(NearWall(c.sweep));
        scan.azimuthStart = c.azimuthStart;
        scan.azimuthEnd = c.azimuthEnd;
        scan.elevationStart = c.elevationStart;
        scan.elevationEnd = c.elevationEnd;
        Apply();
        filter.FilterByBins(false);
        int wallLost = 0, particlesLeft = 0, particles = 0;
        for (uint32_t i = 0; i < points.Count(); ++i) {
            const PointRecord& p = points[i];
            if (p.sequence == 1) {
                ++particles;
                particlesLeft += p.valid;
            } else {
                wallLost += !p.valid;
            }
        }
        EXPECT_EQ(particles, c.sweep.oneParticle ? 1 : 7);
        EXPECT_EQ(particlesLeft, 0);
        EXPECT_EQ(wallLost, 0);
        // The cluster range is widened as for any scan whose cells exceed
        // its first guess (1.2 m, doubled).
        EXPECT_TRUE(Logged("points to evaluate in range  2.400 meters"));
    }
}
