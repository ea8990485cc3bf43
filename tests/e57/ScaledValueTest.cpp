/*
 * Checks e57::RoundHalfUp and ScaledValue::toRaw against a plain definition: floor(q + 0.5),
 * accepted only when the result lies in the int64 range. The first test walks fixed cases at zero,
 * at half-steps, at the int64 limits and at non-finite inputs. The second compares toRaw with
 * ByDivision over 200000 generated values per scale, among them exact half-steps and their
 * neighbours, and then over the infinities, NaN and the extremes of double.
 */
#include "e57/ScaledValue.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using e57::RoundHalfUp;
using e57::ScaledValue;

namespace {

// The definition: a division, then floor(q + 0.5) in range of int64.
bool ByDivision(double value, double scale, double offset, int64_t& out)
{
    // When the scale is 0, the quotient is an infinity, or NaN for 0/0, and the range check below
    // rejects it.
    double r = std::floor((value - offset) / scale + 0.5);
    // The test is written negated so that NaN, which fails every comparison, returns false. The
    // upper bound is open because 2^63 does not fit, while -2^63 is exactly INT64_MIN.
    if (!(r >= -0x1p63 && r < 0x1p63))
        return false;
    out = static_cast<int64_t>(r);
    return true;
}

// A splitmix64 step gives reproducible, well-spread inputs for the comparison loop.
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

} // namespace

TEST(ScaledValueTest, RoundHalfUpIsFloorOfQPlusHalf)
{
    struct Case {
        double q;
        bool fits;
        int64_t expected;
    };
    // Ties go up, not away from zero: -0.5 gives floor(0) = 0 and -2.5 gives floor(-2) = -2.
    // 0.49999999999999994 + 0.5 rounds to 1.0 in double, so the result is 1, and 0x1p63, one past
    // INT64_MAX, does not fit.
    const Case cases[] = {
        {0.0, true, 0},
        {-0.0, true, 0},
        {0.5, true, 1},
        {-0.5, true, 0},
        {-0.5000000000000001, true, -1},
        {0.49999999999999994, true, 1}, // q + 0.5 rounds up to 1
        {2.5, true, 3},
        {-2.5, true, -2},
        {-2.6, true, -3},
        {1e15 + 0.5, true, 1000000000000001},
        {0x1p62, true, int64_t{1} << 62},
        {-0x1p63, true, INT64_MIN},
        {0x1p63, false, 0},
        {-0x1p64, false, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q);
        int64_t got = 0;
        // The fits flag is always compared; the output value is checked only when it fits.
        ASSERT_EQ(RoundHalfUp(c.q, got), c.fits);
        if (c.fits) {
            EXPECT_EQ(got, c.expected);
        }
    }
}

// The reciprocal shortcut must give the division's result for every value,
// above all on and next to half-steps, where the two products differ.
TEST(ScaledValueTest, EqualsDivisionEverywhere)
{
    struct Scale {
        double scale, offset;
    };
    // Besides ordinary scales, the list holds a negative scale, the extremes 1e-300 and 1e300,
    // DBL_MIN, a subnormal and zero, where quotients overflow or are not finite.
    const Scale scales[] = {{0.0001, 0.0}, {0.001, 5.0}, {0.01, -3.25}, {1e-6, 0.0}, {0.1, 0.0},   {0.3, 0.7},
                            {3.0, -7.0},   {1.0, 0.0},   {-0.25, 1.0},  {1e-300, 0.0}, {1e300, 0.0}, {DBL_MIN, 0.0},
                            {4.9e-324, 0.0}, {0.0, 0.0}};
    for (const auto& s : scales) {
        SCOPED_TRACE(s.scale);
        ScaledValue sv(s.scale, s.offset);
        for (uint64_t i = 0; i < 200000; ++i) {
            uint64_t m = Mix(i);
            // The top 44 bits of m, centred on zero and divided by 4096, give k in steps of 1/4096
            // over about -2^31 to 2^31.
            double k = static_cast<double>(static_cast<int64_t>(m >> 20) - (int64_t{1} << 43)) / 4096.0;
            double v;
            switch (i % 5) {
            case 0: v = (std::floor(k) + 0.5) * s.scale + s.offset; break; // a half-step
            // One step below a half-step on either side is where a product with the reciprocal and
            // a division can round to different integers.
            case 1: v = std::nextafter((std::floor(k) + 0.5) * s.scale + s.offset, -DBL_MAX); break;
            case 2: v = std::nextafter((std::floor(k) + 0.5) * s.scale + s.offset, DBL_MAX); break;
            // A 53-bit integer times 2 to a power from -150 to 49 spreads magnitudes far beyond
            // the step grid, into quotients that do not fit.
            case 3: v = std::ldexp(static_cast<double>(m >> 11), static_cast<int>(m % 200) - 150); break;
            default: v = k * s.scale + s.offset; break;
            }
            int64_t want = 0, got = 0;
            bool fits = ByDivision(v, s.scale, s.offset, want);
            ASSERT_EQ(sv.toRaw(v, got), fits) << v;
            if (fits) {
                ASSERT_EQ(got, want) << v;
            }
        }
        // The infinities, NaN, both extremes and zero are checked for every scale, including the
        // zero scale, where the quotients are non-finite.
        for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), DBL_MAX, -DBL_MAX, 0.0}) {
            int64_t want = 0, got = 0;
            bool fits = ByDivision(v, s.scale, s.offset, want);
            ASSERT_EQ(sv.toRaw(v, got), fits) << v;
            if (fits) {
                ASSERT_EQ(got, want) << v;
            }
        }
    }
}
