// Single steps of the transfer core: what a station refuses, restarts,
// cancels, commands and the progress it reports.

#include "tests/remote/LinkFixture.h"
#include "tests/remote/LinkSimulation.h"

#include "platform/SevenZip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using linktest::Bytes;
using linktest::MidTransfer;
using linktest::Station;

// A consistent header for path with the given leading bytes and N packets.
Bytes HeaderFor(const std::string& path, const Bytes& lead, uint16_t n, uint16_t p)
{
    // The buffer is the fixed header base plus the leading bytes, zero-filled, so every field not
    // set below stays zero.
    Bytes d(wire::kHeaderBase + lead.size(), 0);
    wire::PutHead(d.data(), wire::kCmdHeader, 0);
    le::PutU16(d.data(), wire::kHdrN, n);
    // The length field holds the whole datagram size; three leading bytes give kHeaderBase + 3.
    le::PutU16(d.data(), wire::kHdrLength, static_cast<uint16_t>(d.size()));
    le::PutU16(d.data(), wire::kHdrP, p);
    le::PutText(d.data(), wire::kHdrPath, wire::kPathSize, path);
    std::copy(lead.begin(), lead.end(), d.begin() + wire::kHeaderBase);
    // The checksum covers only the bytes copied in just above, keeping the header consistent with
    // its lead.
    le::PutU16(d.data(), wire::kHdrLeadSum, wire::PacketChecksum(lead.data(), lead.size()));
    return d;
}

// A master station whose peer root is the drive-form D:\survey\out and whose receive folder is
// <temp>/in. The sibling folder elsewhere gives tests a place outside the receive folder that must
// stay untouched.
struct Receiver {
    Receiver()
    {
        CreateDirectoryTree(dir.Path() + "/in");
        CreateDirectoryTree(dir.Path() + "/elsewhere");
    }
    std::string PeerRoot() const { return "D:\\survey\\out"; }
    testsupport::TempDir dir;
    ManualLinkClock clock{0};
    // Members are built in declaration order, so dir and clock exist before master is given
    // dir.Path() and clock.
    Station master{LinkRole::Master, PeerRoot(), dir.Path() + "/in", clock, 100};
};

struct OutsideCase {
    const char* name;
    std::string path; // as the peer names it
};

