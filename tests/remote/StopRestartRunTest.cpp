// A whole transfer through a link that loses, duplicates, reorders and
// damages datagrams, with the stations stopped and started again at moments
// drawn from a seed: the master's link stopped for a while, the master's or
// the puppet's program ended and started afresh, and the master's link
// stopped while 7-Zip unpacks an archive. After every turn, every file the
// master holds under a final name must be complete (the puppet's bytes, or
// an archive member's); at the end every file is there, byte for byte, and
// every archive is unpacked, with nothing left under a temporary name.

#include "tests/remote/LinkSimulation.h"

#include "foundation/OutputPaths.h"
#include "platform/SevenZip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using linksim::Pattern;
using linksim::Simulation;

enum class StopKind { MasterLink, MasterProgram, PuppetProgram, MasterWhileUnpacking };

struct StopEvent {
    int turn;
    StopKind kind;
    int downTurns;
};

// The seeded table of stops.
std::vector<StopEvent> StopTable(uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<StopEvent> table;
    for (int i = 0; i < 8; ++i)
        table.push_back({static_cast<int>(5 + random() % 900), static_cast<StopKind>(random() % 4),
                         static_cast<int>(1 + random() % 60)});
    std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.turn < b.turn; });
    return table;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Stops the master's link (sets the stop flag) once 7-Zip has written part
