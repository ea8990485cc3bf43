// Every file arrives, every change arrives, and nothing loops: names at the
// file system's limit, files the master cannot take or the puppet cannot
// send, outputs rewritten while the master runs, and a master restarted in
// the middle of a file of more blocks than one first request can list.

#include "tests/remote/LinkFixture.h"
#include "tests/remote/LinkSimulation.h"

#include "foundation/OutputPaths.h"
#include "platform/SevenZip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using linksim::Simulation;
using testsupport::ReadAll;
using testsupport::WriteAll;
using linksim::LinesWith;
using linksim::IsData;

uint8_t LinkState(const TransferCore& core)
{
    uint8_t status[wire::kStatusPacketSize];
    core.BuildStatus(status);
    return status[4];
}

std::vector<std::string> FilesBelow(const std::string& root)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files.push_back(entry.path().filename().string());
    return files;
}

// A file name of the given length in bytes, ending in ".dat".
std::string NameOfLength(size_t bytes) { return std::string(bytes - 4, 'n') + ".dat"; }

struct NameCase {
    const char* name;
    size_t bytes; // of the first file's name
    bool unzip; // the master unpacks what it receives (the first file is an archive)
};

class LongNames : public ::testing::TestWithParam<NameCase> {};

// A name whose temporary form would pass 255 bytes is received under a
// shortened temporary name; the file queued behind it arrives too.
TEST_P(LongNames, FileAndTheOneBehindItArriveIdentical)
{
    const NameCase& c = GetParam();
    if (c.unzip && !fs::exists(kDefaultSevenZipProgram))
        GTEST_SKIP() << "7z is not installed";
    Simulation sim(31, {0.05, 0.02, 0.05, 0}, 256, c.unzip);
    sim.ReadFilesAsOwners();
    CreateDirectoryTree(sim.PuppetRoot() + "/Zip7");
    std::string first = NameOfLength(c.bytes);
    auto bytes = linksim::Pattern(20 * 256 + 17, 5);
    std::vector<uint8_t> member;
    if (c.unzip) {
        // An archive of a 255-byte name holding one member.
        first = std::string(c.bytes - 3, 'z') + ".7z";
        member = linksim::Pattern(3000, 6);
        const std::string staged = sim.dir.Path() + "/member.criaat";
        WriteAll(staged, member);
        std::string error;
        ASSERT_TRUE(PackFile7z(sim.PuppetFile("Zip7/" + first), staged, nullptr, error)) << error;
        bytes = ReadAll(sim.PuppetFile("Zip7/" + first));
        first = "Zip7/" + first;
    } else {
        WriteAll(sim.PuppetFile(first), bytes);
    }
    const auto shortBytes = linksim::Pattern(3 * 256 + 1, 7);
    WriteAll(sim.PuppetFile("short.dat"), shortBytes);
    sim.puppet->QueueFile(sim.PuppetFile(first));
    sim.puppet->QueueFile(sim.PuppetFile("short.dat"));

    const int turns = sim.RunUntil(
        [&] { return sim.Delivered(sim.PuppetFile(first)) && sim.Delivered(sim.PuppetFile("short.dat")); }, 20000);
    ASSERT_GT(turns, 0) << testing::PrintToString(sim.lines);
    EXPECT_EQ(ReadAll(sim.MasterFile(first)), bytes);
    EXPECT_EQ(ReadAll(sim.MasterFile("short.dat")), shortBytes);
    if (c.unzip) {
        EXPECT_EQ(ReadAll(sim.MasterFile("member.criaat")), member);
    }
    for (const auto& f : FilesBelow(sim.MasterRoot())) {
        EXPECT_EQ(f.find(TransferCore::kReceivingSuffix), std::string::npos) << f;
        EXPECT_EQ(f.find(TransferCore::kUnpackingSuffix), std::string::npos) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, LongNames,
                         ::testing::Values(NameCase{"bytes246", 246, false}, NameCase{"bytes255", 255, false},
                                           NameCase{"archive255", 255, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files the master cannot take end once, with one line naming the file and
// the cause; the file behind each arrives.
struct RefusedCase {
    const char* name;
    std::function<void(Simulation&)> prepare; // makes the first file impossible to receive
    const char* cause;
};

class RefusedFiles : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFiles, EndOnceAndTheFileBehindArrives)
{
    const RefusedCase& c = GetParam();
    Simulation sim(41, {}, 256);
    CreateDirectoryTree(sim.PuppetRoot() + "/sub");
    CreateDirectoryTree(sim.MasterRoot());
    WriteAll(sim.PuppetFile("sub/big.dat"), linksim::Pattern(400 * 256, 8));
    const auto shortBytes = linksim::Pattern(2 * 256 + 3, 9);
    WriteAll(sim.PuppetFile("short.dat"), shortBytes);
    sim.puppet->QueueFile(sim.PuppetFile("sub/big.dat"));
    sim.puppet->QueueFile(sim.PuppetFile("short.dat"));
    c.prepare(sim);

    const int turns = sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("short.dat")); }, 5000);
    // Long enough for every countdown to run out several times.
    for (int i = 0; i < 1000; ++i)
        sim.Turn();
    struct rlimit unlimited {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &unlimited);
    ASSERT_GT(turns, 0) << testing::PrintToString(sim.lines);
    EXPECT_EQ(ReadAll(sim.MasterFile("short.dat")), shortBytes);
    const std::string big = sim.PuppetFile("sub/big.dat");
    // One line on the master (refused at its announcement or at its
    // header, whichever shows the cause first), one on the puppet.
    const auto refusal = [&](const std::string& l) {
        return l.rfind("ArchiveFileTx refused ", 0) == 0 && l.find(big + ": ") != std::string::npos &&
               l.find(c.cause) != std::string::npos;
    };
    EXPECT_EQ(std::count_if(sim.lines.begin(), sim.lines.end(), refusal), 1) << testing::PrintToString(sim.lines);
    EXPECT_EQ(LinesWith(sim.lines, c.cause), 1u) << testing::PrintToString(sim.lines);
    EXPECT_EQ(LinesWith(sim.lines, "ArchiveFileTx the master refused File " + big), 1u);
    // The puppet offers it again now and then, and does not count it done.
    EXPECT_TRUE(sim.puppet->Table()[sim.puppet->Table().Find(big)].refused);
    EXPECT_NE(LinkState(*sim.puppet), 3);
    EXPECT_EQ(LinkState(*sim.master), 3);
    EXPECT_FALSE(fs::is_regular_file(sim.MasterFile("sub/big.dat")));
}

