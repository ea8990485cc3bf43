/*
 * Turns one return into scanner-frame coordinates and carries it through the pan-tilt chain.
 * ComputeReturnXyz picks the pipeline or tangent model by sensor letter; ApplyPanTiltChain then
 * adds the lever arm, applies the unit's pan and tilt, the attitude matrix and the N variant's
 * upright swap. That matrix comes from RawFileAttitudeMatrix or RiaatFileAttitudeMatrix once per
 * file, and RiaatLineAttitudeMatrix may replace it per line. The chain reads gravityAlign and
 * panTiltType as given, so the pipeline and constant-motion overrides apply only to settings
 * passed through EffectiveGeometry.
 */
#include "sensorfiles/ReturnGeometry.h"

#include <algorithm>
#include <cmath>

// Rows ascend in azimuth from 0 to 360 and the two end rows carry the same correction, so
// interpolation runs on continuously across the wrap.
const std::array<AzCalibrationPoint, 41> AzCalibrationTable{{
    {0.0f, -0.003981317f},        {7.543716f, -0.003348433f},   {16.554298f, -0.002919668f},
    {25.56698f, -0.005765966f},   {34.571457f, -0.004794255f},  {43.560444f, -0.004086032f},
    {52.557571f, -0.001490601f},  {61.551025f, 0.009787739f},   {70.512466f, 0.014853807f},
    {79.470421f, 0.020882526f},   {88.411118f, 0.018831064f},   {97.356537f, 0.016177142f},
    {106.308876f, 0.007773115f},  {115.28083f, 0.00138573f},    {124.247452f, -0.001298964f},
    {133.218948f, -0.001305867f}, {142.201843f, -0.003225983f}, {151.216049f, -0.004789984f},
    {160.15686f, -0.005822056f},  {169.253616f, -0.006393908f}, {178.274109f, -0.005771119f},
    {187.295837f, -0.00553749f},  {196.318176f, -0.006111382f}, {205.279633f, -0.005423036f},
    {214.379562f, -0.005344976f}, {223.410797f, -0.004574054f}, {232.425888f, -0.003857186f},
    {241.423279f, -0.002600711f}, {250.440948f, 0.001980018f},  {259.456665f, 0.017944431f},
    {268.449402f, 0.008816438f},  {277.442169f, 0.001967817f},  {286.432129f, 0.005879942f},
    {295.405884f, -0.001114763f}, {304.397186f, -0.002222365f}, {313.387177f, -0.00252002f},
    {322.399384f, -0.002045504f}, {331.970764f, -0.004737135f}, {340.981354f, -0.004967486f},
    {349.988922f, -0.00367335f},  {360.0f, -0.003981317f},
}};

