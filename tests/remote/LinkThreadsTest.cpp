// What the link's threads may hold up, and whom they hear: a stop while the
// peer's name is being looked up, a host call while a queued file is being
// read, a peer named by a host name, and a host taken away while it is being
// called. Loopback only; every wait is bounded.

#include "platform/PlatformLog.h"
#include "remote/ArchiveFileTx.h"
#include "remote/HeadlessHost.h"
#include "tests/remote/LinkLoopback.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace linktest;

struct StationPair {
    int masterPort = testsupport::FreeUdpPort();
    int puppetPort = testsupport::FreeUdpPort();
    testsupport::TempDir dir;
    ConfigRecord config = PairConfig(masterPort, puppetPort, dir.Path());
};

// Name lookups that do not answer until released, as getaddrinfo waits for
// a name server that does not answer. The state is shared with the lookup
// threads, which may outlive the link.
class HeldResolver {
public:
    NameResolver Function()
    {
        return [state = m_state](const std::string&, const std::string&) {
            std::unique_lock lock(state->mutex);
            ++state->entered;
            state->changed.notify_all();
            state->changed.wait_for(lock, 60s, [&] { return state->released; });
            ++state->left;
            state->changed.notify_all();
            return PeerAddresses{};
        };
    }
    bool WaitEntered(int n) { return WaitFor([&] { return m_state->entered >= n; }); }
    bool WaitLeft(int n) { return WaitFor([&] { return m_state->left >= n; }); }
    int Left()
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->left;
    }
    void Release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        int left = 0;
        bool released = false;
    };
    template <class Done> bool WaitFor(Done done)
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, 10s, done);
    }
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The platform layer's own lines (a thread that would not stop), for the
// test's life.
class PlatformLines {
public:
    PlatformLines()
    {
        SetPlatformLogSink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~PlatformLines() { SetPlatformLogSink(nullptr); }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The peer's name server does not answer: both link threads wait for a
// lookup (the sending thread to connect, the receiving one to know whom to
// hear). Deleting the link ends both threads at once, well inside the join
// wait, so none is left detached with the link freed under it; the lookups
// end later on their own and touch nothing of the link's.
TEST(LinkThreads, DeletingTheLinkDoesNotWaitForANameLookup)
{
    StationPair pair;
    SetText(pair.config.CLIENT_IP_ADDRESS, "unanswered.example");
    PlatformLines platform;
    LogLines log;
    HeldResolver held;
    auto link = std::make_unique<ArchiveFileTx>(log.Log());
    link->SetNameResolver(held.Function());
    ASSERT_TRUE(link->Start(ArchiveFileTx::kRolePuppet, pair.config));
    link->SetGo();
    ASSERT_TRUE(held.WaitEntered(2));

    link.reset();
    EXPECT_EQ(held.Left(), 0); // the stop did not wait for the lookups
    EXPECT_EQ(log.Count("still busy"), 0);
    for (const std::string& line : platform.Lines())
        EXPECT_EQ(line.find("did not stop in time"), std::string::npos) << line;

    held.Release();
    EXPECT_TRUE(held.WaitLeft(2));
}

// A queued output is read whole for its checksum. That reading must not
// hold the lock that the host's calls take: here the file is a pipe whose
// bytes come only after the host's status call has returned.
TEST(LinkThreads, HostCallsDoNotWaitForAQueuedFileBeingRead)
{
    StationPair pair;
    LogLines log;
    ArchiveFileTx puppet(log.Log());
    ASSERT_TRUE(puppet.Start(ArchiveFileTx::kRolePuppet, pair.config));
    const std::string folder = pair.dir.Path() + "/outputs";
    std::filesystem::create_directories(folder);
    const std::string pipe = folder + "/slow.sriat";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    std::thread queueing([&] { puppet.QueueFile(pipe); });
    // A writer opens without waiting only once the reader has the pipe open.
    int writer = -1;
    for (int i = 0; i < 1000 && writer < 0; ++i) {
        writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(writer, 0);

    auto status = std::async(std::launch::async, [&] {
        uint8_t packet[14] = {};
        puppet.BuildStatus(packet);
        return packet[2];
    });
    const bool answered = status.wait_for(10s) == std::future_status::ready;
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(::write(writer, bytes, sizeof bytes), 3);
    ::close(writer);
    queueing.join();
    EXPECT_TRUE(answered) << "the status call waited for the file";
    EXPECT_EQ(status.get(), 48);
    ASSERT_EQ(puppet.Files().size(), 1u);
    int index = -1;
    EXPECT_EQ(puppet.FindFile(pipe, index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(puppet.Stop());
}

// The peer given by a host name: "localhost" (127.0.0.1 in the hosts file).
// A stranger at 127.0.0.2 tells the puppet to stop and sends it a
// configuration, over and over, while the master asks for the status; the
// master is answered and the stranger leaves nothing behind.
TEST(LinkThreads, PeerNamedByHostNameIsTheOnlyOneHeard)
{
    StationPair pair;
    SetText(pair.config.CLIENT_IP_ADDRESS, "localhost");
    LogLines log;
    HeadlessHost host;
    host.SetProcessing(true);
    ArchiveFileTx puppet(log.Log());
    puppet.SetHost(&host);
    ASSERT_TRUE(puppet.Start(ArchiveFileTx::kRolePuppet, pair.config));
    ASSERT_TRUE(log.WaitFor("UDP Server ready"));

    Socket master("127.0.0.1", pair.masterPort);
    Socket stranger("127.0.0.2", 0);
    ASSERT_TRUE(master.Bound());
    ASSERT_TRUE(stranger.Bound());
    ConfigRecord other = pair.config;
    other.FILE_TX_CLIENT = 0;
    SetText(other.TARGET, "/");
    int answers = 0;
    for (int round = 0; round < 100 && answers < 3; ++round) {
        ASSERT_TRUE(stranger.SendTo(pair.puppetPort, CommandPacket(1)));
        ASSERT_TRUE(stranger.SendTo(pair.puppetPort, ConfigPacket(other)));
        ASSERT_TRUE(master.SendTo(pair.puppetPort, CommandPacket(3)));
        const std::vector<uint8_t> answer = master.Receive(200ms);
        answers += answer.size() == 14 && answer[2] == 48 ? 1 : 0;
    }
    EXPECT_EQ(answers, 3);
    HeadlessHost::Event event;
    EXPECT_FALSE(host.WaitEvent(event, 0ms)) << "the stranger was heard";
    EXPECT_TRUE(puppet.Stop());
}

// A host whose start notice is held until the test lets it go.
class HoldingHost : public HeadlessHost {
public:
    void RemoteStartStop(int start) override
    {
        {
            std::unique_lock lock(m_mutex);
            m_entered = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, 30s, [this] { return m_released; });
        }
        HeadlessHost::RemoteStartStop(start);
        std::lock_guard lock(m_mutex);
        m_left = true;
    }
    bool WaitEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [this] { return m_entered; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool Left()
    {
        std::lock_guard lock(m_mutex);
        return m_left;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
    bool m_left = false;
};

// Taking the host away (as the desktop does before it goes) returns only
// once the call under way has returned, and nothing reaches the host after.
TEST(LinkThreads, SetHostWaitsForTheCallUnderWay)
{
    StationPair pair;
    LogLines log;
    HoldingHost host;
    ArchiveFileTx puppet(log.Log());
    puppet.SetHost(&host);
    ASSERT_TRUE(puppet.Start(ArchiveFileTx::kRolePuppet, pair.config));
    ASSERT_TRUE(log.WaitFor("UDP Server ready"));
    Socket master("127.0.0.1", pair.masterPort);
    ASSERT_TRUE(master.SendTo(pair.puppetPort, CommandPacket(0)));
    ASSERT_TRUE(host.WaitEntered());

    std::atomic<bool> detached{false};
    std::thread detach([&] {
        puppet.SetHost(nullptr);
        detached = true;
    });
    std::this_thread::sleep_for(300ms);
    const bool detachedWhileCalled = detached;
    host.Release();
    detach.join();
    EXPECT_FALSE(detachedWhileCalled) << "SetHost returned while the host was being called";
    EXPECT_TRUE(host.Left());

    // The start's two notices were delivered; a second start reaches nobody.
    HeadlessHost::Event event;
    ASSERT_TRUE(host.WaitEvent(event, 0ms));
    EXPECT_EQ(event.kind, HeadlessHost::EventKind::StartStop);
    ASSERT_TRUE(host.WaitEvent(event, 0ms));
    EXPECT_EQ(event.kind, HeadlessHost::EventKind::RiaatTransfer);
    ASSERT_TRUE(master.SendTo(pair.puppetPort, CommandPacket(0)));
    ASSERT_TRUE(master.SendTo(pair.puppetPort, CommandPacket(3)));
    EXPECT_EQ(master.Receive(10s).size(), 14u); // the status answer: the start was taken, unheeded
    EXPECT_FALSE(host.WaitEvent(event, 100ms));
    EXPECT_TRUE(puppet.Stop());
}

} // namespace
