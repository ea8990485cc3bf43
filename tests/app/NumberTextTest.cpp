/*
 * Tests the number text helpers used by the edit fields. The tests cover which character of a text
 * is refused first for a kind of number, and how a leading number is read with saturation instead
 * of failure. They also cover blank trimming and fixed-width writing. The last two tests switch
 * LC_NUMERIC to a comma-decimal locale, and skip when it is not installed. They check that a '.'
 * is still written and read, and that RestoreCNumericLocale brings back "C".
 */
#include "app/DesktopLocale.h"
#include "app/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cmath>
#include <climits>
#include <string>

namespace {

// Decimal accepts one leading '-', digits and a single '.'; blanks and 'e' are refused. Digits
// refuses even a leading '-'. Integer accepts only one leading '-' followed by digits. An empty
// text has nothing refused.
TEST(NumberText, RefusedCharIndex)
{
    constexpr auto npos = std::string::npos;
    struct Case {
        const char* text;
        NumberChars kind;
        std::size_t refused;
    } cases[] = {
        {"12a4", NumberChars::Decimal, 2},    {"-0.5", NumberChars::Decimal, npos},
        {"1-2", NumberChars::Decimal, 1},     {"-1.2.3", NumberChars::Decimal, 4},
        {"12a.5", NumberChars::Decimal, 2},   {"", NumberChars::Decimal, npos},
        {".5", NumberChars::Decimal, npos},   {" 1", NumberChars::Decimal, 0},
        {"1e5", NumberChars::Decimal, 1},     {"123", NumberChars::Digits, npos},
        {"-1", NumberChars::Digits, 0},       {"1.5", NumberChars::Digits, 1},
        {"-15", NumberChars::Integer, npos},  {"1.5", NumberChars::Integer, 1},
        {"--1", NumberChars::Integer, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RefusedCharIndex(c.text, c.kind), c.refused);
    }
}

// The result is the longest readable prefix after leading blanks, and 0 when there is none. An
// unfinished exponent is ignored, so "1e+" reads 1. Hex, inf and nan are not read at all. Overflow
// gives plus or minus HUGE_VAL.
TEST(NumberText, ParseLeadingDouble)
{
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"", 0.0},        {"abc", 0.0},      {"12.5", 12.5},      {"  -4000", -4000.0}, {"\t3", 3.0},
        {"12a4", 12.0},   {"1-2", 1.0},      {".5", 0.5},         {"5.", 5.0},          {"-", 0.0},
        {"-.", 0.0},      {"+2", 2.0},       {"1e3", 1000.0},     {"1e", 1.0},          {"1e+", 1.0},
        {"2.5E-1x", 0.25}, {"0x10", 0.0},    {"inf", 0.0},        {"nan", 0.0},         {"1 2", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseLeadingDouble(c.text), c.value);
    }
    EXPECT_EQ(ParseLeadingDouble("1e999"), HUGE_VAL);
    EXPECT_EQ(ParseLeadingDouble("-1e999"), -HUGE_VAL);
}

// Reading stops at '.'. Values beyond int saturate: 2147483648, one past INT_MAX, gives INT_MAX.
TEST(NumberText, ParseLeadingInt)
{
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},           {"x", 0},          {"2015", 2015},           {" -5", -5},
        {"5.5", 5},        {"20000", 20000},  {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
        {"-2147483648", INT_MIN},             {"2147483648", INT_MAX},  {"+7", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseLeadingInt(c.text), c.value);
    }
}

// The width is a minimum and is filled from the left with blanks: 1.5 at no decimals and width 2
// rounds to " 2". A longer text is not cut, as "-4000.000" shows at width 5.
TEST(NumberText, BlanksAndFormats)
{
    EXPECT_EQ(TrimBlanks("  2 015\t"), "2 015");
    EXPECT_EQ(RemoveBlanks(" 2 015 "), "2015");
    EXPECT_EQ(FormatFixed(12.5, 9, 11), "12.500000000");
    EXPECT_EQ(FormatFixed(-4000, 3, 5), "-4000.000");
    EXPECT_EQ(FormatFixed(1.5, 0, 2), " 2");
    EXPECT_EQ(FormatInt(20, 4), "  20");
    EXPECT_EQ(FormatInt(2015, 0), "2015");
}

// Truncation runs toward zero. Anything outside int, including NaN and infinity, gives INT_MIN
// even when positive.
TEST(NumberText, TruncateToIntOrLowest)
{
    EXPECT_EQ(TruncateToIntOrLowest(2016.1f), 2016);
    EXPECT_EQ(TruncateToIntOrLowest(-1.9f), -1);
    EXPECT_EQ(TruncateToIntOrLowest(3e9f), INT_MIN);
    EXPECT_EQ(TruncateToIntOrLowest(-3e9f), INT_MIN);
    EXPECT_EQ(TruncateToIntOrLowest(NAN), INT_MIN);
    EXPECT_EQ(TruncateToIntOrLowest(INFINITY), INT_MIN);
}

// Text in the fields keeps a '.' even under a comma-decimal locale.
TEST(NumberText, IgnoresTheUserLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the buffer it returned.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "fr_FR.UTF-8 locale not installed";
    EXPECT_EQ(FormatFixed(1.25, 2, 4), "1.25");
    EXPECT_EQ(ParseLeadingDouble("1.25"), 1.25);
    // The restore is reached even after a failed EXPECT. When the test skips, the locale was never
    // changed.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// The desktop starts under the user's locale (Qt sets it); the numeric
// category goes back to "C".
TEST(DesktopLocale, RestoresTheCNumericLocale)
{
    if (!std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "fr_FR.UTF-8 locale not installed";
    RestoreCNumericLocale();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    EXPECT_STREQ(buffer, "1.5");
}

} // namespace
