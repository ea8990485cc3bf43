#pragma once
// Attitude statistics of one scan file: minimum, maximum, mean and deviation
// of the pitch and of the roll of its scan lines (degrees), and the mean and
// deviation of the lines' refractive index. Deviations are the square root
// of the mean squared difference from the mean. The refractive index is
// accumulated relative to the first line's value, so that the deviation of
// numbers near 1.33 keeps its precision:
//   deviation = sqrt(mean((x - x0)^2) - (mean(x) - x0)^2).
// Only lines that were actually read count.

#include <cstddef>
#include <span>

struct LineAttitude {
    double pitch = 0.0;
    double roll = 0.0;
    double heading = 0.0;
};

struct AttitudeStatistics {
    double meanPitch = 0.0;
    double pitchDeviation = 0.0;
    double minPitch = 0.0;
    double maxPitch = 0.0;
    double meanRoll = 0.0;
    double rollDeviation = 0.0;
    double minRoll = 0.0;
    double maxRoll = 0.0;
    double meanRefractiveIndex = 0.0;
    double refractiveIndexDeviation = 0.0;
};

// Pitch and roll statistics over the given lines; all zero when there are none.
void PitchRollStats(std::span<const LineAttitude> lines, AttitudeStatistics& stats);

// Running mean and deviation of the refractive index, shifted by the first value.
class RefractiveIndexAccumulator {
public:
    void Add(double value);
    size_t Count() const { return m_count; }
    double Mean() const;
    double Deviation() const;

private:
    size_t m_count = 0;
    double m_first = 0.0;
    double m_sum = 0.0; // of (x - first)
    double m_sumSq = 0.0; // of (x - first)^2
};