namespace {

// Below this magnitude (radians) a pan, tilt, pitch or roll is taken as zero.
constexpr double kAngleEpsilon = 1e-4;
// Pipeline optics: ranges are clamped at the window's inner face and measured
// from it.
constexpr float kPipelineWindow = 0.0286f;
// Inverted mount: the lever's z is measured from the other face of the unit.
constexpr double kInvertedMountZ = -0.00899;

bool Significant(double angleRad) { return std::fabs(angleRad) > kAngleEpsilon; }

// x' = x cos E + z sin E, z' = z cos E - x sin E.
void RotateXz(Xyz& p, double angleRad)
{
    const double c = std::cos(angleRad);
    const double s = std::sin(angleRad);
    const double x = p.x * c + p.z * s;
    p.z = p.z * c - p.x * s;
    p.x = x;
}

void RotateXy(Xyz& p, double angleRad)
{
    const Pair r = RotatePair(p.x, p.y, angleRad);
    p.x = r.a;
    p.y = r.b;
}

void RotateYz(Xyz& p, double angleRad)
{
    const Pair r = RotatePair(p.y, p.z, angleRad);
    p.y = r.a;
    p.z = r.b;
}

// (y, z) := (z, -y): the N variant's optical frame turned upright.
void SwapUpright(Xyz& p)
{
    const double y = p.y;
    p.y = p.z;
    p.z = -y;
}

void AddLever(const ReturnGeometry& g, Xyz& p)
{
    p.x += g.leverX;
    // The zero-range offset is subtracted along y, the beam axis of the tangent model.
    p.y += static_cast<double>(g.leverY) - static_cast<double>(g.zeroRangeOffset);
    // On the inverted mount the lever's z is measured from the other face, so it is subtracted
    // from that face's offset instead of added.
    p.z += g.directionSel == 7 ? kInvertedMountZ - static_cast<double>(g.leverZ) : static_cast<double>(g.leverZ);
}

Xyz PipelineXyz(const ReturnGeometry& g, float range, double az, double el, float extraOffset)
{
    // Only letter P gets the azimuth calibration; letter M shares the pipeline model without it.
    if (g.letter == 'P')
        range += AzCalibration(static_cast<float>(az));
    // Ranges below minus the window thickness are raised to it, then the thickness is added, so
    // the result is never negative: -0.05 becomes 0 and 1.0 becomes 1.0286.
    range = std::max(range, -kPipelineWindow) + kPipelineWindow;
    const double azRad = az * DEG2RAD;
    // x and y take the full range by azimuth, and z takes range times sin(elevation) on top of
    // them.
    Xyz p{std::cos(azRad) * range, std::sin(azRad) * range, std::sin(el * DEG2RAD) * range};
    if (g.constantMotion)
        p.z += extraOffset;
    return p;
}

Xyz TangentXyz(const ReturnGeometry& g, float range, double az, double el, float xOffset, float zOffset,
               float extraOffset)
{
    const double ta = std::tan(az * DEG2RAD);
    const double te = std::tan(el * DEG2RAD);
    // Dividing by u makes (tan az, 1, tan el) a unit vector before scaling by range. Example:
    // azimuth 45 and elevation 0 give u = sqrt 2 and a point at (0.707 r, 0.707 r, 0) before the
    // offsets.
    const double u = std::sqrt(ta * ta + 1.0 + te * te);
    Xyz p{range * ta / u + xOffset, range / u, range * te / u + zOffset};
    if (g.constantMotion) {
        if (g.scanMode == 4)
            p.x += extraOffset;
        else
            p.z += extraOffset;
    }
    return p;
}

// The pan-tilt unit's own rotations, after its lever has been added.
void PanTiltRotations(const ReturnGeometry& g, Xyz& p, double tilt, double pan)
{
    const bool letterN = g.letter == 'N';
    // Type 3 on an N sensor without gravity alignment has its own fixed sequence; the order of the
    // rotations and of the y shift between them matters, as rotations do not commute.
    if (g.panTiltType == 3 && letterN && !g.gravityAlign) {
        if (Significant(pan))
            RotateXy(p, -(10.46 * DEG2RAD + pan));
        p.y += 0.516;
        if (Significant(tilt)) {
            RotateYz(p, -0.59 * DEG2RAD);
            RotateXy(p, 0.9 * DEG2RAD);
            RotateXz(p, -(30.0 * DEG2RAD + tilt));
        }
        return;
    }
    // Types 1 and 2 apply unless the sensor is N and gravity aligned; type 4 applies only on
    // sensors other than N.
    const bool outsideMake = (g.panTiltType == 1 || g.panTiltType == 2) && (!letterN || !g.gravityAlign);
    const bool type4 = g.panTiltType == 4 && !letterN;
    if (outsideMake || type4) {
        if (Significant(tilt))
            RotateYz(p, tilt);
        if (Significant(pan))
            RotateXy(p, -pan);
    }
}

} // namespace

float AzCalibration(float azimuthDeg)
{
    if (std::isnan(azimuthDeg))
        return 0.0f;
    double az = azimuthDeg;
    // Angles already in 0 to 360 skip fmod, so exactly 360 keeps the last row. Example: -30 gives
    // fmod -30, then 330.
    if (az > 360.0 || az < 0.0) {
        az = std::fmod(az, 360.0); // infinities give NaN here
        if (az < 0.0)
            az += 360.0;
        if (std::isnan(az))
            return 0.0f;
    }
    size_t k = 1;
    // Stops at the first row whose azimuth is not below az, never past the last row. Example: az 4
    // stops at k = 1, giving t = 4 / 7.543716, about 0.53, between the first two rows.
    while (k + 1 < AzCalibrationTable.size() && AzCalibrationTable[k].azimuth < az)
        ++k;
    const AzCalibrationPoint& lo = AzCalibrationTable[k - 1];
    const AzCalibrationPoint& hi = AzCalibrationTable[k];
    const double t = (az - lo.azimuth) / (static_cast<double>(hi.azimuth) - lo.azimuth);
    return static_cast<float>(lo.correction + t * (static_cast<double>(hi.correction) - lo.correction));
}

