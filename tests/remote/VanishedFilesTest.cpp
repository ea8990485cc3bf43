// A puppet file that vanishes leaves the puppet's table once, whatever its
// state: refused (with its way then cleared or still blocked), announced
// again, sent in part, sent whole. One line, the master told once, no
// offer while it is missing, no longer counted; and one account on both
// sides: a file the puppet skips is not kept by the master, a file the
// master keeps whole is done on both.

#include "tests/remote/LinkFixture.h"
#include "tests/remote/LinkSimulation.h"

#include "foundation/OutputPaths.h"
#include "platform/Endian.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using linksim::IsAnnounce;
using linksim::IsData;
using linksim::LinesWith;
using linksim::Simulation;
using linksim::StatusOf;
using testsupport::ReadAll;
using testsupport::WriteAll;

bool NamesFile(const std::vector<uint8_t>& d, const std::string& path)
{
    const uint8_t command = wire::CommandOf(d.data());
    if (command == wire::kCmdAnnounce || command == wire::kCmdDone)
        return wire::GetPath(d.data(), wire::kAnnPath) == path;
    if (command == wire::kCmdResend || command == wire::kCmdFirstRequest)
        return wire::GetPath(d.data(), wire::kListPath) == path;
    return command == wire::kCmdHeader && wire::GetPath(d.data(), wire::kHdrPath) == path;
}

bool RegularFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

struct RefusedCase {
    const char* name;
    bool wayCleared; // the folder in its way on the master is removed
    bool atItsOffer; // removed as it is offered again (else while refused)
};

class RefusedThenVanished : public ::testing::TestWithParam<RefusedCase> {};

// Refused for a folder at its place on the master, the file is removed on
// the puppet: it ends within a few offers, with one line, and the two
// stations then say nothing more about it; the puppet counts one file.
TEST_P(RefusedThenVanished, EndsOnceAndTheLinkFallsQuiet)
{
    const RefusedCase& c = GetParam();
    Simulation sim(43, {0.03, 0.03, 0.03, 0}, 256);
    sim.ReadFilesAsOwners();
    sim.puppet->SetRefusedOfferInterval(2000);
    CreateDirectoryTree(sim.PuppetRoot());
    const std::string a = sim.PuppetFile("r.dat");
    const std::string ok = sim.PuppetFile("ok.dat");
    WriteAll(a, linksim::Pattern(12 * 256 + 5, 12));
    WriteAll(ok, linksim::Pattern(3 * 256 + 1, 13));
    CreateDirectoryTree(sim.MasterFile("r.dat") + "/inside");
    sim.puppet->QueueFile(a);
    sim.puppet->QueueFile(ok);
    const auto refused = [&] {
        return LinesWith(sim.lines, "ArchiveFileTx the master refused File " + a) > 0 && sim.Delivered(ok);
    };
    ASSERT_GT(sim.RunUntil(refused, 5000), 0) << testing::PrintToString(sim.lines);
    EXPECT_EQ(StatusOf(*sim.puppet).filesListed, 2);

    bool removed = false;
    if (c.atItsOffer) {
        sim.ToMaster().keep = [&](const std::vector<uint8_t>& d) {
            if (!removed && IsAnnounce(d) && NamesFile(d, a)) {
                fs::remove(a);
                removed = true;
            }
            return false;
        };
    } else {
        fs::remove(a);
        removed = true;
    }
    if (c.wayCleared)
        fs::remove_all(sim.MasterFile("r.dat"));
    // A minute of the link's time: ten offers of the refused file.
    for (int i = 0; i < 400; ++i)
        sim.Turn();
    ASSERT_TRUE(removed);
    EXPECT_LT(sim.puppet->Table().Find(a), 0);
    const wire::LinkStatus status = StatusOf(*sim.puppet);
    EXPECT_EQ(status.filesListed, 1);
    EXPECT_EQ(status.filesDone, 1);
    EXPECT_EQ(status.linkState, 3);
    EXPECT_EQ(LinesWith(sim.lines, "Skipping transfer of file " + a), 1u) << testing::PrintToString(sim.lines);
    EXPECT_LE(LinesWith(sim.lines, "ArchiveFileTx the puppet cannot send File " + a), 1u);
    EXPECT_LE(LinesWith(sim.lines, "ArchiveFileTx Reciever asking for File " + a), 1u);
    EXPECT_FALSE(RegularFile(sim.MasterFile("r.dat")));

    // Quiet: nothing more names the file, either way, and no line more.
    const size_t lines = sim.lines.size();
    int named = 0;
    const auto count = [&](const std::vector<uint8_t>& d) {
        named += NamesFile(d, a) ? 1 : 0;
        return false;
    };
    sim.ToMaster().keep = count;
    sim.ToPuppet().keep = count;
    for (int i = 0; i < 400; ++i)
        sim.Turn();
    EXPECT_EQ(named, 0);
    EXPECT_EQ(sim.lines.size(), lines) << testing::PrintToString(sim.lines);

    // Back again, it is listed and sent as any new file once its way is clear.
    fs::remove_all(sim.MasterFile("r.dat"));
    const auto back = linksim::Pattern(9 * 256 + 3, 14);
    WriteAll(a, back);
    sim.puppet->QueueFile(a);
    ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(a); }, 5000), 0) << testing::PrintToString(sim.lines);
    EXPECT_EQ(ReadAll(sim.MasterFile("r.dat")), back);
}

