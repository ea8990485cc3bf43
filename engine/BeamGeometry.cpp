/*
 * Turns two angle readings into a refracted beam's direction and offsets. AngleScalesOf copies
 * four sign-dependent angle scale factors from a scan header. ComputeBeam scales and halves the
 * two angles, derives direction components through a window of index kWindowRefractiveIndex,
 * rescales them by the medium's index, and returns offsets k and s and a range correction rc.
 * MatchedFilter::ComputeBeamGeometry chooses the index, window thickness and angle order from its
 * job's header copy and converts the beam into angles in degrees.
 */
#include "engine/BeamGeometry.h"

#include "engine/MatchedFilter.h"
#include "foundation/Globals.h"

#include <cmath>
#include <utility>

BeamAngleScales AngleScalesOf(const ScanFileHeader& header)
{
    return {header.FirstAngleScaleNegative(), header.FirstAngleScalePositive(), header.SecondAngleScaleNegative(),
            header.SecondAngleScalePositive()};
}

Beam ComputeBeam(float a1, float a2, const BeamAngleScales& scales, double w, double mediumIndex)
{
    const double nw = kWindowRefractiveIndex;
    // Each angle takes the negative or positive scale by its own sign; the first is also negated.
    float x = a2 * (a2 < 0.0f ? scales.secondNegative : scales.secondPositive);
    float y = -(a1 * (a1 < 0.0f ? scales.firstNegative : scales.firstPositive));
    double r = y / 2.0;
    double t = x / 2.0;
    double u = r * DEG2RAD;

    double v = std::tan((r + 45.0) * DEG2RAD);
    double b = 1.0 / std::sqrt(v * v + 1.0);
    double cv = -2.0 * v * b * b;
    double d = std::tan((t + 45.0) * DEG2RAD);
    double e = 1.0 / std::sqrt(d * d + 1.0);
    double f = -d * e;

    double i = 1.0 - 2.0 * b * b;
    double j = i / nw;
    double g = (1.0 - 2.0 * f * f) * cv;
    double h = g / nw;
    double l = 0.026 / (2.0 * f * e * cv);
    double kg = std::sqrt(1.0 - h * h - j * j);
    double pw = w / kg;

    Beam beam;
    beam.m = h * nw / mediumIndex;
    beam.n = j * nw / mediumIndex;
    // qz completes (m, n, qz) to unit length; when m squared plus n squared exceeds one, the root
    // is NaN.
    beam.qz = std::sqrt(1.0 - beam.m * beam.m - beam.n * beam.n);
    beam.k = 0.01934 * std::tan(2.0 * u) + l * i + pw * j;
    beam.s = pw * h + l * g;
    beam.rc = 0.01934 / std::cos(2.0 * u) + l + pw - (w + 0.04534);
    return beam;
}

// In MatchedFilter: the same beam, from the header copy of the current job.
void MatchedFilter::ComputeBeamGeometry(double n, float a1, float a2, float& angle1, float& offset1, float& angle2,
                                        float& offset2, float& rangeCorrection, bool pOrM) const
{
    // A line header's index is outside input: one that cannot divide falls
    // back to the file's own (checked when the job was set up).
    if (!(n > 0.0) || !std::isfinite(n))
        n = m_settings.refractiveIndex;
    const BeamAngleScales scales = AngleScalesOf(m_header);
    // This path skips refraction: only the first angle is scaled, and the second is the header's
    // elevation divided by n.
    if (pOrM) {
        angle1 = a1 * scales.firstPositive;
        offset1 = 0.0f;
        angle2 = static_cast<float>(m_header.BeamElevation() / n);
        offset2 = 0.0f;
        rangeCorrection = m_header.PanTiltPy2();
        return;
    }
    // In scan mode 4 with tqType up to 4, the two readings trade roles before the beam is
    // computed.
    if (m_header.ScanMode() == 4 && m_settings.tqType <= 4)
        std::swap(a1, a2);
    double w = m_header.SensorNameFields().letter == 'D' ? kWindowThicknessD : kWindowThickness;
    Beam beam = ComputeBeam(a1, a2, scales, w, n);
    // Each direction component over qz, through atan, gives one beam angle in degrees.
    angle1 = static_cast<float>(std::atan(beam.n / beam.qz) * RAD2DEG);
    offset1 = static_cast<float>(beam.k);
    angle2 = static_cast<float>(std::atan(beam.m / beam.qz) * RAD2DEG);
    offset2 = static_cast<float>(beam.s);
    rangeCorrection = static_cast<float>(beam.rc);
}
