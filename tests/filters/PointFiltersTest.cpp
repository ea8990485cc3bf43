// The point filters of the filter pass on crafted clouds.

#include "filters/PointFilters.h"

#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

PointRecord Pt(double x, double y, double z, double range = 1.0, uint8_t returnIndex = 0, uint16_t peak = 0)
{
    PointRecord p{};
    p.x = x;
    p.y = y;
    p.z = z;
    p.range = range;
    p.flags = returnIndex;
    p.peak = peak;
    p.valid = 1;
    p.intensity = 300;
    return p;
}

void Load(PointArray& points, const std::vector<PointRecord>& cloud, uint32_t capacity = 0)
{
    ASSERT_TRUE(points.Resize(std::max<uint32_t>(capacity, static_cast<uint32_t>(cloud.size()))));
    ASSERT_TRUE(points.Append(cloud.data(), static_cast<uint32_t>(cloud.size())));
}

struct LogLines {
    LogLines() : log(nullptr, StatusLog::Threading::Manual)
    {
        log.SetEchoSink([this](int, const char* text) { lines.push_back(text); });
    }
    int Count(const std::string& part) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    StatusLog log;
    std::vector<std::string> lines;
};

TEST(RangeGate, RemovesValidPointsOutsideTheWindow)
{
    PointArray points;
    Load(points, {Pt(0, 0, 0, 0.99), Pt(0, 0, 0, 1.0), Pt(0, 0, 0, 30.0), Pt(0, 0, 0, 30.01), Pt(0, 0, 0, 50.0)});
    points[4].valid = 0;
    points[0].flags = 0xC2;
    EXPECT_EQ(RangeGate(points, 1.0f, 30.0f, nullptr), 2u);
    const uint8_t valid[] = {0, 1, 1, 0, 0};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(points[i].valid, valid[i]) << i;
    EXPECT_EQ(points[0].flags, 0xC5);
    EXPECT_EQ(points[4].flags, 0); // already invalid: untouched
}

TEST(RangeGate, StopEndsTheWalk)
{
    PointArray points;
    Load(points, {Pt(0, 0, 0, 0.1), Pt(0, 0, 0, 0.1)});
    int calls = 0;
    EXPECT_EQ(RangeGate(points, 1.0f, 30.0f, [&] { return ++calls > 1; }), 1u);
    EXPECT_EQ(points[1].valid, 1);
}

