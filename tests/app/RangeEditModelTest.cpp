/*
 * Tests the min/max edit helpers and FpMinMaxModel. The model keeps a value as integer steps of a
 * scale, bounded by minimum and maximum, and writes it back as kept text at a field width.
 * FilterMinMaxText compares new text with the text last kept and tells what to cut back to.
 * MinMaxRange reads, clamps and shows doubles. The worked values trace parsing to the nearest
 * step, clamping to the bounds, and rewriting of the kept text.
 */
#include "app/RangeEditModel.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

// std::nullopt means leave the text as typed, while an empty string means cut to nothing. Text
// equal to the kept text is left alone even with a refused character. Texts over 48 characters
// come back nullopt, even with an 'x' at index 50.
TEST(FilterMinMaxText, CutsAtTheFirstRefusedCharacter)
{
    const std::string sixty(60, '7');
    const std::string badAfter48 = std::string(50, '1') + "x";
    struct Case {
        std::string text;
        std::string kept;
        std::optional<std::string> cut;
    } cases[] = {
        {"12a4", "", "12"},
        {"-0.5", "", std::nullopt},
        {"1-2", "", "1"},
        {"12a.5", "", "12"},
        {"-1.2.3", "", "-1.2"},
        {"12", "12", std::nullopt}, // the text the last cut left
        {"12a", "12a", std::nullopt},
        {sixty, "", std::nullopt},
        {badAfter48, "", std::nullopt},
        {"a", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FilterMinMaxText(c.text, c.kept), c.cut);
    }
}

