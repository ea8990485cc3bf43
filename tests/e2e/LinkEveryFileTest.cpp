// A master and a puppet station (brinemap-link) as two processes on
// loopback, through the relay (tools/link_relay) dropping one datagram in
// ten. The puppet only sends files found in its target folder. Every file
// arrives (also one whose name is 255 bytes long, and the one queued behind
// it), a file rewritten while the master runs arrives again with its new
// content while the same content does not travel twice, and a file too large
// for a transfer is skipped once while the link still reaches "all done".
// Every wait is bounded.

#include "tests/e2e/FaultEnvironment.h"
#include "tests/e2e/RelayedLink.h"
#include "tests/e2e/SurveyRun.h"
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kArrivalLimit = 150s;

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

class LinkEveryFileTest : public SurveyRun {
protected:
    void SetUp() override
    {
        MakeSurveyIn(m_root.Path() + "/D/survey", "raw", 1, [&](ConfigRecord& c) {
            c.AUTO_RESET = 0;
            fs::create_directories(m_root.Path() + "/D/survey/raw/nothing");
            std::strcpy(c.SOURCE, "D:\\survey\\raw\\nothing"); // nothing to process: it only sends
            std::strcpy(c.TARGET, "D:\\survey\\raw\\target");
            std::strcpy(c.FILE_TYPES, "*.dat");
            m_link.Aim(c);
        });
        m_masterConfig = m_root.Path() + "/master.cfg";
        WriteMasterConfig(Config(), m_masterConfig);
        fs::create_directories(MasterRoot());
        m_relay = std::make_unique<testsupport::ChildProcess>(
            m_link.RelayCommand({"--seed", "47", "--drop", "10", "--seconds", "400"}), Out("relay.txt"));
        ASSERT_TRUE(m_relay->Started());
    }

    void TearDown() override
    {
        if (m_puppet)
            m_puppet->Terminate();
        if (m_master)
            m_master->Terminate();
        if (m_relay)
            m_relay->Terminate();
    }

    std::string MasterRoot() const { return m_root.Path() + "/master-root"; }
    std::string Out(const std::string& name) const { return m_root.Path() + "/" + name; }
    std::string PuppetTarget(const std::string& rel) const { return m_root.Path() + "/D/survey/raw/target/" + rel; }
    std::string MasterTarget(const std::string& rel) const { return MasterRoot() + "/D/survey/raw/target/" + rel; }

    void Put(const std::string& rel, const std::vector<uint8_t>& bytes)
    {
        fs::create_directories(fs::path(PuppetTarget(rel)).parent_path());
        testsupport::WriteAll(PuppetTarget(rel), bytes);
    }

    std::vector<uint8_t> Pattern(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(m_random());
        return bytes;
    }

    void StartMaster()
    {
        m_master = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{testsupport::ToolPath("brinemap-link"), m_masterConfig}, Out("master.txt"),
            MasterRoot());
        ASSERT_TRUE(m_master->Started());
    }

    // Each run of the puppet writes its own log: puppet-1.txt, puppet-2.txt...
    std::string StartPuppet()
    {
        const std::string log = Out("puppet-" + std::to_string(++m_puppetRuns) + ".txt");
        m_puppet = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{testsupport::ToolPath("brinemap-link"), Config(), "--puppet"}, log, m_root.Path());
        EXPECT_TRUE(m_puppet->Started());
        return log;
    }

    int StopPuppet()
    {
        const int status = m_puppet->Terminate();
        m_puppet.reset();
        return status;
    }

    // True when the master holds rel byte for byte as the puppet does.
    bool Arrived(const std::string& rel) const
    {
        std::error_code ec;
        return fs::exists(MasterTarget(rel), ec) &&
               testsupport::ReadAll(MasterTarget(rel)) == testsupport::ReadAll(PuppetTarget(rel));
    }

    static bool WaitFor(const std::function<bool()>& done, Clock::duration limit)
    {
        const auto end = Clock::now() + limit;
        while (!done() && Clock::now() < end)
            std::this_thread::sleep_for(200ms);
        return done();
    }

    // Waits until count() reaches target while it keeps growing: the limit
    // is on a stall (no growth for that long), since a loaded machine
    // stretches the whole run but never stops it.
    static bool WaitWhileGrowing(const std::function<size_t()>& count, size_t target, Clock::duration stall)
    {
        size_t last = count();
        auto end = Clock::now() + stall;
        while (last < target && Clock::now() < end) {
            std::this_thread::sleep_for(200ms);
            const size_t now = count();
            if (now > last)
                end = Clock::now() + stall;
            last = now;
        }
        return last >= target;
    }

    // Both stations report every file done (their status lines come every
    // 5 s); a file that vanished from the puppet is counted on neither.
    bool AllDone(const std::string& puppetLog, int files) const
    {
        const std::string n = std::to_string(files);
        return testsupport::ReadText(Out("master.txt")).find("Link MASTER: state 3, files " + n + " of " + n) !=
                   std::string::npos &&
               testsupport::ReadText(puppetLog).find("Link PUPPET: state 3, files " + n + " of " + n) !=
                   std::string::npos;
    }

    std::string Logs() const
    {
        std::string logs = "master:\n" + testsupport::ReadText(Out("master.txt"));
        for (int i = 1; i <= m_puppetRuns; ++i)
            logs += "puppet run " + std::to_string(i) + ":\n" +
                    testsupport::ReadText(Out("puppet-" + std::to_string(i) + ".txt"));
        return logs + testsupport::ReadText(Out("relay.txt"));
    }

    RelayedLink m_link;
    std::string m_masterConfig;
    std::mt19937 m_random{47};
    int m_puppetRuns = 0;
    std::unique_ptr<testsupport::ChildProcess> m_relay, m_master, m_puppet;
};

