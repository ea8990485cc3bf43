// Stops and deletes of the multi-core processor while an engine reads its
// file from a slow disk. The disk is slowed through the file layer's read
// hook, on the engines' threads only (the hand-over on the test's thread
// reads at full speed).

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "platform/HostPath.h"
#include "platform/PlatformLog.h"
#include "platform/ProcessorCount.h"
#include "processing/ProcessFileMultiCore.h"
#include "tests/support/TestSupport.h"
#include "tools/scanfilegen/WallScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using scanfilegen::WallScan;

// The slow disk: every chunk an engine reads from the slowed file waits,
// either a fixed time or until the test lets it go.
struct SlowDisk {
    std::string path; // host path of the slowed file
    std::thread::id fastThread; // reads at full speed
    std::atomic<int> chunks{0}; // chunks the engines read of the file
    std::atomic<bool> holdReads{false}; // wait until released, not a fixed time
    std::chrono::milliseconds delay{0};
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> inRead{0};
    std::atomic<int> leftRead{0};

    void Release()
    {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }
};

SlowDisk* g_disk = nullptr;

void SlowRead(const std::string& hostPath)
{
    SlowDisk* d = g_disk;
    if (d == nullptr || hostPath != d->path || std::this_thread::get_id() == d->fastThread)
        return;
    ++d->chunks;
    ++d->inRead;
    if (d->holdReads) {
        std::unique_lock lock(d->mutex);
        d->released.wait(lock, [d] { return d->open; });
    } else {
        std::this_thread::sleep_for(d->delay);
    }
    ++d->leftRead;
}

class ProcessorStopTest : public ::testing::Test {
protected:
    static constexpr uint32_t kPulses = 40;
    static constexpr uint32_t kSamples = 400;

    void SetUp() override
    {
        SetScanSizeLimits(5, 64, 64, 600);
        testsupport::WritePulseTemplate(WallScan::TemplateBytes());
        log.SetEchoSink([this](int level, const char* text) {
            {
                std::lock_guard lock(linesMutex);
                lines.push_back({level, text});
            }
            if (std::string(text).find("still busy") != std::string::npos)
                disk.Release();
        });
        SetPlatformLogSink([this](const std::string& line) {
            {
                std::lock_guard lock(linesMutex);
                platformLines.push_back(line);
            }
            disk.Release(); // a join that gave up or waits: the read may end
        });
        config.INPUT_FILE_MODE = ProcessFileMultiCore::kRaw;
        config.STATIC_PROCESSING = 1;
        config.POINTS_PER_PULSE = 1;
        config.MIN_RANGE_M = 0.5f;
        config.MAX_RANGE_M = 40.0f;
        config.INS_FACTORY_R_X1X = config.INS_FACTORY_R_X2Y = config.INS_FACTORY_R_X3Z = 1.0f;
        config.SCALE_AZ = config.SCALE_EL = 1.0f;
        disk.fastThread = std::this_thread::get_id();
        g_disk = &disk;
        SetBinaryFileReadHook(&SlowRead);
    }

    void TearDown() override
    {
        disk.Release();
        SetBinaryFileReadHook(nullptr);
        g_disk = nullptr;
        SetPlatformLogSink(nullptr);
        if (HasFailure()) {
            std::lock_guard lock(linesMutex);
            for (const auto& l : lines)
                std::printf("log %d: %s\n", l.first, l.second.c_str());
            for (const auto& l : platformLines)
                std::printf("platform: %s\n", l.c_str());
        }
        SetProcessorCountOverride(0);
        SetNormalScanSizeLimits();
    }

