#include "platform/ThreadRecord.h"
#include "platform/WakeEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>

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
