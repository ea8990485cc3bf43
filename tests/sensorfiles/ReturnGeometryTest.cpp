/*
 * Tests for the geometry that turns one laser return into a point and levels it. RotatePair and
 * AzCalibration are low-level helpers. ComputeReturnXyz places a return by the optics letter: the
 * default and 'N' use the tangent model, while 'M' and 'P' use the pipeline model.
 * EffectiveGeometry adjusts the flags per letter, and ApplyPanTiltChain moves the point through
 * the lever arm, the pan/tilt unit and the attitude matrix. The matrix builders (Mat3Multiply,
 * AttitudeMatrix*, GravityAlignMatrix and the file/line attitude selectors) are checked against
 * hand-worked matrices and against the rotation written out in MeasuredVertical.
 */
#include "sensorfiles/ReturnGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
// Default tolerance for results computed in double precision; the single-precision cases below
// pass wider bounds.
constexpr double kTol = 1e-12;

void ExpectXyz(const Xyz& p, double x, double y, double z, double tol = kTol)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

void ExpectMatrix(const Matrix3& m, const Matrix3& expected, double tol = kTol)
{
    // Compares every cell and names the failing row and column.
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            EXPECT_NEAR(m[i][j], expected[i][j], tol) << "at " << i << "," << j;
}

// As an attitude matrix this leaves every point unchanged, so the chain tests see only the lever
// and unit turns.
const Matrix3 kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// The measured vertical Rz(-pan) Rx(tilt) Ry(-roll) Rx(-pitch) (0, 0, 1),
// written out by hand.
Xyz MeasuredVertical(double pitchDeg, double rollDeg, double tiltDeg, double panDeg)
{
    const double sp = std::sin(pitchDeg * kDeg), cp = std::cos(pitchDeg * kDeg);
    const double sr = std::sin(rollDeg * kDeg), cr = std::cos(rollDeg * kDeg);
    const double st = std::sin(tiltDeg * kDeg), ct = std::cos(tiltDeg * kDeg);
    const double sa = std::sin(panDeg * kDeg), ca = std::cos(panDeg * kDeg);
    // Rx(-pitch) takes (0,0,1) to (0, sin p, cos p), and Ry(-roll) then gives x = -sin r cos p and
    // z = cos r cos p.
    const double x1 = -sr * cp, y1 = sp, z1 = cr * cp;
    // Rx(tilt) turns y and z together and leaves x alone.
    const double x2 = x1, y2 = ct * y1 - st * z1, z2 = st * y1 + ct * z1;
    // Rz(-pan) is a clockwise turn, so x gains +sin(pan)·y and y gains -sin(pan)·x.
    return {ca * x2 + sa * y2, -sa * x2 + ca * y2, z2};
}

TEST(RotatePairTest, TurnsCounterClockwise)
{
    struct Case {
        double a, b, deg, ea, eb;
    };
    const double h = std::sqrt(0.5);
    // Each case checks (a cos θ - b sin θ, a sin θ + b cos θ). For example, (1,1) turned by 45
    // degrees gives (0.707-0.707, 0.707+0.707) = (0, 2h).
    const Case cases[] = {
        {1, 0, 90, 0, 1},     {0, 1, 90, -1, 0}, {1, 0, 180, -1, 0},
        {1, 1, 45, 0, 2 * h}, {2, 3, 0, 2, 3},   {1, 0, -90, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "," << c.b << " by " << c.deg);
        // RotatePair takes radians, hence the conversion from degrees.
        const Pair r = RotatePair(c.a, c.b, c.deg * kDeg);
        EXPECT_NEAR(r.a, c.ea, kTol);
        EXPECT_NEAR(r.b, c.eb, kTol);
    }
}

