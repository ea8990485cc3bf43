#pragma once
// A RAW scan of a flat wall: every pulse's waveform holds the reference pulse
// (T0) and one echo from the plane y = distance of the sensor frame, so a
// correct pipeline puts every point on that plane.
//
// The echo's range follows the beam through the sensor's flat window
// (thickness w = 0.016 m, index nw = 1.7717632554) into water of index n,
// written here from the beam formulas alone (angles in degrees, scales 1):
//   r = -a1/2, t = a2/2
//   v = tan(r + 45), B = 1/sqrt(v^2 + 1), Cv = -2 v B^2
//   D = tan(t + 45), E = 1/sqrt(D^2 + 1), F = -D E
//   I = 1 - 2 B^2, J = I/nw, G = (1 - 2 F^2) Cv, H = G/nw, L = 0.026/(2 F E Cv)
//   Pw = w / sqrt(1 - H^2 - J^2), M = H nw/n, N = J nw/n, Qz = sqrt(1 - M^2 - N^2)
//   Rc = 0.01934/cos(2r) + L + Pw - (w + 0.04534)
// The point along the beam at rho lies at y = rho Qz, so the echo's range is
// distance / Qz + Rc, and its delay after T0 is range x 2n / c in seconds.
//
// Waveforms: baseline 100 counts with a seeded noise of +-2 counts; the transmitted pulse shape
//   P(x) = u^3 exp(3 (1 - u)), u = x / 48, x in quarter samples (0 for x <= 0)
// starting at raw sample 57 with amplitude 800 (T0, its correlation peak at
// 228 quarter samples) and at 57 + delay / 2.5e-10 with amplitude 500 (echo).
// The pulse template file holds P(0) .. P(99) as 100 f64.

#include "tools/scanfilegen/ScanFileGen.h"

#include <cstdint>
#include <vector>

namespace scanfilegen {

class WallScan : public PulseSource {
public:
    static constexpr double kRefractiveIndex = 1.34;
    static constexpr double kT0Start = 57.0; // raw samples

    // level: every line at second angle 0, a scanner turning one mirror.
    WallScan(double distance, uint32_t lines, uint32_t pulses, bool level = false);

    // Pulse p of line l: first angle from -15 to +15 degrees across the
    // line, second angle from -10 to +10 degrees down the lines (0 when
    // level).
    float FirstAngle(uint32_t line, uint32_t pulse) const override;
    float SecondAngle(uint32_t line) const override;
    double Reference(uint32_t, uint32_t) const override { return 0.0; }
    void Samples(uint32_t line, uint32_t pulse, uint16_t* out, uint32_t count) const override;

    // The echo's range, metres, as the pulse's beam meets the wall.
    double EchoRange(uint32_t line, uint32_t pulse) const;

    // Header values of the scene (sensor "TQ3S-012", upsample 4, water, no
    // angle shift, unit range calibration) and the file options with this
    // scene as pulse source.
    FileOptions Options(uint32_t samples) const;
    // The RAW 7 file of the scene, its thirteen range calibration pairs (at
    // 1497, 8 bytes each) set to offset 0 ns and scale 1 as well, so every
    // gain measures the true range.
    std::vector<uint8_t> MakeFile(uint32_t samples) const;

    static double PulseShape(double x);
    static std::vector<uint8_t> TemplateBytes();

private:
    double m_distance;
    uint32_t m_lines;
    uint32_t m_pulses;
    bool m_level;
};

// A RIAAT scan of the same kind of wall: pulse p of line l has the beam
// azimuth a from -15 to +15 degrees across the line and the elevation e
// from -10 to +10 degrees down the lines (0 when level), offsets 0, and one return with
// intensity 500 where the beam meets the plane y = distance. The sensor's
// tangent model puts a return of range r at y = r / sqrt(tan^2 a + 1 +
// tan^2 e), so the return's range is distance x sqrt(tan^2 a + 1 + tan^2 e).
// Pulse time words as the formula of ScanFileGen.h.
class WallReturns : public ReturnSource {
public:
    static constexpr uint16_t kIntensity = 500;

    WallReturns(double distance, uint32_t lines, uint32_t pulses, bool level = false);

    ReturnPulse Pulse(uint32_t line, uint32_t pulse) const override;

    // Header values of the scene (sensor "TQ3S-012", one return per pulse,
    // water, unit angle scales) and the file options with this scene as
    // return source.
    FileOptions Options() const;

private:
    double m_distance;
    uint32_t m_lines;
    uint32_t m_pulses;
    bool m_level;
};

} // namespace scanfilegen