TEST(GhostFilter, RemovesEchoesCloseBehindAStrongFirstReturn)
{
    struct Case {
        const char* name;
        uint16_t firstPeak;
        double behind;
        bool removed;
    };
    const Case cases[] = {
        {"0.3 m behind a strong first return", 1000, 0.3, true},
        {"0.6 m behind", 1000, 0.6, false},
        {"at the same range", 1000, 0.0, false},
        {"in front", 1000, -0.3, false},
        {"weak first return", 400, 0.3, false},
        {"first return at the threshold", 500, 0.3, false},
        {"peak 0x8000 reads negative", 0x8000, 0.3, false},
        {"peak 0x7FFF", 0x7FFF, 0.3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointArray points;
        Load(points, {Pt(0, 0, 0, 10.0, 0, c.firstPeak), Pt(0, 0, 0, 10.0 + c.behind, 1)});
        EXPECT_EQ(GhostFilter(points, 500, 0.5f, nullptr), c.removed ? 1u : 0u);
        EXPECT_EQ(points[1].valid, c.removed ? 0 : 1);
        EXPECT_EQ(points[0].valid, 1);
    }
}

TEST(GhostFilter, ReturnsOfOnePulseAreComparedOnlyWithItsOwnFirstReturn)
{
    // Pulse B's strong first return is directly followed by pulse C, whose
    // weak first return is C's reference: C's second return 0.3 m behind B
    // is not B's echo.
    PointArray points;
    Load(points, {Pt(0, 0, 0, 5.0, 0, 10), Pt(0, 0, 0, 10.0, 0, 1000), Pt(0, 0, 0, 20.0, 0, 10), Pt(0, 0, 0, 10.3, 1),
                  Pt(0, 0, 0, 20.2, 2)});
    EXPECT_EQ(GhostFilter(points, 500, 0.5f, nullptr), 0u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(points[i].valid, 1) << i;
}

TEST(WallFilter, KeepsABandAroundTheMeanOfTheFirstReturns)
{
    // First returns at y 9, 10, 11: mean 10. Second returns do not move it.
    PointArray points;
    Load(points, {Pt(0, 9, 0), Pt(0, 10, 0), Pt(0, 11, 0), Pt(0, 40, 0, 1, 1), Pt(0, 12.9, 0, 1, 1),
                  Pt(0, 7.5, 0, 1, 1), Pt(0, 6.9, 0, 1, 1)});
    EXPECT_EQ(WallFilter(points, 3.0f, nullptr), 2u);
    const uint8_t valid[] = {1, 1, 1, 0, 1, 1, 0};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(points[i].valid, valid[i]) << i;
}

TEST(WallFilter, WithoutFirstReturnsTheMeanIsZero)
{
    PointArray points;
    Load(points, {Pt(0, 2, 0, 1, 1), Pt(0, -2, 0, 1, 2), Pt(0, 4, 0, 1, 1)});
    EXPECT_EQ(WallFilter(points, 3.0f, nullptr), 1u);
    EXPECT_EQ(points[2].valid, 0);
}

// Ten points within 20 m of each other, then one stray point 6 km out.
std::vector<PointRecord> CloudWithStray()
{
    std::vector<PointRecord> cloud;
    for (int i = 0; i < 10; ++i)
        cloud.push_back(Pt(i, 2 * i, 0));
    cloud.push_back(Pt(6000, 0, 0));
    return cloud;
}

TEST(RejectFarPoints, AStrayPointSixKilometresOutIsRemoved)
{
    LogLines out;
    PointArray points;
    Load(points, CloudWithStray());
    RejectFarPoints(points, &out.log);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(points[i].valid, 1) << i;
    EXPECT_EQ(points[10].valid, 0);
    EXPECT_EQ(points[10].flags & 0x3F, 5);
    EXPECT_EQ(out.Count("Warning, Some points are 5 km away from average, tossing these out"), 1);
    EXPECT_EQ(out.Count("Error, points Max-Min"), 0);
}

// A point whose position is not a number (a damaged file or angle scale)
// made the mean, and every distance from it, not a number: nothing was
// removed. Points without a finite position are removed first, with an error
// naming the file, and the stray point 6 km out is then removed as usual.
TEST(RejectFarPoints, PointsWithoutAFinitePositionAreRemovedFirst)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (int axis = 0; axis < 3; ++axis) {
        for (double value : bad) {
            SCOPED_TRACE(::testing::Message() << "axis " << axis << " value " << value);
            LogLines out;
            PointArray points;
            std::vector<PointRecord> cloud = CloudWithStray();
            PointRecord broken = Pt(1, 1, 1, 1.0, 0x42);
            (axis == 0 ? broken.x : axis == 1 ? broken.y : broken.z) = value;
            cloud.insert(cloud.begin() + 3, broken);
            Load(points, cloud);
            RejectFarPoints(points, &out.log, "C:\\src\\a.sriat");
            for (uint32_t i = 0; i < 11; ++i)
                EXPECT_EQ(points[i].valid, i == 3 ? 0 : 1) << i;
            EXPECT_EQ(points[3].flags, 0x45); // filter code 5, direction bit kept
            EXPECT_EQ(points[11].valid, 0);
            EXPECT_EQ(out.Count("ERROR: C:\\src\\a.sriat: 1 points have no finite position, tossing these out"), 1);
            EXPECT_EQ(out.Count("Warning, Some points are 5 km away from average, tossing these out"), 1);
        }
    }
}

TEST(RejectFarPoints, ACloudUnderFiveKilometresIsLeftAlone)
{
    LogLines out;
    PointArray points;
    Load(points, {Pt(0, 0, 0), Pt(3000, 0, 0), Pt(3000, 3990, 0)}); // diagonal 4991.9 m
    RejectFarPoints(points, &out.log);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(points[i].valid, 1) << i;
    EXPECT_TRUE(out.lines.empty());
}

TEST(RejectFarPoints, AWideCloudThatStaysWideIsReported)
{
    // Two groups 6 km apart around a mean between them: neither is 5 km
    // from it, so nothing is removed and the spread is reported.
    LogLines out;
    PointArray points;
    Load(points, {Pt(0, 0, 0), Pt(0, 1, 0), Pt(0, 2, 0), Pt(6000, 0, 0), Pt(6000, 1, 0), Pt(6000, 2, 0)});
    RejectFarPoints(points, &out.log);
    EXPECT_EQ(out.Count("Error, points Max-Min squared range is 36000004 > (5000x5000) meters"), 1);
}

TEST(DefaultPoints, FewerThanFiveRecordsGiveTheDefaults)
{
    struct Case {
        int32_t tqType;
        uint16_t fullScale;
    };
    const Case cases[] = {{0, 780}, {3, 780}, {4, 1800}, {5, 2040}, {6, 2040}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tqType);
        LogLines out;
        PointArray points;
        Load(points, {Pt(7, 7, 7), Pt(8, 8, 8)});
        EXPECT_TRUE(CreateDefaultPoints(points, c.tqType, &out.log)); // capacity 2: re-sized
        EXPECT_EQ(out.Count("Warning, No valid points. Creating default intensity Range 5 points"), 1);
        ASSERT_EQ(points.Count(), 5u);
        const uint16_t intensity[] = {1, static_cast<uint16_t>(c.fullScale - 1), 1, c.fullScale, 100};
        for (uint32_t k = 0; k < 5; ++k) {
            SCOPED_TRACE(k);
            const PointRecord& p = points[k];
            EXPECT_EQ(p.x, k + 1.0);
            EXPECT_EQ(p.z, k + 1.0);
            EXPECT_DOUBLE_EQ(p.range, (k + 1) * std::sqrt(3.0));
            EXPECT_EQ(p.azimuth, -45.0f);
            EXPECT_EQ(p.elevation, 45.0f);
            EXPECT_EQ(p.intensity, intensity[k]);
            EXPECT_EQ(p.saturated, k >= 2 ? 1 : 0);
            EXPECT_EQ(p.valid, 1);
            EXPECT_EQ(p.peak, 1);
            EXPECT_EQ(p.sequence, k + 1);
            EXPECT_EQ(p.flags, 0);
            EXPECT_EQ(p.time, 0);
        }
    }
}

