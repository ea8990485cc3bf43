#pragma once
// The rules of the intensity fields, free of any widget, shared by the main
// window and the remote settings dialog: the spins' range in each unit, the
// rescale of the stored maximum when the sensor's full scale changes, the
// open maximum (full scale + 1 counts, no upper limit) and the checks made
// when the minimum or the maximum edit loses the focus.
//
// Values are stored in counts and shown as counts x the unit's factor.

#include <cstdint>

namespace IntensityRules {

// The three intensity spins (minimum, maximum, ghost intensity) in a unit:
// Cyclone shows a fraction of full scale, the others whole numbers.
struct SpinRange {
    int decimals;
    bool trim;
    double minimum;
    double maximum;
    double step;
};
SpinRange SpinRangeFor(int unit);

// A stored unit past the last one reads as counts.
uint8_t ValidUnit(uint8_t unit);

// The stored maximum after the full scale changed from previousFullScale to
// fullScale: in counts it stays; in the other units it is rescaled so that
// it shows the same value.
int32_t RescaledSnrMax(int32_t snrMax, int unit, int fullScale, int previousFullScale);

// The shown value of the open maximum: (full scale + 1) x factor.
double OpenValue(int fullScale, float factor);

// The maximum as loaded: a stored value above 0 and below full scale is
// shown unless the maximum is already open; otherwise it becomes full
// scale + 1. The maximum is open when it is at full scale or above.
struct SnrMaxShown {
    int32_t snrMax;
    double shown;
    bool open;
};
SnrMaxShown SnrMaxRule(int32_t snrMax, int fullScale, bool open, float factor);

// Leaving the minimum edit: a minimum above the maximum opens the maximum.
bool LeavingMinOpensMax(double minimum, double maximum);

// Leaving the maximum edit: open when it reaches the open value; a value
// below 0 or at the open value or above is replaced by the open value.
struct LeavingMax {
    bool open;
    bool showOpenValue;
};
LeavingMax LeaveMax(double maximum, double openValue);

// A shown value moved from one unit's factor to another's, not below the
// spin's minimum.
double ConvertShown(double value, float fromFactor, float toFactor, double minimum);

} // namespace IntensityRules
