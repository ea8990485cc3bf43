// Every file of a large or changing target arrives, once, in its final
// version: more files than the table's first 256 entries, files whose
// table is full, and files that change while they are sent or after they
// were found done.

#include "tests/remote/LinkFixture.h"
#include "tests/remote/LinkSimulation.h"

#include "foundation/OutputPaths.h"
#include "platform/Endian.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using linksim::LinesWith;
using linksim::Simulation;
using testsupport::ReadAll;
using testsupport::WriteAll;

std::string Numbered(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.dat", i);
    return name;
}

struct ManyCase {
    const char* name;
    int files;
    int capacity; // of both tables; 0: as built
    size_t fullLines; // at most, "MaxFiles reached" lines of both stations
};

class ManyFiles : public ::testing::TestWithParam<ManyCase> {};

// The puppet's supervisor offers every file of its target on every turn;
// each arrives whole, and a full table says so once per station.
TEST_P(ManyFiles, EveryFileArrives)
{
    const ManyCase& c = GetParam();
    Simulation sim(83, {0.05, 0.02, 0.05, 0}, 256);
    sim.ReadFilesAsOwners();
    if (c.capacity > 0) {
        sim.puppet->SetTableCapacity(c.capacity);
        sim.master->SetTableCapacity(c.capacity);
    }
    CreateDirectoryTree(sim.PuppetRoot());
    std::vector<std::vector<uint8_t>> bytes;
    for (int i = 0; i < c.files; ++i) {
        bytes.push_back(linksim::Pattern(static_cast<size_t>(40 + 7 * (i % 60)), static_cast<uint32_t>(100 + i)));
        WriteAll(sim.PuppetFile(Numbered(i)), bytes.back());
    }
    const auto offerAll = [&] {
        for (int i = 0; i < c.files; ++i)
            sim.puppet->QueueFile(sim.PuppetFile(Numbered(i)));
    };
    const auto arrived = [&](int i) {
        std::error_code ec;
        return fs::exists(sim.MasterFile(Numbered(i)), ec) && ReadAll(sim.MasterFile(Numbered(i))) == bytes[i];
    };
    // Both stations hold every file done (cheap to ask on every turn) or, in
    // a table too small for all, every copy is in place; the copies are
    // compared once that holds.
    const auto allDelivered = [&] {
        for (int i = 0; i < c.files; ++i)
            if (c.capacity > 0 ? !arrived(i) : !sim.Delivered(sim.PuppetFile(Numbered(i))))
                return false;
        return true;
    };
    offerAll();
    int turn = 0;
    const int turns = sim.RunUntil(
        [&] {
            if (++turn % 50 != 0)
                return false;
            offerAll();
            return allDelivered();
        },
        80000);
    std::string missing;
    for (int i = 0; i < c.files; ++i)
        if (!arrived(i))
            missing += Numbered(i) + " ";
    ASSERT_GT(turns, 0) << "missing: " << missing;
    EXPECT_EQ(missing, "");
    EXPECT_LE(LinesWith(sim.lines, "MaxFiles reached"), c.fullLines);
    if (c.capacity > 0) {
        EXPECT_GE(LinesWith(sim.lines, "MaxFiles reached"), 1u);
    }
    if (c.capacity == 0) {
        EXPECT_EQ(sim.puppet->Table().Count(), c.files);
        EXPECT_EQ(sim.master->Table().Count(), c.files);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, ManyFiles,
                         ::testing::Values(ManyCase{"files300", 300, 0, 0}, ManyCase{"tableOf4", 12, 4, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

using linksim::IsAnnounce;
using linksim::IsData;

// Overwrites bytes of a file where they stand, its size unchanged.
void OverwriteInPlace(const std::string& path, size_t at, const std::vector<uint8_t>& bytes)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes a file as the writers do: under another name, then renamed.
void ReplaceByRename(const std::string& path, const std::vector<uint8_t>& bytes)
{
    WriteAll(path + ".new", bytes);
    fs::rename(path + ".new", path);
}

struct ChangeCase {
    const char* name;
    // Changes the file; returns its final content.
    std::function<std::vector<uint8_t>(const std::string& path, const std::vector<uint8_t>& was)> change;
};

const ChangeCase kChanges[] = {
    {"replacedByRename",
     [](const std::string& path, const std::vector<uint8_t>& was) {
         const auto bytes = linksim::Pattern(was.size() - 300, 21);
         ReplaceByRename(path, bytes);
         return bytes;
     }},
    {"appended",
     [](const std::string& path, const std::vector<uint8_t>& was) {
         auto bytes = was;
         const auto more = linksim::Pattern(3 * 256 + 5, 22);
         bytes.insert(bytes.end(), more.begin(), more.end());
         WriteAll(path, bytes);
         return bytes;
     }},
    {"shrunk",
     [](const std::string& path, const std::vector<uint8_t>& was) {
         const std::vector<uint8_t> bytes(was.begin(), was.begin() + static_cast<std::ptrdiff_t>(was.size() / 3));
         fs::resize_file(path, bytes.size());
         return bytes;
     }},
    {"overwrittenInPlace",
     [](const std::string& path, const std::vector<uint8_t>& was) {
         auto bytes = was;
         const auto patch = linksim::Pattern(700, 23);
         std::copy(patch.begin(), patch.end(), bytes.begin() + 1000); // among the blocks already sent
         OverwriteInPlace(path, 1000, patch);
         return bytes;
     }},
};

class ChangedWhileSent : public ::testing::TestWithParam<ChangeCase> {};

// A file that changes after its header went out ends with its final version
// on the master, the file behind it arrives, and nothing is announced once
// both are done.
TEST_P(ChangedWhileSent, TheFinalVersionArrivesAndTheNextFileFollows)
{
    Simulation sim(91, {0.03, 0.01, 0.03, 0}, 256);
    sim.ReadFilesAsOwners();
    CreateDirectoryTree(sim.PuppetRoot());
    const std::string a = sim.PuppetFile("a.dat");
    const std::string b = sim.PuppetFile("b.dat");
    const auto first = linksim::Pattern(60 * 256 + 13, 24);
    const auto behind = linksim::Pattern(5 * 256 + 3, 25);
    WriteAll(a, first);
    WriteAll(b, behind);
    sim.puppet->QueueFile(a);
    sim.puppet->QueueFile(b);
    int data = 0;
    linksim::CountDataToMaster(sim, data);
    ASSERT_GT(sim.RunUntil([&] { return data >= 20; }, 5000), 0);
    const auto final = GetParam().change(a, first);
    const int turns = sim.RunUntil(
        [&] {
            return sim.Delivered(a) && sim.Delivered(b) && ReadAll(sim.MasterFile("a.dat")) == final &&
                   ReadAll(sim.MasterFile("b.dat")) == behind;
        },
        20000);
    ASSERT_GT(turns, 0) << testing::PrintToString(sim.lines);
    EXPECT_EQ(LinesWith(sim.lines, "ArchiveFileTx File " + a + " changed while it was sent"), 1u)
        << testing::PrintToString(sim.lines);
    int announced = 0;
    sim.ToMaster().keep = [&](const std::vector<uint8_t>& d) {
        announced += IsAnnounce(d) ? 1 : 0;
        return false;
    };
    for (int i = 0; i < 500; ++i)
        sim.Turn();
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(sim.Delivered(a));
    EXPECT_EQ(ReadAll(sim.MasterFile("a.dat")), final);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedWhileSent, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

struct LostHeaderCase {
    const char* name;
    size_t after; // the file's new size (it was 60 blocks of 256 and 13 bytes)
};

class NewHeaderLost : public ::testing::TestWithParam<LostHeaderCase> {};

// A file replaced after its pass, whose new header is lost on the way while
// the master still misses the last packet of the old one: the master's
// slot keeps the old header and takes the new packets into it. Whatever the
// master then asks for, the puppet cannot send in a form the master takes
// (a shorter file has no such packet; one of as many blocks has its blocks
// elsewhere), so the asking must end in the new header, not go on for ever.
TEST_P(NewHeaderLost, TheNewVersionArrives)
{
    Simulation sim(97, {0, 0, 0, 0}, 256);
    sim.ReadFilesAsOwners();
    CreateDirectoryTree(sim.PuppetRoot());
    const std::string a = sim.PuppetFile("a.dat");
    WriteAll(a, linksim::Pattern(60 * 256 + 13, 30));
    sim.puppet->QueueFile(a);
    int headers = 0;
    bool lastLost = false;
    sim.ToMaster().drop = [&](const std::vector<uint8_t>& d) {
        if (wire::CommandOf(d.data()) == wire::kCmdHeader)
            return ++headers == 2;
        if (IsData(d) && le::GetU16(d.data(), wire::kPktNumber) == 60 && !lastLost)
            return lastLost = true;
        return false;
    };
    int data = 0;
    linksim::CountDataToMaster(sim, data);
    ASSERT_GT(sim.RunUntil([&] { return data >= 20; }, 5000), 0);
    const auto final = linksim::Pattern(GetParam().after, 31);
    ReplaceByRename(a, final);
    const int turns = sim.RunUntil([&] { return sim.Delivered(a) && ReadAll(sim.MasterFile("a.dat")) == final; }, 6000);
    ASSERT_GT(turns, 0) << testing::PrintToString(sim.lines);
    EXPECT_GE(headers, 3);
}

INSTANTIATE_TEST_SUITE_P(Changes, NewHeaderLost,
                         ::testing::Values(LostHeaderCase{"fewerBlocks", 50 * 256 + 13},
                                           LostHeaderCase{"otherLeadingBytes", 60 * 256 + 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file removed while the master still asks for one of its packets is
// skipped by the puppet; the master hears that it is not sent, drops it
// and stops asking, rather than asking for ever.
TEST(RemovedWhileAsked, TheMasterStopsAsking)
{
    Simulation sim(99, {0, 0, 0, 0}, 256);
    sim.ReadFilesAsOwners();
    CreateDirectoryTree(sim.PuppetRoot());
    const std::string a = sim.PuppetFile("a.dat");
    WriteAll(a, linksim::Pattern(30 * 256 + 9, 32));
    sim.puppet->QueueFile(a);
    bool lost = false;
    sim.ToMaster().drop = [&](const std::vector<uint8_t>& d) {
        if (IsData(d) && le::GetU16(d.data(), wire::kPktNumber) == 5 && !lost)
            return lost = true;
        return false;
    };
    // Removed once the pass is over and the puppet announces it.
    sim.ToMaster().keep = [&](const std::vector<uint8_t>& d) {
        if (IsAnnounce(d) && wire::SlotOf(d.data()) == 0 && fs::exists(a))
            fs::remove(a);
        return false;
    };
    bool listed = false;
    const auto ended = [&] {
        const bool now = sim.master->Table().Find(a) >= 0;
        listed = listed || now;
        return listed && !now;
    };
    ASSERT_GT(sim.RunUntil(ended, 3000), 0) << testing::PrintToString(sim.lines);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(LinesWith(sim.lines, "ArchiveFileTx the puppet cannot send File " + a), 1u);
    int asked = 0;
    sim.ToPuppet().keep = [&](const std::vector<uint8_t>& d) {
        asked += wire::CommandOf(d.data()) == wire::kCmdResend ? 1 : 0;
        return false;
    };
    for (int i = 0; i < 500; ++i)
        sim.Turn();
    EXPECT_EQ(asked, 0);
}

// Where in its transfer the file is removed from the puppet.
struct VanishCase {
    const char* name;
    bool resent; // removed while a rewritten version is sent again
    int dataSent; // removed once this many data packets went out; 0: at the puppet's announcement
};

class Vanished : public ::testing::TestWithParam<VanishCase> {};

// A file removed at any point of its transfer ends once, with one line, as
// a file removed while queued does, and leaves the puppet's table; the
// files behind it arrive, the two stations then exchange nothing more about
// it, and a master that held an earlier version keeps it in place all along.
TEST_P(Vanished, TheFileEndsOnceAndTheFilesBehindArrive)
{
    const VanishCase& c = GetParam();
    Simulation sim(101, {0.02, 0.05, 0.02, 0}, 256);
    const std::string a = sim.PuppetFile("a.dat");
    const auto first = linksim::Pattern(60 * 256 + 13, 40);
    sim.ReadFilesAsOwners();
    CreateDirectoryTree(sim.PuppetRoot());
    const auto second = linksim::Pattern(60 * 256 + 13, 41);
    if (c.resent) {
        ASSERT_TRUE(linksim::DeliverFirstVersion(sim, a, first));
        ReplaceByRename(a, second);
    } else {
        WriteAll(a, first);
    }
    const std::vector<uint8_t>& removedVersion = c.resent ? second : first;
    const std::string doneSending = "ArchiveFileTx Done Sending File " + a;
    const size_t doneBefore = LinesWith(sim.lines, doneSending);
    std::vector<std::string> behind;
    for (int i = 0; i < 3; ++i) {
        behind.push_back(sim.PuppetFile(Numbered(i)));
        WriteAll(behind.back(), linksim::Pattern(static_cast<size_t>(3 * 256 + 40 * i), static_cast<uint32_t>(42 + i)));
    }
    const auto offer = [&] {
        if (fs::exists(a))
            sim.puppet->QueueFile(a); // the supervisor offers what it finds
        for (const auto& b : behind)
            sim.puppet->QueueFile(b);
    };
    offer();
    int data = 0;
    bool removed = false;
    // Only the packets of a.dat count: slot 0 carries it, or it is named.
    sim.ToMaster().keep = [&](const std::vector<uint8_t>& d) {
        const bool carried = sim.puppet->SlotActive(0) && sim.puppet->Slot(0).Name() == a;
        data += IsData(d) && carried ? 1 : 0;
        const bool atAnnouncement =
            IsAnnounce(d) && wire::SlotOf(d.data()) == 0 && wire::GetPath(d.data(), wire::kAnnPath) == a;
        if (!removed && (c.dataSent > 0 ? data >= c.dataSent : atAnnouncement)) {
            fs::remove(a);
            removed = true;
        }
        return false;
    };
    bool keptInPlace = true;
    int turn = 0;
    const int turns = sim.RunUntil(
        [&] {
            if (c.resent)
                keptInPlace = keptInPlace && fs::exists(sim.MasterFile("a.dat"));
            if (++turn % 50 == 0)
                offer();
            // A vanished file leaves the puppet's table, unless its pass
            // went out whole and the master holds it: then it is done.
            const int p = sim.puppet->Table().Find(a);
            return removed && (p < 0 || sim.puppet->Table()[p].state == kDone) &&
                   std::all_of(behind.begin(), behind.end(), [&](const auto& b) { return sim.Delivered(b); });
        },
        20000);
    ASSERT_GT(turns, 0) << testing::PrintToString(sim.lines);
    // One account on both sides: skipped, and the master keeps no copy of
    // that version; or done on both, the master holding it whole.
    const bool skipped = sim.puppet->Table().Find(a) < 0;
    const size_t skipLines = skipped ? 1 : 0;
    EXPECT_EQ(LinesWith(sim.lines, "Skipping transfer of file " + a), skipLines) << testing::PrintToString(sim.lines);
    EXPECT_EQ(LinesWith(sim.lines, doneSending), doneBefore + 1 - skipLines) << testing::PrintToString(sim.lines);
    std::error_code ec;
    EXPECT_EQ(fs::exists(sim.MasterFile("a.dat"), ec) && ReadAll(sim.MasterFile("a.dat")) == removedVersion, !skipped);
    // Settled: nothing is announced or answered any more, either way.
    int exchanged = 0;
    const auto count = [&](const std::vector<uint8_t>& d) {
        const uint8_t command = wire::CommandOf(d.data());
        exchanged += command == wire::kCmdAnnounce || command == wire::kCmdDone ? 1 : 0;
        return false;
    };
    for (int i = 0; i < 300; ++i)
        sim.Turn();
    sim.ToMaster().keep = count;
    sim.ToPuppet().keep = count;
    for (int i = 0; i < 1000; ++i) {
        sim.Turn();
        if (i % 50 == 0)
            offer();
    }
    EXPECT_EQ(exchanged, 0) << testing::PrintToString(sim.lines);
    EXPECT_EQ(LinesWith(sim.lines, "Skipping transfer of file " + a), skipLines);
    EXPECT_EQ(sim.puppet->Table().Find(a) < 0, skipped);
    const int m = sim.master->Table().Find(a);
    if (m >= 0) {
        EXPECT_GE(sim.master->Table()[m].state, kDone);
    }
    if (c.resent) {
        EXPECT_TRUE(keptInPlace);
        EXPECT_EQ(ReadAll(sim.MasterFile("a.dat")), skipped ? first : second);
    }
}

INSTANTIATE_TEST_SUITE_P(Removed, Vanished,
                         ::testing::Values(VanishCase{"afterItsHeader", false, 1}, VanishCase{"midSend", false, 30},
                                           VanishCase{"atItsAnnouncement", false, 0},
                                           VanishCase{"whileSentAgain", true, 10},
                                           VanishCase{"whenSentAgain", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Rewrites the file where it stands with its modification time put back,
// as cp -p or rsync --inplace -t do. Only its status-change time tells; it
// is rewritten until the clock that stamps it has moved on (a file system
// stamps in ticks of a few milliseconds).
void RewriteKeepingTime(const std::string& path, const std::vector<uint8_t>& bytes)
{
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    struct stat after {};
    for (int i = 0; i < 100000; ++i) {
        OverwriteInPlace(path, 0, bytes);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            break;
    }
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_NE(after.st_ctim.tv_nsec + after.st_ctim.tv_sec * 1000000000L,
              before.st_ctim.tv_nsec + before.st_ctim.tv_sec * 1000000000L);
}

// The puppet's file a.dat, rewritten as r, reaches the master with the
// supervisor's offers on its turns; data travels only for new content.
void ExpectVersionArrives(Simulation& sim, const std::string& a, const linksim::Version& r)
{
    int data = 0;
    linksim::CountDataToMaster(sim, data);
    int turn = 0;
    const auto arrived = [&] {
        if (++turn % 50 == 0)
            sim.puppet->QueueFile(a); // the supervisor's next turn
        return turn > 100 && sim.Delivered(a) && ReadAll(sim.MasterFile("a.dat")) == r.bytes;
    };
    ASSERT_GT(sim.RunUntil(arrived, 20000), 0) << testing::PrintToString(sim.lines);
    EXPECT_EQ(data > 0, r.travels) << data;
    sim.ToMaster().keep = nullptr;
}

// A rewrite that keeps size, inode and modification time travels; the same
// content rewritten so does not, and each version is said done once.
TEST(QuietRewrite, TheNewContentTravelsAndTheSameContentDoesNot)
{
    Simulation sim(103, {0.03, 0.05, 0.03, 0}, 256);
    const std::string a = sim.PuppetFile("a.dat");
    ASSERT_TRUE(linksim::DeliverFirstVersion(sim, a, linksim::Pattern(20 * 256 + 7, 50)));
    const auto again = linksim::Pattern(20 * 256 + 7, 51);
    const linksim::Version rounds[] = {{"otherBytes", again, true}, {"sameBytes", again, false}};
    for (const linksim::Version& r : rounds) {
        SCOPED_TRACE(r.name);
        RewriteKeepingTime(a, r.bytes);
        ExpectVersionArrives(sim, a, r);
    }
    for (int i = 0; i < 500; ++i)
        sim.Turn();
    EXPECT_EQ(LinesWith(sim.lines, "ArchiveFileTx Done Sending File " + a), 2u) << testing::PrintToString(sim.lines);
}

// A running puppet processes an input again: its output is rewritten under
// the same name after the master confirmed it. The supervisor offers the
// file again, and the new version arrives; the same content rewritten does
// not travel.
TEST(RewrittenAfterDone, TheNewVersionArrivesWhileThePuppetRuns)
{
    Simulation sim(93, {0.03, 0.01, 0.03, 0}, 256);
    const std::string a = sim.PuppetFile("a.dat");
    ASSERT_TRUE(linksim::DeliverFirstVersion(sim, a, linksim::Pattern(20 * 256 + 7, 26)));

    const auto again = linksim::Pattern(20 * 256 + 7, 27);
    const auto longer = linksim::Pattern(26 * 256 + 1, 28);
    const linksim::Version rounds[] = {
        {"sameSize", again, true}, {"sameContent", again, false}, {"longer", longer, true}};
    for (const linksim::Version& r : rounds) {
        SCOPED_TRACE(r.name);
        ReplaceByRename(a, r.bytes);
        ExpectVersionArrives(sim, a, r);
    }
}

} // namespace
