// The batch supervisor over many inputs, without the cost of processing:
//   ManyInputs/N   N small RAW inputs in the source folder, handed one by one
//                  to a processor that finishes each at once (it writes the
//                  file's LAS output, so the target fills as in a real run)
// Reported: milliseconds of the supervisor's own time per file
// ("ms_per_file"), which stays flat when a turn does not cost more the more
// files there are, and the longest that the window's once-a-second reads
// (GetProgress, GetStatusTexts) waited meanwhile ("longest_read_ms"), read
// here every millisecond.

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"
#include "processing/ProcessorInterface.h"
#include "supervisor/ProcessingMain.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Finishes every file at once, leaving its LAS output in the target folder.
class InstantProcessor : public ProcessorInterface {
public:
    InstantProcessor(std::string source, std::string target) : m_source(std::move(source)), m_target(std::move(target))
    {
    }
    bool HasConfiguration() const override { return true; }
    bool InitEngines() override { return true; }
    void SetConfiguration(ConfigRecord*) override {}
    void SetupMountGeometry() override {}
    void SetInputMode(int) override {}
    void SetTransferLink(TransferQueue*) override {}
    bool ProcessFile(const std::string& path, ConfigRecord*, int, const std::string&, bool) override
    {
        const std::string name = path.substr(m_source.size() + 1);
        std::ofstream(m_target + "/" + name.substr(0, name.size() - 4) + ".las");
        ++files;
        return true;
    }
    bool IsBusy() const override { return false; }
    bool FileRunning() const override { return false; }
    bool LastFileFailed() const override { return false; }
    bool GetProgress(double& fraction, double& minutes, double& minutesPerByte) override
    {
        fraction = minutes = minutesPerByte = 0;
        return true;
    }
    double LastPassSeconds() const override { return 0.001; }
    void SetIdleNotice(std::function<void(uint64_t)>) override {}
    void CloseNavigationFile() override {}
    void Stop() override {}
    void StopDone() override {}
    void ClearRunFlags() override {}
    std::atomic<int> files{0};

private:
    std::string m_source, m_target;
};

void SetText(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A temporary root with a source folder of `count` inputs and an empty target.
class Folders {
public:
    explicit Folders(int count)
    {
        char pattern[] = "/tmp/brinemap-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_root = pattern;
        fs::create_directories(Source());
        fs::create_directories(Target());
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/f%05d.raw", i);
            std::ofstream(Source() + name) << "RAW";
        }
    }
    ~Folders()
    {
        if (!m_root.empty())
            fs::remove_all(m_root);
    }
    std::string Source() const { return m_root + "/source"; }
    std::string Target() const { return m_root + "/target"; }
    bool Ok() const { return !m_root.empty(); }

private:
    std::string m_root;
};

void ManyInputs(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    double longestRead = 0, total = 0;
    for (auto _ : state) {
        Folders folders(count);
        if (!folders.Ok()) {
            state.SkipWithError("cannot make the folders");
            return;
        }
        ConfigRecord config{};
        SetText(config.SOURCE, sizeof config.SOURCE, folders.Source());
        SetText(config.TARGET, sizeof config.TARGET, folders.Target());
        config.ENABLE_LAS = 1;
        config.DATA_TYPE = 0;
        config.MOUNT_SELECTION = 0; // the factory mount: the inputs' headers are not read
        StatusLog log(nullptr, StatusLog::Threading::Manual);
        InstantProcessor* processor = nullptr;
        ProcessingMain::Hooks hooks;
        hooks.makeProcessor = [&]() -> std::unique_ptr<ProcessorInterface> {
            auto made = std::make_unique<InstantProcessor>(folders.Source(), folders.Target());
            processor = made.get();
            return made;
        };
        hooks.stopAndExit = [](int) {};
        // As the headless driver times its turns; inputs are taken at the second look.
        ProcessingMain::Timing timing;
        timing.poll = std::chrono::milliseconds(100);
        timing.rest = std::chrono::milliseconds(200);
        timing.settle = std::chrono::milliseconds(0);
        ProcessingMain supervisor(&config, &log, hooks, timing);
        while (!supervisor.MemoryReady())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        // The window's reads, every millisecond, each timed.
        std::atomic<bool> reading{true};
        double longest = 0;
        std::thread window([&] {
            while (reading) {
                const auto begin = Clock::now();
                double fraction, perFile, remaining;
                std::string line1, line2;
                supervisor.GetProgress(fraction, perFile, remaining);
                supervisor.GetStatusTexts(line1, line2);
                longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

        const auto begin = Clock::now();
        supervisor.Start("");
        while (processor->files < count)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        reading = false;
        window.join();
        supervisor.StopAll();
        state.SetIterationTime(seconds);
        total += seconds;
        longestRead = std::max(longestRead, longest);
        log.DrainOnce();
    }
    state.counters["ms_per_file"] = 1000.0 * total / (double(count) * double(state.iterations()));
    state.counters["longest_read_ms"] = longestRead;
}

BENCHMARK(ManyInputs)->Arg(250)->Arg(1000)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
