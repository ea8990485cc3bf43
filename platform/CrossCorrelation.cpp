#include "platform/CrossCorrelation.h"

#include <algorithm>
#include <cstring>

void CrossCorrelateScalar(const float* tmpl, size_t templateLength, const float* wave, size_t waveLength, float* out)
{
    for (size_t m = 0; m < waveLength; ++m) {
        size_t terms = std::min(templateLength, waveLength - m);
        float acc = 0.0f;
        for (size_t j = 0; j < terms; ++j)
            acc += tmpl[j] * wave[m + j];
        out[m] = acc;
    }
}

#if defined(__GNUC__)

namespace {

// Four floats: SSE2 on every x86-64, NEON on arm64; other targets get the
// same arithmetic lane by lane from the compiler.
typedef float Vec __attribute__((vector_size(16)));
constexpr size_t kLanes = 4;
// Eight independent accumulators cover the adder's latency; 32 outputs per
// block still fit the 16 vector registers with room for the loads.
constexpr size_t kAccumulators = 8;
constexpr size_t kBlock = kLanes * kAccumulators;

inline Vec Load(const float* p)
{
    Vec v;
    std::memcpy(&v, p, sizeof v); // unaligned load
    return v;
}

inline Vec Broadcast(float x) { return Vec{x, x, x, x}; }

struct Accumulators {
    Vec v[kAccumulators] = {};

    // v[i] += t * A[i*kLanes .. i*kLanes+kLanes-1] from a.
    inline void MultiplyAdd(float t, const float* a)
    {
        Vec tv = Broadcast(t);
#pragma GCC unroll 8
        for (size_t i = 0; i < kAccumulators; ++i)
            v[i] += tv * Load(a + i * kLanes);
    }
};

// Outputs R[0 .. min(kBlock, avail)-1] of a block whose first sample is a[0];
// avail = samples from a[0] to the end of the waveform. Terms whose sample
// lies beyond the end are taken from a zero-padded copy, so each lane adds
// T[j] * 0 where the plain loop stops: the same values in the same order.
void CorrelateBlock(const float* tmpl, size_t k, const float* a, size_t avail, float* out)
{
    Accumulators acc;
    // j below jFull: every lane's sample exists.
    size_t jFull = avail >= kBlock ? std::min(k, avail - kBlock + 1) : 0;
    for (size_t j = 0; j < jFull; ++j)
        acc.MultiplyAdd(tmpl[j], a + j);

    size_t jEnd = std::min(k, avail); // from avail on, every lane reads zeros
    if (jFull < jEnd) {
        float pad[2 * kBlock] = {};
        std::memcpy(pad, a + jFull, (avail - jFull) * sizeof(float)); // < kBlock values
        for (size_t j = jFull; j < jEnd; ++j)
            acc.MultiplyAdd(tmpl[j], pad + (j - jFull));
    }

    float result[kBlock];
    std::memcpy(result, acc.v, sizeof result);
    std::memcpy(out, result, std::min(kBlock, avail) * sizeof(float));
}

} // namespace

void CrossCorrelate(const float* tmpl, size_t templateLength, const float* wave, size_t waveLength, float* out)
{
    for (size_t m = 0; m < waveLength; m += kBlock)
        CorrelateBlock(tmpl, templateLength, wave + m, waveLength - m, out + m);
}

#else

void CrossCorrelate(const float* tmpl, size_t templateLength, const float* wave, size_t waveLength, float* out)
{
    CrossCorrelateScalar(tmpl, templateLength, wave, waveLength, out);
}

#endif
