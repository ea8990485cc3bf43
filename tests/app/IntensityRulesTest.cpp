/*
 * Checks the intensity rules that the settings window relies on, each against a table of cases:
 * the spin range for each unit, which unit numbers are valid, rescaling and opening of the SNR
 * maximum, what happens when the minimum or maximum field loses focus, and conversion between
 * units. A float factor turns counts into the shown value, so shown = counts × factor and counts =
 * shown / factor. Only the last test needs state: it remembers counts per edit id until that id is
 * forgotten.
 */
#include "app/IntensityRules.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace IntensityRules;

TEST(IntensityRules, SpinRangeByUnit)
{
    struct Case {
        int unit;
        int decimals;
        bool trim;
        double maximum;
        double step;
    } cases[] = {
        {0, 0, true, 65535.0, 10.0},
        {1, 0, true, 65535.0, 10.0},
        {2, 4, false, 1.001, 0.001}, // Cyclone: a fraction of full scale
        {3, 0, true, 65535.0, 10.0},
    };
    for (const Case& c : cases) {
        // Puts the unit number in any failure message, so a failing row can be found in the table.
        SCOPED_TRACE(c.unit);
        const SpinRange range = SpinRangeFor(c.unit);
        EXPECT_EQ(range.decimals, c.decimals);
        EXPECT_EQ(range.trim, c.trim);
        EXPECT_EQ(range.minimum, 0.0);
        EXPECT_EQ(range.maximum, c.maximum);
        EXPECT_EQ(range.step, c.step);
    }
}

// Only units 0 to 3 are valid; any larger number falls back to 0, which is counts.
TEST(IntensityRules, UnitPastTheLastReadsAsCounts)
{
    EXPECT_EQ(ValidUnit(0), 0);
    EXPECT_EQ(ValidUnit(3), 3);
    EXPECT_EQ(ValidUnit(4), 0);
    EXPECT_EQ(ValidUnit(255), 0);
}

// Rescaling gives trunc(snrMax × fullScale / previous), but only for units other than 0, when the
// full scale changed and previous is nonzero. The INT_MAX row, which would grow by 2040/780,
// expects INT_MAX back.
TEST(IntensityRules, MaximumRescaledForANewFullScaleOnlyOutsideCounts)
{
    struct Case {
        int32_t snrMax;
        int unit;
        int fullScale;
        int previous;
        int32_t expected;
    } cases[] = {
        {1000, 1, 2040, 1800, 1133}, // trunc(1000 x 2040 / 1800)
        {1000, 2, 780, 1800, 433},   // trunc(1000 x 780 / 1800)
        {1000, 0, 2040, 1800, 1000}, // counts stay counts
        {1000, 1, 1800, 1800, 1000}, // no change of full scale
        {1000, 1, 1800, 0, 1000},    // nothing to scale from
        {INT_MAX, 3, 2040, 780, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snrMax);
        EXPECT_EQ(RescaledSnrMax(c.snrMax, c.unit, c.fullScale, c.previous), c.expected);
    }
}

// A maximum of 0, or one at or above the full scale, is stored as fullScale + 1 and marked open.
// An open flag passed in stays open. The shown value is the stored counts × factor.
TEST(IntensityRules, MaximumRuleShowsTheStoredValueOrOpensIt)
{
    // Turns counts into millivolts at a full scale of 1800, so 900 counts show as 500.
    const float mVolts1800 = 1000.0f / 1800.0f;
    struct Case {
        int32_t snrMax;
        int fullScale;
        bool open;
        float factor;
        int32_t stored;
        double shown;
        bool openAfter;
    } cases[] = {
        {700, 1800, false, 1.0f, 700, 700.0, false},
        {0, 1800, false, 1.0f, 1801, 1801.0, true},     // no maximum
        {1799, 1800, false, 1.0f, 1799, 1799.0, false},
        {1800, 1800, false, 1.0f, 1801, 1801.0, true},  // at full scale
        {5000, 780, false, 1.0f, 781, 781.0, true},
        {700, 1800, true, 1.0f, 1801, 1801.0, true},    // once open, it stays open
        {900, 1800, false, mVolts1800, 900, 500.0, false},
        {0, 2040, false, 1.0f / 2040.0f, 2041, 2041.0 / 2040.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snrMax);
        const SnrMaxShown rule = SnrMaxRule(c.snrMax, c.fullScale, c.open, c.factor);
        EXPECT_EQ(rule.snrMax, c.stored);
        EXPECT_NEAR(rule.shown, c.shown, 1e-4);
        EXPECT_EQ(rule.open, c.openAfter);
    }
}