TEST(ReceiveRoot, PathsOutsideTheRootAreRefusedAndNothingIsWritten)
{
    // Each row leaves the root by '..', a sibling prefix, another drive, a '.' component, the
    // other path form, a relative path, or by naming the root itself.
    const OutsideCase cases[] = {
        {"parent", "D:\\survey\\out\\..\\x.sriat"},
        {"deepParent", "D:\\survey\\out\\a\\..\\..\\..\\x.sriat"},
        {"otherFolder", "D:\\survey\\outX\\x.sriat"},
        {"otherDrive", "E:\\survey\\out\\x.sriat"},
        {"rootItself", "D:\\survey\\out"},
        {"dot", "D:\\survey\\out\\.\\x.sriat"},
        {"posix", "/etc/x.sriat"},
        {"relative", "survey\\out\\x.sriat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Receiver per case keeps the sent list and both folders empty at the start of
        // each row.
        Receiver r;
        // A header with three leading bytes, N = 0 and p = 100, for the path as the peer names it.
        r.master.Feed(HeaderFor(c.path, {1, 2, 3}, 0, 100));
        EXPECT_EQ(r.master.core->Table().Count(), 0);
        EXPECT_FALSE(r.master.core->SlotActive(0));
        EXPECT_TRUE(r.master.Logged("ArchiveFileTx refused file"));
        // The sender only hears that the file is not taken.
        ASSERT_EQ(r.master.channel.sent.size(), 1u);
        EXPECT_EQ(wire::CommandOf(r.master.channel.sent[0].data()), wire::kCmdDone);
        EXPECT_EQ(wire::SlotOf(r.master.channel.sent[0].data()), wire::kSlotNotTransferred);
        // Neither the receive folder nor its sibling gets any file.
        EXPECT_TRUE(fs::is_empty(r.dir.Path() + "/in"));
        EXPECT_TRUE(fs::is_empty(r.dir.Path() + "/elsewhere"));
    }
}

TEST(ReceiveRoot, APathBelowTheRootLandsBelowTheReceiveFolder)
{
    Receiver r;
    // A lower-case drive and forward slashes are still taken as below the root, and the leading
    // bytes are written at once.
    r.master.Feed(HeaderFor("d:/survey/out/Sub/x.sriat", {1, 2, 3}, 0, 100));
    // Received under its temporary name until it is complete and checked.
    EXPECT_EQ(testsupport::ReadAll(r.dir.Path() + "/in/Sub/x.sriat.receiving"), (Bytes{1, 2, 3}));
    EXPECT_FALSE(fs::exists(r.dir.Path() + "/in/Sub/x.sriat"));
    ASSERT_EQ(r.master.channel.sent.size(), 1u);
    // An accepted header is answered with a single acknowledgement.
    EXPECT_EQ(wire::CommandOf(r.master.channel.sent[0].data()), wire::kCmdAck);
}

TEST(ReceiveRoot, LinksBelowTheRootAreNotFollowed)
{
    Receiver r;
    const std::string in = r.dir.Path() + "/in";
    // A folder link to elsewhere and a file link to a victim file, both inside the receive folder.
    fs::create_directory_symlink(r.dir.Path() + "/elsewhere", in + "/linked");
    testsupport::WriteAll(r.dir.Path() + "/elsewhere/victim", {9, 9});
    fs::create_symlink(r.dir.Path() + "/elsewhere/victim", in + "/x.sriat");
    // Both headers must be refused without writing through either link.
    r.master.Feed(HeaderFor("D:\\survey\\out\\linked\\x.sriat", {1}, 0, 100));
    r.master.Feed(HeaderFor("D:\\survey\\out\\x.sriat", {1}, 0, 100));
    EXPECT_EQ(r.master.core->Table().Count(), 0);
    // The victim's bytes are unchanged, so nothing was written through the file link.
    EXPECT_EQ(testsupport::ReadAll(r.dir.Path() + "/elsewhere/victim"), (Bytes{9, 9}));
    EXPECT_FALSE(fs::exists(r.dir.Path() + "/elsewhere/x.sriat"));
}

TEST(ReceiveRoot, TheMasterQueuesOnlyRegularFilesOfItsReceiveFolder)
{
    Receiver r;
    const std::string in = r.dir.Path() + "/in";
    // A FIFO is not a regular file, so queueing it makes no entry.
    ASSERT_EQ(::mkfifo((in + "/pipe").c_str(), 0600), 0);
    testsupport::WriteAll(in + "/x.sriat", {1, 0, 2, 0});
    // The master queues by the peer's path, which it maps into its receive folder to read the
    // local file.
    r.master.core->QueueFile("D:\\survey\\out\\pipe");
    r.master.core->QueueFile("D:\\survey\\out\\x.sriat");
    ASSERT_EQ(r.master.core->Table().Count(), 1);
    // The entry carries the checksum of the local bytes, 3 for these four.
    EXPECT_EQ(r.master.core->Table()[0].receiverChecksum, 3);
}

// A master processing files of its own offers each output to the link; they
// lie outside its receive folder and are passed over without a log line.
TEST(ReceiveRoot, TheMastersOwnOutputsMakeNoEntryAndNoLine)
{
    Receiver r;
    testsupport::WriteAll(r.dir.Path() + "/own.7z", {1, 2});
    // Both files lie outside the receive folder; they are skipped with no refusal line.
    r.master.core->QueueFile(r.dir.Path() + "/own.7z");
    r.master.core->QueueFile("/etc/passwd");
    EXPECT_EQ(r.master.core->Table().Count(), 0);
    EXPECT_FALSE(r.master.Logged("ArchiveFileTx refused to queue"));
}

TEST(ReceiveRoot, AnAnnouncementOutsideTheRootIsAnsweredAsNotTaken)
{
    Receiver r;
    r.master.Feed(linktest::Announce(wire::kCmdAnnounce, 3, "/etc/passwd", 0x1234));
    EXPECT_EQ(r.master.core->Table().Count(), 0);
    ASSERT_EQ(r.master.channel.sent.size(), 1u);
    // The reply repeats the path and the 0x1234 checksum with the done command and the
    // not-transferred slot.
    EXPECT_EQ(r.master.channel.sent[0],
              linktest::Announce(wire::kCmdDone, wire::kSlotNotTransferred, "/etc/passwd", 0x1234));
    EXPECT_TRUE(r.master.Logged("ArchiveFileTx refused announcement of /etc/passwd"));
}

TEST(SendQueue, OnlyQueuedFilesBelowTheTargetAreSent)
{
    testsupport::TempDir dir;
    ManualLinkClock clock;
    // A puppet whose target is <temp>/out, with an empty receive folder.
    Station puppet(LinkRole::Puppet, dir.Path() + "/out", "", clock, 100);
    testsupport::WriteAll(dir.Path() + "/secret", {1, 2, 3});
    puppet.core->QueueFile(dir.Path() + "/secret");
    // out/../secret resolves outside the target, so it is refused like the direct path.
    puppet.core->QueueFile(dir.Path() + "/out/../secret");
    EXPECT_EQ(puppet.core->Table().Count(), 0);
    EXPECT_TRUE(puppet.Logged("ArchiveFileTx refused to queue"));
    // The supervisor offers the same files on every turn: one line each.
    puppet.core->QueueFile(dir.Path() + "/secret");
    puppet.core->QueueFile(dir.Path() + "/out/../secret");
    size_t refusals = 0;
    for (const auto& line : puppet.lines)
        refusals += line.rfind("ArchiveFileTx refused to queue", 0) == 0;
    // Two refusals in all, one per distinct path, although each was offered twice.
    EXPECT_EQ(refusals, 2u);
    // The master naming a file makes no entry and sends nothing of it; one
    // below the target that is not there is said not to be sent.
    puppet.Feed(linktest::Announce(wire::kCmdAnnounce, 3, dir.Path() + "/out/x", 0xFFFF));
    // A resend request for a file outside the target must start nothing.
    puppet.Feed(linktest::List(wire::kCmdResend, 0, dir.Path() + "/secret", {}));
    // Several send cycles give the puppet every chance to send something it should not.
    for (int i = 0; i < 3; ++i)
        puppet.core->RunSendCycle();
    EXPECT_EQ(puppet.core->Table().Count(), 0);
    // The only datagram is the answer for out/x.
    ASSERT_EQ(puppet.channel.sent.size(), 1u);
    const Bytes& notSent = puppet.channel.sent[0];
    EXPECT_EQ(Bytes(notSent.begin(), notSent.begin() + 4), (Bytes{0x3D, 0x3D, 255, 2}));
    EXPECT_EQ(wire::GetPath(notSent.data(), wire::kAnnPath), dir.Path() + "/out/x");
}

// Past 256 files the table grows: no entry is overwritten.
TEST(SendQueue, TheTableGrowsPast256Entries)
{
    testsupport::TempDir dir;
    ManualLinkClock clock;
    // The target is the temporary folder itself, so every f<i> lies below it.
    Station puppet(LinkRole::Puppet, dir.Path(), "", clock, 100);
    // Each of the 300 names is queued twice; repeats add no entries, so the count stays 300.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 300; ++i)
            puppet.core->QueueFile(dir.Path() + "/f" + std::to_string(i));
    ASSERT_EQ(puppet.core->Table().Count(), 300);
    // Indexes 0, 255, 256 and 299 straddle the 256 boundary.
    for (int i : {0, 255, 256, 299})
        EXPECT_EQ(puppet.core->Table()[i].name, dir.Path() + "/f" + std::to_string(i));
    EXPECT_FALSE(puppet.Logged("ArchiveFileTx cmd, MaxFiles reached"));
}

// At its capacity the table gives a new file the entry of a finished one,
// never of one still on its way; with none finished the file waits.
TEST(SendQueue, AFullTableTakesOverOnlyFinishedEntries)
{
    FileTable table(3);
    std::vector<int> finished;
    // The predicate tells the table which entries it may take over.
    const auto isFinished = [&](int i) { return std::find(finished.begin(), finished.end(), i) != finished.end(); };
    for (const char* name : {"a", "b", "c"})
        EXPECT_GE(table.Add(name, isFinished), 0);
    EXPECT_TRUE(table.Full());
    // The table is full and nothing is finished, so the new file gets -1 and must wait.
    EXPECT_EQ(table.Add("d", isFinished), -1);
    finished = {1, 2};
    // With entries 1 and 2 finished, d takes index 1 here, and the count stays at capacity.
    EXPECT_EQ(table.Add("d", isFinished), 1);
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(table[0].name, "a");
    EXPECT_EQ(table[1].name, "d");
    EXPECT_EQ(table[1].state, kQueued);
    // b is gone from the table; c keeps index 2.
    EXPECT_EQ(table.Find("b"), -1);
    EXPECT_EQ(table.Find("c"), 2);
}

// A puppet whose table is full says once that files wait, and lists them
// as soon as entries are finished.
TEST(SendQueue, FilesWaitingForRoomAreLoggedOnce)
{
    testsupport::TempDir dir;
    ManualLinkClock clock;
    Station puppet(LinkRole::Puppet, dir.Path(), "", clock, 100);
    puppet.core->SetTableCapacity(2);
    for (int i = 0; i < 4; ++i)
        testsupport::WriteAll(dir.Path() + "/f" + std::to_string(i), {});
    // Five rounds of four offers: only f0 and f1 fit, and the capacity message appears once.
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 4; ++i)
            puppet.core->QueueFile(dir.Path() + "/f" + std::to_string(i));
    EXPECT_EQ(puppet.core->Table().Count(), 2);
    size_t lines = 0;
    for (const auto& line : puppet.lines)
        lines += line.find("MaxFiles reached") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    // The master confirms f0 (empty, checksum 0 on both sides): its entry
    // makes room for f2.
    puppet.Feed(linktest::Announce(wire::kCmdDone, 3, dir.Path() + "/f0", 0));
    ASSERT_EQ(puppet.core->Table()[0].state, kDone);
    puppet.core->QueueFile(dir.Path() + "/f2");
    // f2 takes f0's finished entry, while f1 keeps its own.
    EXPECT_EQ(puppet.core->Table()[0].name, dir.Path() + "/f2");
    EXPECT_EQ(puppet.core->Table()[1].name, dir.Path() + "/f1");
}