TEST(AzCalibrationTest, InterpolatesTheTable)
{
    // Corrections of the two table rows whose azimuths, 268.449402 and 277.442169, bracket 270
    // degrees.
    const double c30 = 0.008816438, c31 = 0.001967817;
    // Linear interpolation: 270 lies about 0.172 of the way between the bracketing rows, so the
    // result is c30 plus 0.172 of (c31 - c30).
    const double at270 = c30 + (270.0 - 268.449402) / (277.442169 - 268.449402) * (c31 - c30);
    // An azimuth halfway between two rows gets the mean of their corrections.
    const double mid7 = (0.009787739 + 0.014853807) / 2.0;
    const double at80 = 0.020882526 + (80.0 - 79.470421) / (88.411118 - 79.470421) * (0.018831064 - 0.020882526);
    struct Case {
        float az;
        double expected;
    };
    // Row azimuths (0, 7.543716, 349.988922) return their own correction exactly. Out-of-range
    // angles are wrapped by whole turns: -90 and 630 both land on 270, and 720 lands on 0.
    const Case cases[] = {
        {0.0f, -0.003981317},
        {360.0f, -0.003981317},
        {7.543716f, -0.003348433},
        {349.988922f, -0.00367335},
        {270.0f, at270},
        {-90.0f, at270},
        {630.0f, at270},
        {(61.551025f + 70.512466f) / 2.0f, mid7},
        {80.0f, at80},
        {720.0f, -0.003981317},
        {1160.0f, at80}, // 1160 = 3 x 360 + 80
        {-1000.0f, at80}, // -1000 + 3 x 360 = 80
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "azimuth " << c.az);
        // The table's azimuths are single precision: a few parts in 1e8.
        EXPECT_NEAR(AzCalibration(c.az), c.expected, 5e-8);
    }
}

