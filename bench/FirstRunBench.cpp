// A first run of the headless driver over a folder of many small inputs:
//   FirstRun/200, FirstRun/2000   N copies of one small RIAAT scan (6 lines
//                                 of 24 pulses) in the source folder, CSV
//                                 output only, into an empty target
// Reported: milliseconds per input ("ms_per_input"). Each file's writers
// check every name against the folder's other inputs (which keeps it, who
// owns the file under it); that check must not cost more the more inputs the
// folder holds, so the figure stays flat from 200 to 2000 inputs.
//
// The driver is this build's tools/brinemap-batch; BRINEMAP_BATCH names
// another (another build's, to compare the two side by side). The survey is
// made with this build's make_sample_survey and make_config_record.

#include "platform/ProgramRunner.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Tool(const char* name) { return std::string(BRINEMAP_TOOLS_DIR) + "/" + name; }

std::string Driver()
{
    const char* other = std::getenv("BRINEMAP_BATCH");
    return other != nullptr && *other != '\0' ? std::string(other) : Tool("brinemap-batch");
}

// A root with one small RIAAT scan copied `count` times into its source
// folder, and its settings file with CSV output only.
class ManyScans {
public:
    explicit ManyScans(int count)
    {
        char pattern[] = "/tmp/brinemap-first-run-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_root = pattern;
        ::setenv("BRINEMAP_ROOT", m_root.c_str(), 1);
        ::setenv("BRINEMAP_SETTLE_MS", "0", 1);
        const std::string survey = m_root + "/survey";
        m_made = RunProgramAndWait(Tool("make_sample_survey"),
                                   {survey, "--files", "0", "--riaat-files", "1", "--lines", "6", "--pulses", "24"})
                     .Succeeded() &&
                 RunProgramAndWait(Tool("make_config_record"),
                                   {"--edit", Config(), "ENABLE_CSV=1", "ENABLE_LAS=0", "ENABLE_E57=0",
                                    "ENABLE_CRIAAT=0", "ENABLE_SRIAT=0", "ENABLE_NAVIEDIT=0", "ENABLE_PCP=0"})
                     .Succeeded();
        const std::string one = Source() + "/survey_01.riaat";
        for (int i = 1; m_made && i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/s%05d.riaat", i);
            fs::copy_file(one, Source() + name);
        }
    }
    ~ManyScans()
    {
        if (!m_root.empty())
            fs::remove_all(m_root);
    }
    bool Made() const { return m_made; }
    std::string Config() const { return m_root + "/survey/riaat.cfg"; }
    std::string Source() const { return m_root + "/survey/riaat/source"; }
    std::string Target() const { return m_root + "/survey/riaat/target"; }

private:
    std::string m_root;
    bool m_made = false;
};

void FirstRun(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    ManyScans scans(count);
    if (!scans.Made()) {
        state.SkipWithError("the survey could not be made");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        fs::remove_all(scans.Target());
        const auto begin = std::chrono::steady_clock::now();
        const ProgramRun run = RunProgramAndWait(Driver(), {scans.Config()});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!run.Succeeded()) {
            state.SkipWithError(("the driver failed: " + run.Describe()).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["ms_per_input"] = 1000.0 * total / (double(count) * double(state.iterations()));
}

BENCHMARK(FirstRun)->Arg(200)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
