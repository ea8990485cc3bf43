/*
 * Turns one pulse's returns into points. Build3dVectorMFRL computes the beam once from the mirror
 * angles and refractive index. It gathers the header's pan, tilt, pitch and roll with the
 * configuration's flags into a Mount. Each valid return is laid along the beam, passed through
 * ToMountFrame and appended under the point array's lock, and lineSequence counts each appended
 * point.
 */
#include "engine/PointBuilding.h"

#include "engine/BeamGeometry.h"
#include "foundation/ConfigRecord.h"
#include "foundation/PointArray.h"
#include "foundation/StatusLog.h"
#include "platform/Semaphore.h"
#include "sensorfiles/ScanFileHeader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace {

// An angle of at most 1e-4 rad skips its rotation.
constexpr double kRotationThreshold = 1e-4; // radians
constexpr double kInvertedMountZ = -0.00899; // metres, DIRECTION_SEL 7
// The maker's own pan-tilt unit (type 3): its axes' offsets, metres.
constexpr double kKwX = 0.231511, kKwY = 0.006543, kKwZ = 0.182322;

struct Vec3 {
    double x, y, z;
};

// Rotation of (a, b) by angle: a' = cos a - sin b, b' = cos b + sin a.
void Rotate(double& a, double& b, double angle)
{
    // Example: (1, 0) by pi/2 gives (0, 1).
    double c = std::cos(angle), s = std::sin(angle);
    double na = c * a - s * b;
    double nb = c * b + s * a;
    a = na;
    b = nb;
}

// y is Py1 - Py2. An inverted mount uses the fixed offset less Pz for z instead of Pz.
void AddLeverArm(Vec3& p, const ScanFileHeader& h, bool inverted)
{
    p.x += h.PanTiltPx();
    p.y += static_cast<double>(h.PanTiltPy1()) - h.PanTiltPy2();
    p.z += inverted ? kInvertedMountZ - h.PanTiltPz() : static_cast<double>(h.PanTiltPz());
}

struct Mount {
    double a1, a2, a3, a4; // pan, tilt, pitch, roll in radians
    bool inverted; // DIRECTION_SEL 7
    int panTiltType;
    bool gravity;
    bool nFlag;
};

// With a pan-tilt unit: lever arm, type-3 offsets, tilt about x, pan about z, then levelling.
// Without one, only gravity alignment changes the point: roll, then pitch.
Vec3 ToMountFrame(Vec3 p, const Mount& m, const ScanFileHeader& h, const Matrix3& level)
{
    if (m.panTiltType != 0) {
        AddLeverArm(p, h, m.inverted);
        if (m.panTiltType == 3) {
            p.x += kKwX;
            p.y -= kKwY;
            p.z -= kKwZ;
        }
        // With letter N and gravity alignment, the levelling matrix alone orients the point.
        if (!(m.nFlag && m.gravity)) {
            if (std::fabs(m.a2) > kRotationThreshold)
                Rotate(p.y, p.z, m.a2);
            if (std::fabs(m.a1) > kRotationThreshold)
                Rotate(p.x, p.y, -m.a1); // (X, Y) by -A1
        }
        // The new vector is built from the old components, so each row uses the unlevelled point.
        if (m.gravity)
            p = {level[0][0] * p.x + level[0][1] * p.y + level[0][2] * p.z,
                 level[1][0] * p.x + level[1][1] * p.y + level[1][2] * p.z,
                 level[2][0] * p.x + level[2][1] * p.y + level[2][2] * p.z};
        return p;
    }
    if (!m.gravity)
        return p;
    if (std::fabs(m.a4) > kRotationThreshold) {
        // For letter N, roll turns (x, y) after the lever arm is added; otherwise it turns (x, z)
        // with no lever arm.
        if (!m.nFlag) {
            Rotate(p.x, p.z, -m.a4); // X' = cos X + sin Z, Z' = cos Z - sin X
        } else {
            AddLeverArm(p, h, m.inverted);
            Rotate(p.x, p.y, m.a4);
        }
    }
    if (std::fabs(m.a3) > kRotationThreshold)
        Rotate(p.y, p.z, m.a3);
    return p;
}

} // namespace

bool Build3dVectorMFRL(PointBuildContext& ctx, uint32_t lineIndex, float a1, float a2, uint32_t pulseValue)
{
    const ScanFileHeader& h = *ctx.header;
    const ConfigRecord& config = *ctx.config;
    PointArray& array = *ctx.points;

    if (h.ScanMode() == 4 && config.TQ_TYPE <= 4)
        std::swap(a1, a2);
    const double n = h.RefractiveIndex();
    const Beam beam = ComputeBeam(a1, a2, AngleScalesOf(h), ctx.windowThickness, n);
    const float azimuth = static_cast<float>(-std::atan(beam.n / beam.qz) * RAD2DEG);
    const float elevation = static_cast<float>(std::atan(beam.m / beam.qz) * RAD2DEG);

    Mount mount;
    mount.inverted = config.DIRECTION_SEL == 7;
    // Inversion flips only pan and tilt.
    double sign = mount.inverted ? -1.0 : 1.0;
    mount.a1 = sign * h.Pan() * DEG2RAD;
    mount.a2 = sign * h.Tilt() * DEG2RAD;
    mount.a3 = h.Pitch() * DEG2RAD;
    mount.a4 = h.Roll() * DEG2RAD;
    mount.panTiltType = config.PAN_TILT_TYPE;
    mount.gravity = config.GRAVITY_ALIGN != 0;
    mount.nFlag = std::toupper(static_cast<unsigned char>(h.SensorNameFields().letter)) == 'N';

    // Bidirectional scans: odd and even lines run opposite ways.
    bool forward = h.ScanMode() == 4 ? h.ElevationEnd() > h.ElevationStart() : h.AzimuthEnd() > h.AzimuthStart();
    // Example: a forward scan gives 0 on even lines and 1 on odd ones; a backward scan gives the
    // reverse.
    uint8_t direction = (forward != (lineIndex % 2 == 0)) ? 1 : 0;

    SemaphoreLock lock(array.Lock());
    size_t slots = std::min<size_t>(config.POINTS_PER_PULSE, ctx.returnCount);
    for (size_t k = 0; k < slots; ++k) {
        const PeakCandidate& r = ctx.returns[k];
        if (!r.valid)
            continue;
        // rho is also the point's stored range.
        double rho = r.range - beam.rc;
        Vec3 p{rho * beam.n + beam.k, rho * beam.qz, rho * beam.m + beam.s};
        p = ToMountFrame(p, mount, h, ctx.levelling);
        PointRecord* rec = array.AppendOne();
        // The slot is stored as k & 63.
        rec->SetPoint(p.x, p.y, p.z, static_cast<float>(rho), static_cast<uint16_t>(r.intensity), azimuth, elevation,
                      static_cast<float>(beam.k), static_cast<float>(beam.s), r.saturated, 1,
                      static_cast<uint16_t>(r.amplitude), pulseValue, static_cast<uint16_t>(lineIndex),
                      ctx.lineSequence++, static_cast<uint8_t>(k & 63), direction, 0, ctx.lineTime);
    }
    // Checked once per pulse; clearing the flag limits the warning to one per arming.
    if (array.Cursor() + 1 >= array.Capacity() && ctx.fullWarningArmed) {
        ctx.fullWarningArmed = false;
        if (ctx.log)
            ctx.log->LogLevel(1, "Warning: Point Array buffer completely full Build3dVectorMFRL, data may be missing!");
    }
    return true;
}