TEST(AzCalibrationTest, AngleThatIsNotANumberGetsNoCorrection)
{
    // Angles that cannot be wrapped into a turn get zero instead of an interpolated value.
    EXPECT_EQ(AzCalibration(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(AzCalibration(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(AzCalibration(-std::numeric_limits<float>::infinity()), 0.0f);
}

TEST(AzCalibrationTest, TableEndsAgree)
{
    // Equal corrections at 0 and 360 keep the correction continuous where a wrapped azimuth
    // crosses the end of the table.
    EXPECT_EQ(AzCalibrationTable.front().correction, AzCalibrationTable.back().correction);
    EXPECT_EQ(AzCalibrationTable.back().azimuth, 360.0f);
    // Azimuths must rise strictly row by row for the bracketing search to find a single interval.
    for (size_t k = 1; k < AzCalibrationTable.size(); ++k)
        EXPECT_LT(AzCalibrationTable[k - 1].azimuth, AzCalibrationTable[k].azimuth) << "row " << k;
}

TEST(ComputeReturnXyzTest, TangentModelKeepsTheRange)
{
    ReturnGeometry g;
    g.letter = 'N';
    // The azimuth and elevation pairs include large angles (89 and 80 degrees), where the slopes
    // are steep.
    const float angles[][2] = {{0, 0}, {30, 0}, {0, -40}, {-60, 25}, {89, 10}, {10, 80}};
    for (const auto& a : angles) {
        SCOPED_TRACE(testing::Message() << "az " << a[0] << " el " << a[1]);
        const Xyz p = ComputeReturnXyz(g, 12.5f, a[0], a[1], 0.0f, 0.0f, 0.0f);
        // The point's length equals the range for every pair, so the direction (tan az, 1, tan el)
        // is normalised before scaling.
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 12.5, 1e-9);
        // The beam always points into +y.
        EXPECT_GT(p.y, 0.0);
        // The mirror angles are the tangents of the beam's two slopes.
        EXPECT_NEAR(p.x / p.y, std::tan(a[0] * kDeg), 1e-9);
        EXPECT_NEAR(p.z / p.y, std::tan(a[1] * kDeg), 1e-9);
    }
}

TEST(ComputeReturnXyzTest, TangentModelOffsets)
{
    ReturnGeometry g;
    const double h = std::sqrt(0.5);
    ExpectXyz(ComputeReturnXyz(g, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), 0, 2, 0);
    // At 45 degrees, a range of 2 gives (2h, 2h, 0); the x offset 0.25 and z offset -0.5 are then
    // added.
    ExpectXyz(ComputeReturnXyz(g, 2.0f, 45.0f, 0.0f, 0.25f, -0.5f, 0.0f), 2 * h + 0.25, 2 * h, -0.5);
    // The extra offset counts only under constant motion.
    ExpectXyz(ComputeReturnXyz(g, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f), 0, 2, 0);
    g.constantMotion = true;
    // Under constant motion the extra offset goes to z by default.
    ExpectXyz(ComputeReturnXyz(g, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f), 0, 2, 3);
    g.scanMode = 4;
    // With scan mode 4 the extra offset goes to x instead.
    ExpectXyz(ComputeReturnXyz(g, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f), 3, 2, 0);
}

TEST(ComputeReturnXyzTest, PipelineModel)
{
    ReturnGeometry g;
    g.letter = 'M';
    const double r = 1.0 + 0.0286; // the window face is added to every range
    const double tolF = 1e-6; // ranges are single precision
    ExpectXyz(ComputeReturnXyz(g, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), r, 0, 0, tolF);
    // Azimuth 90 turns the beam from +x to +y, and an elevation of 30 degrees gives a z of half
    // the range.
    ExpectXyz(ComputeReturnXyz(g, 1.0f, 90.0f, 30.0f, 0.0f, 0.0f, 0.0f), 0, r, 0.5 * r, tolF);
    // Ranges inside the window are clamped to it.
    ExpectXyz(ComputeReturnXyz(g, -0.1f, 45.0f, 10.0f, 0.0f, 0.0f, 0.0f), 0, 0, 0, tolF);
    // The x and z offsets belong to the tangent optics only.
    ExpectXyz(ComputeReturnXyz(g, 1.0f, 0.0f, 0.0f, 5.0f, 5.0f, 0.0f), r, 0, 0, tolF);
    g.constantMotion = true;
    g.scanMode = 4;
    // In the pipeline model, scan mode 4 sends the extra offset to z, unlike the tangent model.
    ExpectXyz(ComputeReturnXyz(g, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f), r, 0, 2, tolF);
    // Letter P adds the azimuth calibration.
    g = {};
    g.letter = 'P';
    // At azimuth 0 the table's correction, -0.003981317, is added to the range.
    ExpectXyz(ComputeReturnXyz(g, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), r - 0.003981317, 0, 0, tolF);
}

TEST(EffectiveGeometryTest, PipelineAndConstantMotion)
{
    ReturnGeometry g;
    g.panTiltType = 2;
    g.gravityAlign = true;
    // Both pipeline letters drop the pan/tilt unit and gravity alignment, whatever was set.
    for (char letter : {'P', 'M'}) {
        g.letter = letter;
        const ReturnGeometry e = EffectiveGeometry(g);
        EXPECT_EQ(e.panTiltType, 0);
        EXPECT_FALSE(e.gravityAlign);
    }
    g.letter = 'N';
    g.gravityAlign = false;
    // With letter N the flags pass through unchanged unless constant motion is on.
    EXPECT_FALSE(EffectiveGeometry(g).gravityAlign);
    EXPECT_EQ(EffectiveGeometry(g).panTiltType, 2);
    g.constantMotion = true;
    // Constant motion turns gravity alignment on even when it was off.
    EXPECT_TRUE(EffectiveGeometry(g).gravityAlign);
}

TEST(PanTiltChainTest, OutsideMakeRotatesTiltThenPan)
{
    ReturnGeometry g;
    g.panTiltType = 1;
    struct Case {
        AttitudeAngles angles;
        Xyz in;
        Xyz out;
    };
    // Angles are ordered pitch, roll, tilt, pan, in degrees. 0.005 degrees is about 8.7e-5 rad,
    // below the 1e-4 rad threshold, so that case leaves the point unturned.
    const Case cases[] = {
        {{0, 0, 90, 0}, {0, 1, 0}, {0, 0, 1}}, // tilt turns y up into z
        {{0, 0, 0, 90}, {1, 0, 0}, {0, -1, 0}}, // pan turns x into -y
        {{0, 0, 90, 90}, {0, 1, 0}, {0, 0, 1}}, // z is untouched by pan
        {{0, 0, 90, 90}, {1, 0, 0}, {0, -1, 0}}, // x untouched by tilt
        {{0, 0, 0.005, 0}, {0, 1, 0}, {0, 1, 0}}, // below 1e-4 rad: no turn
        {{0, 0, 0, -0.005}, {1, 0, 0}, {1, 0, 0}}, {{30, 40, 0, 0}, {1, 2, 3}, {1, 2, 3}}, // pitch and roll unused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tilt " << c.angles.tilt << " pan " << c.angles.pan);
        ExpectXyz(ApplyPanTiltChain(g, kIdentity, c.angles, c.in), c.out.x, c.out.y, c.out.z);
    }
    // An inverted mount turns the other way, after its lever of -0.00899 in z.
    g.directionSel = 7;
    // The lever is added first, giving (0, 1, -0.00899); turning by -90 degrees about x then sends
    // z into y and y into -z.
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {0, 0, 90, 0}, {0, 1, 0}), 0, -0.00899, -1);
}

TEST(PanTiltChainTest, LeverArm)
{
    ReturnGeometry g;
    g.panTiltType = 2;
    g.leverX = 0.5f;
    g.leverY = 0.25f;
    g.leverZ = 0.125f;
    g.zeroRangeOffset = 0.0625f;
    // The x and z levers are added directly. y gains leverY minus zeroRangeOffset: 1 + 0.25 -
    // 0.0625 = 1.1875.
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {}, {1, 1, 1}), 1.5, 1.1875, 1.125);
    g.directionSel = 7;
    // The inverted mount subtracts leverZ and adds the -0.00899 in z.
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {}, {1, 1, 1}), 1.5, 1.1875, 1 - 0.00899 - 0.125);
    // Other unit types without a rotation rule still add the lever.
    g.directionSel = 0;
    g.panTiltType = 3;
    g.letter = 'X';
    // Tilt and pan of 90 degrees are both ignored here.
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {0, 0, 90, 90}, {1, 1, 1}), 1.5, 1.1875, 1.125);
}

