/*
 * Builds two synthetic flat-wall scenes: WallScan produces RAW waveforms whose echo delay comes
 * from EchoRange, which traces the beam through the window into water, and WallReturns produces
 * RIAAT return records whose single range follows the tangent model. Each scene's Options fills
 * FileOptions with header values suited to the scene and stores a pointer to the scene itself as
 * the pulse or return source. WallScan::MakeFile builds a RAW 7 file from those options and then
 * rewrites its calibration pairs.
 */
#include "tools/scanfilegen/WallScan.h"

#include <algorithm>
#include <cmath>

namespace scanfilegen {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kC = 299792458.0;
// One raw sample is a quarter nanosecond, so Samples divides the echo's round-trip seconds by this
// to get its delay in samples.
constexpr double kSampleSeconds = 2.5e-10;
constexpr double kWindowIndex = 1.7717632554;
constexpr double kWindow = 0.016;

double Radians(double degrees) { return degrees * kPi / 180.0; }

// Seeded noise of -2 .. +2 counts: a real baseline is never flat.
int Noise(uint32_t line, uint32_t pulse, uint32_t k)
{
    // A fixed hash of line, pulse and sample index, so every run writes the same baseline; (h >>
    // 16) % 5 gives 0..4, shifted to -2..+2.
    uint32_t h = (line * 7919u + pulse * 104729u + k * 31u + 1u) * 2654435761u;
    return static_cast<int>((h >> 16) % 5u) - 2;
}

} // namespace

WallScan::WallScan(double distance, uint32_t lines, uint32_t pulses, bool level)
    : m_distance(distance), m_lines(lines), m_pulses(pulses), m_level(level)
{
}

float WallScan::FirstAngle(uint32_t /*line*/, uint32_t pulse) const
{
    // Pulses spread evenly over 30 degrees; for example, 5 pulses give -15, -7.5, 0, 7.5 and 15,
    // while a single pulse stays at -15.
    double span = m_pulses > 1 ? 30.0 * pulse / (m_pulses - 1) : 0.0;
    return static_cast<float>(-15.0 + span);
}

float WallScan::SecondAngle(uint32_t line) const
{
    if (m_level)
        return 0.0f;
    // A single line stays at -10 degrees, since its span is 0.
    double span = m_lines > 1 ? 20.0 * line / (m_lines - 1) : 0.0;
    return static_cast<float>(-10.0 + span);
}

double WallScan::EchoRange(uint32_t line, uint32_t pulse) const
{
    const double n = kRefractiveIndex;
    double r = -FirstAngle(line, pulse) / 2.0;
    double t = SecondAngle(line) / 2.0;
    double v = std::tan(Radians(r + 45.0));
    double b = 1.0 / std::sqrt(v * v + 1.0);
    double cv = -2.0 * v * b * b;
    double d = std::tan(Radians(t + 45.0));
    double e = 1.0 / std::sqrt(d * d + 1.0);
    double f = -d * e;
    double i = 1.0 - 2.0 * b * b;
    double j = i / kWindowIndex;
    double g = (1.0 - 2.0 * f * f) * cv;
    double h = g / kWindowIndex;
    double l = 0.026 / (2.0 * f * e * cv);
    double pw = kWindow / std::sqrt(1.0 - h * h - j * j);
    double m = h * kWindowIndex / n;
    double nn = j * kWindowIndex / n;
    double qz = std::sqrt(1.0 - m * m - nn * nn);
    // Worked case: with both angles 0, v and D are 1, I, J, G and H are 0, L is 0.026 and Pw is
    // 0.016, so Qz is 1, Rc is 0 and the range equals the distance.
    double rc = 0.01934 / std::cos(Radians(2.0 * r)) + l + pw - (kWindow + 0.04534);
    return m_distance / qz + rc;
}

double WallScan::PulseShape(double x)
{
    if (x <= 0.0)
        return 0.0;
    // P peaks at 1 where u is 1, that is, 48 quarter samples (12 raw samples) after the pulse
    // starts.
    double u = x / 48.0;
    return u * u * u * std::exp(3.0 * (1.0 - u));
}

