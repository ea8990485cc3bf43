// The link reads whole files (a header's checksum, a received copy's) with
// its core lock released: the host's calls answer while such a reading is
// held up, the transfer completes once it goes on, and a stop cuts it short.
// A puppet and a master on loopback; every wait is bounded.

#include "remote/ArchiveFileTx.h"
#include "remote/FileTable.h"
#include "remote/LinkPackets.h"
#include "tests/remote/LinkLoopback.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <random>

namespace {

using namespace linktest;

constexpr size_t kBlock = 1 << 16; // the whole-file checksum's reading block
constexpr size_t kFileBytes = 40 * kBlock + 123;

// Holds the link's first reading of a file at its first block until the
// test releases it or the link stops; counts the blocks whose reading began
// once the link's stop flag was set. Shared with the link's threads.
class HeldReading {
public:
    FileBlockHook Hook()
    {
        return [state = m_state](const std::atomic<bool>* stop) {
            std::unique_lock lock(state->mutex);
            const bool stopped = stop != nullptr && stop->load();
            state->afterStop += stopped ? 1 : 0;
            if (state->entered++ > 0 || stopped)
                return;
            state->changed.notify_all();
            while (!state->released && !(stop != nullptr && stop->load()))
                state->changed.wait_for(lock, 1ms);
        };
    }
    bool WaitEntered()
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, 10s, [&] { return m_state->entered > 0; });
    }
    void Release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
    }
    bool Released()
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->released;
    }
    int AfterStop()
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->afterStop;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        int afterStop = 0;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

std::vector<uint8_t> FileBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(37);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// A master and a puppet on loopback, one of them with its readings held.
// In one process both see one folder: the master receives into the
// puppet's output folder, where an earlier run left half of the file under
// its temporary name, so the master reads its copy and the blocks that
// differ travel.
struct Stations {
    explicit Stations(bool holdPuppet)
    {
        config.PACKET_SIZE_BYTES = 64000;
        SetText(config.SOURCE, dir.Path() + "/outputs");
        ArchiveFileTx::Timing held;
        held.fileBlockHook = reading.Hook();
        puppet = std::make_unique<ArchiveFileTx>(puppetLog.Log(), nullptr,
                                                 holdPuppet ? held : ArchiveFileTx::Timing{});
        master = std::make_unique<ArchiveFileTx>(masterLog.Log(), nullptr,
                                                 holdPuppet ? ArchiveFileTx::Timing{} : held);
        std::filesystem::create_directories(dir.Path() + "/outputs");
        file = dir.Path() + "/outputs/held.sriat";
        testsupport::WriteAll(file, bytes);
        std::vector<uint8_t> half(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
        testsupport::WriteAll(file + ".receiving", half);
    }
    ~Stations()
    {
        reading.Release(); // a failed test does not leave a thread held
        puppet.reset();
        master.reset();
    }
    bool Start()
    {
        if (!master->Start(ArchiveFileTx::kRoleMaster, config) || !puppet->Start(ArchiveFileTx::kRolePuppet, config))
            return false;
        master->SetGo();
        puppet->SetGo();
        puppet->QueueFile(file);
        return true;
    }
    // The master's state of the file, waiting at most 60 s for it to be
    // finished.
    uint8_t WaitFinished()
    {
        uint8_t state = 0;
        for (int i = 0; i < 6000 && state != kFinished; ++i) {
            std::this_thread::sleep_for(10ms);
            for (const auto& f : master->Files())
                state = f.name == file ? f.state : state;
        }
        return state;
    }

    int masterPort = testsupport::FreeUdpPort();
    int puppetPort = testsupport::FreeUdpPort();
    testsupport::TempDir dir;
    ConfigRecord config = PairConfig(masterPort, puppetPort, dir.Path());
    std::vector<uint8_t> bytes = FileBytes(kFileBytes);
    std::string file;
    HeldReading reading;
    LogLines puppetLog, masterLog;
    std::unique_ptr<ArchiveFileTx> puppet, master;
};

struct HeldCase {
    const char* name;
    bool puppet; // the puppet's header checksum; else the master's check of its copy
};

class HeldFileReading : public ::testing::TestWithParam<HeldCase> {};

// While the reading is held, the held station's status and file list
// answer; released, the file arrives whole.
TEST_P(HeldFileReading, HostCallsAnswerAndTheFileArrivesOnceItGoesOn)
{
    Stations s(GetParam().puppet);
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.reading.WaitEntered()) << "the link read no file";
    ArchiveFileTx& held = GetParam().puppet ? *s.puppet : *s.master;

    // The file list may not hold the file yet (the master makes its entry
    // once its copy is read); what counts is that both calls answer.
    auto answer = std::async(std::launch::async, [&] {
        uint8_t packet[wire::kStatusPacketSize] = {};
        held.BuildStatus(packet);
        const size_t listed = held.Files().size();
        return listed <= 1 && !s.reading.Released();
    });
    const bool answered = answer.wait_for(10s) == std::future_status::ready;
    s.reading.Release();
    EXPECT_TRUE(answered) << "the host's calls waited for the file being read";
    EXPECT_TRUE(answer.get()) << "answered only once the reading went on";

    EXPECT_EQ(s.WaitFinished(), kFinished);
    EXPECT_EQ(testsupport::ReadAll(s.file), s.bytes);
    EXPECT_FALSE(std::filesystem::exists(s.file + ".receiving"));
}

INSTANTIATE_TEST_SUITE_P(Stations, HeldFileReading,
                         ::testing::Values(HeldCase{"PuppetHeaderChecksum", true},
                                           HeldCase{"MasterCopyChecksum", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop while a file is being read ends the reading at its next block,
// not at the file's end, and the link stops without waiting for it.
TEST(HeldFileReadingStop, AStopEndsTheReadingWithoutReadingTheRestOfTheFile)
{
    Stations s(true);
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.reading.WaitEntered()) << "the link read no file";

    auto stopped = std::async(std::launch::async, [&] { return s.puppet->Stop(); });
    const bool ended = stopped.wait_for(10s) == std::future_status::ready;
    s.reading.Release();
    EXPECT_TRUE(ended) << "the stop waited for the file being read";
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(s.reading.AfterStop(), 0) << "blocks were read after the stop";
    EXPECT_EQ(s.puppetLog.Count("still busy"), 0);
}

} // namespace
