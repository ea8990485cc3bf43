/*
 * Maps a decimal range onto the spin's integer positions, steps a value with clamping or wrapping,
 * and formats values as text. SetRange and SetStep both recompute the position count, so the count
 * follows whichever was called last. SetPositions overrides the count until the next of those
 * calls. Formatting goes through the printf pattern when one is set and accepted, and otherwise
 * through FormatDouble with its decimals and trimming.
 */
#include "app/NumSpinModel.h"

#include "platform/CLocale.h"
#include "platform/Saturate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

enum class PatternKind { None, Floating, Integer };

// What one printf conversion in the pattern expects. Anything but exactly
// one plain number conversion is refused: a pattern that asked for a string
// or two arguments would read past what we pass.
PatternKind KindOf(const std::string& pattern)
{
    PatternKind kind = PatternKind::None;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        // "%%" prints a literal percent and takes no argument, so it is skipped.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        // A second conversion refuses the whole pattern: "%.2f mm" and "%d%%" are accepted, while
        // "%d/%d", "%s" and "%ld" are not.
        if (kind != PatternKind::None)
            return PatternKind::None;
        std::size_t j = i + 1;
        // An 'l' is let through before a floating conversion, where printf ignores it, but refused
        // before 'd' or 'i', which would then read a long while an int is passed.
        bool longModifier = false;
        while (j < pattern.size() && std::strchr("-+ #0123456789.l", pattern[j]) != nullptr) {
            longModifier = longModifier || pattern[j] == 'l';
            ++j;
        }
        if (j >= pattern.size())
            return PatternKind::None;
        if (std::strchr("eEfFgGaA", pattern[j]) != nullptr)
            kind = PatternKind::Floating;
        else if (std::strchr("di", pattern[j]) != nullptr && !longModifier)
            kind = PatternKind::Integer;
        else
            return PatternKind::None;
        i = j;
    }
    return kind;
}

// Trailing zeros, then a trailing point, of a number text that has a point.
void TrimZeros(std::string& text)
{
    // A text without a point, such as "100", keeps its zeros; "2.500" becomes "2.5" and "3.000"
    // becomes "3".
    if (text.find('.') == std::string::npos)
        return;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
}

} // namespace

void NumSpinModel::SetRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    Recompute();
}

void NumSpinModel::SetStep(double step)
{
    m_step = step;
    Recompute();
}

void NumSpinModel::Recompute()
{
    // A zero step would divide by zero, so the position count stays as it was.
    if (m_step == 0.0)
        return;
    // For 0..10 with step 0.25 this is 40, and 0..1000000 with step 1 is capped at 32767. The min
    // runs before the cast, so the cast never sees more than the cap.
    const double positions = std::fabs((m_maximum - m_minimum) / m_step);
    m_positions = SaturatingCast<int>(std::min(positions, static_cast<double>(kMaxPositions)));
}

int NumSpinModel::PositionFor(double value) const
{
    // Equal bounds would divide by zero below.
    if (m_maximum == m_minimum)
        return -1;
    if (value < m_minimum)
        return 0;
    if (value > m_maximum)
        return m_positions;
    // The value's share of the range times the position count, plus half a position: 2.6 in 0..10
    // with 40 positions gives 10.4 + 0.5 = 10.9 before the cast.
    return SaturatingCast<int>((value - m_minimum) / (m_maximum - m_minimum) * m_positions + 0.5);
}

double NumSpinModel::StepValue(double current, int delta) const
{
    const double value = current + delta * m_step;
    if (delta < 0) {
        // The tolerance is 1e-9 relative to the larger magnitude, and at least 1e-9. A sum such as
        // 0.2 + 0.1 that lands a hair past a maximum of 0.3 is returned as it is, not clamped or
        // wrapped. A zero delta returns current unchanged.
        const double tolerance = std::max(1e-9, 1e-9 * std::fabs(std::max(value, m_minimum)));
        if (m_minimum - value > tolerance)
            return m_wrap ? m_maximum : m_minimum;
    } else if (delta > 0) {
        const double tolerance = std::max(1e-9, 1e-9 * std::fabs(std::max(value, m_maximum)));
        // Beyond the tolerance, for example 1.5 against a maximum of 1, the result is the bound
        // itself, or the opposite bound when wrapping.
        if (value - m_maximum > tolerance)
            return m_wrap ? m_minimum : m_maximum;
    }
    return value;
}

std::string NumSpinModel::FormatWithPattern(double value, bool integer) const
{
    // Held across snprintf so the decimal point comes out as '.' whatever the user's locale.
    ScopedCLocale cLocale;
    char buffer[256];
    switch (KindOf(m_format)) {
    case PatternKind::Floating:
        // With integer set, a floating pattern gets the value truncated toward zero, so
        // FormatValue(int) shows only the whole part of the clamped value.
        std::snprintf(buffer, sizeof buffer, m_format.c_str(), integer ? std::trunc(value) : value);
        return buffer;
    case PatternKind::Integer:
        // "%d" reads an int, so the double is converted before it is passed.
        std::snprintf(buffer, sizeof buffer, m_format.c_str(), SaturatingCast<int>(value));
        return buffer;
    case PatternKind::None:
        break;
    }
    return FormatDouble(value);
}

std::string NumSpinModel::ValueText(double value) const
{
    if (m_format.empty())
        return FormatDouble(value);
    return FormatWithPattern(value, false);
}

std::string NumSpinModel::FormatValue(float value) const
{
    // When the range is reversed, the upper bound is raised to the minimum to keep std::clamp's
    // bounds in order, and the value then always becomes the minimum.
    const double clamped = std::clamp(static_cast<double>(value), m_minimum, std::max(m_minimum, m_maximum));
    return ValueText(clamped);
}

std::string NumSpinModel::FormatValue(int value) const
{
    const double clamped = std::clamp(static_cast<double>(value), m_minimum, std::max(m_minimum, m_maximum));
    if (m_format.empty())
        return FormatDouble(clamped);
    return FormatWithPattern(clamped, true);
}

std::string NumSpinModel::FormatDouble(double value) const
{
    ScopedCLocale cLocale;
    char buffer[512];
    if (m_decimals < 0) {
        std::snprintf(buffer, sizeof buffer, "%g", value);
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%g", value);
    // "%g" uses exponent form for exponents below -4 or of 6 and up. So with 3 decimals, 1234567
    // prints "1.235e+06" and 2.5 prints "2.500".
    const bool exponent = std::strchr(buffer, 'e') != nullptr;
    // The cap of 100 keeps the fixed form of even the largest double, about 309 digits before the
    // point, within the 512-byte buffer.
    const int decimals = std::min(m_decimals, 100);
    std::snprintf(buffer, sizeof buffer, exponent ? "%.*e" : "%.*f", decimals, value);
    std::string text = buffer;
    if (!m_trim)
        return text;
    if (!exponent) {
        TrimZeros(text);
        return text;
    }
    // In exponent form only the mantissa is trimmed: "1.2000e+07" becomes "1.2e+07".
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    TrimZeros(mantissa);
    return mantissa + text.substr(e);
}