// of a member in an unpacking folder, as often as it was armed.
class UnpackWatcher {
public:
    UnpackWatcher(const std::string& root, std::atomic<bool>& stop) : m_root(root), m_stop(stop)
    {
        m_thread = std::thread([this] { Watch(); });
    }
    ~UnpackWatcher()
    {
        m_end = true;
        m_thread.join();
    }
    void Arm() { ++m_armed; }
    bool Armed() const { return m_armed > 0; }
    // True once after each stop it made.
    bool TakeFired() { return m_fired.exchange(false); }
    int Stops() const { return m_stops; }

private:
    void Watch()
    {
        while (!m_end) {
            if (m_armed > 0 && !m_stop && Writing()) {
                m_stop = true;
                --m_armed;
                ++m_stops;
                m_fired = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool Writing() const
    {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(m_root, ec), e; !ec && it != e; it.increment(ec)) {
            std::error_code sizeError;
            if (EndsWith(it->path().parent_path().filename().string(), TransferCore::kUnpackingSuffix) &&
                it->is_regular_file(sizeError) && it->file_size(sizeError) > 0 && !sizeError)
                return true;
        }
        return false;
    }

    std::string m_root;
    std::atomic<bool>& m_stop;
    std::atomic<bool> m_end{false};
    std::atomic<int> m_armed{0};
    std::atomic<bool> m_fired{false};
    std::atomic<int> m_stops{0};
    std::thread m_thread;
};

class StopRestartRun : public ::testing::TestWithParam<uint32_t> {};

TEST_P(StopRestartRun, EveryFileEndsCompleteAndEveryArchiveUnpacked)
{
    if (!fs::exists(kDefaultSevenZipProgram))
        GTEST_SKIP() << "7z is not installed (scripts/setup installs p7zip-full)";
    const uint32_t seed = GetParam();
    Simulation sim(seed, {0.1, 0.05, 0.1, 0.02}, 1000, true);

    // What the master must end with, by path below its receive folder.
    std::map<std::string, std::vector<uint8_t>> expected;
    std::vector<std::string> queued;
    auto add = [&](const std::string& rel, std::vector<uint8_t> bytes) {
        fs::create_directories(fs::path(sim.PuppetFile(rel)).parent_path());
        testsupport::WriteAll(sim.PuppetFile(rel), bytes);
        expected[rel] = std::move(bytes);
        queued.push_back(sim.PuppetFile(rel));
    };
    add("a.sriat", Pattern(7 * 1000 + 17, seed));
    add("small.sriat", Pattern(333, seed + 1));
    add("empty.sriat", {});
    add("Zip7/other.sriat", Pattern(2 * 1000, seed + 2)); // no archive: put in place as it is
    CreateDirectoryTree(sim.dir.Path() + "/staging");
    for (const std::string line : {"line1", "line2"}) {
        // Members large enough that 7-Zip takes a while to write them.
        auto member = Pattern(64 * 1024, seed + static_cast<uint32_t>(line.back()));
        member.resize(24u << 20, 0);
        const std::string staged = sim.dir.Path() + "/staging/" + line + ".criaat";
        testsupport::WriteAll(staged, member);
        const std::string archive = line + "/Zip7/" + line + ".7z";
        fs::create_directories(fs::path(sim.PuppetFile(archive)).parent_path());
        std::string error;
        ASSERT_TRUE(PackFile7z(sim.PuppetFile(archive), staged, nullptr, error)) << error;
        expected[archive] = testsupport::ReadAll(sim.PuppetFile(archive));
        expected[line + "/" + line + ".criaat"] = std::move(member);
        queued.push_back(sim.PuppetFile(archive));
    }
    for (const auto& f : queued)
        sim.puppet->QueueFile(f);

    // Nothing under a final name that is not complete, at any turn.
    std::map<std::string, fs::file_time_type> checked;
    auto checkFinalNames = [&]() {
        std::error_code ec;
        const fs::path root = sim.MasterRoot();
        for (fs::recursive_directory_iterator it(root, ec), e; !ec && it != e; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->is_directory() && EndsWith(name, TransferCore::kUnpackingSuffix)) {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file() || EndsWith(name, TransferCore::kReceivingSuffix))
                continue;
            const std::string rel = it->path().lexically_relative(root).generic_string();
            auto want = expected.find(rel);
            ASSERT_NE(want, expected.end()) << "unexpected file " << rel;
            ASSERT_EQ(it->file_size(), want->second.size()) << rel << " is not complete";
            const auto stamp = it->last_write_time();
            if (checked.count(rel) != 0 && checked[rel] == stamp)
                continue;
            ASSERT_EQ(testsupport::ReadAll(it->path().string()), want->second) << rel << " differs";
            checked[rel] = stamp;
        }
    };
    auto allInPlace = [&]() {
        for (const auto& f : queued) {
            const int p = sim.puppet->Table().Find(f);
            if (p < 0 || sim.puppet->Table()[p].state != kDone)
                return false;
            const int m = sim.master->Table().Find(f);
            if (m >= 0 && sim.master->Table()[m].state != kFinished)
                return false;
        }
        for (const auto& [rel, bytes] : expected)
            if (!fs::exists(sim.MasterFile(rel)) || fs::file_size(sim.MasterFile(rel)) != bytes.size())
                return false;
        return true;
    };

    UnpackWatcher watcher(sim.MasterRoot(), sim.stop);
    // The first two unpacks are cut, whatever the table holds.
    watcher.Arm();
    watcher.Arm();
    std::mt19937 random(seed * 31u + 7u);
    const std::vector<StopEvent> table = StopTable(seed);
    size_t next = 0;
    int turn = 0;
    int downFor = 0;
    bool masterWasStopped = false;
    auto stopMaster = [&](StopKind kind, int down) {
        sim.stop = true;
        if (kind == StopKind::MasterProgram)
            sim.RestartMaster();
        else
            sim.master->CloseSlotFiles();
        sim.masterDown = true;
        downFor = down;
        masterWasStopped = true;
    };
    for (; turn < 60000 && !(next >= table.size() && !watcher.Armed() && downFor == 0 && allInPlace()); ++turn) {
        while (next < table.size() && table[next].turn <= turn && downFor == 0) {
            const StopEvent& e = table[next++];
            if (e.kind == StopKind::MasterWhileUnpacking)
                watcher.Arm();
            else if (e.kind == StopKind::PuppetProgram) {
                sim.puppetDown = true;
                downFor = e.downTurns;
            } else {
                stopMaster(e.kind, e.downTurns);
            }
        }
        sim.Turn();
        ASSERT_NO_FATAL_FAILURE(checkFinalNames()) << "turn " << turn;
        if (watcher.TakeFired())
            stopMaster(random() % 2 ? StopKind::MasterProgram : StopKind::MasterLink, 1 + random() % 30);
        if (downFor > 0 && --downFor == 0) {
            if (sim.puppetDown) {
                sim.puppetDown = false;
                sim.RestartPuppet(queued);
            }
            if (sim.masterDown) {
                sim.masterDown = false;
                sim.stop = false;
            }
        }
        // An armed stop that found no unpack to cut lapses once all is in place.
        if (watcher.Armed() && allInPlace())
            break;
    }
    ASSERT_TRUE(allInPlace()) << "not everything arrived in " << turn << " turns";
    checkFinalNames();
    for (const auto& [rel, bytes] : expected)
        EXPECT_EQ(testsupport::ReadAll(sim.MasterFile(rel)), bytes) << rel;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(sim.MasterRoot(), ec), e; !ec && it != e; it.increment(ec)) {
        EXPECT_FALSE(EndsWith(it->path().filename().string(), TransferCore::kReceivingSuffix)) << it->path();
        EXPECT_FALSE(EndsWith(it->path().filename().string(), TransferCore::kUnpackingSuffix)) << it->path();
    }
    EXPECT_TRUE(masterWasStopped);
    RecordProperty("stops_while_unpacking", watcher.Stops());
}

INSTANTIATE_TEST_SUITE_P(Seeds, StopRestartRun, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

} // namespace
