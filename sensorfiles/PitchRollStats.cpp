/*
 * Computes the pitch and roll summaries in two passes over the scan lines, and keeps
 * refractive-index sums shifted by the first value. Summarise finds min, max and mean first, then
 * sums squared differences from that exact mean. The accumulator needs no second pass: Add may be
 * called any number of times, and Mean and Deviation read the sums at any point.
 */
#include "sensorfiles/PitchRollStats.h"

#include <algorithm>
#include <cmath>

namespace {

struct Summary {
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    double deviation = 0.0;
};

// Divides by n, not n - 1, so a single line gives deviation 0 and its value as min, max and mean.
template <typename Get> Summary Summarise(std::span<const LineAttitude> lines, Get get)
{
    Summary s;
    if (lines.empty())
        return s;
    s.min = s.max = get(lines.front());
    double sum = 0.0;
    for (const LineAttitude& line : lines) {
        const double v = get(line);
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
        sum += v;
    }
    s.mean = sum / static_cast<double>(lines.size());
    double sumSq = 0.0;
    for (const LineAttitude& line : lines) {
        const double d = get(line) - s.mean;
        sumSq += d * d;
    }
    s.deviation = std::sqrt(sumSq / static_cast<double>(lines.size()));
    return s;
}

} // namespace

void PitchRollStats(std::span<const LineAttitude> lines, AttitudeStatistics& stats)
{
    const Summary pitch = Summarise(lines, [](const LineAttitude& l) { return l.pitch; });
    const Summary roll = Summarise(lines, [](const LineAttitude& l) { return l.roll; });
    stats.meanPitch = pitch.mean;
    stats.pitchDeviation = pitch.deviation;
    stats.minPitch = pitch.min;
    stats.maxPitch = pitch.max;
    stats.meanRoll = roll.mean;
    stats.rollDeviation = roll.deviation;
    stats.minRoll = roll.min;
    stats.maxRoll = roll.max;
}

// The first value becomes the shift. Example: 1.33 then 1.34 leave m_sum 0.01 and m_sumSq 0.0001,
// so Deviation is sqrt(0.0001/2 - 0.005^2) = 0.005 and Mean is 1.33 + 0.005.
void RefractiveIndexAccumulator::Add(double value)
{
    if (m_count == 0)
        m_first = value;
    const double d = value - m_first;
    m_sum += d;
    m_sumSq += d * d;
    ++m_count;
}

double RefractiveIndexAccumulator::Mean() const
{
    return m_count ? m_first + m_sum / static_cast<double>(m_count) : 0.0;
}

double RefractiveIndexAccumulator::Deviation() const
{
    if (m_count == 0)
        return 0.0;
    const double n = static_cast<double>(m_count);
    const double meanShift = m_sum / n;
    // Rounding can leave a hair below zero for identical values.
    return std::sqrt(std::max(0.0, m_sumSq / n - meanShift * meanShift));
}
