// The master holds a file whose new version arrives: it resumes from a copy
// of the held file, made while the puppet holds the file's packets back
// (none is written to the file the slot carried before, none makes it ask
// for the header again), so a one-block change costs about that block. A
// copy cut short by a stop is never resumed from: it is made again whole,
// so a small change still sends little. A version withdrawn while the copy
// is made leaves nothing, and what a killed run left under the link's
// temporary names is removed or taken up when the master starts again.

#include "tests/remote/LinkFixture.h"
#include "tests/remote/LinkSimulation.h"

#include "foundation/OutputPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using linksim::LinesWith;
using linksim::Simulation;
using linksim::StatusOf;
using testsupport::ReadAll;
using testsupport::WriteAll;

constexpr uint16_t kPacket = 16000;
constexpr size_t kBytes = 250u * kPacket + 123u; // four copy chunks
constexpr size_t kChangedAt = 100u * kPacket + 500u; // in block 101

// Where the master's copy of the held file is made while it lasts.
constexpr const char* kCopying = ".receiving.part";

struct HeldVersion {
    // sent: the puppet holds the new version and offers it.
    explicit HeldVersion(bool sent = true) : sim(5, {0, 0, 0, 0}, kPacket)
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
        if (!sent)
            return;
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

    // The files in the master's folder.
    std::vector<std::string> MasterFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(sim.MasterRoot()))
            names.push_back(entry.path().filename().string());
        return names;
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

// The new version is withdrawn while the master copies its held file: the
// puppet, still sending (the master's word to wait was lost), finds it gone
// and says so while the copy is made; or, holding back, it finds it gone
// once the master asks for what differs. Either way the copy goes once it
// is made, the held file stays as it was, and the master counts nothing.
struct WithdrawnCase {
    const char* name;
    bool waitLost;
};

class WithdrawnDuringTheCopy : public ::testing::TestWithParam<WithdrawnCase> {};

TEST_P(WithdrawnDuringTheCopy, LeavesNothingOfIt)
{
    HeldVersion t;
    if (GetParam().waitLost)
        t.sim.ToPuppet().drop = [](const std::vector<uint8_t>& d) {
            return wire::CommandOf(d.data()) == wire::kCmdResend && le::GetU16(d.data(), wire::kListCount) == 0;
        };
    ASSERT_TRUE(t.CopyAsked()) << testing::PrintToString(t.sim.lines);
    fs::remove(t.file);
    if (GetParam().waitLost) {
        const std::string word = "ArchiveFileTx the puppet cannot send File " + t.file;
        ASSERT_GT(t.sim.RunUntil([&] { return LinesWith(t.sim.lines, word) > 0; }, 400), 0)
            << testing::PrintToString(t.sim.lines);
    }
    t.ReleaseCopy(nullptr, {});
    const auto settled = [&] {
        const wire::LinkStatus m = StatusOf(*t.sim.master);
        return t.sim.master->Table().Find(t.file) < 0 && m.filesListed == 0 && !fs::exists(t.receiving);
    };
    ASSERT_GT(t.sim.RunUntil(settled, 2000), 0) << testing::PrintToString(t.sim.lines);
    for (int i = 0; i < 300; ++i)
        t.sim.Turn();
    EXPECT_EQ(t.MasterFiles(), std::vector<std::string>{"big.dat"});
    EXPECT_EQ(ReadAll(t.sim.MasterFile("big.dat")), t.held);
    EXPECT_EQ(StatusOf(*t.sim.master).filesListed, 0);
    EXPECT_EQ(StatusOf(*t.sim.puppet).filesListed, 0);
    EXPECT_EQ(LinesWith(t.sim.lines, "ArchiveFileTx the puppet cannot send File " + t.file), 1u)
        << testing::PrintToString(t.sim.lines);
}