TEST_F(LinkEveryFileTest, ANameOf255BytesAndTheFileBehindItArrive)
{
    const std::string longName = std::string(251, 'n') + ".dat";
    Put(longName, Pattern(40 * 256 + 77));
    Put("short.dat", Pattern(5 * 256 + 3));
    StartMaster();
    StartPuppet();
    const bool arrived = WaitFor([&] { return Arrived(longName) && Arrived("short.dat"); }, kArrivalLimit);
    EXPECT_EQ(StopPuppet(), 0);
    EXPECT_EQ(m_master->Terminate(), 0);
    ASSERT_TRUE(arrived) << Logs();
    for (const auto& f : FilesBelow(MasterRoot()))
        EXPECT_EQ(f.find(".receiving"), std::string::npos) << f;
}

TEST_F(LinkEveryFileTest, AnOutputRewrittenWhileTheMasterRunsArrivesWithItsNewContent)
{
    Put("a.dat", Pattern(30 * 256 + 11));
    StartMaster();
    StartPuppet();
    ASSERT_TRUE(WaitFor([&] { return Arrived("a.dat"); }, kArrivalLimit)) << Logs();
    EXPECT_EQ(StopPuppet(), 0);

    // The puppet starts again having written the file anew.
    Put("a.dat", Pattern(33 * 256 + 5));
    StartPuppet();
    ASSERT_TRUE(WaitFor([&] { return Arrived("a.dat"); }, kArrivalLimit)) << Logs();
    EXPECT_EQ(StopPuppet(), 0);

    // And once more with the same content: found done, nothing sent.
    const std::string third = StartPuppet();
    const std::string done = "ArchiveFileTx Done Sending File " + std::string("D:\\survey\\raw\\target\\a.dat");
    ASSERT_TRUE(WaitFor([&] { return testsupport::ReadText(third).find(done) != std::string::npos; }, kArrivalLimit))
        << Logs();
    EXPECT_EQ(StopPuppet(), 0);
    EXPECT_EQ(m_master->Terminate(), 0);
    EXPECT_TRUE(Arrived("a.dat"));
    EXPECT_EQ(testsupport::ReadText(third).find("ArchiveFileTx Sending File"), std::string::npos) << Logs();
}