// OpenValue is (fullScale + 1) × factor, for example 2041 × 1000/2040 ≈ 1000.49.
TEST(IntensityRules, FocusLossChecks)
{
    EXPECT_DOUBLE_EQ(OpenValue(780, 1.0f), 781.0);
    EXPECT_DOUBLE_EQ(OpenValue(1800, 1.0f), 1801.0);
    EXPECT_NEAR(OpenValue(2040, 1000.0f / 2040.0f), 2041000.0 / 2040.0, 1e-3);

    // In these rows, leaving the minimum opens the maximum only when the first value is above the
    // second.
    EXPECT_TRUE(LeavingMinOpensMax(900.0, 700.0));
    EXPECT_FALSE(LeavingMinOpensMax(700.0, 700.0));
    EXPECT_FALSE(LeavingMinOpensMax(100.0, 700.0));

    struct Case {
        double maximum;
        bool open;
        bool showOpen;
    } cases[] = {
        {700.0, false, false}, {1800.999, false, false}, {1801.0, true, true},
        {5000.0, true, true},  {-1.0, false, true},      {0.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        // With 1801 as the open value, any maximum of 1801 or more opens and shows the open value.
        // A negative maximum shows the open value without opening, and 0 does neither.
        const LeavingMax leaving = LeaveMax(c.maximum, 1801.0);
        EXPECT_EQ(leaving.open, c.open);
        EXPECT_EQ(leaving.showOpenValue, c.showOpen);
    }
}

TEST(IntensityRules, UnitSwitchKeepsTheCounts)
{
    const float counts = 1.0f;
    const float mVolts = 1000.0f / 1800.0f;
    const float cyclone = 1.0f / 1800.0f;
    // Conversion keeps the counts: 900 / 1 × 1000/1800 = 500, and the result is floored at the
    // minimum passed last.
    EXPECT_NEAR(ConvertShown(900.0, counts, mVolts, 0.0), 500.0, 1e-3);
    EXPECT_NEAR(ConvertShown(500.0, mVolts, counts, 0.0), 900.0, 1e-3);
    EXPECT_NEAR(ConvertShown(900.0, counts, cyclone, 0.0), 0.5, 1e-6);
    EXPECT_EQ(ConvertShown(-10.0, counts, mVolts, 0.0), 0.0); // not below the spin's minimum
}

} // namespace

// The counts a save stores: the remembered ones while the text is the one
// shown under the same factor, else the text's value converted.
TEST(IntensityRules, ShownCountsKeepWhatNobodyEdited)
{
    const float mv = 1000.0f / 1800.0f;
    // Remembers, for edit 1073, 100 counts shown as "56" under the millivolt factor.
    IntensityRules::ShownCounts shown;
    shown.Remember(1073, 100, "56", mv);
    const struct {
        const char* text;
        double value;
        float factor;
        int32_t stored;
    } cases[] = {
        {"56", 56.0, mv, 100},                // as shown: the stored counts
        {"57", 57.0, mv, 103},                // edited: trunc(57 x 1.8 + 0.5)
        {"56", 56.0, 1000.0f / 2040.0f, 114}, // another full scale: the text as shown there
        {"56", 56.0, 1.0f, 56},               // counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shown.CountsToStore(1073, c.text, c.value, c.factor), c.stored);
    }
    // With no remembered entry, the text is converted: trunc(56 × 1.8 + 0.5) = 101.
    EXPECT_EQ(shown.CountsToStore(1082, "56", 56.0, mv), 101); // nothing remembered for this edit
    // Once the entry is forgotten, the same text is converted rather than returning 100.
    shown.Forget(1073);
    EXPECT_EQ(shown.CountsToStore(1073, "56", 56.0, mv), 101);
}
