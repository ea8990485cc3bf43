/*
 * Pure rules for the intensity fields: spin ranges per unit, rescaling a maximum when the full
 * scale changes, how an open maximum is shown, converting values between factors, and a per-edit
 * cache that keeps stored counts when a text was not edited.
 */
#include "app/IntensityRules.h"

#include "app/MainWindowText.h"
#include "platform/Saturate.h"

#include <algorithm>

namespace IntensityRules {

SpinRange SpinRangeFor(int unit)
{
    // Only this unit gets its own range; every other unit shares the second one.
    if (unit == MainWindowText::kUnitCyclone)
        return {4, false, 0.0, 1.001, 0.001};
    return {0, true, 0.0, 65535.0, 10.0};
}

// A unit out of range falls back to 0.
uint8_t ValidUnit(uint8_t unit) { return unit < MainWindowText::kUnitCount ? unit : 0; }

int32_t RescaledSnrMax(int32_t snrMax, int unit, int fullScale, int previousFullScale)
{
    // Unit 0, an unchanged scale or a previous scale of 0 leaves the value alone. Otherwise it is
    // scaled in proportion: 100 with a scale going from 100 to 200 becomes 200.
    if (fullScale == previousFullScale || unit == 0 || previousFullScale == 0)
        return snrMax;
    return SaturatingCast<int32_t>(static_cast<double>(snrMax) * fullScale / previousFullScale);
}

double OpenValue(int fullScale, float factor) { return static_cast<double>(fullScale + 1) * factor; }

SnrMaxShown SnrMaxRule(int32_t snrMax, int fullScale, bool open, float factor)
{
    SnrMaxShown result{snrMax, 0.0, open};
    // A value of 0, at or above the full scale, or already open becomes fullScale+1. With a full
    // scale of 4095 and a value of 0 that is 4096, which is open. With 100 and a factor of 0.5 the
    // result shows 50 and is not open.
    if (snrMax != 0 && snrMax < fullScale && !open) {
        result.shown = static_cast<double>(snrMax) * factor;
    } else {
        result.snrMax = fullScale + 1;
        result.shown = OpenValue(fullScale, factor);
    }
    result.open = result.snrMax >= fullScale;
    return result;
}

bool LeavingMinOpensMax(double minimum, double maximum) { return minimum > maximum; }

LeavingMax LeaveMax(double maximum, double openValue)
{
    // The first flag is set at or above the open value; the second is also set for a negative
    // maximum.
    return {maximum >= openValue, maximum < 0 || maximum >= openValue};
}

double ConvertShown(double value, float fromFactor, float toFactor, double minimum)
{
    // For example, 50 at a factor of 0.5 becomes 200 at a factor of 2, and never drops below the
    // minimum.
    return std::max(static_cast<double>(toFactor) * value / fromFactor, minimum);
}

void ShownCounts::Remember(int editId, int32_t counts, const std::string& text, float factor)
{
    m_shown[editId] = {counts, text, factor};
}

void ShownCounts::Forget(int editId) { m_shown.erase(editId); }

bool ShownCounts::Unchanged(int editId, const std::string& text, float factor, int32_t& counts) const
{
    const auto shown = m_shown.find(editId);
    if (shown == m_shown.end() || shown->second.text != text || shown->second.factor != factor)
        return false;
    counts = shown->second.counts;
    return true;
}

int32_t ShownCounts::CountsToStore(int editId, const std::string& text, double value, float factor) const
{
    int32_t counts = 0;
    // When the text and the factor match what was remembered, the remembered counts come back, so
    // a rounded text that was not edited keeps its exact counts.
    if (Unchanged(editId, text, factor, counts))
        return counts;
    return MainWindowText::IntensityCounts(value, factor);
}

} // namespace IntensityRules