TEST_F(LinkEveryFileTest, AFilePast64000PacketsIsSkippedOnceAndTheLinkIsAllDone)
{
    // 64,001 packets of 256 bytes: one more than a transfer carries.
    Put("big.dat", std::vector<uint8_t>(64001u * 256u, 0x5A));
    Put("small.dat", Pattern(3 * 256 + 9));
    StartMaster();
    const std::string puppetLog = StartPuppet();
    ASSERT_TRUE(WaitFor([&] { return Arrived("small.dat"); }, kArrivalLimit)) << Logs();
    // Both report every file done (the link status lines come every 5 s);
    // and with time for many more rounds, the file was skipped once.
    const auto allDone = [&] {
        const std::string m = testsupport::ReadText(Out("master.txt"));
        const std::string p = testsupport::ReadText(puppetLog);
        return m.find("Link MASTER: state 3, files 1 of 1") != std::string::npos &&
               p.find("Link PUPPET: state 3, files 2 of 2") != std::string::npos;
    };
    const bool done = WaitFor(allDone, 30s);
    std::this_thread::sleep_for(10s);
    EXPECT_EQ(StopPuppet(), 0);
    EXPECT_EQ(m_master->Terminate(), 0);
    EXPECT_TRUE(done) << Logs();
    const std::string text = testsupport::ReadText(puppetLog);
    EXPECT_EQ(Count(text, "Skipping transfer of file"), 1u) << Logs();
    EXPECT_EQ(Count(text, "Skipping transfer of file D:\\survey\\raw\\target\\big.dat"), 1u) << Logs();
    EXPECT_FALSE(fs::exists(MasterTarget("big.dat")));
}

// 300 files: every one arrives, none waits for room in the table. The
// relay loses nothing here: the number of files is what is tried, and a
// lossless link keeps the row short.
TEST_F(LinkEveryFileTest, ThreeHundredFilesAllArrive)
{
    constexpr int kFiles = 300;
    m_relay->Terminate();
    m_relay = std::make_unique<testsupport::ChildProcess>(
        m_link.RelayCommand({"--seed", "47", "--drop", "0", "--seconds", "400"}), Out("relay.txt"));
    ASSERT_TRUE(m_relay->Started());
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        names.push_back("f" + std::to_string(i) + ".dat");
        Put(names.back(), Pattern(static_cast<size_t>(20 + i)));
    }
    StartMaster();
    const std::string puppetLog = StartPuppet();
    const auto arrivedCount = [&] {
        return static_cast<size_t>(
            std::count_if(names.begin(), names.end(), [&](const std::string& n) { return Arrived(n); }));
    };
    const bool arrived = WaitWhileGrowing(arrivedCount, names.size(), kArrivalLimit);
    EXPECT_EQ(StopPuppet(), 0);
    EXPECT_EQ(m_master->Terminate(), 0);
    ASSERT_TRUE(arrived) << Logs();
    EXPECT_EQ(Count(testsupport::ReadText(puppetLog), "MaxFiles reached"), 0u);
}

// Files that change once their sending began (replaced by rename, appended
// to, cut short, overwritten in place), each with a file behind it: the
// final versions arrive and both stations end with every file done.
TEST_F(LinkEveryFileTest, FilesChangedWhileSentArriveInTheirFinalVersion)
{
    using Change = std::function<void(const std::string& path)>;
    const std::vector<std::pair<std::string, Change>> changes = {
        {"renamed.dat",
         [&](const std::string& path) {
             testsupport::WriteAll(path + ".new", Pattern(150 * 256 + 3));
             fs::rename(path + ".new", path);
         }},
        {"appended.dat",
         [&](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::app) << std::string(3 * 256 + 5, 'A');
         }},
        {"shrunk.dat", [](const std::string& path) { fs::resize_file(path, 20 * 256 + 1); }},
        {"inplace.dat",
         [](const std::string& path) {
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(300);
             f << std::string(600, 'B');
         }},
    };
    std::vector<std::string> names = {"behind.dat"};
    Put("behind.dat", Pattern(7 * 256 + 9));
    for (const auto& [name, change] : changes) {
        Put(name, Pattern(160 * 256 + 11));
        names.push_back(name);
    }
    StartMaster();
    const std::string puppetLog = StartPuppet();
    // Each file changes as soon as the puppet says it is sending it.
    std::vector<bool> changed(changes.size(), false);
    const auto changeWhenSent = [&] {
        const std::string text = testsupport::ReadText(puppetLog);
        for (size_t i = 0; i < changes.size(); ++i) {
            const std::string sending = "ArchiveFileTx Sending File D:\\survey\\raw\\target\\" + changes[i].first;
            if (!changed[i] && text.find(sending) != std::string::npos) {
                changes[i].second(PuppetTarget(changes[i].first));
                changed[i] = true;
            }
        }
        return std::all_of(changed.begin(), changed.end(), [](bool c) { return c; });
    };
    const bool allChanged = WaitFor(changeWhenSent, kArrivalLimit);
    const auto arrivedCount = [&] {
        return static_cast<size_t>(
            std::count_if(names.begin(), names.end(), [&](const std::string& n) { return Arrived(n); }));
    };
    const bool arrived = WaitWhileGrowing(arrivedCount, names.size(), kArrivalLimit);
    const bool done = WaitFor([&] { return AllDone(puppetLog, 5); }, 30s);
    EXPECT_EQ(StopPuppet(), 0);
    EXPECT_EQ(m_master->Terminate(), 0);
    ASSERT_TRUE(allChanged) << Logs();
    ASSERT_TRUE(arrived) << Logs();
    EXPECT_TRUE(done) << Logs();
}

