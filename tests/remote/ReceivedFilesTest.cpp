// What the master ends with, through the simulated link: a received file is
// never another file's bytes, never cut short and never visible under its
// final name before it is complete, checked and (with UNZIP_FILES)
// unpacked; a lost packet of any kind, for a file of any size, is
// recovered; one file offered under two spellings is one entry.

#include "tests/remote/LinkFixture.h"
#include "tests/remote/LinkSimulation.h"

#include "platform/SevenZip.h"
#include "supervisor/InputDiscovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using linksim::Pattern;
using linksim::Simulation;
using testsupport::ReadAll;
using testsupport::WriteAll;

int StateOf(const TransferCore& core, const std::string& path)
{
    const int i = core.Table().Find(path);
    return i < 0 ? -1 : core.Table()[i].state;
}

size_t LinesStarting(const std::vector<std::string>& lines, const std::string& start)
{
    size_t n = 0;
    for (const auto& line : lines)
        n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

// Every file below folder whose name ends with end, or lies in a folder
// whose name ends with it.
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& end)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), e; !ec && it != e; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
            found.push_back(it->path().string());
    }
    return found;
}

// ---------------------------------------------------------------------------
// A late request must not reactivate an idle slot.

TEST(LateDatagrams, ARequestForADeliveredFileAfterASkippedOneChangesNothing)
{
    // P = 2: a is 50 packets, b needs 64,001 and is skipped.
    Simulation sim(41, {}, 2);
    sim.puppetConfig.MILLIS_PER_PACKET = 5;
    CreateDirectoryTree(sim.PuppetRoot());
    CreateDirectoryTree(sim.MasterRoot());
    const auto a = Pattern(100, 1);
    const auto b = Pattern(64001 * 2, 2);
    WriteAll(sim.PuppetFile("a.sriat"), a);
    WriteAll(sim.PuppetFile("b.sriat"), b);
    // An older copy of a at the master: it answers a's header with a first
    // request, which the channel also keeps to deliver again, late.
    auto older = a;
    older[41] ^= 0xFF;
    WriteAll(sim.MasterFile("a.sriat"), older);
    sim.ToPuppet().keep = [](const std::vector<uint8_t>& d) {
        return wire::CommandOf(d.data()) == wire::kCmdFirstRequest;
    };
    sim.puppet->QueueFile(sim.PuppetFile("a.sriat"));
    sim.puppet->QueueFile(sim.PuppetFile("b.sriat"));
    ASSERT_GT(sim.RunUntil(
                  [&] {
                      return sim.Delivered(sim.PuppetFile("a.sriat")) &&
                             StateOf(*sim.puppet, sim.PuppetFile("b.sriat")) == kFinished;
                  },
                  20000),
              0);
    ASSERT_FALSE(sim.ToPuppet().kept.empty());
    // b is skipped before it takes a slot (its size alone rules it out).
    EXPECT_NE(sim.puppet->Slot(0).Name(), sim.PuppetFile("b.sriat"));
    EXPECT_NE(sim.puppet->Slot(1).Name(), sim.PuppetFile("b.sriat"));

    for (const auto& d : sim.ToPuppet().kept)
        sim.puppet->OnDatagram(d.data(), d.size());
    for (int t = 0; t < 3000; ++t)
        sim.Turn();
    EXPECT_FALSE(sim.puppet->SlotActive(0));
    EXPECT_FALSE(sim.puppet->SlotActive(1));
    EXPECT_EQ(ReadAll(sim.MasterFile("a.sriat")), a);
    EXPECT_TRUE(sim.Delivered(sim.PuppetFile("a.sriat")));
    EXPECT_FALSE(fs::exists(sim.MasterFile("b.sriat")));
    EXPECT_FALSE(fs::exists(sim.MasterFile("b.sriat.receiving")));
}

// ---------------------------------------------------------------------------
// A file on its way is not an input of the master's own processing.