TEST(Restart, ThePuppetSendsTheHeaderAgainAndEveryPacket)
{
    MidTransfer m;
    Bytes restart(wire::kRestartSize);
    wire::PutHead(restart.data(), wire::kCmdRestart, 0);
    // A restart command for slot 0.
    m.puppet.Feed(restart);
    ASSERT_EQ(m.puppet.channel.sent.size(), 1u);
    Bytes header = m.puppet.channel.sent[0];
    // The resent header matches the original from byte 4 through byte 525.
    EXPECT_EQ(Bytes(header.begin() + 4, header.begin() + 526), Bytes(m.header.begin() + 4, m.header.begin() + 526));
    const TransferSlot& slot = m.puppet.core->Slot(0);
    // Every packet flag is cleared, so the whole file is sent again.
    for (uint32_t k = 1; k <= slot.PacketCount(); ++k)
        EXPECT_EQ(slot.Flag(k), 0) << k;
    m.puppet.core->RunSendCycle();
    ASSERT_EQ(m.puppet.channel.sent.size(), 2u);
    EXPECT_EQ(le::GetU16(m.puppet.channel.sent[1].data(), wire::kPktNumber), 3);
}

TEST(Restart, ARequestForAnotherQueuedFileStartsItOverOnSlotOne)
{
    MidTransfer m;
    const std::string other = m.Root() + "/b.sriat";
    // A second file of 250 bytes, each 4.
    testsupport::WriteAll(other, Bytes(250, 4));
    m.puppet.core->QueueFile(other);
    // A resend request with an empty list for the other queued file.
    m.puppet.Feed(linktest::List(wire::kCmdResend, 0, other, {}));
    EXPECT_TRUE(m.puppet.core->SlotActive(0)); // slot 0 keeps its file
    ASSERT_TRUE(m.puppet.core->SlotActive(1));
    EXPECT_EQ(m.puppet.core->Slot(1).Name(), other);
    ASSERT_EQ(m.puppet.channel.sent.size(), 1u);
    const Bytes& header = m.puppet.channel.sent[0];
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{0x3D, 0x3D, 61, 1}));
    EXPECT_EQ(wire::GetPath(header.data(), wire::kHdrPath), other);
    EXPECT_EQ(header.size(), 530u + 50u); // 250 mod 100 leading bytes
    EXPECT_TRUE(m.puppet.Logged("ArchiveFileTx Restarting File on Archive[1]"));
}

