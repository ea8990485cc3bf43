#pragma once
// The matched filter's walks over a correlation, four entries at a time.
// Each returns the first x in [from, limit) at which its walk stops, or
// from when from >= limit, or limit when the walk never stops: exactly what
// the plain loop
//
//     while (x < limit && continues(x)) ++x;
//
// returns. The comparisons are the plain loop's, lane by lane (ordered
// comparisons, so an entry that is not a number stops or continues a walk
// the same way), so the results are the same to the last index.
//
// Reads: SkipFalling r[x] .. r[limit]; FindPeak r[x] .. r[limit + 1];
// SkipNotAbove and SkipAtLeast r[x] .. r[limit - 1].

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace peakscan {

#if defined(__SSE2__)
// The lowest lane whose bit is set in a four-lane mask (mask not 0).
inline int32_t FirstLane(int mask) { return __builtin_ctz(static_cast<unsigned>(mask)); }
#endif

// Walks down a falling or level run: continues while r[x + 1] <= r[x].
inline int32_t SkipFalling(const float* r, int32_t x, int32_t limit)
{
#if defined(__SSE2__)
    for (; x + 4 <= limit; x += 4) {
        const int goes = _mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(r + x + 1), _mm_loadu_ps(r + x)));
        if (goes != 0xF)
            return x + FirstLane(~goes & 0xF);
    }
#endif
    while (x < limit && r[x + 1] <= r[x])
        ++x;
    return x;
}

// Walks to a peak: continues until r[x] > r[x + 1] and r[x] > r[x + 2].
inline int32_t FindPeak(const float* r, int32_t x, int32_t limit)
{
#if defined(__SSE2__)
    for (; x + 4 <= limit; x += 4) {
        const __m128 here = _mm_loadu_ps(r + x);
        const int peak = _mm_movemask_ps(
            _mm_and_ps(_mm_cmpgt_ps(here, _mm_loadu_ps(r + x + 1)), _mm_cmpgt_ps(here, _mm_loadu_ps(r + x + 2))));
        if (peak != 0)
            return x + FirstLane(peak);
    }
#endif
    while (x < limit && !(r[x] > r[x + 1] && r[x] > r[x + 2]))
        ++x;
    return x;
}

// Continues while !(r[x] > level).
inline int32_t SkipNotAbove(const float* r, int32_t x, int32_t limit, float level)
{
#if defined(__SSE2__)
    const __m128 l = _mm_set1_ps(level);
    for (; x + 4 <= limit; x += 4) {
        const int above = _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(r + x), l));
        if (above != 0)
            return x + FirstLane(above);
    }
#endif
    while (x < limit && !(r[x] > level))
        ++x;
    return x;
}

// Continues while r[x] >= level.
inline int32_t SkipAtLeast(const float* r, int32_t x, int32_t limit, float level)
{
#if defined(__SSE2__)
    const __m128 l = _mm_set1_ps(level);
    for (; x + 4 <= limit; x += 4) {
        const int goes = _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(r + x), l));
        if (goes != 0xF)
            return x + FirstLane(~goes & 0xF);
    }
#endif
    while (x < limit && r[x] >= level)
        ++x;
    return x;
}

} // namespace peakscan
