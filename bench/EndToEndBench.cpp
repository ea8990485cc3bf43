// One RAW scan of a flat wall from input to CRIAAT, LAS and E57 outputs with
// every engine of the machine. Reported per run: megabytes of waveform per
// second, and the shares of the time spent in the engines (matched filter
// and point building), in the filters and in the writers. Every E57 file
// close returns once the file is complete.

#include "bench/BenchSurvey.h"
#include "export/E57FileManager.h"
#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "processing/ProcessFileMultiCore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr uint32_t kLines = 100;
constexpr uint32_t kPulses = 400;
constexpr uint32_t kSamples = 400;

void SetText(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

void EndToEnd(benchmark::State& state)
{
    bench::WallSurvey survey(kLines, kPulses, kSamples);
    if (survey.Input().empty()) {
        state.SkipWithError("cannot write the survey");
        return;
    }
    SetNormalScanSizeLimits();
    ConfigRecord config{};
    SetText(config.SOURCE, sizeof config.SOURCE, survey.Root() + "/source");
    SetText(config.TARGET, sizeof config.TARGET, survey.Root() + "/target");
    config.INPUT_FILE_MODE = 0;
    config.STATIC_PROCESSING = 1;
    config.POINTS_PER_PULSE = 1;
    config.MIN_RANGE_M = 0.5f;
    config.MAX_RANGE_M = 40.0f;
    config.INS_FACTORY_R_X1X = config.INS_FACTORY_R_X2Y = config.INS_FACTORY_R_X3Z = 1.0f;
    config.ENABLE_CRIAAT = config.ENABLE_LAS = config.ENABLE_E57 = 1;
    config.DATA_TYPE = 2; // one LAS and one E57 file

    StatusLog log(nullptr, StatusLog::Threading::Manual);
    E57FileManager e57("7.1.2");
    e57.AllocateBuffers();
    e57.SetConfiguration(&config);
    ProcessFileMultiCore processor(&config, &log);
    processor.SetE57Manager(&e57);
    bench::FileEndWait fileEnd(processor);
    if (!processor.InitEngines()) {
        state.SkipWithError("no engines");
        return;
    }
    double total = 0, pass = 0, writers = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(survey.Root() + "/target");
        const auto start = std::chrono::steady_clock::now();
        if (!processor.ProcessFile(survey.Input(), &config, 3, "", false)) {
            state.SkipWithError("the file was refused");
            return;
        }
        fileEnd.Wait(processor.FileNumber());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pass += processor.LastPassSeconds();
        writers += processor.Outputs().LastSeconds();
        log.DrainOnce();
    }
    const double waveformMb = double(kLines) * kPulses * kSamples * 2 / 1e6;
    state.counters["MB_per_s"] = benchmark::Counter(waveformMb * double(state.iterations()) / total);
    state.counters["engines"] = processor.ActiveEngineCount();
    state.counters["share_engines"] = (total - pass) / total;
    state.counters["share_filters"] = (pass - writers) / total;
    state.counters["share_writers"] = writers / total;
}

BENCHMARK(EndToEnd)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
