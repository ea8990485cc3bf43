#include "platform/PlatformLog.h"
#include "platform/ThreadRecord.h"
#include "platform/WakeEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct SleepyWorker {
    WakeEvent wake;
    std::atomic<bool> run{true};
    std::atomic<bool> sleeping{false};
    ThreadRecord record;
    char seenName[16] = {};

    static void Entry(void* self) { static_cast<SleepyWorker*>(self)->Loop(); }
    void Loop()
    {
        pthread_getname_np(pthread_self(), seenName, sizeof seenName);
        while (run) {
            sleeping = true;
            wake.SleepFor(60s); // far longer than any test waits
        }
    }
};

TEST(ThreadRecord, StopWakesSleepingWorkerAtOnce)
{
    SleepyWorker w;
    SetupThreadRecord(w.record, "Processing Main Thread", 2, 262144, &SleepyWorker::Entry, &w);
    ASSERT_TRUE(StartThread(w.record));
    while (!w.sleeping)
        std::this_thread::sleep_for(1ms);
    auto start = std::chrono::steady_clock::now();
    w.run = false;
    w.wake.Wake();
    EXPECT_TRUE(JoinThread(w.record, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The OS name is the record's name cut to 15 characters.
    EXPECT_STREQ(w.seenName, "Processing Main");
}

// A worker that stays busy until it is let go, and then writes into its
// owner: a join that gave up on it would leave it writing freed memory.
struct BusyWorker {
    std::mutex mutex;
    std::condition_variable letGo;
    bool released = false;
    int written = 0;
    ThreadRecord record;

    static void Entry(void* self) { static_cast<BusyWorker*>(self)->Run(); }
    void Run()
    {
        std::unique_lock lock(mutex);
        letGo.wait(lock, [this] { return released; });
        written = 42;
    }
    void Release()
    {
        std::lock_guard lock(mutex);
        released = true;
        letGo.notify_all();
    }
};

TEST(ThreadRecord, JoinPastItsBoundWaitsTheThreadOut)
{
    auto owner = std::make_unique<BusyWorker>();
    std::mutex linesMutex;
    std::vector<std::string> lines;
    // The worker is let go only once the join has said it waits for it.
    SetPlatformLogSink([&](const std::string& line) {
        {
            std::lock_guard lock(linesMutex);
            lines.push_back(line);
        }
        if (line.find("still busy") != std::string::npos)
            owner->Release();
    });
    SetupThreadRecord(owner->record, "Busy Worker", 0, 0, &BusyWorker::Entry, owner.get());
    ASSERT_TRUE(StartThread(owner->record));

    EXPECT_FALSE(JoinThread(owner->record, 50ms)); // not within the bound
    const bool ended = [&] {
        std::lock_guard lock(owner->mutex);
        return owner->written == 42;
    }();
    owner->Release(); // lets a thread the join gave up on end before the owner goes
    if (!ended)
        std::this_thread::sleep_for(200ms);
    SetPlatformLogSink(nullptr);

    EXPECT_TRUE(ended) << "JoinThread returned while the thread could still use its owner";
    EXPECT_FALSE(owner->record.started);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Thread Busy Worker still busy after 50 ms, waiting for it to end");
    owner.reset();
}

TEST(ThreadRecord, NameIsBoundedAndPriorityKept)
{
    ThreadRecord r;
    std::string longName(100, 'x');
    SetupThreadRecord(r, longName.c_str(), 5, 131072, nullptr, nullptr);
    EXPECT_EQ(std::strlen(r.name), 31u);
    EXPECT_EQ(r.priority, 5);
    EXPECT_EQ(r.stackSize, 131072u);
}

TEST(ThreadRecord, JoinOfNeverStartedThreadSucceeds)
{
    ThreadRecord r;
    EXPECT_TRUE(JoinThread(r, 1ms));
}

TEST(WakeEvent, WakeBeforeSleepEndsNextSleep)
{
    WakeEvent e;
    e.Wake();
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(e.SleepFor(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(e.SleepFor(1ms));
}

} // namespace
