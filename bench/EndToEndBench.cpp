// One RAW scan of a flat wall, 1500 lines of 1000 pulses of 400 samples (1.2
// GB of waveform), processed whole by the multi-core file processor:
//   EnginesAlone/1    one engine, every output off
//   EnginesAlone/N    every engine the machine gives, every output off
//   EndToEnd/N        every engine, every output on (CRIAAT packed with
//                     7-Zip, SRIAT, LAS, E57 with its merge, CSV, NaviEdit
//                     CSV, PCP), as the sample survey configures them
// Reported: megabytes of waveform per second; for the end-to-end run also
// the shares of the time in the engines, the filters and the writers, and
// its rate over the engines alone ("of_engines_alone"); for the engines
// alone on every engine their rate over one engine ("over_one_engine").
// The file is written once into a temporary root; the outputs of each run
// are removed before the next.

#include "bench/BenchSurvey.h"
#include "export/E57FileManager.h"
#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "platform/ProcessorCount.h"
#include "processing/ProcessFileMultiCore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kSurveyLines = 1500;
constexpr uint32_t kSurveyPulses = 1000;
constexpr uint32_t kSurveySamples = 400;
constexpr double kWaveformMb = double(kSurveyLines) * kSurveyPulses * kSurveySamples * 2 / 1e6;

bench::WallSurvey& Survey()
{
    static bench::WallSurvey survey(kSurveyLines, kSurveyPulses, kSurveySamples);
    return survey;
}

void SetText(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// The sample survey's configuration: a static scan, every output on or off.
ConfigRecord Configuration(const std::string& root, bool outputs)
{
    ConfigRecord scratch{}, config{};
    ConfigRecord::SetDefaults(config, scratch, false);
    SetText(config.SOURCE, sizeof config.SOURCE, root + "/source");
    SetText(config.TARGET, sizeof config.TARGET, root + "/target");
    SetText(config.SUFFIX, sizeof config.SUFFIX, "");
    config.INPUT_FILE_MODE = ProcessFileMultiCore::kRaw;
    config.STATIC_PROCESSING = 1;
    config.CONST_MOTION_ENABLE = config.UTM_ZONE_ENABLE = config.GRAVITY_ALIGN = 0;
    config.POINTS_PER_PULSE = 1;
    config.MIN_RANGE_M = 0.5f;
    config.MAX_RANGE_M = 40.0f;
    const uint8_t on = outputs ? 1 : 0;
    config.ENABLE_CRIAAT = config.ENABLE_SRIAT = config.ENABLE_LAS = config.ENABLE_E57 = on;
    config.ENABLE_CSV = config.ENABLE_NAVIEDIT = config.ENABLE_PCP = on;
    config.ENABLE_BRM = config.ENABLE_RIAAT = 0;
    config.ZIP_FILES = on;
    config.DATA_TYPE = 3;
    config.OUT_FOLDERS = 0;
    return config;
}

// Seconds per file of the engines alone on every engine and on one.
double g_enginesAll = 0.0;
double g_enginesOne = 0.0;

struct Times {
    double total = 0, pass = 0, writers = 0;
};

bool RunFiles(benchmark::State& state, bool outputs, int engines, Times& t)
{
    bench::WallSurvey& survey = Survey();
    if (survey.Input().empty()) {
        state.SkipWithError("cannot write the survey");
        return false;
    }
    SetNormalScanSizeLimits();
    SetProcessorCountOverride(engines + 1);
    ConfigRecord config = Configuration(survey.Root(), outputs);
    StatusLog log(nullptr, StatusLog::Threading::Manual);
    E57FileManager e57("7.1.2");
    e57.AllocateBuffers();
    e57.SetConfiguration(&config);
    ProcessFileMultiCore processor(&config, &log);
    processor.SetE57Manager(&e57);
    bench::FileEndWait fileEnd(processor);
    bool ok = processor.InitEngines();
    for (auto _ : state) {
        if (!ok)
            break;
        std::filesystem::remove_all(survey.Root() + "/target");
        const auto start = std::chrono::steady_clock::now();
        ok = processor.ProcessFile(survey.Input(), &config, 3, "", false);
        if (ok)
            fileEnd.Wait(processor.FileNumber());
        t.total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        t.pass += processor.LastPassSeconds();
        t.writers += processor.Outputs().LastSeconds();
        log.DrainOnce();
        ok = ok && !processor.LastFileFailed();
    }
    std::filesystem::remove_all(survey.Root() + "/target");
    SetProcessorCountOverride(0);
    state.counters["engines"] = processor.ActiveEngineCount();
    if (!ok) {
        state.SkipWithError("the file was refused or failed");
        return false;
    }
    state.counters["MB_per_s"] = kWaveformMb * double(state.iterations()) / t.total;
    return true;
}

int AllEngines() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, 10); }

void EnginesAlone(benchmark::State& state)
{
    const int engines = static_cast<int>(state.range(0));
    Times t;
    if (!RunFiles(state, false, engines, t))
        return;
    const double perFile = t.total / double(state.iterations());
    if (engines == 1)
        g_enginesOne = perFile;
    else
        g_enginesAll = perFile;
    if (engines != 1 && g_enginesOne > 0.0)
        state.counters["over_one_engine"] = g_enginesOne / perFile;
}

void EndToEnd(benchmark::State& state)
{
    Times t;
    if (!RunFiles(state, true, static_cast<int>(state.range(0)), t))
        return;
    const double perFile = t.total / double(state.iterations());
    if (g_enginesAll > 0.0)
        state.counters["of_engines_alone"] = g_enginesAll / perFile;
    state.counters["share_engines"] = (t.total - t.pass) / t.total;
    state.counters["share_filters"] = (t.pass - t.writers) / t.total;
    state.counters["share_writers"] = t.writers / t.total;
}

BENCHMARK(EnginesAlone)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(EnginesAlone)->Arg(AllEngines())->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(EndToEnd)->Arg(AllEngines())->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
