// One generated RAW file of a flat wall (200 lines of 500 pulses, 1000
// samples each: 200 MB of waveform) processed whole by the multi-core file
// processor with one engine and with every engine the machine gives. The
// rate is megabytes of waveform per second. The all-engines run also reports
// its speed-up over the one-engine run before it: "speedup" from the mean
// times, "best_speedup" from the fastest file of each run, which is less
// swayed by other work on a shared machine.

#include "bench/BenchSurvey.h"
#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "platform/ProcessorCount.h"
#include "processing/ProcessFileMultiCore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kFileLines = 200;
constexpr uint32_t kFilePulses = 500;
constexpr uint32_t kFileSamples = 1000;

// The template and the scan file, written once into a temporary root.
const std::string& ScanFile()
{
    static bench::WallSurvey survey(kFileLines, kFilePulses, kFileSamples);
    return survey.Input();
}

// Mean and fastest seconds per file of the one-engine run, for the speed-up
// of the later runs.
double g_oneEngineMean = 0.0;
double g_oneEngineBest = 0.0;

void BM_ProcessRawFile(benchmark::State& state)
{
    const std::string& path = ScanFile();
    if (path.empty()) {
        state.SkipWithError("cannot write the scan file");
        return;
    }
    const int engines = state.range(0) == 0 ? 10 : static_cast<int>(state.range(0));
    SetNormalScanSizeLimits();
    SetProcessorCountOverride(engines + 1);
    ConfigRecord config{};
    config.INPUT_FILE_MODE = ProcessFileMultiCore::kRaw;
    config.STATIC_PROCESSING = 1;
    config.POINTS_PER_PULSE = 1;
    config.INS_FACTORY_R_X1X = config.INS_FACTORY_R_X2Y = config.INS_FACTORY_R_X3Z = 1.0f;
    StatusLog log(nullptr, StatusLog::Threading::Manual);
    ProcessFileMultiCore processor(&config, &log);
    bench::FileEndWait fileEnd(processor);
    if (!processor.InitEngines()) {
        state.SkipWithError("no engines");
        return;
    }
    double total = 0.0;
    double best = 0.0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (!processor.ProcessFile(path, &config, 3, "", false)) {
            state.SkipWithError("file not started");
            break;
        }
        fileEnd.Wait(processor.FileNumber());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        total += seconds;
        best = best == 0.0 ? seconds : std::min(best, seconds);
    }
    const double mean = total / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    if (engines == 1) {
        g_oneEngineMean = mean;
        g_oneEngineBest = best;
    } else if (g_oneEngineMean > 0.0 && mean > 0.0 && best > 0.0) {
        state.counters["speedup"] = g_oneEngineMean / mean;
        state.counters["best_speedup"] = g_oneEngineBest / best;
    }
    state.counters["engines"] = processor.ActiveEngineCount();
    state.counters["points"] = processor.MainPoints()->Count();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileLines * kFilePulses * kFileSamples * 2);
    SetProcessorCountOverride(0);
}

// 1 engine, then all the machine's engines (processors - 1, at most 10).
void EngineCounts(benchmark::internal::Benchmark* b)
{
    const int all = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, 10);
    b->Arg(1)->Arg(all);
}

BENCHMARK(BM_ProcessRawFile)->Apply(EngineCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
