// Every file of a large or changing target arrives, once, in its final
// version: more files than the table's first 256 entries, files whose
// table is full, and files that change while they are sent or after they
// were found done.

#include "tests/remote/LinkFixture.h"
#include "tests/remote/LinkSimulation.h"

#include "foundation/OutputPaths.h"
#include "platform/Endian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using linksim::Simulation;
using testsupport::ReadAll;
using testsupport::WriteAll;
using linksim::LinesWith;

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

using linksim::IsData;
using linksim::IsAnnounce;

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
// skipped by the puppet; the master hears that it is not sent and stops
// asking, rather than asking for ever.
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
    const auto ended = [&] {
        const int m = sim.master->Table().Find(a);
        return m >= 0 && sim.master->Table()[m].state == kFinished;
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
}

} // namespace
