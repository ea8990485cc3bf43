// Whole transfers between a puppet and a master over a simulated link with
// loss, duplicates, reordering and damage: the master's copy must end byte
// for byte equal to the puppet's file.

#include "tests/remote/LinkSimulation.h"

#include "foundation/OutputPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using linksim::Faults;
using linksim::Simulation;
using testsupport::ReadAll;
using testsupport::WriteAll;

struct LinkCase {
    const char* name;
    uint32_t seed;
    Faults faults;
    bool ownerReads = false; // whole files read as the link's owner does
};

class TransferSimulation : public ::testing::TestWithParam<LinkCase> {};

TEST_P(TransferSimulation, ReceivedFileIsByteIdentical)
{
    const LinkCase& c = GetParam();
    Simulation sim(c.seed, c.faults, 512);
    if (c.ownerReads)
        sim.ReadFilesAsOwners();
    // 80 full packets and 100 leading bytes in the header.
    const auto bytes = linksim::Pattern(80 * 512 + 100, c.seed);
    CreateDirectoryTree(sim.PuppetRoot() + "/sub");
    WriteAll(sim.PuppetFile("sub/a.sriat"), bytes);
    sim.puppet->QueueFile(sim.PuppetFile("sub/a.sriat"));

    const int turns = sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("sub/a.sriat")); }, 40000);
    ASSERT_GT(turns, 0) << c.name << ": not delivered";
    EXPECT_EQ(ReadAll(sim.MasterFile("sub/a.sriat")), bytes) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Links, TransferSimulation,
                         ::testing::Values(LinkCase{"clean", 1, {}}, LinkCase{"loss10", 2, {0.10, 0, 0, 0}},
                                           LinkCase{"loss30", 3, {0.30, 0, 0, 0}},
                                           LinkCase{"duplicates", 4, {0, 0.2, 0, 0}},
                                           LinkCase{"reordered", 5, {0, 0, 0.3, 0}},
                                           LinkCase{"damaged", 6, {0, 0, 0, 0.1}},
                                           LinkCase{"everything", 7, {0.1, 0.1, 0.1, 0.05}},
                                           LinkCase{"everything30", 8, {0.3, 0.1, 0.2, 0.1}},
                                           LinkCase{"ownerReadsClean", 1, {}, true},
                                           LinkCase{"ownerReadsEverything", 7, {0.1, 0.1, 0.1, 0.05}, true},
                                           LinkCase{"ownerReadsEverything30", 8, {0.3, 0.1, 0.2, 0.1}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The master already holds a copy: shorter, longer, identical or damaged in
// one block. Only what differs travels; the copy ends equal.
struct ResumeCase {
    const char* name;
    size_t copySize; // bytes of the sender's file kept in the copy (the rest cut or padded)
    size_t extra; // bytes appended after them
    bool damageBlock; // one block of the copy changed
    bool expectData; // data packets must travel
    bool ownerReads = false; // whole files read as the link's owner does
};

class ResumeTransfer : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(ResumeTransfer, CopyEndsEqualAndOnlyDifferencesTravel)
{
    const ResumeCase& c = GetParam();
    Simulation sim(11, {}, 256);
    if (c.ownerReads)
        sim.ReadFilesAsOwners();
    const size_t size = 40 * 256 + 17;
    const auto bytes = linksim::Pattern(size, 5);
    CreateDirectoryTree(sim.PuppetRoot());
    CreateDirectoryTree(sim.MasterRoot());
    WriteAll(sim.PuppetFile("b.criaat"), bytes);
    std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + static_cast<long>(std::min(c.copySize, size)));
    copy.resize(copy.size() + c.extra, 0x5A);
    if (c.damageBlock)
        copy[17 + 256 * 20 + 3] ^= 0xFF;
    WriteAll(sim.MasterFile("b.criaat"), copy);
    sim.puppet->QueueFile(sim.PuppetFile("b.criaat"));

    const int turns = sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("b.criaat")); }, 20000);
    ASSERT_GT(turns, 0) << c.name;
    EXPECT_EQ(ReadAll(sim.MasterFile("b.criaat")), bytes) << c.name;
    bool sentFile = false;
    for (const auto& line : sim.lines)
        sentFile |= line.rfind("ArchiveFileTx Sending File", 0) == 0;
    EXPECT_EQ(sentFile, c.expectData) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Copies, ResumeTransfer,
                         ::testing::Values(ResumeCase{"identical", 40 * 256 + 17, 0, false, false},
                                           ResumeCase{"shorter", 20 * 256, 0, false, true},
                                           ResumeCase{"longer", 40 * 256 + 17, 3000, false, true},
                                           ResumeCase{"oneBlockDamaged", 40 * 256 + 17, 0, true, true},
                                           ResumeCase{"empty", 0, 0, false, true},
                                           ResumeCase{"identicalOwnerReads", 40 * 256 + 17, 0, false, false, true},
                                           ResumeCase{"shorterOwnerReads", 20 * 256, 0, false, true, true},
                                           ResumeCase{"longerOwnerReads", 40 * 256 + 17, 3000, false, true, true},
                                           ResumeCase{"oneBlockDamagedOwnerReads", 40 * 256 + 17, 0, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransferEdges, FileSmallerThanAPacketTravelsInTheHeaderAlone)
{
    Simulation sim(21, {0.2, 0, 0, 0}, 6000);
    const auto bytes = linksim::Pattern(999, 9);
    CreateDirectoryTree(sim.PuppetRoot());
    WriteAll(sim.PuppetFile("small.sriat"), bytes);
    sim.puppet->QueueFile(sim.PuppetFile("small.sriat"));
    ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("small.sriat")); }, 20000), 0);
    EXPECT_EQ(ReadAll(sim.MasterFile("small.sriat")), bytes);
}