// A file refused for a folder that stands at its place on the master is not
// counted done while refused, and arrives within a minute of the folder's
// removal, both stations running on.
TEST(RefusedFile, ArrivesOnceItsWayIsClear)
{
    Simulation sim(43, {0.03, 0.03, 0.03, 0}, 256);
    sim.ReadFilesAsOwners();
    CreateDirectoryTree(sim.PuppetRoot());
    const std::string a = sim.PuppetFile("a_dir.dat");
    const auto bytes = linksim::Pattern(12 * 256 + 5, 12);
    WriteAll(a, bytes);
    CreateDirectoryTree(sim.MasterFile("a_dir.dat"));
    sim.puppet->QueueFile(a);
    const auto refused = [&] { return LinesWith(sim.lines, "ArchiveFileTx the master refused File " + a) > 0; };
    ASSERT_GT(sim.RunUntil(refused, 5000), 0) << testing::PrintToString(sim.lines);
    for (int i = 0; i < 1000; ++i) {
        sim.Turn();
        ASSERT_NE(LinkState(*sim.puppet), 3) << i;
    }
    fs::remove(sim.MasterFile("a_dir.dat"));
    const int64_t cleared = sim.clock.NowMilliseconds();
    const auto arrived = [&] {
        std::error_code ec;
        return sim.Delivered(a) && fs::is_regular_file(sim.MasterFile("a_dir.dat"), ec) &&
               ReadAll(sim.MasterFile("a_dir.dat")) == bytes;
    };
    ASSERT_GT(sim.RunUntil(arrived, 20000), 0) << testing::PrintToString(sim.lines);
    EXPECT_LE(sim.clock.NowMilliseconds() - cleared, 60000);
    EXPECT_EQ(LinkState(*sim.puppet), 3);
    EXPECT_EQ(LinesWith(sim.lines, "ArchiveFileTx the master refused File " + a), 1u);
    EXPECT_EQ(LinesWith(sim.lines, "a folder stands at"), 1u);
    EXPECT_EQ(LinesWith(sim.lines, "ArchiveFileTx Done Sending File " + a), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RefusedFiles,
    ::testing::Values(
        RefusedCase{"aFileWhereItsFolderBelongs", [](Simulation& sim) { WriteAll(sim.MasterFile("sub"), {1}); },
                    "a file stands where the folder"},
        // The cause is the folder in the way, named by its path.
        RefusedCase{"aFolderAtItsPlace",
                    [](Simulation& sim) { CreateDirectoryTree(sim.MasterFile("sub/big.dat") + "/inside"); },
                    "a folder stands at"},
        // The master's file system takes no file past 64 KiB.
        RefusedCase{"tooLargeForTheDisk",
                    [](Simulation&) {
                        std::signal(SIGXFSZ, SIG_IGN);
                        struct rlimit small {64 * 1024, RLIM_INFINITY};
                        setrlimit(RLIMIT_FSIZE, &small);
                    },
                    "File too large"}),
    [](const auto& info) { return std::string(info.param.name); });

// A header of more data packets than a slot can hold (from a sender with
// another limit) ends its file at once, answered every time, logged once.
TEST(RefusedHeaders, MoreThan64000PacketsAreRefusedByName)
{
    linktest::MidTransfer m;
    linktest::Bytes header = m.header;
    le::PutU16(header.data(), wire::kHdrN, 64001);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m.master.Feed(header));
    EXPECT_EQ(LinesWith(m.master.lines, "ArchiveFileTx refused file " + m.File() +
                                            ": its 64001 data packets are more than 64000"),
              1u);
    ASSERT_EQ(m.master.channel.sent.size(), 3u);
    for (const auto& d : m.master.channel.sent)
        EXPECT_EQ(d, linktest::Announce(wire::kCmdDone, wire::kSlotNotTransferred, m.File(),
                                        le::GetU16(header.data(), wire::kHdrFileSum)));
    // The puppet takes it as the end of that file.
    m.puppet.Feed(m.master.channel.sent[0]);
    EXPECT_EQ(m.puppet.core->Table()[0].state, kFinished);
    EXPECT_FALSE(m.puppet.core->SlotActive(0));
}

