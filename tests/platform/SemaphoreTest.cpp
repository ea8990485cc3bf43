/*
 * Tests Semaphore's count bound and Close, and a PauseGate that holds a worker thread started
 * through a ThreadRecord. The worker passes the gate at the top of each turn and sleeps briefly on
 * a WakeEvent between turns, so a wake ends it promptly.
 */
#include "platform/Semaphore.h"
#include "platform/ThreadRecord.h"
#include "platform/WakeEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(Semaphore, ReleasePastMaximumFailsAndKeepsCount)
{
    // Count 1 with maximum 1: a Release already at the maximum returns false and leaves the count
    // as it was.
    Semaphore s(1, 1);
    EXPECT_FALSE(s.Release());
    EXPECT_EQ(s.Count(), 1);
    EXPECT_TRUE(s.Take());
    // After the one Take the count is 0, so a bounded wait times out.
    EXPECT_FALSE(s.TryTake(10ms));
    EXPECT_TRUE(s.Release());
    EXPECT_FALSE(s.Release());
    EXPECT_EQ(s.Count(), 1);
}

TEST(Semaphore, CloseWakesWaiter)
{
    Semaphore s(0, 1);
    std::atomic<int> result{-1};
    std::thread t([&] { result = s.Take() ? 1 : 0; });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(result.load(), -1);
    // Close wakes the blocked Take, which returns false; any Take after that fails at once.
    s.Close();
    t.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(s.Take());
}

// A worker loop in the design's manner: pass the gate at the top of each turn.
struct GatedWorker {
    PauseGate gate;
    WakeEvent wake;
    std::atomic<bool> run{true};
    std::atomic<int> turns{0};
    ThreadRecord record;

    static void Entry(void* self) { static_cast<GatedWorker*>(self)->Loop(); }
    void Loop()
    {
        while (run) {
            gate.Pass();
            // run is checked again after the gate, so a worker let through only to stop counts no
            // extra turn.
            if (!run)
                break;
            ++turns;
            wake.SleepFor(1ms);
        }
    }
};

TEST(PauseGate, HeldGatePausesWorkerAndReleaseFromAnotherThreadResumesIt)
{
    GatedWorker w;
    SetupThreadRecord(w.record, "Gate Test Thread", 0, 262144, &GatedWorker::Entry, &w);
    ASSERT_TRUE(StartThread(w.record));
    while (w.turns < 3)
        std::this_thread::sleep_for(1ms);

    ASSERT_TRUE(w.gate.Hold());
    // A turn already under way when Hold returns may still finish, so the count is read only after
    // the worker has had time to reach the gate.
    std::this_thread::sleep_for(20ms); // let the worker reach the gate
    int paused = w.turns;
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(w.turns - paused, 0) << "worker ran past a held gate";

    // The gate is released from a thread other than the one that held it.
    std::thread other([&] { EXPECT_TRUE(w.gate.Release()); });
    other.join();
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (w.turns <= paused && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(w.turns, paused);

    w.run = false;
    // The wake ends the worker's sleep at once, so the loop sees run false without waiting out its
    // sleep.
    w.wake.Wake();
    EXPECT_TRUE(JoinThread(w.record, 5s));
}

} // namespace