bool IsPipelineLetter(char letter) { return letter == 'P' || letter == 'M'; }

ReturnGeometry EffectiveGeometry(ReturnGeometry settings)
{
    // The pipeline check comes first, so a pipeline scan with constant motion stays unaligned.
    if (IsPipelineLetter(settings.letter)) {
        settings.gravityAlign = false;
        settings.panTiltType = 0;
    } else if (settings.constantMotion) {
        settings.gravityAlign = true;
    }
    return settings;
}

Xyz ComputeReturnXyz(const ReturnGeometry& g, float range, float azimuthDeg, float elevationDeg, float xOffset,
                     float zOffset, float extraOffset)
{
    if (IsPipelineLetter(g.letter))
        return PipelineXyz(g, range, azimuthDeg, elevationDeg, extraOffset);
    return TangentXyz(g, range, azimuthDeg, elevationDeg, xOffset, zOffset, extraOffset);
}

Pair RotatePair(double a, double b, double angleRad)
{
    const double c = std::cos(angleRad);
    const double s = std::sin(angleRad);
    return {a * c - b * s, b * c + a * s};
}

AttitudeAngles SelectChainAngles(const ReturnGeometry& g, const AttitudeAngles& line, const AttitudeAngles& file)
{
    return g.byScanLine ? line : file;
}

Xyz ApplyPanTiltChain(const ReturnGeometry& g, const Matrix3& attitude, const AttitudeAngles& anglesDeg, Xyz p)
{
    const double pitch = anglesDeg.pitch * DEG2RAD;
    const double roll = anglesDeg.roll * DEG2RAD;
    // DIRECTION_SEL 7 negates tilt and pan here, matching GravityAlignMatrix's invertedMount.
    const double sign = g.directionSel == 7 ? -1.0 : 1.0;
    const double tilt = sign * anglesDeg.tilt * DEG2RAD;
    const double pan = sign * anglesDeg.pan * DEG2RAD;
    const bool letterN = g.letter == 'N';

    // The static pitch and roll levelling runs only when no pan-tilt unit is set; with a unit,
    // levelling comes from the attitude matrix alone.
    if (g.panTiltType != 0) {
        AddLever(g, p);
        PanTiltRotations(g, p, tilt, pan);
        if (g.gravityAlign)
            p = ApplyAttitude(attitude, p);
        // The upright swap follows the attitude matrix, so for N sensors that matrix acts in the
        // optical frame before it is turned upright.
        if (letterN && g.gravityAlign) {
            SwapUpright(p);
            if (g.panTiltType == 3 && Significant(tilt))
                RotateXy(p, -tilt);
        }
    } else if (g.gravityAlign && g.staticProcessing) {
        if (Significant(roll)) {
            // An N sensor adds its lever only in this branch and only when roll is significant.
            if (letterN) {
                AddLever(g, p);
                RotateXy(p, roll);
                SwapUpright(p);
            } else {
                RotateXz(p, roll);
            }
        }
        if (Significant(pitch))
            RotateYz(p, pitch);
    }
    return p;
}

Matrix3 RotationX(double a)
{
    const double c = std::cos(a);
    const double s = std::sin(a);
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}

Matrix3 RotationY(double a)
{
    const double c = std::cos(a);
    const double s = std::sin(a);
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}