TEST(MinMaxRange, ReadsClampsAndShows)
{
    // Empty or unreadable text reads as the minimum. A larger value reads as the maximum, and
    // trailing junk after a number is ignored.
    const MinMaxRange collar{0.5, 1.5, 4};
    EXPECT_EQ(collar.ReadValue(""), 0.5);
    EXPECT_EQ(collar.ReadValue("x"), 0.5);
    EXPECT_EQ(collar.ReadValue("2"), 1.5);
    EXPECT_EQ(collar.ReadValue(" 1.25abc"), 1.25);

    struct Case {
        MinMaxRange range;
        double value;
        const char* shown;
    } cases[] = {
        {{-90.000000001, 90.000000001, 9}, 12.5, "12.500000000"},
        {{-4000, 5000, 3}, -4000, "-4000.000"},
        {{-4000, 5000, 3}, -5000, "-4000.000"},
        {{0.5, 1.5, 6}, 2.0, "1.500000"},
        {{0, 1, 0}, 0.4, " 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(c.range.Show(c.value), c.shown);
    }
    // The single-precision form clamps with float bounds: 0.1f shows as the
    // float it is.
    const MinMaxRange rotation{-1, 1, 9};
    EXPECT_EQ(rotation.Show(0.1f), "0.100000001");
    EXPECT_EQ(rotation.Show(-3.0f), "-1.000000000");
}

// The answer grows as the scale shrinks: scale 0.001 at width 4 gives 3 decimals. Scale 1 gives 0
// at every width tested here, and bounds of 0 and 0 give 20.
TEST(FpMinMaxModel, ComputeDecimals)
{
    struct Case {
        int minimum, maximum, width;
        float scale;
        int decimals;
    } cases[] = {
        {1, 500, 4, 0.001f, 3}, {0, 16384, 5, 1.0f, 0}, {1, 100, 0, 1.0f, 0},
        {0, 64000, 5, 1.0f, 0}, {1, 10, 5, 0.01f, 4},  {0, 0, 5, 1.0f, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        EXPECT_EQ(FpMinMaxModel::ComputeDecimals(c.minimum, c.maximum, c.width, c.scale), c.decimals);
    }
}

// Blanks around the text and an empty text are accepted, but a blank inside is refused. Integer
// mode also refuses '.'.
TEST(FpMinMaxModel, ValidateText)
{
    FpMinMaxModel decimal(0, 100, 5, 1.0f);
    FpMinMaxModel integer(0, 100, 4, 1.0f);
    integer.SetIntegerMode(true);
    struct Case {
        const char* text;
        bool decimalValid, integerValid;
    } cases[] = {
        {"", true, true},       {"  12  ", true, true}, {"-5", true, true},   {"5.5", true, false},
        {"5..5", false, false}, {"1-2", false, false},  {"2 015", false, false}, {"a", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decimal.ValidateText(c.text), c.decimalValid);
        EXPECT_EQ(integer.ValidateText(c.text), c.integerValid);
    }
}

// Text is read in scale units and rounded to whole steps, then clamped. For example, "0.0154" is
// 15.4 steps, which rounds to 15 and gives 0.015. "9" is 9000 steps, which clamps to 500 and gives
// 0.5.
TEST(FpMinMaxModel, ParsesClampedSteps)
{
    FpMinMaxModel port(0, 16384, 5, 1.0f);
    EXPECT_EQ(port.ParseIntText("20000"), 16384);
    EXPECT_EQ(port.ParseIntText("x"), 0);
    EXPECT_EQ(port.ParseFloatText("2015.6"), 2016.0f);
    EXPECT_EQ(port.ParseFloatText("1e30"), 0.0f); // out of the int range: smallest int, then the minimum
    FpMinMaxModel range(1, 500, 4, 0.001f);
    EXPECT_FLOAT_EQ(range.ParseFloatText("0.0154"), 0.015f);
    EXPECT_FLOAT_EQ(range.ParseFloatText("9"), 0.5f);
}

// These remove inner blanks too, so "2 015" reads as 2015 although ValidateText refuses it. In
// integer mode the text counts steps: "15" is 15 steps, which is 0.015. "1.5" reads as 0.
TEST(FpMinMaxModel, GetValuesRemoveEveryBlank)
{
    FpMinMaxModel port(0, 16384, 5, 1.0f);
    EXPECT_EQ(port.GetIntValue("  2 015  "), 2015);
    EXPECT_EQ(port.GetIntValue("2a"), 0);
    EXPECT_EQ(port.GetFloatValue(" 12.4 "), 12.0f);
    FpMinMaxModel range(1, 500, 4, 0.001f);
    range.SetIntegerMode(true);
    EXPECT_EQ(range.GetIntValue("15"), 15);
    EXPECT_FLOAT_EQ(range.GetFloatValue("15"), 0.015f);
    EXPECT_EQ(range.GetIntValue("1.5"), 0);
}

// SetValue takes steps, clamps them and rewrites the kept text. With width 4, 20 becomes "  20"
// and 500 clamps to " 100".
TEST(FpMinMaxModel, SetValueWritesTheKeptText)
{
    FpMinMaxModel cells(1, 100, 4, 1.0f);
    cells.SetIntegerMode(true);
    cells.SetValue(20);
    EXPECT_EQ(cells.KeptText(), "  20");
    cells.SetValue(500);
    EXPECT_EQ(cells.Steps(), 100);
    EXPECT_EQ(cells.KeptText(), " 100");

    FpMinMaxModel port(0, 16384, 5, 1.0f);
    port.SetValue(2015);
    EXPECT_EQ(port.KeptText(), "2015");
    EXPECT_EQ(port.Value(), 2015.0f);
    FpMinMaxModel range(1, 500, 4, 0.001f);
    range.SetValue(15);
    EXPECT_EQ(range.KeptText(), "0.015");
}

// Valid text is clamped and stored: "-5" becomes the minimum of 1 step. Invalid text returns
// false, keeps the stored steps and rewrites the kept text from them. An empty text commits as 0
// steps.
TEST(FpMinMaxModel, CommitText)
{
    FpMinMaxModel cells(1, 100, 4, 1.0f);
    cells.SetIntegerMode(true);
    cells.SetValue(20);
    EXPECT_TRUE(cells.CommitText("-5"));
    EXPECT_EQ(cells.Steps(), 1);
    EXPECT_EQ(cells.Value(), 1.0f);
    EXPECT_FALSE(cells.CommitText("5.5"));
    EXPECT_EQ(cells.Steps(), 1);
    EXPECT_EQ(cells.KeptText(), "   1");

    FpMinMaxModel port(0, 16384, 5, 1.0f);
    EXPECT_TRUE(port.CommitText("2015.6"));
    EXPECT_EQ(port.Steps(), 2016);
    EXPECT_EQ(port.Value(), 2016.0f);
    EXPECT_TRUE(port.CommitText(""));
    EXPECT_EQ(port.Steps(), 0);
}

} // namespace
