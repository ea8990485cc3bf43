// A master and a puppet station (brinemap-link) as two processes on
// loopback, through the relay (tools/link_relay) dropping, duplicating and
// reordering datagrams, with the master ended (SIGTERM) and started again
// at moments drawn from a seed, and once while its 7-Zip is unpacking (held
// there until that stop, so that the stop is certain to find it unpacking).
// The puppet sends files found in its target folder (an SRIAT file and two
// 7-Zip archives). While the run goes on, every file the master holds under
// a final name must be complete; at the end every file is there byte for
// byte, every archive is unpacked, and nothing is left under a temporary
// name.

#include "tests/e2e/FaultEnvironment.h"
#include "tests/e2e/RelayedLink.h"
#include "tests/e2e/SurveyRun.h"

#include "platform/SevenZip.h"
#include "remote/TransferCore.h"
#include "tests/support/ChildProcess.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <thread>

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kLinkRunLimit = 240s;

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class LinkStopRestartTest : public SurveyRun, public ::testing::WithParamInterface<uint32_t> {
protected:
    std::string MasterRoot() const { return m_root.Path() + "/master-root"; }
    std::string PuppetTarget(const std::string& rel) const { return m_root.Path() + "/D/survey/raw/target/" + rel; }
    std::string MasterTarget() const { return MasterRoot() + "/D/survey/raw/target"; }

    // Every file under a final name in the master's receive folder is one
    // of the expected ones, complete. False with a reason otherwise.
    bool FinalNamesComplete(std::string& why)
    {
        std::error_code ec;
        const fs::path root = MasterTarget();
        for (fs::recursive_directory_iterator it(root, ec), e; !ec && it != e; it.increment(ec)) {
            std::error_code statError;
            const std::string name = it->path().filename().string();
            if (it->is_directory(statError) && EndsWith(name, TransferCore::kUnpackingSuffix)) {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file(statError) || EndsWith(name, TransferCore::kReceivingSuffix))
                continue;
            const std::string rel = it->path().lexically_relative(root).generic_string();
            const auto want = m_expected.find(rel);
            const auto size = it->file_size(statError);
            if (statError)
                continue; // renamed away meanwhile
            if (want == m_expected.end() || size != want->second.size()) {
                why = rel + (want == m_expected.end() ? " is unexpected" : " is cut short");
                return false;
            }
            const auto stamp = it->last_write_time(statError);
            if (m_checked.count(rel) != 0 && m_checked[rel] == stamp)
                continue;
            if (testsupport::ReadAll(it->path().string()) != want->second) {
                why = rel + " differs";
                return false;
            }
            m_checked[rel] = stamp;
        }
        return true;
    }

    bool AllThere() const
    {
        for (const auto& [rel, bytes] : m_expected) {
            std::error_code ec;
            if (fs::file_size(MasterTarget() + "/" + rel, ec) != bytes.size() || ec)
                return false;
        }
        return true;
    }

    // The master's 7-Zip: it unpacks, then, when it unpacked an archive,
    // runs on while the hold file is there, as if still writing, with the
    // member in the unpacking folder. On a file that is no archive (every
    // received file goes through 7-Zip) it ends at once, as 7-Zip does:
    // held there, with no member for the test to see, it would keep the
    // master's sending thread, which puts received files in place, from
    // sending anything until the run's time is out.
    std::string HeldSevenZip(const std::string& hold) const
    {
        const std::string program = m_root.Path() + "/held7z";
        testsupport::WriteText(program,
                               std::string("#!/bin/sh\n") + kDefaultSevenZipProgram +
                                   " \"$@\"\nstatus=$?\nif [ \"$1\" = x ] && [ $status -eq 0 ]; then\n  while [ -e '" +
                                   hold + "' ]; do sleep 0.05; done\nfi\nexit $status\n");
        ::chmod(program.c_str(), 0755);
        return program;
    }

    // True while 7-Zip has a member in an unpacking folder.
    bool Unpacking() const
    {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(MasterTarget(), ec), e; !ec && it != e; it.increment(ec)) {
            std::error_code statError;
            if (EndsWith(it->path().parent_path().filename().string(), TransferCore::kUnpackingSuffix) &&
                it->file_size(statError) > 0 && !statError)
                return true;
        }
        return false;
    }

    // Everything in place and nothing left under a temporary name.
    bool Settled() const
    {
        if (!AllThere())
            return false;
        for (const auto& f : FilesBelow(MasterTarget()))
            if (f.find(TransferCore::kReceivingSuffix) != std::string::npos ||
                f.find(TransferCore::kUnpackingSuffix) != std::string::npos)
                return false;
        return true;
    }

    std::map<std::string, std::vector<uint8_t>> m_expected; // below the target folder
    std::map<std::string, fs::file_time_type> m_checked;
};