    // A RAW file whose engine reads are slowed; one engine processes it.
    std::unique_ptr<ProcessFileMultiCore> StartSlowFile(uint32_t lines)
    {
        const std::string path = dir.File("slow.raw");
        EXPECT_TRUE(scanfilegen::WriteFile(path, WallScan(5.0, lines, kPulses).MakeFile(kSamples)));
        disk.path = HostPath(path);
        SetProcessorCountOverride(2); // one engine
        auto p = std::make_unique<ProcessFileMultiCore>(&config, &log);
        EXPECT_TRUE(p->InitEngines());
        EXPECT_EQ(p->EngineCount(), 1);
        EXPECT_TRUE(p->ProcessFile(path, &config, 3, "", false));
        return p;
    }

    int CountLogged(const std::string& text, int level = -1)
    {
        std::lock_guard lock(linesMutex);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return (level < 0 || l.first == level) && l.second.find(text) != std::string::npos;
        }));
    }

    testsupport::ScopedRoot root;
    testsupport::TempDir dir;
    ConfigRecord config{};
    StatusLog log{nullptr, StatusLog::Threading::Manual};
    SlowDisk disk;
    std::mutex linesMutex;
    std::vector<std::pair<int, std::string>> lines;
    std::vector<std::string> platformLines;
};

// The engine reads the header of every line before its first line (the
// attitude pass): 60 lines of 3 reads at 200 ms each would hold a stop for
// 36 s. The stop is heard between line headers and between chunks: at most
// the read under way ends, and nothing of the file is reported as an error.
TEST_F(ProcessorStopTest, EngineStopsDuringASlowHeaderPass)
{
    disk.delay = 200ms;
    auto p = StartSlowFile(60);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (disk.chunks < 8 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(disk.chunks, 8) << "the engine never read its file";
    const int atStop = disk.chunks;
    p->Stop();
    EXPECT_LE(disk.chunks - atStop, 1) << "the engine read on after the stop";
    EXPECT_FALSE(p->AnyEngineBusy());
    EXPECT_TRUE(p->LastFileFailed()); // a stopped file gets no outputs
    EXPECT_EQ(CountLogged("still busy"), 0);
    EXPECT_EQ(CountLogged("", 2), 0) << "a stop is no fault of the file";
    p.reset();
    EXPECT_TRUE(platformLines.empty());
}

// A single read outlasts the stop's wait for the engine (10 s): the stop
// says so once and waits on; the readers are closed and the engine freed only
// after its thread has left the read. Under asan a free under the thread
// shows as a use after free.
TEST_F(ProcessorStopTest, DeleteWhileAReadOutlastsTheStopWaitsForIt)
{
    disk.holdReads = true;
    auto p = StartSlowFile(20);
    p->SetStopWait(500ms); // the held read outlasts any wait
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (disk.inRead == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(disk.inRead, 0) << "the engine never read its file";
    p.reset(); // stops, waits for the engine and the coordinator, frees
    const bool readEnded = disk.leftRead == disk.inRead;
    disk.Release();
    if (!readEnded)
        std::this_thread::sleep_for(500ms); // the old code's detached thread
    EXPECT_TRUE(readEnded) << "the processor was freed while its engine was still reading";
    EXPECT_EQ(disk.inRead, 1) << "the engine read on after the stop";
    EXPECT_EQ(CountLogged("Stop: Processing Thread still busy after 500 ms, waiting for it to end", 1), 1);
    for (const std::string& line : platformLines)
        EXPECT_EQ(line.find("detached"), std::string::npos) << line;
}

// An exit during start-up: no engine is made after it, and the processor
// without engines is freed safely.
TEST_F(ProcessorStopTest, AbandonedStartUpMakesNoEngines)
{
    SetProcessorCountOverride(5);
    auto p = std::make_unique<ProcessFileMultiCore>(&config, &log);
    p->AbandonStartUp();
    EXPECT_FALSE(p->InitEngines());
    EXPECT_EQ(p->EngineCount(), 0);
    EXPECT_EQ(CountLogged("Start-up abandoned after 0 of 4 processing Engines"), 1);
    EXPECT_EQ(CountLogged("ERROR"), 0);
    p.reset();
}

} // namespace
