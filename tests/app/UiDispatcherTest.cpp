/*
 * Tests UiDispatcher's ways onto the UI thread, which here is the test's own thread. Send runs a
 * call on the UI thread and blocks a worker sender until the event loop has run it; Post returns
 * at once and the call runs on a later turn. Shutdown makes both refuse calls and releases a
 * waiting sender with false. Calls from workers run only while the test turns the event loop,
 * through PumpUntil or processEvents.
 */
#include "app/UiDispatcher.h"
#include "PumpUntil.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(UiDispatcher, SendOnTheUiThreadRunsAtOnce)
{
    UiDispatcher dispatcher;
    EXPECT_TRUE(dispatcher.OnUiThread());
    int calls = 0;
    // On the UI thread the call runs inside Send, with no event loop turn needed.
    EXPECT_TRUE(dispatcher.Send([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
}

TEST(UiDispatcher, SendFromAWorkerRunsOnTheUiThreadWhileTheSenderWaits)
{
    UiDispatcher dispatcher;
    QThread* uiThread = QThread::currentThread();
    std::atomic<bool> ranOnUi{false};
    std::atomic<bool> senderReturned{false};
    std::atomic<bool> callFinished{false};
    // std::launch::async puts the sender on a worker thread, so Send must hand the call over to
    // the UI thread.
    auto sender = std::async(std::launch::async, [&] {
        bool ran = dispatcher.Send([&] {
            ranOnUi = QThread::currentThread() == uiThread;
            // The sender is still waiting while the call runs.
            EXPECT_FALSE(senderReturned.load());
            callFinished = true;
        });
        senderReturned = true;
        return ran;
    });
    // Nothing runs until the UI thread turns its event loop.
    EXPECT_EQ(sender.wait_for(50ms), std::future_status::timeout);
    EXPECT_FALSE(callFinished.load());
    // PumpUntil turns this thread's event loop, which runs the handed-over call and so lets the
    // sender return.
    ASSERT_TRUE(PumpUntil([&] { return senderReturned.load(); }));
    EXPECT_TRUE(sender.get());
    EXPECT_TRUE(ranOnUi.load());
}

TEST(UiDispatcher, ShutdownReleasesABlockedSenderWithinASecond)
{
    UiDispatcher dispatcher;
    std::atomic<bool> ran{false};
    std::atomic<bool> started{false};
    auto sender = std::async(std::launch::async, [&] {
        started = true;
        return dispatcher.Send([&] { ran = true; });
    });
    while (!started)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms); // the sender is now waiting: no event loop runs
    const auto before = std::chrono::steady_clock::now();
    // Shutdown runs on the UI thread while the sender is still blocked; it must wake the sender
    // without the event loop turning.
    dispatcher.Shutdown();
    ASSERT_EQ(sender.wait_for(1s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(sender.get());
    // The dropped call never runs, even when the event loop turns later.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load());
}

TEST(UiDispatcher, RefusesCallsAfterShutdown)
{
    UiDispatcher dispatcher;
    dispatcher.Shutdown();
    // A second Shutdown is allowed and changes nothing.
    dispatcher.Shutdown();
    int calls = 0;
    EXPECT_FALSE(dispatcher.Send([&] { ++calls; }));
    EXPECT_FALSE(dispatcher.Post([&] { ++calls; }));
    // A worker's Send after Shutdown returns false at once instead of blocking.
    auto fromWorker = std::async(std::launch::async, [&] { return dispatcher.Send([&] { ++calls; }); });
    ASSERT_EQ(fromWorker.wait_for(1s), std::future_status::ready);
    EXPECT_FALSE(fromWorker.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(UiDispatcher, PostReturnsAtOnceAndRunsLater)
{
    UiDispatcher dispatcher;
    std::atomic<int> calls{0};
    auto poster = std::async(std::launch::async, [&] { return dispatcher.Post([&] { ++calls; }); });
    ASSERT_EQ(poster.wait_for(1s), std::future_status::ready);
    EXPECT_TRUE(poster.get());
    // The call has not run yet, because no event loop turn has happened since the Post.
    EXPECT_EQ(calls.load(), 0);
    ASSERT_TRUE(PumpUntil([&] { return calls.load() == 1; }));
}

TEST(UiDispatcher, ManySendersAllServed)
{
    UiDispatcher dispatcher;
    constexpr int kSenders = 8;
    int total = 0; // touched only on the UI thread
    std::atomic<int> returned{0};
    std::vector<std::future<bool>> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.push_back(std::async(std::launch::async, [&] {
            bool ran = dispatcher.Send([&] { ++total; });
            ++returned;
            return ran;
        }));
    ASSERT_TRUE(PumpUntil([&] { return returned.load() == kSenders; }));
    for (auto& sender : senders)
        EXPECT_TRUE(sender.get());
    EXPECT_EQ(total, kSenders);
}

} // namespace