TEST(PanTiltChainTest, MakersOwnUnitWithLetterN)
{
    ReturnGeometry g;
    g.panTiltType = 3;
    g.letter = 'N';
    // Level unit: only the lever and the fixed 0.516 along y.
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {}, {1, 2, 3}), 1, 2.516, 3);
    // Pan of -10.46 degrees cancels the unit's mounting angle exactly.
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {0, 0, 0, -10.46}, {1, 2, 3}), 1, 2.516, 3);
    // A pan of 90 - 10.46 degrees turns by -90 degrees: x into -y.
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {0, 0, 0, 79.54}, {1, 0, 0}), 0, -1 + 0.516, 0, 1e-9);
}

TEST(PanTiltChainTest, GravityAlignAppliesTheAttitude)
{
    const Matrix3 quarter{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}; // +90 degrees about z
    ReturnGeometry g;
    g.panTiltType = 2;
    g.gravityAlign = true;
    // Tilt first, then the attitude: (0,1,0) -> (0,0,1) -> (0,0,1).
    ExpectXyz(ApplyPanTiltChain(g, quarter, {0, 0, 90, 0}, {0, 1, 0}), 0, 0, 1);
    ExpectXyz(ApplyPanTiltChain(g, quarter, {}, {1, 0, 0}), 0, 1, 0);
    // Letter N with gravity alignment: lever only, attitude, then upright.
    g.letter = 'N';
    // (1,0,0) becomes (0,1,0) under the attitude; standing upright then sends y to -z. Tilt and
    // pan are not applied.
    ExpectXyz(ApplyPanTiltChain(g, quarter, {0, 0, 90, 90}, {1, 0, 0}), 0, 0, -1);
    // Type 3 with letter N turns by -tilt after standing upright.
    g.panTiltType = 3;
    // Upright sends (0,0,1) to y, and the -90 degree turn by tilt about z then takes y to x.
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {0, 0, 90, 0}, {0, 0, 1}), 1, 0, 0);
    // Without gravity alignment the attitude matrix is not used.
    g = {};
    g.panTiltType = 1;
    // Attitude is off and the angles are zero, so the quarter turn is not applied.
    ExpectXyz(ApplyPanTiltChain(g, quarter, {}, {1, 0, 0}), 1, 0, 0);
}

TEST(PanTiltChainTest, StaticLevellingWithoutUnit)
{
    ReturnGeometry g;
    g.gravityAlign = true;
    g.staticProcessing = true;
    // With no unit, the roll of 90 degrees turns (1,0,0) into (0,0,-1).
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {0, 90, 0, 0}, {1, 0, 0}), 0, 0, -1);
    // A pitch of 90 degrees turns (0,1,0) into (0,0,1).
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {90, 0, 0, 0}, {0, 1, 0}), 0, 0, 1);
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {0, 0, 90, 90}, {1, 2, 3}), 1, 2, 3); // tilt/pan unused
    g.letter = 'N';
    g.leverX = 1.0f;
    // Lever, then roll 90 about z: (1,0,0) + (1,0,0) -> (0,2,0), upright -> (0,0,-2).
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {0, 90, 0, 0}, {1, 0, 0}), 0, 0, -2);
    // Nothing without static processing or gravity alignment.
    g.staticProcessing = false;
    // Levelling needs both flags, so this and the next case leave the point as given.
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {90, 90, 0, 0}, {1, 2, 3}), 1, 2, 3);
    g.staticProcessing = true;
    g.gravityAlign = false;
    ExpectXyz(ApplyPanTiltChain(g, kIdentity, {90, 90, 0, 0}, {1, 2, 3}), 1, 2, 3);
}