TEST(Restart, DataForAnInactiveSlotAsksForARestart)
{
    Receiver r;
    // A data packet for slot 1, packet 1, with 100 payload bytes, arriving before any header for
    // that slot.
    Bytes data(wire::kDataHead + 100, 0);
    wire::PutHead(data.data(), wire::kCmdData, 1);
    le::PutU16(data.data(), wire::kPktNumber, 1);
    r.master.Feed(data);
    ASSERT_EQ(r.master.channel.sent.size(), 1u);
    EXPECT_EQ(r.master.channel.sent[0], (Bytes{0x3D, 0x3D, 62, 1}));
}

TEST(Cancel, EveryUnfinishedEntryIsCancelledAndThePeerTold)
{
    MidTransfer m;
    // Cancelling adds kCancelOffset to the entry's state, so the earlier state can still be seen.
    m.puppet.core->CancelAll();
    EXPECT_EQ(m.puppet.core->Table()[0].state, kTransferring + kCancelOffset);
    EXPECT_FALSE(m.puppet.core->SlotActive(0));
    ASSERT_EQ(m.puppet.channel.sent.size(), 1u);
    EXPECT_EQ(m.puppet.channel.sent[0], (Bytes{0x3D, 0x3D, 33, 0, 5}));
    for (int i = 0; i < 5; ++i)
        m.puppet.core->RunSendCycle();
    // After cancelling, five send cycles produce no further datagram.
    EXPECT_EQ(m.puppet.channel.sent.size(), 1u); // nothing more is sent
}