// A running puppet's output is rewritten under its name (its input was
// processed again): the new version arrives while the puppet runs on, and
// both stations end with it done.
TEST_F(LinkEveryFileTest, AnOutputRewrittenUnderARunningPuppetArrives)
{
    Put("a.dat", Pattern(30 * 256 + 11));
    StartMaster();
    const std::string puppetLog = StartPuppet();
    const std::string done = "ArchiveFileTx Done Sending File D:\\survey\\raw\\target\\a.dat";
    const auto doneLines = [&] { return Count(testsupport::ReadText(puppetLog), done); };
    ASSERT_TRUE(WaitFor([&] { return Arrived("a.dat") && AllDone(puppetLog, 1); }, kArrivalLimit)) << Logs();
    size_t versions = 1;
    for (const size_t size : {30u * 256u + 11u, 34u * 256u + 2u}) {
        SCOPED_TRACE(size);
        // A version is replaced only once the puppet has heard that the
        // master holds it: the master's copy is in place a moment before its
        // confirmation reaches the puppet, and a version replaced meanwhile
        // is rightly never said done.
        ASSERT_TRUE(WaitFor([&] { return doneLines() >= versions; }, 30s)) << Logs();
        testsupport::WriteAll(PuppetTarget("a.dat.new"), Pattern(size));
        fs::rename(PuppetTarget("a.dat.new"), PuppetTarget("a.dat"));
        ++versions;
        EXPECT_TRUE(WaitFor([&] { return Arrived("a.dat"); }, kArrivalLimit)) << Logs();
    }
    EXPECT_TRUE(WaitFor([&] { return Count(testsupport::ReadText(puppetLog), done) >= 3; }, 30s)) << Logs();
    EXPECT_EQ(StopPuppet(), 0);
    EXPECT_EQ(m_master->Terminate(), 0);
    EXPECT_TRUE(Arrived("a.dat"));
    // One line for each version, however often the master confirms it.
    EXPECT_EQ(Count(testsupport::ReadText(puppetLog), done), 3u) << Logs();
}