TEST(DefaultPoints, RoomForFiveKeepsTheArray)
{
    PointArray points;
    Load(points, {Pt(7, 7, 7)}, 64);
    EXPECT_FALSE(CreateDefaultPoints(points, 4, nullptr));
    EXPECT_EQ(points.Capacity(), 64u);
    EXPECT_EQ(points.Count(), 5u);
}

TEST(DefaultPoints, ExtremesGoToTheFirstFittingRecords)
{
    // Ten records: 0 invalid, 1 and 2 unsaturated, 4 and 6 saturated.
    PointArray points;
    std::vector<PointRecord> cloud(10, Pt(1, 1, 1));
    cloud[0].valid = 0;
    cloud[4].saturated = 1;
    cloud[6].saturated = 1;
    Load(points, cloud);
    EXPECT_FALSE(CreateDefaultPoints(points, 4, nullptr));
    const uint16_t intensity[] = {300, 1, 1799, 300, 1, 300, 1800, 300, 300, 300};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(points[i].intensity, intensity[i]) << i;
    EXPECT_EQ(points[0].valid, 0);
}

TEST(DefaultPoints, WithoutSaturatedRecordsTheLastValidOnesCarryThem)
{
    // Eight unsaturated records, the last one invalid.
    PointArray points;
    std::vector<PointRecord> cloud(8, Pt(1, 1, 1));
    cloud[7].valid = 0;
    Load(points, cloud);
    CreateDefaultPoints(points, 5, nullptr);
    const uint16_t intensity[] = {1, 2039, 300, 300, 300, 2040, 1, 300};
    const uint8_t saturated[] = {0, 0, 0, 0, 0, 1, 1, 0};
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].intensity, intensity[i]);
        EXPECT_EQ(points[i].saturated, saturated[i]);
    }
    EXPECT_EQ(points[7].valid, 0);
}

