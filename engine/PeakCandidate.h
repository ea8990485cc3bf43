#pragma once
// One return of a pulse as the matched filter finds it. The return table
// holds MaxReturnsPerPulse of these, sorted by prominence, largest first.
// An in-memory record only; it is never written to a file.

#include <cstdint>

struct PeakCandidate {
    float prominence = 0.0f; // the smaller drop to a neighbouring valley (hardware: amplitude x 256)
    float range = 0.0f; // metres
    float leftDrop = 0.0f; // drop to the left valley
    float rightDrop = 0.0f; // drop to the right valley
    int32_t correlationIndex = 0; // peak index in the correlation (upsampled samples); hardware: record index
    int32_t rawIndex = 0; // peak index in the raw samples
    int32_t leftValley = 0;
    int32_t rightValley = 0;
    int32_t intensity = 0; // raw counts above the higher raw valley
    int32_t amplitude = 0; // raw peak amplitude, counts
    uint8_t valid = 0;
    uint8_t saturated = 0;
    double position = 0.0; // upsampled samples; relative to T0 once ranges are computed
};
