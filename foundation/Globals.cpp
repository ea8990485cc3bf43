/*
 * Defines the mount-direction rotation table, bounds-checked model-name lookup and the setters for
 * the scan-size limits, which store each limit into its shared atomic and derive the per-file
 * pulse total.
 */
#include "foundation/Globals.h"

#include <cmath>

namespace {
// Half the square root of two, the cosine and sine of 45 degrees, used by the diagonal directions.
const double r = std::sqrt(2.0) * 0.5;
}

const std::array<Matrix3, 9> DirectionRotationTable{{
    {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
    {{{0, 0, 1}, {-r, r, 0}, {-r, -r, 0}}},
    {{{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}},
    {{{0, 0, 1}, {-r, -r, 0}, {r, -r, 0}}},
    {{{0, 0, 1}, {0, -1, 0}, {1, 0, 0}}},
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
    {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
    {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
}};

const char* SensorModelName(int model)
{
    // A negative or too-large number returns "" rather than indexing past the names.
    if (model < 0 || model >= static_cast<int>(SensorModelNames.size()))
        return "";
    return SensorModelNames[static_cast<size_t>(model)];
}

void SetScanSizeLimits(uint32_t returnsPerPulse, uint32_t pointsPerLine, uint32_t scanLineCount,
                       uint32_t samplesPerSegment, uint32_t pulsesPerFile)
{
    MaxReturnsPerPulse = returnsPerPulse;
    MaxPointsPerLine = pointsPerLine;
    MaxScanLineCount = scanLineCount;
    MaxSamplesPerSegment = samplesPerSegment;
    // Zero means derive: the normal sizing gives 2047 × 1450 = 2,968,150 pulses.
    MaxPulsesPerFile = pulsesPerFile ? pulsesPerFile : scanLineCount * pointsPerLine;
    PulsesPerLine = pointsPerLine;
}

void SetNormalScanSizeLimits() { SetScanSizeLimits(5, 1450, 2047, 1900); }

void SetLargeScanSizeLimits() { SetScanSizeLimits(5, 10000, 3810, 800, kLargePulsesPerFile); }