void WallScan::Samples(uint32_t line, uint32_t pulse, uint16_t* out, uint32_t count) const
{
    // For example, a range of 5 m gives 5 x 2 x 1.34 / c, about 44.7 ns, which is about 178.8 raw
    // samples after T0.
    double delay = EchoRange(line, pulse) * 2.0 * kRefractiveIndex / kC / kSampleSeconds;
    struct Echo {
        double start, amplitude;
    } echoes[2] = {{kT0Start, 800.0}, {kT0Start + delay, 500.0}};
    for (uint32_t k = 0; k < count; ++k) {
        double value = 100.0 + Noise(line, pulse, k);
        for (const Echo& e : echoes) {
            // x is in quarter samples from the echo's start; PulseShape returns 0 before the
            // start, and tails past 200 quarter samples are left out.
            double x = (k - e.start) * 4.0;
            if (x < 200.0)
                value += e.amplitude * PulseShape(x);
        }
        // Sums above 4095 are clipped before rounding to the nearest count.
        out[k] = static_cast<uint16_t>(std::lround(std::min(value, 4095.0)));
    }
}

FileOptions WallScan::Options(uint32_t samples) const
{
    FileOptions o;
    o.lines = m_lines;
    o.lineFormat = 3;
    o.pulses = this;
    HeaderValues& v = o.values;
    v.pulsesPerLine = static_cast<uint16_t>(m_pulses);
    v.samplesPerSegment = static_cast<uint16_t>(samples);
    v.scanMode = 0;
    v.refractiveIndex = kRefractiveIndex;
    v.upsampleFactor = 4.0;
    v.upsample = 4;
    v.model = 3;
    v.letter = 'S';
    v.rangeOffsetNs = 0.0f;
    v.rangeScale = 1.0f;
    for (float& s : v.angleScales)
        s = 1.0f;
    for (float& k : v.waterK)
        k = 0.0f;
    v.angleShift = 0.0f;
    v.returnsPerPulse = 1;
    return o;
}

std::vector<uint8_t> WallScan::MakeFile(uint32_t samples) const
{
    ByteWriter w;
    w.bytes = MakeScanFile("raw7", Options(samples));
    // Replaces the generator's CalibrationOffsetNs/CalibrationScale pairs with offset 0 and scale
    // 1, and writes only if a file was produced.
    for (size_t k = 0; k < 13 && !w.bytes.empty(); ++k) {
        w.F32At(1497 + 8 * k, 0.0f);
        w.F32At(1497 + 8 * k + 4, 1.0f);
    }
    return w.bytes;
}

std::vector<uint8_t> WallScan::TemplateBytes()
{
    ByteWriter w;
    // Whole-number x, so the template is sampled in quarter-sample steps.
    for (int i = 0; i < 100; ++i)
        w.F64(PulseShape(i));
    return w.bytes;
}

WallReturns::WallReturns(double distance, uint32_t lines, uint32_t pulses, bool level)
    : m_distance(distance), m_lines(lines), m_pulses(pulses), m_level(level)
{
}

ReturnPulse WallReturns::Pulse(uint32_t line, uint32_t pulse) const
{
    ReturnPulse r;
    // Unlike WallScan, a single pulse or line sits at angle 0 here.
    const double a = m_pulses > 1 ? -15.0 + 30.0 * pulse / (m_pulses - 1) : 0.0;
    const double e = m_lines > 1 && !m_level ? -10.0 + 20.0 * line / (m_lines - 1) : 0.0;
    r.azimuth = static_cast<float>(a);
    r.elevation = static_cast<float>(e);
    r.timeWord = PulseTimeWord(line, pulse);
    // The range of the angles as written, so the point lands on the plane.
    const double ta = std::tan(Radians(r.azimuth)), te = std::tan(Radians(r.elevation));
    // For example, distance 10 m, azimuth 15 and elevation 0 give 10 x sqrt(1.0718), about 10.35
    // m.
    r.ranges = {static_cast<float>(m_distance * std::sqrt(ta * ta + 1.0 + te * te))};
    r.intensities = {kIntensity};
    return r;
}

FileOptions WallReturns::Options() const
{
    FileOptions o;
    o.lines = m_lines;
    o.returns = this;
    HeaderValues& v = o.values;
    v.pulsesPerLine = static_cast<uint16_t>(m_pulses);
    v.azimuthStart = -15.0f;
    v.azimuthEnd = 15.0f;
    v.elevationStart = -10.0f;
    v.elevationEnd = 10.0f;
    v.scanMode = 0;
    v.refractiveIndex = WallScan::kRefractiveIndex;
    v.model = 3;
    v.letter = 'S';
    for (float& s : v.angleScales)
        s = 1.0f;
    for (float& k : v.waterK)
        k = 0.0f;
    // Only this scene zeroes the pan-tilt offsets; WallScan::Options keeps the defaults.
    for (float& p : v.panTilt)
        p = 0.0f;
    v.angleShift = 0.0f;
    v.returnsPerPulse = 1;
    return o;
}

} // namespace scanfilegen
