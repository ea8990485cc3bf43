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

// Vectors wider than the baseline are passed only inside functions built for
// them (everything below is inlined into its entry point).
#pragma GCC diagnostic ignored "-Wpsabi"

#define BRINEMAP_INLINE inline __attribute__((always_inline))

namespace {

// Eight independent accumulators cover the adder's latency; with four lanes
// the 32 outputs per block still fit the 16 vector registers.
constexpr size_t kAccumulators = 8;

template <size_t Lanes> struct VectorOf;
template <> struct VectorOf<4> {
    typedef float type __attribute__((vector_size(16)));
};
template <> struct VectorOf<8> {
    typedef float type __attribute__((vector_size(32)));
};
template <> struct VectorOf<16> {
    typedef float type __attribute__((vector_size(64)));
};

template <size_t Lanes> struct Kernel {
    using Vec = typename VectorOf<Lanes>::type;
    static_assert(sizeof(Vec) == Lanes * sizeof(float));
    static constexpr size_t kBlock = Lanes * kAccumulators;

    static BRINEMAP_INLINE Vec Load(const float* p)
    {
        Vec v;
        std::memcpy(&v, p, sizeof v); // unaligned load
        return v;
    }

    static BRINEMAP_INLINE void MultiplyAdd(Vec (&acc)[kAccumulators], float t, const float* a)
    {
        Vec tv = t - Vec{}; // broadcast: t - 0 is t for every t, -0 included
#pragma GCC unroll 8
        for (size_t i = 0; i < kAccumulators; ++i)
            acc[i] += tv * Load(a + i * Lanes);
    }

    // Outputs R[0 .. min(kBlock, avail)-1] of a block whose first sample is
    // a[0]; avail = samples from a[0] to the end of the waveform. Terms whose
    // sample lies beyond the end come from a zero-padded copy, so each lane
    // adds T[j] x 0 where the plain loop stops: same values, same order.
    static BRINEMAP_INLINE void Block(const float* tmpl, size_t k, const float* a, size_t avail, float* out)
    {
        Vec acc[kAccumulators] = {};
        size_t jFull = avail >= kBlock ? std::min(k, avail - kBlock + 1) : 0; // every lane's sample exists
        for (size_t j = 0; j < jFull; ++j)
            MultiplyAdd(acc, tmpl[j], a + j);

        size_t jEnd = std::min(k, avail); // from avail on, every lane reads zeros
        if (jFull < jEnd) {
            float pad[2 * kBlock] = {};
            std::memcpy(pad, a + jFull, (avail - jFull) * sizeof(float)); // fewer than kBlock values
            for (size_t j = jFull; j < jEnd; ++j)
                MultiplyAdd(acc, tmpl[j], pad + (j - jFull));
        }
        float result[kBlock];
        std::memcpy(result, acc, sizeof result);
        std::memcpy(out, result, std::min(kBlock, avail) * sizeof(float));
    }

    static BRINEMAP_INLINE void Run(const float* tmpl, size_t k, const float* wave, size_t l, float* out)
    {
        for (size_t m = 0; m < l; m += kBlock)
            Block(tmpl, k, wave + m, l - m, out + m);
    }
};

// Four lanes: SSE2 on every x86-64, NEON on arm64; other targets get the
// same arithmetic lane by lane from the compiler.
void Run4(const float* t, size_t k, const float* a, size_t l, float* r) { Kernel<4>::Run(t, k, a, l, r); }

#if defined(__x86_64__)
__attribute__((target("avx2"))) void Run8(const float* t, size_t k, const float* a, size_t l, float* r)
{
    Kernel<8>::Run(t, k, a, l, r);
}
__attribute__((target("avx512f"))) void Run16(const float* t, size_t k, const float* a, size_t l, float* r)
{
    Kernel<16>::Run(t, k, a, l, r);
}

bool HasLanes(size_t lanes)
{
    if (lanes == 16)
        return __builtin_cpu_supports("avx512f");
    if (lanes == 8)
        return __builtin_cpu_supports("avx2");
    return lanes == 4;
}
#else
bool HasLanes(size_t lanes) { return lanes == 4; }
#endif

size_t WidestLanes()
{
    static const size_t widest = HasLanes(16) ? 16 : HasLanes(8) ? 8 : 4;
    return widest;
}

} // namespace

bool CrossCorrelateWithLanes(size_t lanes, const float* tmpl, size_t templateLength, const float* wave,
                             size_t waveLength, float* out)
{
    if (!HasLanes(lanes))
        return false;
#if defined(__x86_64__)
    if (lanes == 16) {
        Run16(tmpl, templateLength, wave, waveLength, out);
        return true;
    }
    if (lanes == 8) {
        Run8(tmpl, templateLength, wave, waveLength, out);
        return true;
    }
#endif
    Run4(tmpl, templateLength, wave, waveLength, out);
    return true;
}

void CrossCorrelate(const float* tmpl, size_t templateLength, const float* wave, size_t waveLength, float* out)
{
    CrossCorrelateWithLanes(WidestLanes(), tmpl, templateLength, wave, waveLength, out);
}

size_t CrossCorrelateLanes() { return WidestLanes(); }

#else

bool CrossCorrelateWithLanes(size_t, const float*, size_t, const float*, size_t, float*) { return false; }

void CrossCorrelate(const float* tmpl, size_t templateLength, const float* wave, size_t waveLength, float* out)
{
    CrossCorrelateScalar(tmpl, templateLength, wave, waveLength, out);
}

size_t CrossCorrelateLanes() { return 1; }

#endif