Matrix3 RotationZ(double a)
{
    const double c = std::cos(a);
    const double s = std::sin(a);
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

Matrix3 IdentityMatrix() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

Matrix3 Mat3Multiply(const Matrix3& a, const Matrix3& b)
{
    Matrix3 out{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return out;
}

Xyz ApplyAttitude(const Matrix3& m, const Xyz& p)
{
    // The matrix times a column vector, rows as given.
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z, m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z};
}

Matrix3 AttitudeMatrixPitchRoll(double pitchDeg, double rollDeg)
{
    return Mat3Multiply(RotationX(pitchDeg * DEG2RAD), RotationZ(rollDeg * DEG2RAD));
}

Matrix3 AttitudeMatrixRollPitch(double pitchDeg, double rollDeg)
{
    return Mat3Multiply(RotationZ(rollDeg * DEG2RAD), RotationX(pitchDeg * DEG2RAD));
}

Matrix3 GravityAlignMatrix(double pitchDeg, double rollDeg, double tiltDeg, double panDeg, bool invertedMount)
{
    const double sign = invertedMount ? -1.0 : 1.0;
    const double tilt = sign * tiltDeg * DEG2RAD;
    const double pan = sign * panDeg * DEG2RAD;
    Matrix3 t = Mat3Multiply(RotationZ(-pan), RotationX(tilt));
    t = Mat3Multiply(t, RotationY(-rollDeg * DEG2RAD));
    t = Mat3Multiply(t, RotationX(-pitchDeg * DEG2RAD));

    // The measured vertical: the third column, normalised. A degenerate or
    // non-finite column counts as level.
    Xyz v{t[0][2], t[1][2], t[2][2]};
    const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len > 1e-6 && std::isfinite(len))
        v = {v.x / len, v.y / len, v.z / len};
    else
        v = {0.0, 0.0, 1.0};

    const double s = std::sqrt(v.x * v.x + v.y * v.y);
    // The axis z cross v, normalised; when v is within 1e-6 of vertical, x is used, as any
    // horizontal axis then does.
    const Xyz k = s > 1e-6 ? Xyz{-v.y / s, v.x / s, 0.0} : Xyz{1.0, 0.0, 0.0};
    // For unit vectors |v - z|^2 = 2 - 2 cos of the angle between them, so (2 - d2) / 2 is that
    // cosine. Example: all angles 0 give v = +z, d2 = 0, w = 0 and the identity matrix; v = -z
    // gives d2 = 4 and w = -pi, a half turn about x.
    const double d2 = v.x * v.x + v.y * v.y + (v.z - 1.0) * (v.z - 1.0);
    // Rounding can carry the cosine a hair outside [-1, 1].
    const double w = -std::acos(std::clamp((2.0 - d2) / 2.0, -1.0, 1.0));

    // Rotation about k by w.
    const double c = std::cos(w);
    const double n = std::sin(w);
    const double q = 1.0 - c;
    // Rodrigues' rotation about the unit axis k by w; the negative w turns v back onto +z.
    return {{{k.x * k.x * q + c, k.x * k.y * q - k.z * n, k.x * k.z * q + k.y * n},
             {k.x * k.y * q + k.z * n, k.y * k.y * q + c, k.y * k.z * q - k.x * n},
             {k.x * k.z * q - k.y * n, k.y * k.z * q + k.x * n, k.z * k.z * q + c}}};
}

Matrix3 RawFileAttitudeMatrix(bool tq3n, int directionSel, double meanPitchDeg, double meanRollDeg,
                              double headerTiltDeg, double headerPanDeg)
{
    // A TQ3N sensor uses Rx(pitch) Rz(roll) from the means only, ignoring the header's tilt and
    // pan.
    if (tq3n) {
        const double sign = directionSel == 7 ? -1.0 : 1.0;
        return AttitudeMatrixPitchRoll(sign * meanPitchDeg, sign * meanRollDeg);
    }
    return GravityAlignMatrix(meanPitchDeg, meanRollDeg, headerTiltDeg, headerPanDeg, directionSel == 7);
}

Matrix3 RiaatFileAttitudeMatrix(const ReturnGeometry& g, double meanPitchDeg, double meanRollDeg, double headerTiltDeg,
                                double headerPanDeg)
{
    if (g.panTiltType == 3)
        return AttitudeMatrixPitchRoll(meanPitchDeg, meanRollDeg);
    if (g.letter == 'N')
        return AttitudeMatrixRollPitch(meanPitchDeg, meanRollDeg);
    return GravityAlignMatrix(meanPitchDeg, meanRollDeg, headerTiltDeg, headerPanDeg, g.directionSel == 7);
}

Matrix3 RiaatLineAttitudeMatrix(const ReturnGeometry& g, const AttitudeAngles& line, const Matrix3& current)
{
    const bool inverted = g.directionSel == 7;
    // Constant motion on a tangent-model scan rebuilds the matrix each line even without
    // gravityAlign, and then always by gravity alignment, including for letter N.
    if (!IsPipelineLetter(g.letter) && g.constantMotion)
        return GravityAlignMatrix(line.pitch, line.roll, line.tilt, line.pan, inverted);
    if (g.gravityAlign && g.byScanLine) {
        if (g.letter == 'N')
            return AttitudeMatrixRollPitch(line.pitch, line.roll);
        return GravityAlignMatrix(line.pitch, line.roll, line.tilt, line.pan, inverted);
    }
    return current;
}