TEST_P(LinkStopRestartTest, EveryFileArrivesCompleteThroughStopsAndRestarts)
{
    if (!fs::exists(kDefaultSevenZipProgram))
        GTEST_SKIP() << "7z is not installed (scripts/setup installs p7zip-full)";
    const uint32_t seed = GetParam();
    const std::string survey = m_root.Path() + "/D/survey";
    ProgramRun made =
        RunProgramAndWait(testsupport::ToolPath("make_sample_survey"),
                          {survey, "--files", "1", "--riaat-files", "0", "--lines", "6", "--pulses", "24"});
    ASSERT_TRUE(made.Succeeded()) << made.output;
    m_folder = survey;
    m_kind = "raw";

    // The puppet's target folder holds what it sends.
    auto put = [&](const std::string& rel, std::vector<uint8_t> bytes) {
        fs::create_directories(fs::path(PuppetTarget(rel)).parent_path());
        testsupport::WriteAll(PuppetTarget(rel), bytes);
        m_expected[rel] = std::move(bytes);
    };
    std::mt19937 random(seed);
    auto pattern = [&](size_t size) {
        std::vector<uint8_t> bytes(size);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        return bytes;
    };
    // The puppet sends in name order: for one seed the SRIAT file goes
    // before the archives, so that the master's 7-Zip meets a file that is
    // no archive before any archive's unpacking has been held and let go.
    put(seed % 2 == 0 ? "0.sriat" : "a.sriat", pattern(20000));
    fs::create_directories(m_root.Path() + "/staging");
    for (const std::string name : {"big", "small"}) {
        auto member = pattern(name == "big" ? 65536 : 3000);
        if (name == "big")
            member.resize(24u << 20, 0); // 7-Zip takes a while to write it
        const std::string staged = m_root.Path() + "/staging/" + name + ".criaat";
        testsupport::WriteAll(staged, member);
        fs::create_directories(PuppetTarget("Zip7"));
        std::string error;
        ASSERT_TRUE(PackFile7z(PuppetTarget("Zip7/" + name + ".7z"), staged, nullptr, error)) << error;
        m_expected["Zip7/" + name + ".7z"] = testsupport::ReadAll(PuppetTarget("Zip7/" + name + ".7z"));
        m_expected[name + ".criaat"] = std::move(member);
    }

    const RelayedLink link;
    EditConfig([&](ConfigRecord& c) {
        NoOutputs(c);
        c.UNZIP_FILES = 1;
        c.AUTO_RESET = 0;
        fs::create_directories(m_root.Path() + "/D/survey/raw/nothing");
        std::strcpy(c.SOURCE, "D:\\survey\\raw\\nothing"); // nothing to process: it only sends
        std::strcpy(c.TARGET, "D:\\survey\\raw\\target");
        std::strcpy(c.FILE_TYPES, "*.7z,*.sriat");
        link.Aim(c);
    });
    const std::string puppetConfig = Config();
    const std::string masterConfig = m_root.Path() + "/master.cfg";
    WriteMasterConfig(puppetConfig, masterConfig);
    fs::create_directories(MasterRoot());

    // The master's unpacking is held until the stop that finds it there.
    const std::string hold = m_root.Path() + "/hold-unpacking";
    testsupport::WriteText(hold, "");
    ScopedEnvironment env;
    env.Set("BRINEMAP_7Z", HeldSevenZip(hold));

    const std::string out = m_root.Path();
    testsupport::ChildProcess relay(link.RelayCommand({"--seed", std::to_string(seed), "--drop", "10", "--duplicate",
                                                       "5", "--reorder", "10", "--seconds", "300"}),
                                    out + "/relay.txt");
    int masterRuns = 0, puppetRuns = 0;
    auto startMaster = [&] {
        return std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{testsupport::ToolPath("brinemap-link"), masterConfig},
            out + "/master-" + std::to_string(++masterRuns) + ".txt", MasterRoot());
    };
    auto startPuppet = [&] {
        return std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{testsupport::ToolPath("brinemap-link"), puppetConfig, "--puppet"},
            out + "/puppet-" + std::to_string(++puppetRuns) + ".txt", m_root.Path());
    };
    auto master = startMaster();
    auto puppet = startPuppet();
    ASSERT_TRUE(relay.Started() && master->Started() && puppet->Started());

    // The seeded stops of the master: when (from the start) and how long it
    // stays down; and one more while it unpacks. (The puppet's own stops and
    // starts are in the transfer core's seeded run, tests/remote.)
    struct Stop {
        Clock::duration at;
        Clock::duration down;
    };
    std::vector<Stop> stops;
    for (int i = 0; i < 4; ++i)
        stops.push_back(
            {std::chrono::milliseconds(500 + random() % 8000), std::chrono::milliseconds(100 + random() % 1500)});
    std::sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.at < b.at; });
    bool stopWhileUnpacking = true;
    int exitFailures = 0, unpackStops = 0;
    auto restartMaster = [&](Clock::duration down, bool releaseUnpacking) {
        exitFailures += master->Terminate() != 0 ? 1 : 0;
        master.reset();
        if (releaseUnpacking)
            fs::remove(hold);
        std::this_thread::sleep_for(down);
        master = startMaster();
    };
    // The master is ended only once it is up (its signal handling is set
    // up before its link listens), as an operator would.
    auto masterUp = [&] {
        return testsupport::ReadText(out + "/master-" + std::to_string(masterRuns) + ".txt").find("UDP Server ready") !=
               std::string::npos;
    };

    const auto start = Clock::now();
    size_t next = 0;
    std::string why;
    bool complete = true;
    bool there = false;
    while (Clock::now() - start < kLinkRunLimit) {
        if (!FinalNamesComplete(why)) {
            complete = false;
            break;
        }
        if (stopWhileUnpacking && Unpacking()) {
            stopWhileUnpacking = false;
            ++unpackStops;
            restartMaster(std::chrono::milliseconds(100 + random() % 1000), true);
            continue;
        }
        if (next < stops.size() && Clock::now() - start >= stops[next].at && masterUp()) {
            const Stop& s = stops[next++];
            restartMaster(s.down, false);
            continue;
        }
        if (next >= stops.size() && (there = Settled()))
            break;
        std::this_thread::sleep_for(5ms);
    }
    exitFailures += puppet->Terminate() != 0 ? 1 : 0;
    exitFailures += master->Terminate() != 0 ? 1 : 0;
    EXPECT_EQ(relay.Terminate(), 0);
    std::string logs;
    for (int i = 1; i <= masterRuns; ++i)
        logs += "master run " + std::to_string(i) + ":\n" +
                testsupport::ReadText(out + "/master-" + std::to_string(i) + ".txt");
    for (int i = 1; i <= puppetRuns; ++i)
        logs += "puppet run " + std::to_string(i) + ":\n" +
                testsupport::ReadText(out + "/puppet-" + std::to_string(i) + ".txt");
    logs += testsupport::ReadText(out + "/relay.txt");

    ASSERT_TRUE(complete) << why << "\n" << logs;
    ASSERT_TRUE(there) << logs;
    EXPECT_TRUE(FinalNamesComplete(why)) << why;
    for (const auto& [rel, bytes] : m_expected)
        EXPECT_EQ(testsupport::ReadAll(MasterTarget() + "/" + rel), bytes) << rel;
    for (const auto& f : FilesBelow(MasterRoot())) {
        EXPECT_EQ(f.find(TransferCore::kReceivingSuffix), std::string::npos) << f;
        EXPECT_EQ(f.find(TransferCore::kUnpackingSuffix), std::string::npos) << f;
    }
    EXPECT_EQ(exitFailures, 0) << logs;
    EXPECT_GE(masterRuns, 2);
    EXPECT_EQ(unpackStops, 1);
    const std::string relayText = testsupport::ReadText(out + "/relay.txt");
    EXPECT_EQ(relayText.find(" 0 dropped"), std::string::npos) << relayText;
    EXPECT_EQ(relayText.find(" 0 duplicated"), std::string::npos) << relayText;
    EXPECT_EQ(relayText.find(" 0 reordered"), std::string::npos) << relayText;
    RecordProperty("stops_while_unpacking", unpackStops);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LinkStopRestartTest, ::testing::Values(1u, 2u));

} // namespace