// The extremes go only to valid points, each to its own: removed records
// (outside the range window, or without navigation and so without a
// position) stay removed, and a cloud of fewer than four points carries
// fewer extremes. Here the valid records 2 and 7 take the unsaturated
// extremes (the one chosen for F - 1, record 6, is removed: its nearest
// valid neighbour takes it) and nothing is left for the saturated ones.
TEST(DefaultPoints, RemovedRecordsAreNeverBroughtBack)
{
    const double kLost[] = {7.0, std::numeric_limits<double>::quiet_NaN()};
    for (double removedZ : kLost) {
        SCOPED_TRACE(removedZ);
        PointArray points;
        std::vector<PointRecord> cloud(10, Pt(1, 1, removedZ));
        for (auto& p : cloud)
            p.MarkFiltered();
        cloud[2] = Pt(2, 2, 2);
        cloud[7] = Pt(3, 3, 3);
        Load(points, cloud);
        CreateDefaultPoints(points, 4, nullptr);
        ASSERT_EQ(points.Count(), 10u);
        for (uint32_t i = 0; i < 10; ++i) {
            SCOPED_TRACE(i);
            const bool kept = i == 2 || i == 7;
            EXPECT_EQ(points[i].valid, kept ? 1 : 0);
            EXPECT_EQ(points[i].flags, kept ? 0 : PointRecord::kFilteredCode);
            EXPECT_EQ(points[i].saturated, 0);
        }
        EXPECT_EQ(points[2].intensity, 1);
        EXPECT_EQ(points[7].intensity, 1799);
    }
}

// One valid point among records without navigation: it takes the first
// extreme, and no record without a position becomes a point.
TEST(DefaultPoints, OnePointLeftCarriesOneExtreme)
{
    PointArray points;
    std::vector<PointRecord> cloud(8, Pt(std::numeric_limits<double>::quiet_NaN(), 0, 0));
    for (auto& p : cloud)
        p.MarkFiltered();
    cloud[0] = Pt(500000, 4982950, -20);
    Load(points, cloud);
    CreateDefaultPoints(points, 5, nullptr);
    EXPECT_EQ(points[0].valid, 1);
    EXPECT_EQ(points[0].intensity, 1);
    EXPECT_EQ(points[0].saturated, 0);
    for (uint32_t i = 1; i < 8; ++i)
        EXPECT_EQ(points[i].valid, 0) << i;
}

// A removed record never comes back: with every record removed, with its
// position or without one (a damaged scan; no navigation), the array is as
// empty as one without records and becomes the five default points.
TEST(DefaultPoints, NoValidRecordWithAPositionGivesTheDefaultPoints)
{
    const double kRemovedZ[] = {7.0, std::numeric_limits<double>::quiet_NaN()};
    for (double z : kRemovedZ) {
        SCOPED_TRACE(z);
        LogLines out;
        PointArray points;
        std::vector<PointRecord> cloud(12, Pt(1, 1, z));
        for (auto& p : cloud)
            p.MarkFiltered();
        Load(points, cloud);
        EXPECT_FALSE(CreateDefaultPoints(points, 5, &out.log)); // room for five: not re-sized
        EXPECT_EQ(out.Count("Warning, No valid points. Creating default intensity Range 5 points"), 1);
        ASSERT_EQ(points.Count(), 5u);
        const uint16_t intensity[] = {1, 2039, 1, 2040, 100};
        for (uint32_t k = 0; k < 5; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(points[k].z, k + 1.0);
            EXPECT_EQ(points[k].intensity, intensity[k]);
            EXPECT_EQ(points[k].valid, 1);
        }
    }
}