// The puppet restarts and writes the file again: new content arrives while
// the master keeps running; the same content does not travel twice.
TEST(ChangedOutputs, NewContentArrivesAndTheSameContentIsNotSentAgain)
{
    Simulation sim(51, {0.05, 0, 0.05, 0}, 256);
    const std::string file = sim.PuppetFile("a.dat");
    ASSERT_TRUE(linksim::DeliverFirstVersion(sim, file, linksim::Pattern(30 * 256 + 9, 10)));

    const auto changed = linksim::Pattern(30 * 256 + 9, 11);
    const auto longer = linksim::Pattern(34 * 256 + 1, 12);
    const linksim::Version rounds[] = {{"changed", changed, true}, {"same", changed, false}, {"longer", longer, true}};
    for (const linksim::Version& r : rounds) {
        SCOPED_TRACE(r.name);
        WriteAll(file, r.bytes);
        int data = 0;
        linksim::CountDataToMaster(sim, data);
        sim.RestartPuppet({file});
        ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(file) && ReadAll(sim.MasterFile("a.dat")) == r.bytes; },
                               20000),
                  0);
        for (int i = 0; i < 300; ++i)
            sim.Turn();
        EXPECT_EQ(ReadAll(sim.MasterFile("a.dat")), r.bytes);
        EXPECT_EQ(data > 0, r.travels) << data;
        sim.ToMaster().keep = nullptr;
    }
}

// A file of more than 64,000 data packets is skipped once, with one line;
// the link reaches "all done" on both sides, also when the master already
// asks for that file.
TEST(TooLargeFiles, SkippedOnceAndTheLinkIsAllDone)
{
    for (const bool masterAsks : {false, true}) {
        SCOPED_TRACE(masterAsks ? "master asks" : "puppet only");
        Simulation sim(61, {}, 2);
        CreateDirectoryTree(sim.PuppetRoot());
        const std::string big = sim.PuppetFile("big.dat");
        WriteAll(big, linksim::Pattern(64001 * 2, 13));
        WriteAll(sim.PuppetFile("small.dat"), {1, 2, 3, 4, 5});
        if (masterAsks) {
            // The master heard of the file before (from an earlier run of
            // the puppet with larger packets) and asks for it.
            const auto ann = linktest::Announce(wire::kCmdAnnounce, 3, big, 0x1234);
            sim.master->OnDatagram(ann.data(), ann.size());
        }
        sim.puppet->QueueFile(big);
        sim.puppet->QueueFile(sim.PuppetFile("small.dat"));
        ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("small.dat")); }, 5000), 0);
        for (int i = 0; i < 2000; ++i)
            sim.Turn();
        EXPECT_EQ(LinesWith(sim.lines, "Skipping transfer of file " + big), 1u) << testing::PrintToString(sim.lines);
        EXPECT_EQ(LinesWith(sim.lines, "ArchiveFileTx the puppet cannot send File " + big), masterAsks ? 1u : 0u);
        EXPECT_EQ(LinkState(*sim.puppet), 3);
        EXPECT_EQ(LinkState(*sim.master), 3);
        EXPECT_FALSE(fs::exists(sim.MasterFile("big.dat")));
    }
}

// The master stops half-way through a file of 40,000 data packets and
// starts again: it keeps the blocks it received, and the rest travels.
TEST(LargeResume, ARestartedMasterKeepsTheBlocksItReceived)
{
    constexpr uint32_t kPackets = 40000;
    constexpr uint16_t kP = 16;
    Simulation sim(71, {}, kP);
    sim.ReadFilesAsOwners();
    CreateDirectoryTree(sim.PuppetRoot());
    const std::string file = sim.PuppetFile("big.dat");
    const auto bytes = linksim::Pattern(kPackets * kP + 5, 14);
    WriteAll(file, bytes);
    sim.puppet->QueueFile(file);
    int data = 0;
    linksim::CountDataToMaster(sim, data);
    ASSERT_GT(sim.RunUntil([&] { return data >= static_cast<int>(kPackets / 2); }, 30000), 0);
    sim.RestartMaster();
    data = 0;
    ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(file); }, 60000), 0) << testing::PrintToString(sim.lines);
    EXPECT_EQ(ReadAll(sim.MasterFile("big.dat")), bytes);
    // The half received before stays; what travels is the other half and
    // the few packets on the way during the restart.
    EXPECT_LT(data, static_cast<int>(kPackets / 2 + 200)) << data;
    EXPECT_GE(data, static_cast<int>(kPackets / 2 - 200)) << data;
    EXPECT_GE(LinesWith(sim.lines, "ArchiveFileTx Resuming File " + file), 1u);
}

} // namespace
