/*
 * Checks Build3dVectorMFRL, which turns the returns of one pulse into PointRecords appended to
 * ctx.points. It uses the two beam angles, the refractive index and window thickness, the pan-tilt
 * unit, the mount direction and gravity levelling. The fixture wires one PointBuildContext to a
 * header, config, log, point array and array of return slots, and each test changes just the
 * inputs it traces. ctx.lineSequence numbers the points across calls, and ctx.fullWarningArmed
 * limits the full-array warning.
 */
#include "engine/PointBuilding.h"
#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "sensorfiles/ScanFileHeader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Degrees per radian, used to turn the expected azimuth and elevation from radians.
constexpr double kRadToDeg = 57.29577951308232;

class PointBuildingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Collects each logged line, so a test can count warnings exactly.
        log.SetEchoSink([this](int, const char* text) { lines.push_back(text); });
        header.SetRefractiveIndex(1.34);
        header.SetSensorName(4, 'S', 7);
        header.SetAzimuthStart(-10.0f);
        header.SetAzimuthEnd(10.0f);
        header.SetFirstAngleScaleNegative(1.1f);
        header.SetFirstAngleScalePositive(1.2f);
        header.SetSecondAngleScaleNegative(0.9f);
        header.SetSecondAngleScalePositive(0.95f);
        header.SetPanTiltPx(0.5f);
        header.SetPanTiltPy1(0.25f);
        header.SetPanTiltPy2(0.125f);
        header.SetPanTiltPz(0.75f);
        config.TQ_TYPE = 4;
        config.POINTS_PER_PULSE = 5;
        config.DIRECTION_SEL = 6;
        ASSERT_TRUE(points.Resize(100));
        // Five default slots, which are not valid until Return marks them. By default only slot 0
        // holds a return, at 10 m.
        returns.assign(5, PeakCandidate{});
        Return(0, 10.0f);
        ctx.header = &header;
        ctx.config = &config;
        ctx.log = &log;
        ctx.points = &points;
        ctx.returns = returns.data();
        ctx.returnCount = returns.size();
        // TQ type 4, five slots examined per pulse and direction 6; the pan-tilt offsets give a y
        // lever of 0.25 - 0.125 = 0.125.
        ctx.lineTime = {2024, 3, 1, 61, 12, 30, 15, 0};
    }

    void Return(size_t k, float range, int intensity = 300, int amplitude = 400, uint8_t saturated = 0)
    {
        returns[k].range = range;
        returns[k].intensity = intensity;
        returns[k].amplitude = amplitude;
        returns[k].saturated = saturated;
        returns[k].valid = 1;
    }

    void ExpectAt(uint32_t i, double x, double y, double z)
    {
        ASSERT_LT(i, points.Count());
        EXPECT_NEAR(points[i].x, x, 1e-9);
        EXPECT_NEAR(points[i].y, y, 1e-9);
        EXPECT_NEAR(points[i].z, z, 1e-9);
    }

    StatusLog log{nullptr, StatusLog::Threading::Manual};
    std::vector<std::string> lines;
    ScanFileHeader header;
    ConfigRecord config{};
    PointArray points;
    std::vector<PeakCandidate> returns;
    PointBuildContext ctx;
};

// With both angles 0 the beam meets the window head-on. Refractive index and window thickness then
// change neither the direction nor the 10 m range.
TEST_F(PointBuildingTest, ZeroAnglesPutThePointStraightAhead)
{
    struct Case {
        double n;
        double w;
    } cases[] = {{1.0, 0.016}, {1.34, 0.016}, {1.34, 0.01895}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n=" << c.n << " w=" << c.w);
        points.SetCount(0);
        points.SetCursor(0);
        header.SetRefractiveIndex(c.n);
        ctx.windowThickness = c.w;
        ctx.lineSequence = 0;
        Return(0, 10.0f, 300, 400, 1);
        // The line number, the sample word and the saturated flag pass straight through to the
        // record.
        ASSERT_TRUE(Build3dVectorMFRL(ctx, 3, 0.0f, 0.0f, 0xABCDEF));
        ASSERT_EQ(points.Count(), 1u);
        const PointRecord& p = points[0];
        ExpectAt(0, 0.0, 10.0, 0.0);
        EXPECT_NEAR(p.range, 10.0f, 1e-6);
        EXPECT_NEAR(p.azimuth, 0.0f, 1e-9);
        EXPECT_NEAR(p.elevation, 0.0f, 1e-9);
        EXPECT_NEAR(p.aux[2], 0.0f, 1e-9);
        EXPECT_NEAR(p.aux[3], 0.0f, 1e-9);
        EXPECT_EQ(p.intensity, 300);
        EXPECT_EQ(p.peak, 400);
        EXPECT_EQ(p.saturated, 1);
        EXPECT_EQ(p.valid, 1);
        EXPECT_EQ(p.line, 3);
        EXPECT_EQ(p.sample, 0xABCDEFu);
        EXPECT_EQ(p.sequence, 0u);
        EXPECT_EQ(p.ReturnIndex(), 0);
    }
}

