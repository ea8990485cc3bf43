// The master holds a file whose new version arrives: it resumes from a copy
// of the held file, made while the puppet holds the file's packets back
// (none is written to the file the slot carried before, none makes it ask
// for the header again), so a one-block change costs about that block. A
// copy cut short by a stop is never resumed from: it is made again whole,
// so a small change still sends little.

#include "tests/remote/LinkFixture.h"
#include "tests/remote/LinkSimulation.h"

#include "foundation/OutputPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using linksim::LinesWith;
using linksim::Simulation;
using testsupport::ReadAll;
using testsupport::WriteAll;

constexpr uint16_t kPacket = 16000;
constexpr size_t kBytes = 250u * kPacket + 123u; // four copy chunks
constexpr size_t kChangedAt = 100u * kPacket + 500u; // in block 101

struct HeldVersion {
    HeldVersion() : sim(5, {0, 0, 0, 0}, kPacket)
    {
        sim.ReadFilesAsOwners();
        CreateDirectoryTree(sim.PuppetRoot());
        CreateDirectoryTree(sim.MasterRoot());
        held = linksim::Pattern(kBytes, 31);
        next = held;
        for (size_t i = 0; i < 40; ++i)
            next[kChangedAt + i] ^= 0x5A;
        WriteAll(sim.MasterFile("big.dat"), held);
        sim.holdMasterReading = [](const FileJob& j) { return j.kind == FileJob::Kind::Copy; };
        sim.ToMaster().keep = [this](const std::vector<uint8_t>& d) {
            data += linksim::IsData(d) ? 1 : 0;
            headers += wire::CommandOf(d.data()) == wire::kCmdHeader ? 1 : 0;
            return false;
        };
        WriteAll(file, next);
        sim.puppet->QueueFile(file);
    }
    bool CopyAsked()
    {
        return sim.RunUntil([&] { return !sim.heldReadings.empty(); }, 2000) > 0;
    }
    // Reads the held copy (stop: given up as a stop does), hands it back and
    // reads the rest at once.
    void ReleaseCopy(const std::atomic<bool>* stop, const FileBlockHook& hook)
    {
        sim.holdMasterReading = nullptr;
        for (FileJob& job : sim.heldReadings)
            TransferCore::RunFileJob(job, stop, hook);
        sim.master->FileJobsDone(sim.heldReadings);
        sim.heldReadings.clear();
    }
    size_t Restarts() const
    {
        size_t n = 0;
        for (const auto& d : toPuppet)
            n += wire::CommandOf(d.data()) == wire::kCmdRestart ? 1 : 0;
        return n;
    }

    Simulation sim;
    const std::string file = sim.PuppetFile("big.dat");
    const std::string receiving = sim.MasterFile("big.dat") + TransferCore::kReceivingSuffix;
    std::vector<uint8_t> held, next;
    std::vector<std::vector<uint8_t>> toPuppet;
    int data = 0; // data packets sent to the master
    int headers = 0;
};

// While the copy is made, the puppet holds the file's packets back at the
// master's word: no restart goes back, nothing is written to the copy's
// place. The change of one block costs at most twice that block (once held
// back, once asked for) and the one header, from the file's start.
TEST(HeldCopy, PacketsOfTheFileWaitForTheCopyAndOnlyTheChangeTravels)
{
    HeldVersion t;
    ASSERT_TRUE(t.CopyAsked()) << testing::PrintToString(t.sim.lines);
    t.sim.ToPuppet().keep = [&](const std::vector<uint8_t>& d) {
        t.toPuppet.push_back(d);
        return false;
    };
    // Long enough for the whole pass and an announcement after it.
    for (int i = 0; i < 400; ++i)
        t.sim.Turn();
    EXPECT_EQ(t.Restarts(), 0u);
    EXPECT_FALSE(fs::exists(t.receiving));
    EXPECT_EQ(ReadAll(t.sim.MasterFile("big.dat")), t.held);
    EXPECT_EQ(LinesWith(t.sim.lines, "ArchiveFileTx File " + t.file + " waits for the master"), 1u);

    t.ReleaseCopy(nullptr, {});
    ASSERT_GT(t.sim.RunUntil([&] { return t.sim.Delivered(t.file); }, 5000), 0) << testing::PrintToString(t.sim.lines);
    EXPECT_EQ(ReadAll(t.sim.MasterFile("big.dat")), t.next);
    EXPECT_LE(t.data, 2);
    EXPECT_EQ(t.headers, 1);
    EXPECT_EQ(t.Restarts(), 0u);
}

struct StopCase {
    const char* name;
    int blocksCopied; // copy chunks read before the stop
};

class CopyCutByAStop : public ::testing::TestWithParam<StopCase> {};

// The master stops while it copies; started again, it copies the held file
// again, whole, and the new version sends little.
TEST_P(CopyCutByAStop, IsMadeAgainWholeAndTheChangeSendsLittle)
{
    HeldVersion t;
    ASSERT_TRUE(t.CopyAsked()) << testing::PrintToString(t.sim.lines);
    std::atomic<bool> stop{GetParam().blocksCopied == 0};
    int blocks = 0;
    t.ReleaseCopy(&stop, [&](const std::atomic<bool>*) {
        if (++blocks > GetParam().blocksCopied)
            stop = true;
    });
    const std::string receiving = t.sim.MasterFile("big.dat") + TransferCore::kReceivingSuffix;
    EXPECT_FALSE(fs::exists(receiving));
    EXPECT_EQ(ReadAll(t.sim.MasterFile("big.dat")), t.held);

    t.sim.RestartMaster();
    int data = 0;
    linksim::CountDataToMaster(t.sim, data);
    ASSERT_GT(t.sim.RunUntil([&] { return t.sim.Delivered(t.file); }, 5000), 0) << testing::PrintToString(t.sim.lines);
    EXPECT_EQ(ReadAll(t.sim.MasterFile("big.dat")), t.next);
    EXPECT_LE(data, 5);
    for (const auto& entry : fs::directory_iterator(t.sim.MasterRoot()))
        EXPECT_EQ(entry.path().filename(), "big.dat");
}

INSTANTIATE_TEST_SUITE_P(Points, CopyCutByAStop,
                         ::testing::Values(StopCase{"beforeItsFirstBlock", 0}, StopCase{"midWay", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