// Files whose checksum is 0 must still reach a master that has no copy
// (its missing copy also sums to 0).
TEST(TransferEdges, FilesSummingToZeroAreDelivered)
{
    struct Case {
        const char* name;
        size_t size;
    };
    for (const Case c : {Case{"empty", 0}, Case{"zeros", 5 * 6000 + 9}}) {
        SCOPED_TRACE(c.name);
        Simulation sim(22, {0.1, 0, 0, 0}, 6000);
        CreateDirectoryTree(sim.PuppetRoot());
        WriteAll(sim.PuppetFile("z.sriat"), std::vector<uint8_t>(c.size, 0));
        sim.puppet->QueueFile(sim.PuppetFile("z.sriat"));
        ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("z.sriat")); }, 20000), 0);
        EXPECT_EQ(ReadAll(sim.MasterFile("z.sriat")), std::vector<uint8_t>(c.size, 0));
    }
}

// A zero block in the master's older copy counts as missing although the
// sender's block is zero too; the whole-file checksum settles it and the
// copy completes.
TEST(TransferEdges, ZeroBlocksOfAnOlderCopyDoNotHoldTheTransfer)
{
    Simulation sim(25, {}, 256);
    auto bytes = linksim::Pattern(12 * 256 + 5, 8);
    std::fill(bytes.begin() + 5 + 256 * 3, bytes.begin() + 5 + 256 * 4, 0); // block 4 is zero
    CreateDirectoryTree(sim.PuppetRoot());
    CreateDirectoryTree(sim.MasterRoot());
    WriteAll(sim.PuppetFile("c.sriat"), bytes);
    auto copy = bytes;
    copy[5 + 256 * 8] ^= 1; // block 9 differs
    WriteAll(sim.MasterFile("c.sriat"), copy);
    sim.puppet->QueueFile(sim.PuppetFile("c.sriat"));
    ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("c.sriat")); }, 20000), 0);
    EXPECT_EQ(ReadAll(sim.MasterFile("c.sriat")), bytes);
}

