// The matched filter's four-at-a-time walks stop where the plain loops stop,
// over correlations with rises, falls, level runs, not-a-number entries and
// every start and limit, including starts past the limit.

#include "engine/PeakScan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The plain loops, as the walks are defined.
int32_t PlainSkipFalling(const float* r, int32_t x, int32_t limit)
{
    while (x < limit && r[x + 1] <= r[x])
        ++x;
    return x;
}
int32_t PlainFindPeak(const float* r, int32_t x, int32_t limit)
{
    while (x < limit && !(r[x] > r[x + 1] && r[x] > r[x + 2]))
        ++x;
    return x;
}
int32_t PlainSkipNotAbove(const float* r, int32_t x, int32_t limit, float level)
{
    while (x < limit && !(r[x] > level))
        ++x;
    return x;
}
int32_t PlainSkipAtLeast(const float* r, int32_t x, int32_t limit, float level)
{
    while (x < limit && r[x] >= level)
        ++x;
    return x;
}

// Deterministic correlations: a mix of steps up, down and level (small
// integers, so level runs and equal neighbours are common), with a
// not-a-number entry in some.
std::vector<float> Correlation(uint32_t seed, size_t n)
{
    std::vector<float> r(n);
    uint32_t x = seed * 2654435761u + 1;
    float v = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        v += static_cast<float>(static_cast<int>(x >> 29) - 4); // -4 .. 3
        r[i] = v;
    }
    if (seed % 3 == 1)
        r[n / 2] = kNaN;
    if (seed % 5 == 2)
        r[n / 3] = -kNaN;
    return r;
}

TEST(PeakScan, WalksStopWhereThePlainLoopsStop)
{
    constexpr int32_t kN = 40;
    int checked = 0;
    for (uint32_t seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE(seed);
        // Two extra entries: the walks may read up to r[limit + 1].
        const std::vector<float> r = Correlation(seed, kN + 2);
        const float levels[] = {r[5], r[17] + 0.5f, -1e30f, 1e30f, kNaN};
        for (int32_t from = 0; from <= kN; ++from) {
            for (int32_t limit = 0; limit <= kN; ++limit) {
                ASSERT_EQ(peakscan::SkipFalling(r.data(), from, limit), PlainSkipFalling(r.data(), from, limit))
                    << from << " " << limit;
                ASSERT_EQ(peakscan::FindPeak(r.data(), from, limit), PlainFindPeak(r.data(), from, limit))
                    << from << " " << limit;
                for (float level : levels) {
                    ASSERT_EQ(peakscan::SkipNotAbove(r.data(), from, limit, level),
                              PlainSkipNotAbove(r.data(), from, limit, level))
                        << from << " " << limit << " " << level;
                    ASSERT_EQ(peakscan::SkipAtLeast(r.data(), from, limit, level),
                              PlainSkipAtLeast(r.data(), from, limit, level))
                        << from << " " << limit << " " << level;
                }
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 60 * 41 * 41);
}

// Hand-made cases with known stops.
TEST(PeakScan, KnownStops)
{
    const float fall[] = {9, 8, 8, 7, 6, 6, 5, 7, 1, 1, 1};
    EXPECT_EQ(peakscan::SkipFalling(fall, 0, 10), 6); // r[7] > r[6]
    EXPECT_EQ(peakscan::SkipFalling(fall, 7, 10), 10); // level to the limit
    const float peak[] = {1, 2, 3, 4, 5, 6, 7, 6, 7, 8, 2, 1, 0};
    EXPECT_EQ(peakscan::FindPeak(peak, 0, 10), 9); // at 6: 7 > 6 but not > 7; at 9: 8 > 2 and 8 > 1
    EXPECT_EQ(peakscan::FindPeak(peak, 0, 5), 5);
    const float levels[] = {0, 1, 2, 5, 9, 9, 4, 3, 2, 1};
    EXPECT_EQ(peakscan::SkipNotAbove(levels, 0, 10, 4.5f), 3);
    EXPECT_EQ(peakscan::SkipAtLeast(levels, 4, 10, 4.0f), 7);
    EXPECT_EQ(peakscan::SkipAtLeast(levels, 4, 3, 4.0f), 4); // start past the limit
}

} // namespace