// Switching the transfer on again takes back the cancellation; a file that
// was on its way is sent again from the start.
TEST(Cancel, ResendTakesBackTheCancellation)
{
    MidTransfer m;
    m.puppet.core->CancelAll();
    ASSERT_EQ(m.puppet.core->Table()[0].state, kTransferring + kCancelOffset);
    // Resending turns the cancelled entry back to kToSend, so it starts over.
    m.puppet.core->ResendCancelled();
    EXPECT_EQ(m.puppet.core->Table()[0].state, kToSend);
}

TEST(Progress, PercentCompleteCountsSlotZeroAndNeverExceeds100)
{
    MidTransfer m;
    Bytes status(wire::kStatusPacketSize);
    wire::BuildStatus(status.data(), {2, 0, 0, 1, 150, 0});
    m.puppet.Feed(status);
    // Packets 1 and 2 sent of N = 10: trunc((2 x 100 + 0.5) / 10).
    EXPECT_EQ(m.puppet.core->PercentComplete(), 20);
    for (uint16_t k = 0; k <= 10; ++k) {
        Bytes ack(wire::kAckSize);
        // Each acknowledgement carries the slot's own checksum for packet k, so each one is
        // accepted.
        wire::BuildAck(ack.data(), 0, k, 0, m.puppet.core->Slot(0).Checksum(k));
        m.puppet.Feed(ack);
    }
    EXPECT_EQ(m.puppet.core->PercentComplete(), 100); // 11 flags over N = 10
    wire::BuildStatus(status.data(), {3, 0, 1, 1, 150, 0});
    m.puppet.Feed(status);
    EXPECT_EQ(m.puppet.core->PercentComplete(), 0); // the peer has everything
}

TEST(Unpack, AnArchiveNamedLikeACommandUnpacksAndRunsNothing)
{
    if (!fs::exists(kDefaultSevenZipProgram))
        GTEST_SKIP() << "7z is not installed (scripts/setup installs p7zip-full)";
    // Seed 31, with only the first impairment rate non-zero.
    linksim::Simulation sim(31, {0.1, 0, 0, 0}, 1000, true);
    const std::string zip = sim.PuppetRoot() + "/line1/Zip7";
    CreateDirectoryTree(zip);
    CreateDirectoryTree(sim.dir.Path() + "/staging");
    testsupport::WriteText(sim.dir.Path() + "/staging/line1.criaat", std::string(5000, 'p'));
    std::string error;
    // The archive's name holds a semicolon and command text, and packing it must still succeed.
    ASSERT_TRUE(PackFile7z(zip + "/a;touch pwned.7z", sim.dir.Path() + "/staging/line1.criaat", nullptr, error))
        << error;
    sim.puppet->QueueFile(zip + "/a;touch pwned.7z");
    // RunUntil returns a positive count when the file is delivered within 20000 turns.
    ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(zip + "/a;touch pwned.7z"); }, 20000), 0);
    // The master unpacks at its next cycle, into the folder holding Zip7.
    sim.Turn();
    const int i = sim.master->Table().Find(zip + "/a;touch pwned.7z");
    EXPECT_EQ(sim.master->Table()[i].state, kFinished);
    EXPECT_EQ(testsupport::ReadText(sim.MasterFile("line1/line1.criaat")), std::string(5000, 'p'));
    // No file named pwned may appear under the temporary folder, nor in the working directory.
    for (const auto& entry : fs::recursive_directory_iterator(sim.dir.Path()))
        EXPECT_NE(entry.path().filename(), "pwned");
    EXPECT_FALSE(fs::exists("pwned"));
}

} // namespace
