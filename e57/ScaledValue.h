#pragma once
// Raw values of scaled integers: raw = floor((value - offset) / scale + 0.5),
// when that fits in int64.
//
// Dividing is slow, so the quotient is first taken as a product with the
// rounded reciprocal of the scale. That product lies within 3 * 2^-53 of the
// quotient relative to its size (reciprocal, product and quotient each round
// once), so it rounds to the same integer unless it falls within that margin
// of a half-step. Products within 2^-49 of their size of a half-step, huge
// ones and non-finite ones are divided instead: the result is always the
// division's, bit for bit.

#include <bit>
#include <cmath>
#include <cstdint>

namespace e57 {

// floor(t + 0.5) for t + 0.5 in [-2^63, 2^63): false outside (or NaN).
// Truncation corrected by one below zero, without a call to floor.
inline bool RoundHalfUp(double q, int64_t& out)
{
    double t = q + 0.5;
    if (!(t >= -0x1p63 && t < 0x1p63))
        return false;
    auto i = static_cast<int64_t>(t);
    out = i - (t < static_cast<double>(i) ? 1 : 0);
    return true;
}

class ScaledValue {
public:
    ScaledValue(double scale, double offset)
        : m_scale(scale), m_offset(offset), m_reciprocal(1.0 / scale),
          m_fast(std::isnormal(scale) && std::isnormal(1.0 / scale))
    {
    }

    // The raw value by the reciprocal alone, without branches: true when it
    // is certain, false for a value that needs the division. Adding 1.5 *
    // 2^52 rounds |q| < 2^51 to its nearest integer, which then sits in the
    // low bits; q - n is exact there, and the margin covers the product's
    // error and the rounding of q + 0.5.
    bool quickRaw(double value, int64_t& out) const
    {
        constexpr double kShift = 0x1.8p52;
        double q = (value - m_offset) * m_reciprocal;
        double shifted = q + kShift;
        out = static_cast<int64_t>(std::bit_cast<uint64_t>(shifted) - std::bit_cast<uint64_t>(kShift));
        double n = shifted - kShift;
        double size = std::fabs(q);
        return m_fast & (size < 0x1p50) & (std::fabs(q - n) < 0.5 - size * 0x1p-49);
    }

    // floor((value - offset) / scale + 0.5); false when it does not fit.
    bool toRaw(double value, int64_t& out) const
    {
        if (quickRaw(value, out))
            return true;
        return RoundHalfUp((value - m_offset) / m_scale, out);
    }

private:
    double m_scale;
    double m_offset;
    double m_reciprocal;
    bool m_fast;
};

} // namespace e57
