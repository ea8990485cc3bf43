// Packing and unpacking speed of the bit packer at the widths the CRIAAT and
// SRIAT arrays use.

#include "sensorfiles/BitPacker.h"

#include <benchmark/benchmark.h>

namespace {

// 1 << 20, that is 1,048,576 values per pass.
constexpr uint64_t kValues = 1 << 20;

void BM_BitPackerWrite(benchmark::State& state)
{
    BitPacker packer;
    packer.SetWidth(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        // Called within each timed pass, so its cost is part of the measured time.
        packer.Reserve(kValues);
        for (uint64_t i = 0; i < kValues; ++i)
            packer.WriteBits(static_cast<uint32_t>(i * 2654435761u));
        benchmark::DoNotOptimize(packer.Data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

void BM_BitPackerRead(benchmark::State& state)
{
    BitPacker packer;
    packer.SetWidth(static_cast<uint32_t>(state.range(0)));
    // The packed data is built once, outside timing; each pass rewinds and reads all of it back.
    packer.Reserve(kValues);
    for (uint64_t i = 0; i < kValues; ++i)
        packer.WriteBits(static_cast<uint32_t>(i * 2654435761u));
    for (auto _ : state) {
        packer.RewindRead();
        uint32_t v = 0;
        uint64_t sum = 0;
        for (uint64_t i = 0; i < kValues; ++i) {
            packer.ReadBits(v);
            // Summing keeps every read value live for DoNotOptimize.
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
}

// Each width runs as its own benchmark and reaches the code as state.range(0).
BENCHMARK(BM_BitPackerWrite)->Arg(8)->Arg(11)->Arg(17)->Arg(31);
BENCHMARK(BM_BitPackerRead)->Arg(8)->Arg(11)->Arg(17)->Arg(31);

} // namespace
