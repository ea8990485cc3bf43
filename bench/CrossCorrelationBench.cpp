// The matched filter's correlation: the vectorised direct form against the
// plain template-length loop and the straightforward full-length form (the
// template buffer correlated over all L lags, zeros included). Each reports
// multiply-adds per second over the L x K that the definition needs.

#include "platform/AlignedBuffer.h"
#include "platform/CrossCorrelation.h"
#include "platform/Rand15.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr size_t kTemplate = 100; // upsample 4
constexpr int kUpsample = 4;

struct Buffers {
    AlignedFloatBuffer wave, tmpl, out;
    size_t l;

    explicit Buffers(size_t samples) : l(samples * kUpsample)
    {
        wave.Allocate(l);
        tmpl.Allocate(l); // the filter's template buffer is L long, zero beyond K
        out.Allocate(l);
        Rand15 rng(3);
        for (size_t i = 0; i < l; ++i)
            wave[i] = static_cast<float>(rng.Next() % 2000);
        for (size_t j = 0; j < kTemplate; ++j)
            tmpl[j] = static_cast<float>(rng.Next()) / Rand15::kMax;
    }
};

void Report(benchmark::State& state, size_t l)
{
    state.counters["MAC/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * l * kTemplate), benchmark::Counter::kIsRate);
}

void BM_CrossCorrelate(benchmark::State& state)
{
    Buffers b(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        CrossCorrelate(b.tmpl.Data(), kTemplate, b.wave.Data(), b.l, b.out.Data());
        benchmark::DoNotOptimize(b.out.Data());
        benchmark::ClobberMemory();
    }
    Report(state, b.l);
}

// One vector width: 4 (SSE2), 8 (AVX2), 16 (AVX-512F).
void BM_CrossCorrelateLanes(benchmark::State& state)
{
    Buffers b(static_cast<size_t>(state.range(0)));
    const size_t lanes = static_cast<size_t>(state.range(1));
    if (!CrossCorrelateWithLanes(lanes, b.tmpl.Data(), kTemplate, b.wave.Data(), b.l, b.out.Data())) {
        state.SkipWithError("vector width not available here");
        return;
    }
    for (auto _ : state) {
        CrossCorrelateWithLanes(lanes, b.tmpl.Data(), kTemplate, b.wave.Data(), b.l, b.out.Data());
        benchmark::DoNotOptimize(b.out.Data());
        benchmark::ClobberMemory();
    }
    Report(state, b.l);
}

void BM_CrossCorrelateScalar(benchmark::State& state)
{
    Buffers b(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        CrossCorrelateScalar(b.tmpl.Data(), kTemplate, b.wave.Data(), b.l, b.out.Data());
        benchmark::DoNotOptimize(b.out.Data());
        benchmark::ClobberMemory();
    }
    Report(state, b.l);
}

// Every lag against the whole L-long template buffer: L x L / 2 products.
void BM_CrossCorrelateFullLength(benchmark::State& state)
{
    Buffers b(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (size_t m = 0; m < b.l; ++m) {
            float acc = 0.0f;
            for (size_t j = 0; j + m < b.l; ++j)
                acc += b.tmpl[j] * b.wave[m + j];
            b.out[m] = acc;
        }
        benchmark::DoNotOptimize(b.out.Data());
        benchmark::ClobberMemory();
    }
    Report(state, b.l);
}

} // namespace

BENCHMARK(BM_CrossCorrelate)->Arg(500)->Arg(1900);
BENCHMARK(BM_CrossCorrelateLanes)->ArgsProduct({{500, 1900}, {4, 8, 16}});
BENCHMARK(BM_CrossCorrelateScalar)->Arg(500)->Arg(1900);
BENCHMARK(BM_CrossCorrelateFullLength)->Arg(500)->Arg(1900);
