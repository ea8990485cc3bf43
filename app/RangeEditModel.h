#pragma once
// The text rules of the two bounded number edits, free of any widget.
//
// MinMaxRange (CtrlMinMax): a decimal value clamped to [minimum, maximum],
// shown in fixed point with a number of decimals. Typing is filtered on every
// change; the text never gets refused, only cut.
//
// FpMinMaxModel (CtrlFpMinMax): a value kept as an integer count of steps,
// shown as the count (integer mode) or as count x scale (decimal mode). An
// invalid text is refused at commit and the last good text comes back.

#include <optional>
#include <string>
#include <string_view>

struct MinMaxRange {
    static constexpr std::size_t kFilterLength = 48;

    double minimum = 0.0;
    double maximum = 0.0;
    int decimals = 0;

    // The text's leading number (0 when none) clamped to the range.
    double ReadValue(std::string_view text) const;
    // Clamped to the range and shown with the decimals in a field of
    // decimals + 2 characters.
    std::string Show(double value) const;
    // The single-precision form: the bounds are converted to float first.
    std::string Show(float value) const;
};

// One filtering pass over a changed text. 'kept' is the text left by the last
// correction. Looks at the first 48 characters only; at the first character a
// decimal field refuses, returns the text before it (the new kept text and
// the new window text). Returns nothing when the text stands as typed.
std::optional<std::string> FilterMinMaxText(std::string_view text, std::string_view kept);

class FpMinMaxModel {
public:
    FpMinMaxModel(int minimum, int maximum, int width, float scale);

    void SetIntegerMode(bool on) { m_integerMode = on; }
    bool IntegerMode() const { return m_integerMode; }

    int Minimum() const { return m_minimum; }
    int Maximum() const { return m_maximum; }
    int Decimals() const { return m_decimals; }
    int Steps() const { return m_steps; }
    float Value() const { return m_value; }
    float Scale() const { return m_scale; }
    const std::string& KeptText() const { return m_keptText; }

    // Digits, '-' first, and in decimal mode one '.', after trimming blanks
    // at both ends. The empty text is valid.
    bool ValidateText(std::string_view text) const;
    int ParseIntText(std::string_view text) const;
    float ParseFloatText(std::string_view text) const;
    // Every blank removed first; an invalid text gives 0.
    int GetIntValue(std::string_view text) const;
    float GetFloatValue(std::string_view text) const;

    // Clamps and stores the steps and rewrites the kept text, which the
    // caller shows when it wants to.
    void SetValue(int steps);
    // Stores the value of a valid text (the text itself stays as typed) and
    // returns true; returns false for an invalid text, which the caller then
    // replaces with the kept text.
    bool CommitText(std::string_view text);

    static int ComputeDecimals(int minimum, int maximum, int width, float scale);

private:
    int Clamp(int steps) const;
    int StepsOf(float value) const;

    int m_minimum;
    int m_maximum;
    int m_width;
    int m_decimals;
    int m_steps = 0;
    float m_value = 0.0f;
    float m_scale;
    bool m_integerMode = false;
    std::string m_keptText;
};
