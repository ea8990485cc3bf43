// A core whose owner reads whole files without its lock: the step that
// waited for a reading goes on once it is handed back, but only with a
// reading of the file as it still is; a reading given up at a stop is
// dropped.

#include "tests/remote/LinkFixture.h"

#include <gtest/gtest.h>

namespace {

using linktest::Bytes;
using linktest::MidTransfer;

size_t Count(const std::vector<Bytes>& sent, uint8_t command)
{
    size_t n = 0;
    for (const auto& d : sent)
        n += wire::CommandOf(d.data()) == command ? 1 : 0;
    return n;
}

// The master received every packet but the last; the owner reads.
struct LastPacketDue : MidTransfer {
    LastPacketDue()
    {
        master.core->SetOwnerReadsFiles(true);
        for (int i = 0; i < 20 && packets.size() < 8; ++i) {
            puppet.core->RunSendCycle();
            clock.Advance(150);
            for (const auto& d : puppet.channel.sent)
                if (wire::CommandOf(d.data()) == wire::kCmdData)
                    packets.push_back(d);
            puppet.channel.sent.clear();
        }
        for (size_t k = 0; k + 1 < packets.size(); ++k)
            master.Feed(packets[k]);
        master.channel.sent.clear();
    }
    uint8_t MasterState() const
    {
        const int i = master.core->Table().Find(File());
        return i < 0 ? 0 : master.core->Table()[i].state;
    }
    std::vector<Bytes> packets; // data packets 3 .. 10
};

struct HandBackCase {
    const char* name;
    bool writtenMeanwhile; // a packet rewritten while the copy was read
    bool stopped; // the reading given up at a stop
};

class OwnerReads : public ::testing::TestWithParam<HandBackCase> {};

TEST_P(OwnerReads, TheLastPacketsCompletionWaitsForAReadingOfTheCopyAsItIs)
{
    const HandBackCase& c = GetParam();
    LastPacketDue t;
    ASSERT_EQ(t.packets.size(), 8u);
    t.master.Feed(t.packets.back());
    // Acknowledged at once; the checksum of the copy is asked of the owner.
    EXPECT_EQ(Count(t.master.channel.sent, wire::kCmdAck), 1u);
    EXPECT_EQ(Count(t.master.channel.sent, wire::kCmdDone), 0u);
    std::vector<FileJob> jobs = t.master.core->TakeFileJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].kind, FileJob::Kind::Sum);
    EXPECT_TRUE(t.master.core->TakeFileJobs().empty());

    std::atomic<bool> stop{c.stopped};
    TransferCore::RunFileJob(jobs[0], &stop, {});
    if (c.writtenMeanwhile)
        t.master.Feed(t.packets[2]);
    t.master.channel.sent.clear();
    t.master.core->FileJobsDone(jobs);

    std::vector<FileJob> again = t.master.core->TakeFileJobs();
    if (c.stopped || c.writtenMeanwhile) {
        EXPECT_EQ(Count(t.master.channel.sent, wire::kCmdDone), 0u);
        EXPECT_NE(t.MasterState(), kDone);
    }
    if (c.stopped) {
        EXPECT_TRUE(again.empty());
        return;
    }
    if (c.writtenMeanwhile) {
        // Read again; that reading completes the file.
        ASSERT_EQ(again.size(), 1u);
        TransferCore::RunFileJob(again[0], nullptr, {});
        t.master.core->FileJobsDone(again);
    } else {
        EXPECT_TRUE(again.empty());
    }
    EXPECT_EQ(Count(t.master.channel.sent, wire::kCmdDone), 1u);
    EXPECT_EQ(t.MasterState(), kDone);
    EXPECT_EQ(testsupport::ReadAll(t.MasterRoot() + "/a.sriat" + TransferCore::kReceivingSuffix), t.bytes);
}

INSTANTIATE_TEST_SUITE_P(HandBack, OwnerReads,
                         ::testing::Values(HandBackCase{"Unchanged", false, false},
                                           HandBackCase{"WrittenMeanwhile", true, false},
                                           HandBackCase{"Stopped", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