// Quiet changes and obstacles, through real stations: a file removed while
// it is sent with files behind it; a sent file rewritten and removed while
// sent again; a rewrite that keeps size and modification time; a file
// refused until what stands in its way on the master is removed; a refused
// file removed on the puppet, its way then cleared or still blocked. Each
// ends with every file where it belongs and both stations saying done. The
// puppet offers a refused file again every 2 s (30 s by default).
class LinkQuietChangesTest : public LinkEveryFileTest,
                             public ::testing::WithParamInterface<void (LinkQuietChangesTest::*)()> {
public:
    LinkQuietChangesTest() { m_env.Set("BRINEMAP_LINK_REOFFER_MS", "2000"); }

    std::string SentLine(const std::string& rel) const
    {
        return "ArchiveFileTx Sending File D:\\survey\\raw\\target\\" + rel;
    }

    // A link that loses nothing: every packet of the removed file arrives
    // and the master confirms it, which is where a file gone on the puppet
    // was announced for ever.
    void RemovedWhileSent()
    {
        m_relay->Terminate();
        m_relay = std::make_unique<testsupport::ChildProcess>(
            m_link.RelayCommand({"--seed", "47", "--drop", "0", "--seconds", "400"}), Out("relay.txt"));
        ASSERT_TRUE(m_relay->Started());
        Put("a_big.dat", Pattern(600 * 256 + 7));
        std::vector<std::string> behind;
        for (int i = 0; i < 5; ++i) {
            behind.push_back("b" + std::to_string(i) + ".dat");
            Put(behind.back(), Pattern(static_cast<size_t>(4 * 256 + 30 * i)));
        }
        StartMaster();
        const std::string puppetLog = StartPuppet();
        ASSERT_TRUE(
            WaitFor([&] { return Count(testsupport::ReadText(puppetLog), SentLine("a_big.dat")) > 0; }, kArrivalLimit))
            << Logs();
        fs::remove(PuppetTarget("a_big.dat"));
        const bool arrived = WaitFor(
            [&] { return std::all_of(behind.begin(), behind.end(), [&](const auto& b) { return Arrived(b); }); },
            kArrivalLimit);
        // The removed file leaves both stations' counts, and nothing of it
        // stays on the master.
        const bool done = WaitFor([&] { return AllDone(puppetLog, 5); }, 60s);
        EXPECT_EQ(StopPuppet(), 0);
        EXPECT_EQ(m_master->Terminate(), 0);
        ASSERT_TRUE(arrived) << Logs();
        EXPECT_TRUE(done) << Logs();
        EXPECT_EQ(
            Count(testsupport::ReadText(puppetLog), "Skipping transfer of file D:\\survey\\raw\\target\\a_big.dat"), 1u)
            << Logs();
        EXPECT_FALSE(fs::exists(MasterTarget("a_big.dat.receiving")));
    }

    void RewrittenAndRemovedWhileSentAgain()
    {
        const auto first = Pattern(200 * 256 + 9);
        Put("a.dat", first);
        StartMaster();
        const std::string puppetLog = StartPuppet();
        ASSERT_TRUE(WaitFor([&] { return Arrived("a.dat") && AllDone(puppetLog, 1); }, kArrivalLimit)) << Logs();
        const auto second = Pattern(400 * 256 + 3);
        testsupport::WriteAll(PuppetTarget("a.dat.new"), second);
        fs::rename(PuppetTarget("a.dat.new"), PuppetTarget("a.dat"));
        ASSERT_TRUE(
            WaitFor([&] { return Count(testsupport::ReadText(puppetLog), SentLine("a.dat")) >= 2; }, kArrivalLimit))
            << Logs();
        fs::remove(PuppetTarget("a.dat"));
        Put("later.dat", Pattern(6 * 256 + 1));
        // The master keeps a whole version in place all along.
        bool whole = true;
        const auto later = [&] {
            const auto held = testsupport::ReadAll(MasterTarget("a.dat"));
            whole = whole && (held == first || held == second);
            return Arrived("later.dat") && AllDone(puppetLog, 1);
        };
        const bool arrived = WaitFor(later, kArrivalLimit);
        EXPECT_EQ(StopPuppet(), 0);
        EXPECT_EQ(m_master->Terminate(), 0);
        ASSERT_TRUE(arrived) << Logs();
        EXPECT_TRUE(whole) << Logs();
        EXPECT_EQ(Count(testsupport::ReadText(puppetLog), "Skipping transfer of file D:\\survey\\raw\\target\\a.dat"),
                  1u)
            << Logs();
    }

    void RewrittenKeepingItsTime()
    {
        Put("a.dat", Pattern(40 * 256 + 5));
        StartMaster();
        const std::string puppetLog = StartPuppet();
        ASSERT_TRUE(WaitFor([&] { return Arrived("a.dat") && AllDone(puppetLog, 1); }, kArrivalLimit)) << Logs();
        // As cp -p or rsync --inplace -t write it: same size and inode, the
        // old modification time put back.
        struct stat before {};
        ASSERT_EQ(::stat(PuppetTarget("a.dat").c_str(), &before), 0);
        {
            std::fstream f(PuppetTarget("a.dat"), std::ios::in | std::ios::out | std::ios::binary);
            const auto bytes = Pattern(40 * 256 + 5);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, PuppetTarget("a.dat").c_str(), times, 0), 0);
        const bool arrived = WaitFor([&] { return Arrived("a.dat"); }, kArrivalLimit);
        EXPECT_EQ(StopPuppet(), 0);
        EXPECT_EQ(m_master->Terminate(), 0);
        EXPECT_TRUE(arrived) << Logs();
    }

    void RefusedUntilItsWayIsClear()
    {
        fs::create_directories(MasterTarget("a_dir.dat/inside"));
        Put("a_dir.dat", Pattern(20 * 256 + 3));
        Put("ok.dat", Pattern(3 * 256 + 1));
        StartMaster();
        const std::string puppetLog = StartPuppet();
        const std::string refusal = "a folder stands at D:\\survey\\raw\\target\\a_dir.dat";
        ASSERT_TRUE(WaitFor(
            [&] {
                return Arrived("ok.dat") &&
                       testsupport::ReadText(Out("master.txt")).find(refusal) != std::string::npos &&
                       testsupport::ReadText(puppetLog).find(", files 1 of 2,") != std::string::npos;
            },
            kArrivalLimit))
            << Logs();
        EXPECT_EQ(testsupport::ReadText(puppetLog).find("files 2 of 2"), std::string::npos) << Logs();
        fs::remove_all(MasterTarget("a_dir.dat"));
        const bool arrived = WaitFor([&] { return Arrived("a_dir.dat") && AllDone(puppetLog, 2); }, kArrivalLimit);
        EXPECT_EQ(StopPuppet(), 0);
        EXPECT_EQ(m_master->Terminate(), 0);
        EXPECT_TRUE(arrived) << Logs();
    }

    // Refused, then removed on the puppet while refused: within a few offers
    // the puppet counts it no more and says so once; the master hears of it
    // at most once, is never asked to take it again, and both fall quiet.
    void RefusedThenRemoved(bool wayCleared)
    {
        fs::create_directories(MasterTarget("r_dir.dat/inside"));
        Put("r_dir.dat", Pattern(20 * 256 + 3));
        Put("ok.dat", Pattern(3 * 256 + 1));
        StartMaster();
        const std::string puppetLog = StartPuppet();
        const std::string file = "D:\\survey\\raw\\target\\r_dir.dat";
        ASSERT_TRUE(WaitFor(
            [&] {
                return Arrived("ok.dat") && testsupport::ReadText(puppetLog).find(
                                                "ArchiveFileTx the master refused File " + file) != std::string::npos;
            },
            kArrivalLimit))
            << Logs();
        fs::remove(PuppetTarget("r_dir.dat"));
        if (wayCleared)
            fs::remove_all(MasterTarget("r_dir.dat"));
        const bool dropped = WaitFor(
            [&] {
                return testsupport::ReadText(puppetLog).find("Link PUPPET: state 3, files 1 of 1,") !=
                       std::string::npos;
            },
            60s);
        // Room for three more offers (and a status line): nothing more.
        const size_t puppetLines = Count(testsupport::ReadText(puppetLog), file);
        const size_t masterLines = Count(testsupport::ReadText(Out("master.txt")), file);
        std::this_thread::sleep_for(7s);
        EXPECT_EQ(StopPuppet(), 0);
        EXPECT_EQ(m_master->Terminate(), 0);
        EXPECT_TRUE(dropped) << Logs();
        const std::string puppetText = testsupport::ReadText(puppetLog);
        const std::string masterText = testsupport::ReadText(Out("master.txt"));
        EXPECT_EQ(Count(puppetText, "Skipping transfer of file " + file), 1u) << Logs();
        EXPECT_EQ(Count(puppetText, file), puppetLines) << Logs();
        EXPECT_EQ(Count(masterText, file), masterLines) << Logs();
        EXPECT_EQ(Count(masterText, "Reciever asking for File " + file), 0u) << Logs();
        EXPECT_LE(Count(masterText, "the puppet cannot send File " + file), 1u) << Logs();
        EXPECT_FALSE(fs::is_regular_file(MasterTarget("r_dir.dat")));
    }
    void RefusedThenRemovedWayCleared() { RefusedThenRemoved(true); }
    void RefusedThenRemovedWayBlocked() { RefusedThenRemoved(false); }

private:
    ScopedEnvironment m_env;
};

const char* const kQuietChangeRows[] = {"removedWhileSent",         "rewrittenAndRemovedWhileSentAgain",
                                        "rewrittenKeepingItsTime",  "refusedUntilItsWayIsClear",
                                        "refusedRemovedWayCleared", "refusedRemovedWayBlocked"};

TEST_P(LinkQuietChangesTest, EveryFileEndsWhereItBelongs) { (this->*GetParam())(); }

INSTANTIATE_TEST_SUITE_P(Rows, LinkQuietChangesTest,
                         ::testing::Values(&LinkQuietChangesTest::RemovedWhileSent,
                                           &LinkQuietChangesTest::RewrittenAndRemovedWhileSentAgain,
                                           &LinkQuietChangesTest::RewrittenKeepingItsTime,
                                           &LinkQuietChangesTest::RefusedUntilItsWayIsClear,
                                           &LinkQuietChangesTest::RefusedThenRemovedWayCleared,
                                           &LinkQuietChangesTest::RefusedThenRemovedWayBlocked),
                         [](const auto& info) { return std::string(kQuietChangeRows[info.index]); });

} // namespace