TEST(ChainAnglesTest, ByScanLineSelectsTheLine)
{
    ReturnGeometry g;
    const AttitudeAngles line{1, 2, 3, 4}, file{5, 6, 7, 8};
    // File angles are used unless by-scan-line is set.
    EXPECT_EQ(SelectChainAngles(g, line, file).pitch, 5);
    g.byScanLine = true;
    EXPECT_EQ(SelectChainAngles(g, line, file).pan, 4);
}

TEST(MatrixTest, MultiplyAndApply)
{
    const Matrix3 a{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    const Matrix3 b{{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}};
    // Multiplying by this permutation on the right moves a's columns: a's third column becomes the
    // first.
    ExpectMatrix(Mat3Multiply(a, b), {{{3, 1, 2}, {6, 4, 5}, {9, 7, 8}}});
    ExpectMatrix(Mat3Multiply(b, a), {{{4, 5, 6}, {7, 8, 9}, {1, 2, 3}}});
    ExpectMatrix(Mat3Multiply(a, kIdentity), a);
    // Each row of a dotted with (1,0,-1) gives its first entry minus its third: 1-3, 4-6 and 7-9,
    // all -2.
    ExpectXyz(ApplyAttitude(a, {1, 0, -1}), -2, -2, -2);
}

TEST(MatrixTest, PitchRollOrders)
{
    // PitchRoll(a, b) equals Rx(a)·Rz(b), and RollPitch(a, b) equals Rz(b)·Rx(a). With 90 and 90
    // the two orders give different matrices.
    ExpectMatrix(AttitudeMatrixPitchRoll(90, 90), {{{0, -1, 0}, {0, 0, -1}, {1, 0, 0}}});
    ExpectMatrix(AttitudeMatrixRollPitch(90, 90), {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}});
    ExpectMatrix(AttitudeMatrixPitchRoll(0, 0), kIdentity);
    const double c = std::cos(30 * kDeg), s = std::sin(30 * kDeg);
    ExpectMatrix(AttitudeMatrixPitchRoll(30, 0), {{{1, 0, 0}, {0, c, -s}, {0, s, c}}});
    ExpectMatrix(AttitudeMatrixRollPitch(0, 30), {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}});
}

TEST(GravityAlignMatrixTest, LevelAndPanOnlyGiveIdentity)
{
    ExpectMatrix(GravityAlignMatrix(0, 0, 0, 0, false), kIdentity);
    ExpectMatrix(GravityAlignMatrix(0, 0, 0, 0, true), kIdentity);
    // A pan alone leaves the vertical vertical, so no correction is needed.
    ExpectMatrix(GravityAlignMatrix(0, 0, 0, 75, false), kIdentity);
}

TEST(GravityAlignMatrixTest, TiltAloneIsUndone)
{
    for (double t : {10.0, 45.0, 90.0, 135.0}) {
        SCOPED_TRACE(testing::Message() << "tilt " << t);
        const double c = std::cos(t * kDeg), s = std::sin(t * kDeg);
        // Rx(-t)
        ExpectMatrix(GravityAlignMatrix(0, 0, t, 0, false), {{{1, 0, 0}, {0, c, s}, {0, -s, c}}});
    }
}

TEST(GravityAlignMatrixTest, OrthonormalAndTurnsVerticalUp)
{
    struct Case {
        double pitch, roll, tilt, pan;
    };
    // The cases include near-zero pitch and pitch at or near 180 degrees, where the measured
    // vertical nearly points down.
    const Case cases[] = {{3, -2, 0, 0},   {0, 0, 20, 30},   {-15, 7, 45, -120}, {60, 60, 0, 10},
                          {1e-9, 0, 0, 0}, {179.9, 0, 0, 0}, {180, 0, 0, 0},     {0, 170, -30, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << " " << c.roll << " " << c.tilt << " " << c.pan);
        const Matrix3 m = GravityAlignMatrix(c.pitch, c.roll, c.tilt, c.pan, false);
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 3; ++j) {
                // Each pair of rows must be orthonormal: dot products of 1 on the diagonal and 0
                // elsewhere.
                const double dot = m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2];
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12) << "rows " << i << "," << j;
            }
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        // A determinant of +1 rules out a reflection.
        EXPECT_NEAR(det, 1.0, 1e-12);
        // Applying the matrix to the vertical as measured through pitch, roll, tilt and pan must
        // give straight up.
        const Xyz up = ApplyAttitude(m, MeasuredVertical(c.pitch, c.roll, c.tilt, c.pan));
        ExpectXyz(up, 0, 0, 1, 1e-9);
    }
}

