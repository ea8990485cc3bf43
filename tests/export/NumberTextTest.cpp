// The text writers' numbers without printf must be printf's characters: each
// value of the table is formatted both ways, under a comma-decimal user
// locale when one is installed (printf then runs under the C locale, as the
// writers' lines always do).

#include "export/NumberText.h"

#include "platform/CLocale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

std::string Printf(const char* format, double value, int precision)
{
    ScopedCLocale c;
    char text[1024];
    std::snprintf(text, sizeof text, format, precision, value);
    return text;
}

std::string Printf(const char* format, long long value)
{
    ScopedCLocale c;
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A user locale with a decimal comma, when the machine has one.
class CommaLocale {
public:
    CommaLocale()
    {
        const char* old = std::setlocale(LC_ALL, nullptr);
        m_previous = old ? old : "C";
        for (const char* name : {"fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR", "de_DE"})
            if (std::setlocale(LC_ALL, name))
                break;
    }
    ~CommaLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }

private:
    std::string m_previous;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Halfway cases (exact binary ties and near-ties on both sides), negative
// zero, values at and near the limits of double and float, subnormals, NaN
// of both signs and the infinities.
const double kValues[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 2.675, 1.0000005, 1.0000015, 1.0000025,
    0.0000005, -0.0000005, 0.0000015, 0.00000049999999999999999, 0.5000005, 1e-7, -1e-7, 9.9999995, 9.9999994999,
    999999.9999995, 123456.7890125, 0.1, 0.2, 0.3, 1.0 / 3.0, -2.0 / 3.0, 1234567.0, 1e15 + 0.5, 4503599627370495.5,
    9007199254740993.0, 1e16, 1e17 + 1, 1e21, 1e22, 1e23, -1e23, 1.7976931348623157e308, -1.7976931348623157e308,
    DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, 2.2250738585072009e-308, FLT_MAX, -FLT_MAX, FLT_MIN, double(FLT_TRUE_MIN),
    double(float(5.0 / 3.0)), double(float(0.1)), double(float(-77.123456)), 4.35, 0.045, 1.005, 0.0625, 7.5e-7,
    kInf, -kInf, kNaN, -kNaN,
};

TEST(NumberText, FixedMatchesPrintfForEveryPrecisionTheWritersUse)
{
    CommaLocale userLocale;
    for (int precision : {0, 1, 3, 6, 9}) {
        for (double v : kValues) {
            SCOPED_TRACE(Printf("%.*a", v, 13) + " precision " + std::to_string(precision));
            std::string ours;
            numbertext::AppendFixed(ours, v, precision);
            EXPECT_EQ(ours, Printf("%.*f", v, precision));
        }
    }
}

// Halfway values between two outputs at precision 6: k + 0.5 units of the
// last digit, for k around powers of two, exercise the ties to even (the
// value that is exactly representable) and the next values either side.
TEST(NumberText, FixedRoundsEveryNearHalfwayValueLikePrintf)
{
    int checked = 0;
    for (int exponent = -20; exponent <= 40; ++exponent) {
        for (int k = 0; k < 64; ++k) {
            const double tie = std::ldexp(1.0, exponent) * (k + 0.5);
            for (double v : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, kInf), -tie}) {
                std::string ours;
                numbertext::AppendFixed(ours, v, 6);
                ASSERT_EQ(ours, Printf("%.*f", v, 6)) << Printf("%.*a", v, 13);
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 61 * 64 * 4);
}

TEST(NumberText, IntegersWithAndWithoutPadding)
{
    struct Case {
        long long value;
        int width;
        char pad;
        const char* format;
    } cases[] = {
        {0, 2, '0', "%02lld"},         {7, 2, '0', "%02lld"},   {59, 2, '0', "%02lld"},
        {123, 2, '0', "%02lld"},       {-1, 2, '0', "%02lld"},  {-5, 3, '0', "%03lld"},
        {2024, 4, ' ', "%4lld"},       {7, 4, ' ', "%4lld"},    {-7, 4, ' ', "%4lld"},
        {12345, 4, ' ', "%4lld"},      {42, 9, '0', "%09lld"},  {LLONG_MIN, 2, '0', "%02lld"},
        {LLONG_MAX, 0, ' ', "%0lld"},  {INT_MIN, 4, ' ', "%4lld"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format + std::string(" ") + std::to_string(c.value));
        std::string padded;
        numbertext::AppendPadded(padded, c.value, c.width, c.pad);
        EXPECT_EQ(padded, Printf(c.format, c.value));
        std::string plain;
        numbertext::AppendInt(plain, c.value);
        EXPECT_EQ(plain, Printf("%lld", c.value));
    }
}

} // namespace