INSTANTIATE_TEST_SUITE_P(Points, WithdrawnDuringTheCopy,
                         ::testing::Values(WithdrawnCase{"saidWhileCopying", true},
                                           WithdrawnCase{"goneWhenTheBlocksAreCompared", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a master killed on the way left under the link's temporary names, and
// what became of the file on the puppet meanwhile. At the next start a half
// made copy of the held file is removed before any copy is made; a file
// received in part is taken up, and removed once the puppet says it no
// longer sends it. Nothing stays but the held file (and the new version,
// when it is still sent).
struct LeftoverCase {
    const char* name;
    const char* ending; // the leftover's, after the held file's name
    bool stillSent; // the puppet still sends the new version
};

class LeftoversOfAKilledRun : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoversOfAKilledRun, AreRemovedOrTakenUpAtTheNextStart)
{
    const LeftoverCase& c = GetParam();
    HeldVersion t(c.stillSent);
    const std::string leftover = t.sim.MasterFile("big.dat") + c.ending;
    // The first 2 MiB of the held file, as a copy or a receiving cut there.
    WriteAll(leftover, std::vector<uint8_t>(t.held.begin(), t.held.begin() + (2u << 20)));
    if (c.stillSent) {
        ASSERT_TRUE(t.CopyAsked()) << testing::PrintToString(t.sim.lines);
        EXPECT_FALSE(fs::exists(leftover)) << "the copy a killed run left is there when a copy is made";
        t.ReleaseCopy(nullptr, {});
        ASSERT_GT(t.sim.RunUntil([&] { return t.sim.Delivered(t.file); }, 5000), 0)
            << testing::PrintToString(t.sim.lines);
        EXPECT_EQ(ReadAll(t.sim.MasterFile("big.dat")), t.next);
        EXPECT_LE(t.data, 2);
    } else {
        const auto settled = [&] { return !fs::exists(leftover) && t.sim.master->Table().Count() == 0; };
        EXPECT_GT(t.sim.RunUntil(settled, 2000), 0) << testing::PrintToString(t.sim.lines);
        for (int i = 0; i < 300; ++i)
            t.sim.Turn();
        EXPECT_EQ(ReadAll(t.sim.MasterFile("big.dat")), t.held);
        EXPECT_EQ(StatusOf(*t.sim.master).filesListed, 0);
    }
    EXPECT_EQ(t.MasterFiles(), std::vector<std::string>{"big.dat"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, LeftoversOfAKilledRun,
                         ::testing::Values(LeftoverCase{"halfMadeCopyVersionStillSent", kCopying, true},
                                           LeftoverCase{"halfMadeCopyVersionWithdrawn", kCopying, false},
                                           LeftoverCase{"partReceivedVersionWithdrawn", ".receiving", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The search takes a bounded number of received leftovers, yet removes every
// half made copy: a folder with more leftovers than the bound before a copy
// in the walk's order must not keep that copy.
TEST(LeftoverSearch, RemovesEveryHalfMadeCopyPastTheLeftoversItTakes)
{
    testsupport::TempDir dir;
    const std::string root = dir.Path() + "/in";
    const std::vector<std::string> folders = {root + "/a", root + "/b"};
    for (const std::string& folder : folders) {
        CreateDirectoryTree(folder);
        for (int i = 0; i < 300; ++i)
            WriteAll(folder + "/f" + std::to_string(i) + ".dat" + TransferCore::kReceivingSuffix, {1, 2, 3});
        WriteAll(folder + "/big.dat" + kCopying, {4, 5, 6});
    }
    FinishJob find;
    find.kind = FinishJob::Kind::FindLeftovers;
    find.root = root;
    find.localRoot = root;
    TransferCore::RunFinishJob(find, nullptr);
    EXPECT_EQ(find.outcome, FinishJob::Outcome::Done);
    EXPECT_EQ(find.leftovers.size(), 256u);
    for (const std::string& folder : folders)
        EXPECT_FALSE(fs::exists(folder + "/big.dat" + kCopying)) << folder;
}