TEST(GravityAlignMatrixTest, InvertedMountNegatesTiltAndPan)
{
    // The inverted flag equals passing tilt and pan negated.
    ExpectMatrix(GravityAlignMatrix(5, -3, 20, 40, true), GravityAlignMatrix(5, -3, -20, -40, false));
}

TEST(GravityAlignMatrixTest, NonFiniteAnglesGiveIdentity)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ExpectMatrix(GravityAlignMatrix(nan, 0, 0, 0, false), kIdentity);
    // Any non-finite angle gives the identity rather than a matrix of NaNs.
    ExpectMatrix(GravityAlignMatrix(0, 0, std::numeric_limits<double>::infinity(), 0, false), kIdentity);
}

TEST(FileAttitudeMatrixTest, ReaderChoices)
{
    // With the flag set, selector 7 negates both angles, while selector 3 gives PitchRoll(90, 90)
    // as is.
    ExpectMatrix(RawFileAttitudeMatrix(true, 7, 90, 90, 0, 0), AttitudeMatrixPitchRoll(-90, -90));
    ExpectMatrix(RawFileAttitudeMatrix(true, 3, 90, 90, 0, 0), {{{0, -1, 0}, {0, 0, -1}, {1, 0, 0}}});
    // Without the flag, tilt and pan are negated into GravityAlignMatrix.
    ExpectMatrix(RawFileAttitudeMatrix(false, 7, 2, 3, 4, 5), GravityAlignMatrix(2, 3, -4, -5, false));

    ReturnGeometry g;
    g.panTiltType = 3;
    g.letter = 'N';
    // Type 3 with letter N uses the PitchRoll order; the later arguments are not used.
    ExpectMatrix(RiaatFileAttitudeMatrix(g, 90, 90, 1, 1), {{{0, -1, 0}, {0, 0, -1}, {1, 0, 0}}});
    g.panTiltType = 1;
    // Type 1 switches to the RollPitch order.
    ExpectMatrix(RiaatFileAttitudeMatrix(g, 90, 90, 1, 1), {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}});
    g.letter = '-';
    // Other letters fall back to gravity alignment with the angles as given.
    ExpectMatrix(RiaatFileAttitudeMatrix(g, 2, 3, 4, 5), GravityAlignMatrix(2, 3, 4, 5, false));
}

TEST(FileAttitudeMatrixTest, LineMatrixRebuiltOnlyWhenAsked)
{
    const Matrix3 current{{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}};
    const AttitudeAngles line{0, 0, 30, 0};
    ReturnGeometry g;
    // Without both gravity alignment and by-scan-line, the current matrix is returned unchanged.
    ExpectMatrix(RiaatLineAttitudeMatrix(g, line, current), current);
    g.gravityAlign = true;
    ExpectMatrix(RiaatLineAttitudeMatrix(g, line, current), current);
    g.byScanLine = true;
    ExpectMatrix(RiaatLineAttitudeMatrix(g, line, current), GravityAlignMatrix(0, 0, 30, 0, false));
    g.letter = 'N';
    // Letter N rebuilds from the line's pitch and roll in the RollPitch order.
    ExpectMatrix(RiaatLineAttitudeMatrix(g, {90, 90, 0, 0}, current), {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}});
    // Constant motion on the tangent optics: always the line's gravity alignment.
    g = {};
    g.constantMotion = true;
    g.directionSel = 7;
    // directionSel 7 negates the line's tilt of 30 degrees.
    ExpectMatrix(RiaatLineAttitudeMatrix(g, line, current), GravityAlignMatrix(0, 0, -30, 0, false));
    g.letter = 'M';
    // Pipeline letter M keeps the current matrix even under constant motion.
    ExpectMatrix(RiaatLineAttitudeMatrix(g, line, current), current);
}

} // namespace