// 64,000 data packets is the most a file may need: with P = 2 that is a
// file of 64,001 x 2 - 1 bytes. One byte more is skipped with a message.
TEST(TransferEdges, LargestFileIsSentAndOneByteMoreIsSkipped)
{
    Simulation sim(23, {}, 2);
    sim.puppetConfig.MILLIS_PER_PACKET = 5;
    CreateDirectoryTree(sim.PuppetRoot());
    const auto largest = linksim::Pattern(64001 * 2 - 1, 4);
    auto tooLarge = largest;
    tooLarge.push_back(7);
    WriteAll(sim.PuppetFile("largest.sriat"), largest);
    WriteAll(sim.PuppetFile("toolarge.sriat"), tooLarge);
    sim.puppet->QueueFile(sim.PuppetFile("toolarge.sriat"));
    sim.puppet->QueueFile(sim.PuppetFile("largest.sriat"));

    ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("largest.sriat")); }, 200000), 0);
    EXPECT_EQ(ReadAll(sim.MasterFile("largest.sriat")), largest);
    EXPECT_EQ(sim.puppet->Table()[sim.puppet->Table().Find(sim.PuppetFile("toolarge.sriat"))].state, kFinished);
    // One line, naming the file and why.
    const std::string skipped = "ArchiveFileTx Skipping transfer of file " + sim.PuppetFile("toolarge.sriat") +
                                ": its 128002 bytes need more than 64000 packets of 2 bytes";
    EXPECT_EQ(std::count(sim.lines.begin(), sim.lines.end(), skipped), 1);
    EXPECT_FALSE(std::filesystem::exists(sim.MasterFile("toolarge.sriat")));
}

// An older copy of a file of more blocks than a first request can list
// (31,872) is received whole instead of compared block by block.
TEST(TransferEdges, AStaleCopyTooLargeToVerifyIsReceivedWhole)
{
    Simulation sim(26, {0.05, 0, 0, 0}, 2);
    sim.puppetConfig.MILLIS_PER_PACKET = 5;
    const auto bytes = linksim::Pattern(2 * 40000 + 1, 12);
    CreateDirectoryTree(sim.PuppetRoot());
    CreateDirectoryTree(sim.MasterRoot());
    WriteAll(sim.PuppetFile("big.sriat"), bytes);
    WriteAll(sim.MasterFile("big.sriat"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30000));
    sim.puppet->QueueFile(sim.PuppetFile("big.sriat"));
    ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("big.sriat")); }, 200000), 0);
    EXPECT_EQ(ReadAll(sim.MasterFile("big.sriat")), bytes);
    for (const auto& line : sim.lines)
        EXPECT_EQ(line.find("Resending 40000 packets"), std::string::npos) << line;
}

TEST(TransferEdges, AMasterRestartedMidTransferResumesFromItsCopy)
{
    Simulation sim(27, {0.1, 0, 0, 0}, 256);
    const auto bytes = linksim::Pattern(60 * 256 + 3, 13);
    CreateDirectoryTree(sim.PuppetRoot());
    WriteAll(sim.PuppetFile("r.sriat"), bytes);
    sim.puppet->QueueFile(sim.PuppetFile("r.sriat"));
    for (int t = 0; t < 30; ++t)
        sim.Turn();
    ASSERT_TRUE(sim.master->SlotActive(0));
    sim.RestartMaster();
    ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("r.sriat")); }, 20000), 0);
    EXPECT_EQ(ReadAll(sim.MasterFile("r.sriat")), bytes);
    // The second header found the copy: a first request listed its blocks.
    EXPECT_NE(std::find(sim.lines.begin(), sim.lines.end(),
                        "ArchiveFileTx Resending 60 packets for File " + sim.PuppetFile("r.sriat")),
              sim.lines.end());
}

TEST(TransferEdges, SeveralFilesAreSentOneAfterAnother)
{
    Simulation sim(24, {0.1, 0.05, 0.05, 0}, 300);
    CreateDirectoryTree(sim.PuppetRoot() + "/Zip7");
    std::vector<std::vector<uint8_t>> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(linksim::Pattern(300 * 7 + static_cast<size_t>(i) * 111, 30 + i));
        WriteAll(sim.PuppetFile("Zip7/f" + std::to_string(i) + ".7z"), files.back());
        sim.puppet->QueueFile(sim.PuppetFile("Zip7/f" + std::to_string(i) + ".7z"));
    }
    auto all = [&] {
        for (int i = 0; i < 4; ++i)
            if (!sim.Delivered(sim.PuppetFile("Zip7/f" + std::to_string(i) + ".7z")))
                return false;
        return true;
    };
    ASSERT_GT(sim.RunUntil(all, 40000), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadAll(sim.MasterFile("Zip7/f" + std::to_string(i) + ".7z")), files[static_cast<size_t>(i)]);
}

} // namespace
