/*
 * Number rules for two bounded edits. MinMaxRange reads and shows a clamped decimal, and
 * FilterMinMaxText cuts typed text at its first refused character. FpMinMaxModel holds an integer
 * step count between its bounds, and its text readers snap a typed decimal to whole steps.
 * SetValue and CommitText store the clamped steps and the value as steps times scale. SetValue
 * also writes the kept text that replaces a refused commit.
 */
#include "app/RangeEditModel.h"

#include "app/NumberText.h"
#include "platform/Saturate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// More decimals than a double carries say nothing; the cap also keeps a
// degenerate range (both bounds 0) from asking for an endless field.
constexpr int kMaxDecimals = 20;

} // namespace

double MinMaxRange::ReadValue(std::string_view text) const
{
    // std::clamp needs minimum not above maximum. A text without a number reads as 0, so it lands
    // on the nearest bound when 0 lies outside the range.
    return std::clamp(ParseLeadingDouble(text), minimum, maximum);
}

std::string MinMaxRange::Show(double value) const
{
    // With 2 decimals the field is 4 wide, which "3.14" fills exactly; wider numbers are not cut.
    return FormatFixed(std::clamp(value, minimum, maximum), decimals, decimals + 2);
}

std::string MinMaxRange::Show(float value) const
{
    const float lo = static_cast<float>(minimum);
    const float hi = static_cast<float>(maximum);
    return FormatFixed(std::clamp(value, lo, hi), decimals, decimals + 2);
}

std::optional<std::string> FilterMinMaxText(std::string_view text, std::string_view kept)
{
    // A text unchanged since the last correction has nothing new to check.
    if (text == kept)
        return std::nullopt;
    // Only the head is checked, so a 60-character text whose first 48 are valid stands as typed.
    // "12a4" becomes "12" and "1.2.3" becomes "1.2".
    const std::string_view head = text.substr(0, MinMaxRange::kFilterLength);
    const std::size_t refused = RefusedCharIndex(head, NumberChars::Decimal);
    if (refused == std::string_view::npos)
        return std::nullopt;
    return std::string(head.substr(0, refused));
}

FpMinMaxModel::FpMinMaxModel(int minimum, int maximum, int width, float scale)
    : m_minimum(minimum), m_maximum(maximum), m_width(width),
      m_decimals(ComputeDecimals(minimum, maximum, width, scale)), m_scale(scale)
{
}

int FpMinMaxModel::ComputeDecimals(int minimum, int maximum, int width, float scale)
{
    // A zero width would divide by zero below, so it means no decimals.
    if (width == 0)
        return 0;
    const float largest = static_cast<float>(std::max(std::abs(static_cast<double>(minimum)),
                                                      std::abs(static_cast<double>(maximum))));
    // Natural log of the largest bound per width unit, times scale. Bounds -100..100 with width 10
    // and scale 0.01 give log(0.1) = -2.30, so 1 + 2.30 = 3.30 goes to the cast. A result of 0 or
    // more means no decimals.
    const float x = std::log(largest / static_cast<float>(width) * scale);
    if (x >= 0.0f)
        return 0;
    return std::min(SaturatingCast<int>(1.0 - static_cast<double>(x)), kMaxDecimals);
}

bool FpMinMaxModel::ValidateText(std::string_view text) const
{
    const NumberChars kind = m_integerMode ? NumberChars::Integer : NumberChars::Decimal;
    return RefusedCharIndex(TrimBlanks(text), kind) == std::string_view::npos;
}

// With reversed bounds the upper end is raised to the minimum, so every count becomes the minimum.
int FpMinMaxModel::Clamp(int steps) const { return std::clamp(steps, m_minimum, std::max(m_minimum, m_maximum)); }

// Adds half a step before truncating: 0.37 at scale 0.1 is 3.7 + 0.5 = 4.2, so 4 steps. A value
// beyond the int range gives INT_MIN, which Clamp then raises to the minimum.
int FpMinMaxModel::StepsOf(float value) const { return TruncateToIntOrLowest(value / m_scale + 0.5f); }

int FpMinMaxModel::ParseIntText(std::string_view text) const { return Clamp(ParseLeadingInt(text)); }

float FpMinMaxModel::ParseFloatText(std::string_view text) const
{
    const float x = static_cast<float>(ParseLeadingDouble(text));
    // The read value is snapped to whole steps within the bounds: at scale 0.5 with bounds 0..20,
    // "3.3" gives 7 steps, returned as 3.5.
    return static_cast<float>(Clamp(StepsOf(x))) * m_scale;
}

int FpMinMaxModel::GetIntValue(std::string_view text) const
{
    // Interior blanks are removed here, so "1 2" reads as 12. CommitText does not remove them and
    // refuses that text.
    const std::string compact = RemoveBlanks(text);
    if (!ValidateText(compact))
        return 0;
    if (m_integerMode)
        return ParseIntText(compact);
    // Converting back through StepsOf gives the same count: 3.5 / 0.5 + 0.5 = 7.5, which truncates
    // to 7.
    return StepsOf(ParseFloatText(compact));
}

float FpMinMaxModel::GetFloatValue(std::string_view text) const
{
    const std::string compact = RemoveBlanks(text);
    if (!ValidateText(compact))
        return 0.0f;
    if (m_integerMode)
        return static_cast<float>(ParseIntText(compact)) * m_scale;
    return ParseFloatText(compact);
}

void FpMinMaxModel::SetValue(int steps)
{
    m_steps = Clamp(steps);
    m_value = static_cast<float>(m_steps) * m_scale;
    // Integer mode pads the count to the field width, and decimal mode uses decimals + 2 like
    // MinMaxRange.
    if (m_integerMode)
        m_keptText = FormatInt(m_steps, m_width);
    else
        m_keptText = FormatFixed(m_value, m_decimals, m_decimals + 2);
}

bool FpMinMaxModel::CommitText(std::string_view text)
{
    // An empty or all-blank text is valid and reads as 0, which is then clamped.
    if (!ValidateText(text))
        return false;
    if (m_integerMode) {
        SetValue(ParseIntText(text));
    } else {
        SetValue(StepsOf(ParseFloatText(text)));
    }
    return true;
}