void SetText(char (&field)[512], const std::string& text)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// The master's input discovery over source, CRIAAT input: the paths it lists.
std::vector<std::string> DiscoveredCriaat(const std::string& source, const std::string& target)
{
    StatusLog log(nullptr, StatusLog::Threading::Manual);
    ConfigRecord config;
    SetText(config.SOURCE, source);
    SetText(config.TARGET, target);
    config.ENABLE_LAS = 1;
    InputDiscovery discovery(&log);
    discovery.SetConfiguration(&config);
    discovery.SetInputMode(2);
    // Two looks: an input is taken once it held still between them.
    discovery.SetSettleTime(std::chrono::milliseconds(0));
    discovery.Rebuild();
    discovery.Rebuild();
    std::vector<std::string> listed;
    for (const auto& e : discovery.Entries())
        listed.push_back(e.path);
    return listed;
}

TEST(ReceivedFiles, AFileOnItsWayIsNoInputOfTheMastersProcessingUntilItIsComplete)
{
    Simulation sim(43, {0.05, 0, 0, 0}, 512);
    auto bytes = Pattern(80 * 512 + 100, 43);
    bytes[0] = 3; // a CRIAAT file of version 3
    CreateDirectoryTree(sim.PuppetRoot());
    CreateDirectoryTree(sim.MasterRoot());
    CreateDirectoryTree(sim.dir.Path() + "/target");
    WriteAll(sim.PuppetFile("x.criaat"), bytes);
    sim.puppet->QueueFile(sim.PuppetFile("x.criaat"));
    ASSERT_GT(sim.RunUntil([&] { return sim.master->SlotActive(0); }, 2000), 0);
    for (int t = 0; t < 20; ++t)
        sim.Turn();
    ASSERT_EQ(StateOf(*sim.master, sim.PuppetFile("x.criaat")), kTransferring);
    EXPECT_TRUE(DiscoveredCriaat(sim.MasterRoot(), sim.dir.Path() + "/target").empty());

    ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("x.criaat")); }, 20000), 0);
    EXPECT_EQ(ReadAll(sim.MasterFile("x.criaat")), bytes);
    EXPECT_FALSE(fs::exists(sim.MasterFile("x.criaat.receiving")));
    EXPECT_EQ(DiscoveredCriaat(sim.MasterRoot(), sim.dir.Path() + "/target"),
              std::vector<std::string>{sim.MasterRoot() + "/x.criaat"});
}

// ---------------------------------------------------------------------------
// Unpacking: finished only once it succeeded, never a cut member in place.

class Unpacking : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kDefaultSevenZipProgram))
            GTEST_SKIP() << "7z is not installed (scripts/setup installs p7zip-full)";
        CreateDirectoryTree(sim.PuppetRoot() + "/line1/Zip7");
        CreateDirectoryTree(sim.dir.Path() + "/staging");
        member = Pattern(200000, 44);
        WriteAll(sim.dir.Path() + "/staging/line1.criaat", member);
        std::string error;
        ASSERT_TRUE(PackFile7z(Archive(), sim.dir.Path() + "/staging/line1.criaat", nullptr, error)) << error;
        sim.puppet->QueueFile(Archive());
    }
    void TearDown() override { SetSevenZipProgram(""); }

    std::string Archive() const { return sim.PuppetFile("line1/Zip7/a.7z"); }
    std::string Member() const { return sim.MasterFile("line1/line1.criaat"); }
    int MasterState() const { return StateOf(*sim.master, Archive()); }
    // Nothing of an unfinished unpack is left: no member, no work folder.
    void ExpectNothingUnpacked() const
    {
        EXPECT_FALSE(fs::exists(Member()));
        EXPECT_TRUE(FilesEndingIn(sim.MasterRoot(), ".unpacking").empty());
        EXPECT_FALSE(fs::exists(sim.MasterFile("line1/Zip7/a.7z")));
        EXPECT_NE(MasterState(), kFinished);
    }
    void ExpectUnpacked() const
    {
        EXPECT_EQ(MasterState(), kFinished);
        EXPECT_EQ(ReadAll(Member()), member);
        EXPECT_EQ(ReadAll(sim.MasterFile("line1/Zip7/a.7z")), ReadAll(Archive()));
        EXPECT_TRUE(FilesEndingIn(sim.MasterRoot(), ".unpacking").empty());
        EXPECT_TRUE(FilesEndingIn(sim.MasterRoot(), ".receiving").empty());
    }

    Simulation sim{44, {0.1, 0, 0, 0}, 1000, true};
    std::vector<uint8_t> member;
};

