#pragma once
// Process-wide values that exist before anything runs: angle constants,
// sensor model names, the mount-direction rotations, the scan-size limits
// with the totals derived from them, and the file open/close counters.

#include "platform/BinaryFile.h" // FileOpenCount, FileCloseCount

#include <array>
#include <atomic>
#include <cstdint>
#include <numbers>

// Angle constants. 4 x atan(1) in double precision is the double nearest to
// pi, so these equal the values computed from the arc tangent at start-up.
inline constexpr double PI = std::numbers::pi;
inline constexpr double HALF_PI = PI / 2.0;
inline constexpr double THREE_HALF_PI = 3.0 * PI / 2.0;
inline constexpr double TWO_PI = 2.0 * PI;
inline constexpr double DEG2RAD = PI / 180.0;
inline constexpr double RAD2DEG = 180.0 / PI;

// Sensor model names by model number (TQ_TYPE).
inline constexpr std::array<const char*, 7> SensorModelNames{"", "TQ1", "TQ2", "TQ2_3K", "TQ3", "TQ4", "TQ5"};
// The name of a model number; an unknown number gives "".
const char* SensorModelName(int model);

// One 3x3 rotation per mount direction 0 to 8, row by row. Directions 0 and 8
// are all zeros; direction 6 is a reflection (z negated), kept as it is.
using Matrix3 = std::array<std::array<double, 3>, 3>;
extern const std::array<Matrix3, 9> DirectionRotationTable;

// Scan-size limits and the totals derived from them. They are rewritten
// together, between files, by SetScanSizeLimits; worker threads only read.
inline std::atomic<uint32_t> MaxReturnsPerPulse{5};
inline std::atomic<uint32_t> MaxPointsPerLine{1450};
inline std::atomic<uint32_t> MaxScanLineCount{2047};
inline std::atomic<uint32_t> MaxSamplesPerSegment{1900};
inline std::atomic<uint32_t> MaxPulsesPerFile{2047u * 1450u};
inline std::atomic<uint32_t> PulsesPerLine{1450};

// The large sizing's line count: per-line header blocks are sized for it.
inline constexpr uint32_t kLargeScanLineCount = 3810;
inline constexpr uint32_t kLargePulsesPerFile = 14500000;

// Sets the four limits and the derived totals. The pulse total is the
// product of lines and points per line unless pulsesPerFile is given (the
// large sizing sets 14,500,000 explicitly).
void SetScanSizeLimits(uint32_t returnsPerPulse, uint32_t pointsPerLine, uint32_t scanLineCount,
                       uint32_t samplesPerSegment, uint32_t pulsesPerFile = 0);
// The start-up values: 5, 1450, 2047, 1900.
void SetNormalScanSizeLimits();
// The large sizing: 5, 10000, 3810, 800, with 14,500,000 pulses per file.
void SetLargeScanSizeLimits();