INSTANTIATE_TEST_SUITE_P(Ways, RefusedThenVanished,
                         ::testing::Values(RefusedCase{"wayCleared", true, false},
                                           RefusedCase{"wayStillBlocked", false, false},
                                           RefusedCase{"atItsOfferWayCleared", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where in its pass the file goes, and what takes its place.
struct PassCase {
    const char* name;
    int dataSent; // gone once this many of its data packets went out
    bool folder; // a folder takes its place
    bool keptWhole; // its whole pass went out before: the master keeps it
};

class VanishedInItsPass : public ::testing::TestWithParam<PassCase> {};

constexpr int kBlocks = 40;

TEST_P(VanishedInItsPass, OneAccountOnBothSides)
{
    const PassCase& c = GetParam();
    Simulation sim(7, {0, 0, 0, 0}, 256);
    sim.ReadFilesAsOwners();
    CreateDirectoryTree(sim.PuppetRoot());
    const std::string a = sim.PuppetFile("a.dat");
    const std::string b = sim.PuppetFile("b.dat");
    const auto bytes = linksim::Pattern(kBlocks * 256 + 13, 21);
    WriteAll(a, bytes);
    WriteAll(b, linksim::Pattern(4 * 256 + 7, 22));
    sim.puppet->QueueFile(a);
    sim.puppet->QueueFile(b);
    int data = 0;
    bool gone = false;
    sim.ToMaster().keep = [&](const std::vector<uint8_t>& d) {
        const bool carried = sim.puppet->SlotActive(0) && sim.puppet->Slot(0).Name() == a;
        data += IsData(d) && carried ? 1 : 0;
        if (!gone && data >= c.dataSent) {
            fs::remove(a);
            if (c.folder)
                fs::create_directories(a + "/inside");
            gone = true;
        }
        return false;
    };
    const auto settled = [&] {
        const int p = sim.puppet->Table().Find(a);
        return gone && (p < 0 || sim.puppet->Table()[p].state == kDone) && sim.Delivered(b);
    };
    ASSERT_GT(sim.RunUntil(settled, 5000), 0) << testing::PrintToString(sim.lines);
    for (int i = 0; i < 300; ++i)
        sim.Turn();
    const std::string done = "ArchiveFileTx Done Sending File " + a;
    const std::string received = "ArchiveFileTx Done Recieving File " + a;
    if (c.keptWhole) {
        EXPECT_EQ(ReadAll(sim.MasterFile("a.dat")), bytes);
        EXPECT_EQ(LinesWith(sim.lines, received), 1u) << testing::PrintToString(sim.lines);
        EXPECT_EQ(LinesWith(sim.lines, done), 1u) << testing::PrintToString(sim.lines);
        EXPECT_EQ(LinesWith(sim.lines, "Skipping transfer of file " + a), 0u) << testing::PrintToString(sim.lines);
        EXPECT_EQ(StatusOf(*sim.puppet).filesListed, 2);
    } else {
        EXPECT_FALSE(RegularFile(sim.MasterFile("a.dat")));
        EXPECT_EQ(LinesWith(sim.lines, received), 0u) << testing::PrintToString(sim.lines);
        EXPECT_EQ(LinesWith(sim.lines, done), 0u);
        EXPECT_EQ(LinesWith(sim.lines, "Skipping transfer of file " + a), 1u) << testing::PrintToString(sim.lines);
        EXPECT_EQ(LinesWith(sim.lines, "ArchiveFileTx the puppet cannot send File " + a), 1u);
        EXPECT_LT(sim.puppet->Table().Find(a), 0);
        EXPECT_EQ(StatusOf(*sim.puppet).filesListed, 1);
    }
    EXPECT_EQ(StatusOf(*sim.puppet).linkState, 3);
}

INSTANTIATE_TEST_SUITE_P(Points, VanishedInItsPass,
                         ::testing::Values(PassCase{"afterItsHeader", 1, false, false},
                                           PassCase{"replacedByAFolder", 5, true, false},
                                           PassCase{"onceItsLastPacketWent", kBlocks, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// When the withdrawn file goes, on a link that loses, repeats and reorders
// datagrams: each row ends with the file withdrawn.
enum class Goes { AtItsHeader, MidSend, AtItsAsking, AtAResend };

struct LossyCase {
    const char* name;
    size_t bytes;
    Goes goes;
    bool folder; // a folder takes its place
};

class WithdrawnThroughLoss : public ::testing::TestWithParam<LossyCase> {};

// The master's account ends as the puppet's: the withdrawn file is counted
// on neither, and nothing of it stays on the master.
TEST_P(WithdrawnThroughLoss, TheMasterCountsWhatItHoldsAndKeepsNothingOfIt)
{
    const LossyCase& c = GetParam();
    for (const uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        Simulation sim(seed, {0.10, 0.05, 0.05, 0}, 256);
        sim.ReadFilesAsOwners();
        CreateDirectoryTree(sim.PuppetRoot());
        const std::string a = sim.PuppetFile("a.dat");
        const std::string b = sim.PuppetFile("b.dat");
        WriteAll(a, linksim::Pattern(c.bytes, 21));
        WriteAll(b, linksim::Pattern(4 * 256 + 7, 22));
        sim.puppet->QueueFile(a);
        sim.puppet->QueueFile(b);
        bool gone = false;
        const auto removeWhen = [&](bool now) {
            if (gone || !now)
                return false;
            fs::remove(a);
            if (c.folder)
                fs::create_directories(a + "/inside");
            return gone = true;
        };
        int data = 0;
        sim.ToMaster().keep = [&](const std::vector<uint8_t>& d) {
            const bool carried = sim.puppet->SlotActive(0) && sim.puppet->Slot(0).Name() == a;
            data += IsData(d) && carried ? 1 : 0;
            removeWhen(
                (c.goes == Goes::AtItsHeader && wire::CommandOf(d.data()) == wire::kCmdHeader && NamesFile(d, a)) ||
                (c.goes == Goes::MidSend && data >= 10));
            return false;
        };
        sim.ToPuppet().keep = [&](const std::vector<uint8_t>& d) {
            const uint8_t command = wire::CommandOf(d.data());
            const bool resend = command == wire::kCmdResend && le::GetU16(d.data(), wire::kListCount) > 0;
            removeWhen(NamesFile(d, a) && ((c.goes == Goes::AtItsAsking && command == wire::kCmdAnnounce) ||
                                           (c.goes == Goes::AtAResend && resend)));
            return false;
        };
        const auto settled = [&] {
            const wire::LinkStatus p = StatusOf(*sim.puppet), m = StatusOf(*sim.master);
            return gone && p.linkState == 3 && m.linkState == 3 && m.filesListed == 1;
        };
        ASSERT_GT(sim.RunUntil(settled, 20000), 0) << testing::PrintToString(sim.lines);
        for (int i = 0; i < 300; ++i)
            sim.Turn();
        for (const TransferCore* core : {sim.puppet.get(), sim.master.get()}) {
            const wire::LinkStatus status = StatusOf(*core);
            EXPECT_EQ(status.filesListed, 1);
            EXPECT_EQ(status.filesDone, 1);
            EXPECT_EQ(status.linkState, 3);
        }
        EXPECT_LT(sim.master->Table().Find(a), 0);
        EXPECT_FALSE(RegularFile(sim.MasterFile("a.dat")));
        EXPECT_FALSE(fs::exists(sim.MasterFile("a.dat") + TransferCore::kReceivingSuffix));
        EXPECT_EQ(ReadAll(sim.MasterFile("b.dat")), ReadAll(b));
        EXPECT_EQ(LinesWith(sim.lines, "Skipping transfer of file " + a), 1u) << testing::PrintToString(sim.lines);
        EXPECT_LE(LinesWith(sim.lines, "ArchiveFileTx the puppet cannot send File " + a), 1u)
            << testing::PrintToString(sim.lines);
    }
}

constexpr size_t kPassBytes = kBlocks * 256 + 13;

INSTANTIATE_TEST_SUITE_P(Points, WithdrawnThroughLoss,
                         ::testing::Values(LossyCase{"atItsHeader", kPassBytes, Goes::AtItsHeader, false},
                                           LossyCase{"midSend", kPassBytes, Goes::MidSend, false},
                                           LossyCase{"replacedByAFolder", kPassBytes, Goes::MidSend, true},
                                           LossyCase{"atAResend", kPassBytes, Goes::AtAResend, false},
                                           LossyCase{"headerOnlyAsItsSendingStarts", 200, Goes::AtItsAsking, false}),
                         [](const auto& info) { return std::string(info.param.name); });
