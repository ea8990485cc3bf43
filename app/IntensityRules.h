#pragma once
// The rules of the intensity fields, free of any widget, shared by the main
// window and the remote settings dialog: the spins' range in each unit, the
// rescale of the stored maximum when the sensor's full scale changes, the
// open maximum (full scale + 1 counts, no upper limit) and the checks made
// when the minimum or the maximum edit loses the focus.
//
// Values are stored in counts and shown as counts x the unit's factor.

#include <cstdint>
#include <map>
#include <string>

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

// What the program last showed in each intensity edit: the stored counts,
// the text it wrote for them and the unit factor it used. The shown text is
// rounded (a whole number outside Cyclone), so converting it back gives
// other counts (100 counts in mVolts at full scale 1800 show as 56, which
// reads back as 101). A save that finds the text unchanged under the same
// factor stores the remembered counts; an edited text, or one shown under
// another factor, is converted as typed.
class ShownCounts {
public:
    void Remember(int editId, int32_t counts, const std::string& text, float factor);
    void Forget(int editId);
    // The counts the edit shows when its text is the remembered one under
    // this factor.
    bool Unchanged(int editId, const std::string& text, float factor, int32_t& counts) const;
    // The counts to store for the edit's text and value.
    int32_t CountsToStore(int editId, const std::string& text, double value, float factor) const;

private:
    struct Shown {
        int32_t counts;
        std::string text;
        float factor;
    };
    std::map<int, Shown> m_shown;
};

} // namespace IntensityRules
