/*
 * Tests NumSpinModel, the number logic of a spin control. Each model is built through Spin, which
 * sets the step, range, decimals and trim in that order. The tests trace how values are formatted,
 * and how a range and step become a capped count of positions. They also trace how a value maps to
 * a position and how stepping wraps or stops at the bounds. Last, they check how a printf-style
 * pattern decorates the shown value.
 */
#include "app/NumSpinModel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

NumSpinModel Spin(double minimum, double maximum, double step, int decimals, bool trim)
{
    NumSpinModel spin;
    spin.SetStep(step);
    spin.SetRange(minimum, maximum);
    spin.SetDecimals(decimals);
    spin.SetTrim(trim);
    return spin;
}

// Trim drops trailing zeros and a bare point: 2.0 at 6 decimals gives "2". A decimals count of -1
// gives the shortest form. Tiny and huge values switch to exponent form, and without trim the
// exponent form keeps the decimals, as in "1.0000e-07".
TEST(NumSpinModel, FormatDouble)
{
    struct Case {
        int decimals;
        bool trim;
        double value;
        const char* text;
    } cases[] = {
        {6, true, 1.5, "1.5"},          {6, true, 2.0, "2"},           {6, false, 1.5, "1.500000"},
        {-1, true, 0.1, "0.1"},         {-1, true, 1e-7, "1e-07"},     {3, false, 12.0, "12.000"},
        {0, true, 1800.0, "1800"},      {4, true, 1e-7, "1e-07"},      {4, false, 1e-7, "1.0000e-07"},
        {4, true, 1.25e-7, "1.25e-07"}, {2, true, 100.0, "100"},       {6, true, -0.000001, "-1e-06"},
        {3, false, 2.0006, "2.001"},    {0, false, 1e20, "1e+20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Spin(0, 100, 1, c.decimals, c.trim).FormatDouble(c.value), c.text);
    }
}

// Positions are the range width divided by the step, truncated and capped at 32767. So 65535/10
// gives 6553, and ten million steps give 32767. A reversed range still counts its width: minimum 5
// and maximum 0 give 5.
TEST(NumSpinModel, Positions)
{
    struct Case {
        double minimum, maximum, step;
        int positions;
    } cases[] = {
        {-5, 5, 0.000001, 32767}, {0, 50, 1, 50},   {0, 65535, 10, 6553},
        {0, 1.001, 0.001, 1000},  {5, 0, 1, 5},     {0, 50, 0.001, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.positions);
        EXPECT_EQ(Spin(c.minimum, c.maximum, c.step, -1, true).Positions(), c.positions);
    }
    // A step of 0 keeps the positions it had.
    NumSpinModel spin = Spin(0, 50, 1, -1, true);
    spin.SetStep(0);
    EXPECT_EQ(spin.Positions(), 50);
}

// Out-of-range values clamp to the end positions. An empty range has no positions, so it answers
// -1.
TEST(NumSpinModel, PositionFor)
{
    // This range has 32767 positions, and 0 lies halfway, at 16383.5, which rounds to 16384.
    const NumSpinModel timeShift = Spin(-5, 5, 0.000001, 6, false);
    EXPECT_EQ(timeShift.PositionFor(0.0), 16384);
    EXPECT_EQ(timeShift.PositionFor(-7.0), 0);
    EXPECT_EQ(timeShift.PositionFor(7.0), 32767);
    EXPECT_EQ(timeShift.PositionFor(5.0), 32767);
    EXPECT_EQ(Spin(1, 1, 1, 0, true).PositionFor(1.0), -1);
}

// Without wrap, a step past a bound clamps to it. With wrap, overshooting jumps to the other
// bound: 49.5+1 gives 0, not 0.5. A step that lands exactly on a bound stays there, as 49+1 gives
// 50.
TEST(NumSpinModel, StepValue)
{
    struct Case {
        bool wrap;
        double current;
        int delta;
        double value;
    } cases[] = {
        {false, 49.5, 1, 50.0}, {true, 49.5, 1, 0.0},   {false, 0.5, -1, 0.0},
        {true, 0.5, -1, 50.0},  {false, 49.0, 1, 50.0}, {true, 49.0, 1, 50.0},
        {false, 10.0, 1, 11.0}, {false, 10.0, -1, 9.0}, {true, 1.0, -1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        NumSpinModel spin = Spin(0, 50, 1, 3, false);
        spin.SetWrap(c.wrap);
        EXPECT_EQ(spin.StepValue(c.current, c.delta), c.value);
    }
    // Within the rounding tolerance a value just past the bound is kept.
    NumSpinModel fine = Spin(0, 1, 0.1, 1, false);
    fine.SetWrap(true);
    // The sum overshoots 1.0 by about 1e-12. That is inside the tolerance, so it is returned as is
    // instead of wrapping to 0.
    const double kept = fine.StepValue(0.9 + 1e-12, 1);
    EXPECT_GT(kept, 1.0);
    EXPECT_NEAR(kept, 1.0, 1e-9);
}

// Values are clamped to the range before they are formatted. A %d pattern gets the value
// truncated, so 7.9 shows as "7 cells". A %f pattern gets the unrounded value, so 12.345 becomes
// "12.35 m".
TEST(NumSpinModel, FormatValueClampsAndUsesThePattern)
{
    NumSpinModel spin = Spin(0, 256, 1, 0, true);
    EXPECT_EQ(spin.FormatValue(300), "256");
    EXPECT_EQ(spin.FormatValue(-2.5f), "0");
    spin.SetFormat("%.2f m");
    EXPECT_EQ(spin.FormatValue(12.345f), "12.35 m");
    EXPECT_EQ(spin.FormatValue(7), "7.00 m");
    spin.SetFormat("%d cells");
    EXPECT_EQ(spin.FormatValue(7), "7 cells");
    EXPECT_EQ(spin.ValueText(7.9), "7 cells");
    // A pattern that would read anything but one number is not used.
    for (const char* bad : {"%s", "%f %f", "%ld", "%*d", "%n"}) {
        SCOPED_TRACE(bad);
        spin.SetFormat(bad);
        EXPECT_EQ(spin.ValueText(7.0), "7");
    }
    spin.SetFormat("100%% %g");
    EXPECT_EQ(spin.ValueText(7.0), "100% 7");
}

} // namespace
