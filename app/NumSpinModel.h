#pragma once
// The numbers behind the decimal spin button (CNumSpinCtrl), free of any
// widget: the spin's integer positions over a decimal range, one step up or
// down with its clamp or wrap, and the text the buddy edit shows.
//
// The spin itself only has integer positions 0..positions; the value lives
// in the buddy edit's text and the position follows it.

#include <string>
#include <string_view>

class NumSpinModel {
public:
    static constexpr int kMaxPositions = 32767;

    // Recomputes the positions: |range / step|, at most 32767.
    void SetRange(double minimum, double maximum);
    void SetStep(double step);
    void SetDecimals(int decimals) { m_decimals = decimals; }
    void SetTrim(bool trim) { m_trim = trim; }
    void SetWrap(bool wrap) { m_wrap = wrap; }
    // A printf pattern with one conversion; empty selects FormatDouble. A
    // pattern whose conversion is not one number is ignored.
    void SetFormat(std::string format) { m_format = std::move(format); }
    void SetPositions(int positions) { m_positions = positions; }

    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    double Step() const { return m_step; }
    int Positions() const { return m_positions; }
    int Decimals() const { return m_decimals; }
    bool Trim() const { return m_trim; }
    bool Wrap() const { return m_wrap; }

    // The spin position that stands for a value (0 below the range,
    // positions above it); -1 when the range is empty and nothing is set.
    int PositionFor(double value) const;

    // The value after 'delta' steps from 'current': past a bound by more
    // than a rounding tolerance it stops at that bound, or wraps to the
    // other one when the spin wraps.
    double StepValue(double current, int delta) const;

    // The text of a value: the pattern when set, else FormatDouble.
    std::string ValueText(double value) const;
    // Clamped to the range first.
    std::string FormatValue(float value) const;
    std::string FormatValue(int value) const;

    // decimals -1: "%g". Otherwise "%g" decides between the fixed form
    // "%.Nf" and the exponent form "%.Ne"; with trim on, trailing zeros and
    // then a trailing point are removed (from the mantissa in exponent form).
    std::string FormatDouble(double value) const;

private:
    std::string FormatWithPattern(double value, bool integer) const;
    void Recompute();

    std::string m_format;
    double m_minimum = 0.0;
    double m_maximum = 100.0;
    double m_step = 1.0;
    int m_positions = 100;
    int m_decimals = -1;
    bool m_trim = true;
    bool m_wrap = false;
};
