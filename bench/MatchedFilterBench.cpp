// The whole software path of the matched filter for one pulse (upsampling,
// correlation, T0, peaks, ranges) at upsample 4, for 500 and 1900 samples.
// The pulse template is written to a temporary root first.

#include "engine/MatchedFilter.h"
#include "platform/Endian.h"
#include "platform/HostPath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

double Shape(double x)
{
    double u = x / 48.0;
    return x <= 0.0 ? 0.0 : u * u * u * std::exp(3.0 * (1.0 - u));
}

// The temporary root, removed when the program ends.
struct TempRoot {
    std::string path;
    ~TempRoot()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
};

bool PrepareTemplate()
{
    static TempRoot root;
    if (!root.path.empty())
        return true;
    char folder[] = "/tmp/brinemap-bench.XXXXXX";
    if (!mkdtemp(folder))
        return false;
    root.path = folder;
    setenv("BRINEMAP_ROOT", folder, 1);
    std::string path = HostPath("C:\\KW\\CFG\\mf_pulse.bin");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    uint8_t bytes[800];
    for (int i = 0; i < 100; ++i)
        le::PutF64(bytes, static_cast<size_t>(i) * 8, Shape(i));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return true;
}

void BM_MatchedFilterPerPulse(benchmark::State& state)
{
    const uint32_t samples = static_cast<uint32_t>(state.range(0));
    MatchedFilter filter(0, nullptr);
    MatchedFilterSettings settings;
    settings.samples = samples;
    settings.upsample = 4;
    if (!PrepareTemplate() || !filter.Init() || !filter.ApplySettings(settings)) {
        state.SkipWithError("matched filter set-up failed");
        return;
    }
    // T0 at 57 raw samples, an echo 200 later, a baseline with a little ripple.
    std::vector<uint16_t> wave(samples);
    for (uint32_t k = 0; k < samples; ++k)
        wave[k] = static_cast<uint16_t>(100 + (k * 7 % 5) +
                                        std::lround(800 * Shape((k - 57.0) * 4.0) + 500 * Shape((k - 257.0) * 4.0)));
    bool found = false;
    for (auto _ : state) {
        filter.ProcessWaveform(wave.data(), 0.0, found);
        benchmark::DoNotOptimize(found);
    }
    if (!found)
        state.SkipWithError("no return found");
}

} // namespace

BENCHMARK(BM_MatchedFilterPerPulse)->Arg(500)->Arg(1900);