TEST_F(Unpacking, AStopBeforeUnpackingLeavesTheFileUnfinishedUntilTheLinkRunsAgain)
{
    sim.stop = true;
    ASSERT_GT(sim.RunUntil([&] { return MasterState() >= kDone; }, 20000), 0);
    for (int t = 0; t < 50; ++t)
        sim.Turn();
    ExpectNothingUnpacked();
    sim.stop = false;
    ASSERT_GT(sim.RunUntil([&] { return MasterState() == kFinished; }, 100), 0);
    ExpectUnpacked();
}

// An archiver ended while it writes: a stand-in that writes part of the
// member where it is told to unpack and then waits to be ended.
TEST_F(Unpacking, AStopWhile7ZipWritesLeavesNoCutMemberAndItIsUnpackedAgain)
{
    const std::string fake = sim.dir.Path() + "/slow7z";
    testsupport::WriteText(fake, "#!/bin/sh\n"
                                 "for a in \"$@\"; do case \"$a\" in -o*) out=\"${a#-o}\";; esac; done\n"
                                 "head -c 4096 /dev/zero > \"$out/line1.criaat\"\n"
                                 "exec sleep 60\n");
    fs::permissions(fake, fs::perms::owner_all);
    SetSevenZipProgram(fake);
    std::atomic<bool> seen{false};
    std::thread watcher([&] {
        // Stops the link once a member is being written, wherever that is.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!sim.stop && std::chrono::steady_clock::now() < end) {
            for (const auto& f : FilesEndingIn(sim.MasterRoot(), "line1.criaat")) {
                std::error_code ec;
                const auto size = fs::file_size(f, ec);
                seen = seen || (!ec && size > 0);
            }
            if (seen)
                sim.stop = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const int turns = sim.RunUntil([&] { return sim.stop.load() || MasterState() == kFinished; }, 20000);
    sim.stop = true;
    watcher.join();
    ASSERT_GT(turns, 0);
    ASSERT_TRUE(seen);
    ExpectNothingUnpacked();
    EXPECT_TRUE(DiscoveredCriaat(sim.MasterFile("line1"), sim.dir.Path() + "/target").empty());
    EXPECT_EQ(LinesStarting(sim.lines, "ArchiveFileTx unpacking " + Archive() + " stopped"), 1u);

    SetSevenZipProgram("");
    sim.stop = false;
    ASSERT_GT(sim.RunUntil([&] { return MasterState() == kFinished; }, 100), 0);
    ExpectUnpacked();
}

// A failed unpack is one line and no member; it is not tried again in the
// same run of the link, and is when the link runs next.
TEST_F(Unpacking, AFailedUnpackIsLoggedOnceAndTriedAgainTheNextTimeTheLinkRuns)
{
    // A folder where the member belongs: the members cannot be moved in.
    CreateDirectoryTree(Member() + "/blocked");
    ASSERT_GT(sim.RunUntil([&] { return MasterState() >= kDone; }, 20000), 0);
    for (int t = 0; t < 50; ++t)
        sim.Turn();
    const std::string failed = "ArchiveFileTx unpacking " + Archive() + " failed";
    EXPECT_EQ(LinesStarting(sim.lines, failed), 1u);
    EXPECT_EQ(MasterState(), kDone);
    EXPECT_TRUE(fs::is_directory(Member()));
    EXPECT_TRUE(FilesEndingIn(sim.MasterRoot(), ".unpacking").empty());
    EXPECT_FALSE(fs::exists(sim.MasterFile("line1/Zip7/a.7z")));

    fs::remove_all(Member());
    sim.master->CloseSlotFiles(); // the link stops ...
    ASSERT_GT(sim.RunUntil([&] { return MasterState() == kFinished; }, 100), 0); // ... and runs again
    ExpectUnpacked();
    EXPECT_EQ(LinesStarting(sim.lines, failed), 1u);
}

// The master's program ends before the archive was unpacked: the next run
// finds it under its temporary name, asks the puppet and unpacks it.
TEST_F(Unpacking, AnArchiveLeftUnpackedByAnEndedRunIsUnpackedByTheNext)
{
    sim.stop = true;
    ASSERT_GT(sim.RunUntil([&] { return MasterState() >= kDone; }, 20000), 0);
    for (int t = 0; t < 20; ++t)
        sim.Turn();
    ASSERT_EQ(StateOf(*sim.puppet, Archive()), kDone);
    sim.RestartMaster();
    sim.stop = false;
    ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(Archive()); }, 5000), 0);
    ExpectUnpacked();
}