TEST(TransformPointToNav, FollowsMountRollPitchAndHeading)
{
    MountGeometry mount;
    mount.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    mount.lever = {0.5, 0.0, 0.0};
    struct Case {
        const char* name;
        NavSolution nav;
        double in[3];
        double out[3];
    };
    const Case cases[] = {
        // a = 1.5, b = 2, c = 3.
        {"level, heading 0", {100, 200, -5, 0, 0, 0}, {1, 2, 3}, {100 - 2, 200 + 1.5, -5 + 3}},
        {"heading 90", {0, 0, 0, 0, 0, 90}, {1, 2, 3}, {1.5, 2, 3}},
        {"roll 90", {0, 0, 0, 90, 0, 0}, {1, 2, 3}, {3, 1.5, 2}},
        {"pitch 90", {0, 0, 0, 0, 90, 0}, {1, 2, 3}, {-2, 3, -1.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double x = c.in[0], y = c.in[1], z = c.in[2];
        TransformPointToNav(x, y, z, c.nav, mount);
        EXPECT_NEAR(x, c.out[0], 1e-12);
        EXPECT_NEAR(y, c.out[1], 1e-12);
        EXPECT_NEAR(z, c.out[2], 1e-12);
    }
}

MotionSettings ConstantMotion(uint8_t scanMode)
{
    MotionSettings s;
    s.constMotion = true;
    s.constMotionPerLine = 0.5f;
    s.pulsesPerLine = 4000; // 10 lines a second: 5 m/s
    s.scanMode = scanMode;
    s.mount.rotation = {{{0, 0, 0.6}, {0, 0, 0.8}, {1, 0, 0}}};
    return s;
}

TEST(MotionCompensate, ConstantMotionContinuesAcrossFiles)
{
    ResetConstMotionReference();
    PointArray first, second;
    Load(first, {Pt(0, 0, 0), Pt(0, 0, 0)});
    first[1].time = 10000000; // 1 s later
    Load(second, {Pt(0, 0, 0)});
    second[0].time = 20000000;
    second[0].sample = 1000000; // + 1 s in microseconds
    const MotionSettings s = ConstantMotion(0);
    MotionCompensate(first, s, nullptr, nullptr, nullptr);
    MotionCompensate(second, s, nullptr, nullptr, nullptr);
    // Navigation (0, 0, l), no rotation of attitude: the point moves by
    // (0, 0, l) after R maps it (here R p = 0).
    EXPECT_NEAR(first[0].z, 0.0, 1e-9);
    EXPECT_NEAR(first[1].z, 5.0, 1e-6);
    EXPECT_NEAR(second[0].z, 15.0, 1e-6);
    ResetConstMotionReference();
}

TEST(MotionCompensate, ScanMode4MovesAlongTheMountsThirdColumn)
{
    ResetConstMotionReference();
    PointArray points;
    Load(points, {Pt(0, 0, 0), Pt(0, 0, 0)});
    points[1].time = 20000000; // 2 s: 10 m
    MotionCompensate(points, ConstantMotion(4), nullptr, nullptr, nullptr);
    // Navigation position l (r02, r12, r22) = (6, 8, 0); the point itself
    // maps to the origin of the vehicle frame.
    EXPECT_NEAR(points[1].x, 6.0, 1e-6);
    EXPECT_NEAR(points[1].y, 8.0, 1e-6);
    EXPECT_NEAR(points[1].z, 0.0, 1e-6);
    ResetConstMotionReference();
}

TEST(MotionCompensate, NavigationGapsRemovePointsAndAreLoggedOnce)
{
    LogLines out;
    PointArray points;
    Load(points, {Pt(1, 0, 0), Pt(1, 0, 0), Pt(1, 0, 0), Pt(1, 0, 0)});
    for (uint32_t i = 0; i < 4; ++i)
        points[i].time = i * 1000;
    MotionSettings s;
    s.timeShiftSec = 0.5;
    s.mount.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::vector<int64_t> asked;
    auto solve = [&](int64_t t, NavSolution& nav) {
        asked.push_back(t);
        nav = NavSolution{10, 20, 30, 0, 0, 0};
        return t != 5001000 && t != 5002000;
    };
    const NavigationGap gap = MotionCompensate(points, s, solve, &out.log, nullptr);
    EXPECT_EQ(asked, (std::vector<int64_t>{5000000, 5001000, 5002000, 5003000}));
    // What the file's warning says: the points removed, of the valid ones,
    // and the instants the navigation did not give.
    EXPECT_EQ(gap.removed, 2u);
    EXPECT_EQ(gap.valid, 4u);
    EXPECT_EQ(gap.first, 5001000);
    EXPECT_EQ(gap.last, 5002000);
    EXPECT_EQ(points[0].valid, 1);
    EXPECT_EQ(points[1].valid, 0);
    EXPECT_EQ(points[2].valid, 0);
    EXPECT_EQ(points[3].valid, 1);
    // Heading 0: x' = 10 - b, y' = 20 + a.
    EXPECT_EQ(points[0].x, 10.0);
    EXPECT_EQ(points[0].y, 21.0);
    EXPECT_EQ(points[0].z, 30.0);
    // A point without navigation has no place in the survey's frame: its
    // sensor-frame position is gone with it.
    for (uint32_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(std::isnan(points[i].x) && std::isnan(points[i].y) && std::isnan(points[i].z));
    }
    EXPECT_EQ(out.Count("Could not find a valid NAV solution after point 1, marking display as invalid"), 1);
    EXPECT_EQ(out.Count("Could not find a valid NAV solution"), 1);
}

// Points an earlier filter removed are not counted among those without
// navigation, nor among the valid ones; a file whose every valid point
// lacks navigation shows as removed == valid.
TEST(MotionCompensate, GapCountsOnlyValidPoints)
{
    PointArray points;
    Load(points, {Pt(1, 0, 0), Pt(1, 0, 0), Pt(1, 0, 0)});
    for (uint32_t i = 0; i < 3; ++i)
        points[i].time = (3 - i) * 1000;
    points[1].MarkFiltered();
    MotionSettings s;
    const NavigationGap gap = MotionCompensate(
        points, s, [](int64_t, NavSolution&) { return false; }, nullptr, nullptr);
    EXPECT_EQ(gap.removed, 2u);
    EXPECT_EQ(gap.valid, 2u);
    EXPECT_EQ(gap.first, 1000);
    EXPECT_EQ(gap.last, 3000);
}

// A time shift far beyond any survey (a damaged configuration: 1e300 s) is
// bounded like the navigation file search; constant motion measures from
// the first point, so the shift drops out and the motion is as without it.
TEST(MotionCompensate, HugeTimeShiftLeavesConstantMotionAsWithout)
{
    for (double shift : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(shift);
        ResetConstMotionReference();
        PointArray points;
        Load(points, {Pt(0, 0, 0), Pt(0, 0, 0)});
        points[0].time = 40000000000000000; // a point time of about 2037
        points[1].time = points[0].time + 10000000; // 1 s later
        MotionSettings s = ConstantMotion(0);
        s.timeShiftSec = shift;
        MotionCompensate(points, s, nullptr, nullptr, nullptr);
        EXPECT_NEAR(points[0].z, 0.0, 1e-9);
        EXPECT_NEAR(points[1].z, 5.0, 1e-6);
    }
    ResetConstMotionReference();
}

// Damaged point times at the int64 limits with a huge shift: navigation is
// asked at the limit (where none exists) instead of at a wrapped-round time.
TEST(MotionCompensate, TimesPastTheInt64LimitsAskForNavigationAtTheLimit)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        double shift;
        int64_t time;
        uint32_t sample;
        int64_t asked;
    } cases[] = {
        {1e300, kMax - 10, 0, kMax},
        {1e300, 5, 0, 1000000000000000005},
        {-1e300, kMin + 10, 0, kMin},
        {0.0, kMax - 10, 2, kMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.shift << " " << c.time);
        LogLines out;
        PointArray points;
        Load(points, {Pt(1, 0, 0)});
        points[0].time = c.time;
        points[0].sample = c.sample;
        MotionSettings s;
        s.timeShiftSec = c.shift;
        std::vector<int64_t> asked;
        auto solve = [&](int64_t t, NavSolution&) {
            asked.push_back(t);
            return false;
        };
        MotionCompensate(points, s, solve, &out.log, nullptr);
        EXPECT_EQ(asked, std::vector<int64_t>{c.asked});
        EXPECT_EQ(points[0].valid, 0);
        EXPECT_EQ(out.Count("Could not find a valid NAV solution after point 0, marking display as invalid"), 1);
    }
}

} // namespace
