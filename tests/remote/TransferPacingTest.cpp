// Pacing from acknowledgements and the link's rates, in tables with the
// delays worked out by hand from the rules.

#include "remote/TransferPacing.h"

#include <gtest/gtest.h>

namespace {

// Sends total packets 10 ms apart from t = 1000 ms, then acknowledges all
// but the last unacked ones, each answered 50 ms after it was sent, with
// the right checksum when confirm is set.
void Traffic(TransferPacing& pacing, int total, int unacked, bool confirm, int spacing = 10)
{
    for (int i = 0; i < total; ++i)
        pacing.RecordSent(static_cast<uint16_t>((1000 + i * spacing) % 60000), static_cast<uint16_t>(i), 150);
    for (int i = 0; i < total - unacked; ++i) {
        const auto t = static_cast<uint16_t>((1000 + i * spacing) % 60000);
        pacing.OnAck(t, static_cast<uint16_t>(confirm ? i : i + 1), static_cast<uint16_t>((t + 50) % 60000));
    }
}

struct AckRuleCase {
    const char* name;
    bool confirm;
    int spacing;
    uint16_t delay;
    uint16_t expected;
};

TEST(UpdatePacing, AcknowledgementRule)
{
    const AckRuleCase cases[] = {
        {"allConfirmedShortens", true, 10, 150, 112},   // trunc(150 x 0.75)
        {"allConfirmedAgain", true, 10, 112, 84},       // trunc(112 x 0.75)
        {"neverBelowFive", true, 10, 6, 5},             // trunc(4.5) = 4, held at 5
        {"noneConfirmedGrows", false, 10, 150, 175},    // + 25
        {"growthStopsAt300", false, 10, 290, 300},
        {"tooFewYoungStays", false, 100, 150, 150},     // fewer than two younger than the mean response
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferPacing pacing;
        Traffic(pacing, 420, 10, c.confirm, c.spacing);
        EXPECT_EQ(pacing.UpdatePacing(0, c.delay), c.expected);
        EXPECT_EQ(pacing.CurrentDelay(), c.expected);
        EXPECT_EQ(pacing.AckCount(), 0);
        EXPECT_EQ(pacing.ResponseSum(), 0.0f);
    }
}

TEST(UpdatePacing, WithoutAcknowledgementsTheDelayStays)
{
    TransferPacing pacing;
    pacing.RecordSent(1000, 1, 150);
    EXPECT_EQ(pacing.UpdatePacing(0, 150), 150);
    EXPECT_EQ(pacing.UpdatePacing(0, 0), 5); // a stored 0 is never used as a delay
}

TEST(UpdatePacing, RateRuleFollowsTheSpeedLimit)
{
    struct RateCase {
        const char* name;
        uint16_t limit;
        uint16_t expected;
    };
    // 25,000 bytes in 1 s: b = 200 kbit/s.
    const RateCase cases[] = {
        {"aboveLimit", 100, 300},    // 150 x 200 / 100
        {"farAbove", 10, 1200},      // 150 x 200 / 10 = 3000, held at 1200
        {"justBelowLimit", 220, 136}, // within 20 %: 150 x 200 / 220 = 136.4, + 0.5
        {"belowLimit", 1000, 112},   // the acknowledgement rule instead
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferPacing pacing;
        Traffic(pacing, 420, 10, true);
        pacing.StartRates(0);
        pacing.CountSent(25000);
        float rx = 0, tx = 0;
        pacing.Throughput(1000, rx, tx);
        EXPECT_EQ(tx, 25000.0f);
        EXPECT_EQ(pacing.UpdatePacing(c.limit, 150), c.expected);
    }
}

TEST(OnAck, ResponseTimeWrapsAtTheMinute)
{
    TransferPacing pacing;
    pacing.RecordSent(59900, 7, 150);
    EXPECT_TRUE(pacing.OnAck(59900, 7, 100));
    EXPECT_EQ(pacing.ResponseSum(), 150.0f + 200.0f); // starts at 150
    EXPECT_EQ(pacing.AckCount(), 1);
    EXPECT_EQ(pacing.Entry(0).confirmed, 1);
    EXPECT_EQ(pacing.ReadIndex(), 1);
}

TEST(OnAck, SearchesBackFiveAndForwardOverTheRing)
{
    TransferPacing pacing;
    for (int i = 0; i < 20; ++i)
        pacing.RecordSent(static_cast<uint16_t>(100 + i), 0, 150);
    EXPECT_TRUE(pacing.OnAck(110, 1, 200)); // ahead of the read index, wrong checksum
    EXPECT_EQ(pacing.ReadIndex(), 11);
    EXPECT_EQ(pacing.Entry(10).confirmed, 0);
    EXPECT_TRUE(pacing.OnAck(107, 0, 200)); // behind it, within five
    EXPECT_EQ(pacing.ReadIndex(), 8);
    EXPECT_EQ(pacing.Entry(7).confirmed, 1);
    EXPECT_FALSE(pacing.OnAck(5000, 0, 200)); // no entry carries it
    EXPECT_EQ(pacing.ReadIndex(), 8);
    EXPECT_EQ(pacing.AckCount(), 2);
}

TEST(Rates, ExpectedRateAndThroughput)
{
    EXPECT_FLOAT_EQ(TransferPacing::ExpectedRate(6000, 150), 1000.0f / 150 * 6558 * 8 / 1000);
    EXPECT_FLOAT_EQ(TransferPacing::ExpectedRate(6000, 0), 1000.0f / 5 * 6558 * 8 / 1000);

    TransferPacing pacing;
    pacing.StartRates(0);
    pacing.CountReceived(3000);
    pacing.CountSent(1000);
    float rx = 0, tx = 0;
    pacing.Throughput(2000, rx, tx);
    EXPECT_EQ(rx, 1500.0f); // the first sample as it comes
    EXPECT_EQ(tx, 500.0f);
    pacing.Throughput(4000, rx, tx);
    EXPECT_EQ(rx, 0.75f * 1500.0f); // then 0.75 old + 0.25 new
    pacing.Throughput(4000, rx, tx); // no time passed: no division, rates kept
    EXPECT_EQ(rx, 0.75f * 1500.0f);
}

} // namespace