// A received file that is no archive is put in place as it is.
TEST(UnpackingOthers, AFileThatIsNoArchiveIsFinishedAsItIs)
{
    if (!fs::exists(kDefaultSevenZipProgram))
        GTEST_SKIP() << "7z is not installed (scripts/setup installs p7zip-full)";
    Simulation sim(45, {}, 1000, true);
    CreateDirectoryTree(sim.PuppetRoot());
    const auto bytes = Pattern(2500, 45);
    WriteAll(sim.PuppetFile("s.sriat"), bytes);
    sim.puppet->QueueFile(sim.PuppetFile("s.sriat"));
    ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("s.sriat")); }, 20000), 0);
    EXPECT_EQ(ReadAll(sim.MasterFile("s.sriat")), bytes);
    EXPECT_EQ(LinesStarting(sim.lines, "ArchiveFileTx unpacking"), 0u);
    EXPECT_TRUE(FilesEndingIn(sim.MasterRoot(), ".unpacking").empty());
}

// ---------------------------------------------------------------------------
// The first packet of each kind lost, for files of every size.

struct LossCase {
    const char* name;
    uint8_t command; // the first datagram with this command is lost
    bool toMaster; // on the way to the master (else to the puppet)
    size_t size;
    bool olderCopy; // the master holds an older copy
};

class FirstPacketLost : public ::testing::TestWithParam<LossCase> {};

