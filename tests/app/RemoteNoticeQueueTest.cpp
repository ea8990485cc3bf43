// The link's notices on their way to the window's thread: bounded, the
// newest configuration standing for every one received before it was taken.

#include "app/RemoteNoticeQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Keeps the posted calls until the test runs them, as the window's event
// loop keeps them while it is busy.
struct Window {
    std::vector<std::function<void()>> posted;
    bool closing = false;
    std::vector<int32_t> configs; // MILLIS_PER_PACKET of each applied
    std::vector<std::string> commands;

    RemoteNoticeQueue queue{[this](std::function<void()> call) {
                                if (closing)
                                    return false;
                                posted.push_back(std::move(call));
                                return true;
                            },
                            {[this](const ConfigRecord::Image& image) {
                                 ConfigRecord r;
                                 r.Parse(image.data());
                                 configs.push_back(r.MILLIS_PER_PACKET);
                             },
                             [this](int v) { commands.push_back("start" + std::to_string(v)); },
                             [this](int v) { commands.push_back("riaat" + std::to_string(v)); }}};

    void RunPosted()
    {
        auto calls = std::move(posted);
        posted.clear();
        for (auto& call : calls)
            call();
    }
};

ConfigRecord WithDelay(uint16_t millis)
{
    ConfigRecord r{};
    r.MILLIS_PER_PACKET = millis;
    return r;
}

TEST(RemoteNoticeQueue, ConfigurationsWaitingAreReplacedByTheNewest)
{
    Window w;
    for (uint16_t i = 1; i <= 1000; ++i)
        w.queue.Config(WithDelay(i));
    EXPECT_EQ(w.posted.size(), 1u);
    EXPECT_EQ(w.queue.ConfigsWaiting(), 1u);
    w.RunPosted();
    EXPECT_EQ(w.configs, std::vector<int32_t>{1000});
    EXPECT_EQ(w.queue.ConfigsWaiting(), 0u);
    // Once taken, the next one travels again.
    w.queue.Config(WithDelay(7));
    w.RunPosted();
    EXPECT_EQ(w.configs, (std::vector<int32_t>{1000, 7}));
}

TEST(RemoteNoticeQueue, CommandsBeyondTheLimitAreDroppedInOrder)
{
    Window w;
    for (int i = 0; i < 100; ++i) {
        w.queue.StartStop(i % 2);
        w.queue.RiaatTransfer(1);
    }
    EXPECT_EQ(w.posted.size(), RemoteNoticeQueue::kCommandLimit);
    EXPECT_EQ(w.queue.CommandsWaiting(), RemoteNoticeQueue::kCommandLimit);
    w.RunPosted();
    ASSERT_EQ(w.commands.size(), RemoteNoticeQueue::kCommandLimit);
    EXPECT_EQ(w.commands[0], "start0");
    EXPECT_EQ(w.commands[1], "riaat1");
    EXPECT_EQ(w.commands[2], "start1");
    EXPECT_EQ(w.queue.CommandsWaiting(), 0u);
    w.queue.StartStop(1);
    EXPECT_EQ(w.posted.size(), 1u);
}

// A closing window takes nothing more; nothing is counted as waiting.
TEST(RemoteNoticeQueue, NothingWaitsForAClosingWindow)
{
    Window w;
    w.closing = true;
    w.queue.Config(WithDelay(5));
    w.queue.StartStop(1);
    EXPECT_EQ(w.queue.ConfigsWaiting(), 0u);
    EXPECT_EQ(w.queue.CommandsWaiting(), 0u);
    EXPECT_TRUE(w.posted.empty());
}

} // namespace
