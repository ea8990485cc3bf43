#pragma once
// Float to integer conversion that is defined for every input: values beyond
// the target's range clamp to its limits and NaN gives 0. A plain C++ cast of
// an out-of-range value is undefined behaviour.

#include <cmath>
#include <concepts>
#include <limits>

template <std::integral Int> Int SaturatingCast(double v)
{
    if (std::isnan(v))
        return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::lowest());
    // The maximum of a 64-bit type is not exactly representable: compare with
    // the first power of two above it.
    constexpr double hiExclusive = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
    if (v <= lo)
        return std::numeric_limits<Int>::lowest();
    if (v >= hiExclusive)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(v); // truncates toward zero, like a C cast
}