// The beam of a1 = 10, a2 = -5 degrees in n = 1.34 through the 16 mm window,
// evaluated separately from the formulas.
TEST_F(PointBuildingTest, NonZeroAnglesFollowTheBeam)
{
    // Precomputed direction cosines m, n and qz, window offsets k and s, and range correction rc.
    const double m = -0.05727207182234009, n = -0.15515797822220884, qz = 0.9862281235004269;
    const double k = -0.011546824121490223, s = -0.0027447766337238668, rc = 0.001221777109511192;
    ASSERT_TRUE(Build3dVectorMFRL(ctx, 1, 10.0f, -5.0f, 0));
    // The range is shortened by rc, here about 0.00122, to 9.99878.
    double rho = 10.0 - rc;
    ExpectAt(0, rho * n + k, rho * qz, rho * m + s);
    EXPECT_FLOAT_EQ(points[0].range, static_cast<float>(rho));
    EXPECT_FLOAT_EQ(points[0].azimuth, static_cast<float>(-std::atan(n / qz) * kRadToDeg));
    EXPECT_FLOAT_EQ(points[0].elevation, static_cast<float>(std::atan(m / qz) * kRadToDeg));
    EXPECT_FLOAT_EQ(points[0].aux[2], static_cast<float>(k));
    EXPECT_FLOAT_EQ(points[0].aux[3], static_cast<float>(s));
}

TEST_F(PointBuildingTest, InvalidSlotsAreSkippedAndTheRestExamined)
{
    // Slot 1 stays invalid. Slot 4 is valid but lies past POINTS_PER_PULSE 4, so only slots 0, 2
    // and 3 become points.
    Return(2, 20.0f);
    Return(3, 30.0f);
    Return(4, 40.0f);
    config.POINTS_PER_PULSE = 4;
    ASSERT_TRUE(Build3dVectorMFRL(ctx, 1, 0.0f, 0.0f, 0));
    ASSERT_EQ(points.Count(), 3u);
    const int expectedSlot[] = {0, 2, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(points[i].ReturnIndex(), expectedSlot[i]);
        EXPECT_EQ(points[i].sequence, i);
        // At zero angles y equals the range, which is 10 for slot 0 and 10 times the slot number
        // otherwise.
        EXPECT_NEAR(points[i].y, 10.0 * (expectedSlot[i] == 0 ? 1 : expectedSlot[i]), 1e-9);
    }
    // lineSequence advances once per point written, to 3.
    EXPECT_EQ(ctx.lineSequence, 3u);
}

TEST_F(PointBuildingTest, FullArrayKeepsTheLastRecordAndWarnsOncePerJob)
{
    // Three records: the first call fills them, and the second call finds the array full.
    ASSERT_TRUE(points.Resize(3));
    Return(1, 11.0f);
    Return(2, 12.0f);
    ASSERT_TRUE(Build3dVectorMFRL(ctx, 1, 0.0f, 0.0f, 0));
    ASSERT_TRUE(Build3dVectorMFRL(ctx, 1, 0.0f, 0.0f, 0));
    const std::string warning = "Warning: Point Array buffer completely full Build3dVectorMFRL, data may be missing!";
    // The warning appears once across both calls. After that the last record is overwritten in
    // place instead of writing past the end.
    EXPECT_EQ(lines, std::vector<std::string>{warning});
    EXPECT_NEAR(points[2].y, 12.0, 1e-6); // written again by the last return
    // Re-arming lets the next full array warn again, which makes two lines.
    ctx.fullWarningArmed = true; // the next job
    ASSERT_TRUE(Build3dVectorMFRL(ctx, 2, 0.0f, 0.0f, 0));
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(PointBuildingTest, BidirectionalLinesCarryOppositeDirections)
{
    struct Case {
        uint8_t scanMode;
        float start, end;
        bool oddLineForward;
    } cases[] = {{0, -10.0f, 10.0f, true}, {0, 10.0f, -10.0f, false}, {4, -10.0f, 10.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.scanMode) << " " << c.start << " to " << c.end);
        header.SetScanMode(c.scanMode);
        header.SetAzimuthStart(c.scanMode == 4 ? 5.0f : c.start);
        // Mode 4 takes its direction from the elevation range, so the reversed azimuth range must
        // not affect it.
        header.SetAzimuthEnd(c.scanMode == 4 ? -5.0f : c.end); // mode 4 looks at the second axis
        header.SetElevationStart(c.start);
        header.SetElevationEnd(c.end);
        points.SetCount(0);
        points.SetCursor(0);
        ASSERT_TRUE(Build3dVectorMFRL(ctx, 7, 0.0f, 0.0f, 0));
        ASSERT_TRUE(Build3dVectorMFRL(ctx, 8, 0.0f, 0.0f, 0));
        EXPECT_EQ(points[0].Direction(), c.oddLineForward);
        EXPECT_EQ(points[1].Direction(), !c.oddLineForward);
    }
}