TEST_P(FirstPacketLost, TheFileAndTheOneAfterItArrive)
{
    const LossCase& c = GetParam();
    Simulation sim(46, {}, 6000);
    CreateDirectoryTree(sim.PuppetRoot());
    CreateDirectoryTree(sim.MasterRoot());
    const auto bytes = Pattern(c.size, 46);
    const auto next = Pattern(7000, 47);
    WriteAll(sim.PuppetFile("f.sriat"), bytes);
    WriteAll(sim.PuppetFile("g.sriat"), next);
    if (c.olderCopy) {
        auto older = Pattern(c.size, 48);
        WriteAll(sim.MasterFile("f.sriat"), older);
    }
    bool lost = false;
    (c.toMaster ? sim.ToMaster() : sim.ToPuppet()).drop = [&](const std::vector<uint8_t>& d) {
        if (lost || wire::CommandOf(d.data()) != c.command)
            return false;
        lost = true;
        return true;
    };
    sim.puppet->QueueFile(sim.PuppetFile("f.sriat"));
    sim.puppet->QueueFile(sim.PuppetFile("g.sriat"));
    const int turns = sim.RunUntil(
        [&] { return sim.Delivered(sim.PuppetFile("f.sriat")) && sim.Delivered(sim.PuppetFile("g.sriat")); }, 20000);
    ASSERT_TRUE(lost) << "no such packet travelled";
    ASSERT_GT(turns, 0);
    EXPECT_EQ(ReadAll(sim.MasterFile("f.sriat")), bytes);
    EXPECT_EQ(ReadAll(sim.MasterFile("g.sriat")), next);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FirstPacketLost,
    ::testing::Values(LossCase{"headerOfASmallFile", wire::kCmdHeader, true, 3001, false},
                      LossCase{"headerOfASmallFileWithAnOlderCopy", wire::kCmdHeader, true, 3001, true},
                      LossCase{"headerOfAnEmptyFile", wire::kCmdHeader, true, 0, false},
                      LossCase{"headerOfALargerFile", wire::kCmdHeader, true, 3 * 6000 + 1, false},
                      LossCase{"headerOfALargerFileWithAnOlderCopy", wire::kCmdHeader, true, 3 * 6000 + 1, true},
                      LossCase{"dataPacket", wire::kCmdData, true, 3 * 6000 + 1, false},
                      LossCase{"puppetAnnouncement", wire::kCmdAnnounce, true, 3001, false},
                      LossCase{"masterAnswer", wire::kCmdAnnounce, false, 3001, false},
                      LossCase{"done", wire::kCmdDone, false, 3001, false},
                      LossCase{"acknowledgement", wire::kCmdAck, false, 3 * 6000 + 1, false},
                      LossCase{"firstRequest", wire::kCmdFirstRequest, false, 3 * 6000 + 1, true},
                      LossCase{"firstRequestOfASmallFile", wire::kCmdFirstRequest, false, 3001, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirstPacketLostMore, ARestartAndAResendRequestAreRecoveredToo)
{
    struct Case {
        const char* name;
        uint8_t command;
    };
    for (const Case c : {Case{"resend", wire::kCmdResend}, Case{"restart", wire::kCmdRestart}}) {
        SCOPED_TRACE(c.name);
        // Data packets lost at first bring resend requests; a header lost
        // brings restarts. The first of the kind asked for is lost too.
        Simulation sim(49, {}, 1000);
        CreateDirectoryTree(sim.PuppetRoot());
        const auto bytes = Pattern(12 * 1000 + 7, 49);
        WriteAll(sim.PuppetFile("h.sriat"), bytes);
        int dropped = 0;
        sim.ToMaster().drop = [&](const std::vector<uint8_t>& d) {
            const uint8_t command = wire::CommandOf(d.data());
            const bool drop = c.command == wire::kCmdResend ? command == wire::kCmdData && dropped < 3
                                                            : command == wire::kCmdHeader && dropped < 1;
            dropped += drop ? 1 : 0;
            return drop;
        };
        bool lost = false;
        sim.ToPuppet().drop = [&](const std::vector<uint8_t>& d) {
            if (lost || wire::CommandOf(d.data()) != c.command)
                return false;
            lost = true;
            return true;
        };
        sim.puppet->QueueFile(sim.PuppetFile("h.sriat"));
        ASSERT_GT(sim.RunUntil([&] { return sim.Delivered(sim.PuppetFile("h.sriat")); }, 20000), 0);
        EXPECT_TRUE(lost);
        EXPECT_EQ(ReadAll(sim.MasterFile("h.sriat")), bytes);
    }
}

// ---------------------------------------------------------------------------
// One file, one entry.

TEST(SendQueueSpelling, OneFileOfferedUnderSeveralSpellingsIsOneEntry)
{
    struct Case {
        const char* name;
        std::string root;
        std::vector<std::string> spellings;
        std::string entry;
    };
    const Case cases[] = {
        {"drive",
         "D:\\survey\\target",
         {"D:\\survey\\target\\Zip7\\Zip7/name.7z", "D:\\survey\\target\\Zip7\\Zip7\\name.7z",
          "d:/survey/target//Zip7/Zip7/name.7z"},
         "D:\\survey\\target\\Zip7\\Zip7\\name.7z"},
        {"posix",
         "/srv/target",
         {"/srv/target\\Zip7\\Zip7/name.7z", "/srv/target/Zip7/Zip7/name.7z"},
         "/srv/target/Zip7/Zip7/name.7z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualLinkClock clock;
        linktest::Station puppet(LinkRole::Puppet, c.root, "", clock, 1000);
        for (const auto& s : c.spellings)
            puppet.core->QueueFile(s);
        ASSERT_EQ(puppet.core->Table().Count(), 1);
        EXPECT_EQ(puppet.core->Table()[0].name, c.entry);
        uint8_t status[wire::kStatusPacketSize];
        puppet.core->BuildStatus(status);
        EXPECT_EQ(wire::ParseStatus(status).filesListed, 1);
    }
}

} // namespace