// From (0, R, 0) in the sensor frame: lever arm (0.5, 0.25 - 0.125, 0.75),
// then tilt about x, pan about z (by -pan), levelling.
TEST_F(PointBuildingTest, PanTiltUnitMovesAndRotatesThePoint)
{
    // ly is 0.25 - 0.125, so the lever arm is (0.5, 0.125, 0.75) and an unrotated point lands at
    // (0.5, 10.125, 0.75).
    const double r = 10.0, ly = 0.125;
    struct Case {
        const char* name;
        int type;
        double pan, tilt;
        int direction;
        bool gravity;
        char letter;
        double x, y, z;
    } cases[] = {
        {"lever arm only", 1, 0, 0, 6, false, 'S', 0.5, r + ly, 0.75},
        {"pan 90", 1, 90, 0, 6, false, 'S', r + ly, -0.5, 0.75},
        {"tilt 90", 2, 0, 90, 6, false, 'S', 0.5, -0.75, r + ly},
        {"inverted mount, pan 90", 1, 90, 0, 7, false, 'S', -(r + ly), 0.5, -0.00899 - 0.75},
        {"own unit", 3, 0, 0, 6, false, 'S', 0.5 + 0.231511, r + ly - 0.006543, 0.75 - 0.182322},
        {"levelled", 1, 0, 0, 6, true, 'S', r + ly, 0.75, 0.5},
        {"N sensor levelled: no pan", 1, 90, 0, 6, true, 'N', r + ly, 0.75, 0.5},
    };
    // A levelling matrix that is easy to follow: (x, y, z) -> (y, z, x).
    ctx.levelling = {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}};
    // With levelling on, the matrix maps (0.5, 10.125, 0.75) to (10.125, 0.75, 0.5). An 'N' sensor
    // skips the pan, so pan 90 leaves that result unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.PAN_TILT_TYPE = static_cast<uint8_t>(c.type);
        config.DIRECTION_SEL = c.direction;
        config.GRAVITY_ALIGN = c.gravity;
        header.SetPan(c.pan);
        header.SetTilt(c.tilt);
        header.SetSensorName(4, c.letter, 7);
        points.SetCount(0);
        points.SetCursor(0);
        ASSERT_TRUE(Build3dVectorMFRL(ctx, 1, 0.0f, 0.0f, 0));
        ExpectAt(0, c.x, c.y, c.z);
    }
}

// With pan-tilt type 0 the 'S' cases get no lever arm. Pitch and roll from the header are applied
// only when GRAVITY_ALIGN is set.
TEST_F(PointBuildingTest, WithoutPanTiltGravityAlignmentRotatesByRollAndPitch)
{
    const double r = 10.0, ly = 0.125;
    struct Case {
        const char* name;
        bool gravity;
        double pitch, roll;
        char letter;
        double x, y, z;
    } cases[] = {
        {"alignment off", false, 90, 90, 'S', 0, r, 0},
        {"pitch 90", true, 90, 0, 'S', 0, 0, r},
        {"roll 90 keeps a point on the y axis", true, 0, 90, 'S', 0, r, 0},
        {"N sensor: lever arm, then roll about z", true, 0, 90, 'N', -(r + ly), 0.5, 0.75},
    };
    config.PAN_TILT_TYPE = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config.GRAVITY_ALIGN = c.gravity;
        header.SetPitch(c.pitch);
        header.SetRoll(c.roll);
        header.SetSensorName(4, c.letter, 7);
        points.SetCount(0);
        points.SetCursor(0);
        ASSERT_TRUE(Build3dVectorMFRL(ctx, 1, 0.0f, 0.0f, 0));
        ExpectAt(0, c.x, c.y, c.z);
    }
}

} // namespace
