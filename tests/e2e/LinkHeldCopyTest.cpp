// The master holds a large file whose new version (one block changed) comes
// from the puppet: it copies its held file to resume from. Two stations
// (brinemap-link) through the relay, the master's copy held half written by
// the failing file system (tests/support/FaultFs.cpp). Meanwhile the master
// answers another datagram and the puppet holds the file's data back at the
// master's word, so the change costs little more than its block; stopped
// there and started again, it sends for little more than the change (the
// relay counts the data packets). Killed there, and the new version removed
// on the puppet meanwhile, the master started again keeps nothing but its
// held file.

#include "tests/e2e/FaultEnvironment.h"
#include "tests/e2e/RelayedLink.h"
#include "tests/e2e/SurveyRun.h"
#include "tests/support/ChildProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kHeldCopyPacket = 64000;
constexpr size_t kHeldCopyBytes = 524 * kHeldCopyPacket + 99; // 32 MB: 524 data packets
constexpr size_t kHeldAfter = 4u << 20; // the copy is held once 4 MiB are written
// Within data packet 301 alone: its bytes begin at 99 + 300 x 64000.
constexpr size_t kOneBlockChange = 99 + 300 * kHeldCopyPacket + 1000;
// Data packets the puppet may send between the header and the master's word
// to hold back reaching it: a sending cycle of each station.
constexpr long kOnTheirWay = 4;
const std::string kBigName = "D:\\survey\\raw\\target\\big.dat";

bool AwaitWithin(const std::function<bool()>& done, Clock::duration limit)
{
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end)
        std::this_thread::sleep_for(100ms);
    return done();
}

bool LogHolds(const std::string& log, const std::string& text)
{
    return testsupport::ReadText(log).find(text) != std::string::npos;
}

// An announcement (command 240, slot 3) of path with a checksum, laid out
// as the link's: magic 3D 3D, command, slot, the path in 512 bytes, the
// checksum little-endian at 516.
std::vector<uint8_t> Announcement(const std::string& path, uint16_t checksum)
{
    std::vector<uint8_t> packet(518, 0);
    packet[0] = packet[1] = 0x3D;
    packet[2] = 240;
    packet[3] = 3;
    std::copy(path.begin(), path.end(), packet.begin() + 4);
    packet[516] = static_cast<uint8_t>(checksum & 0xFF);
    packet[517] = static_cast<uint8_t>(checksum >> 8);
    return packet;
}

// Sends a datagram to 127.0.0.1:port from the relay's address, as the peer.
bool SendAsPeer(int port, const std::vector<uint8_t>& packet)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.3", &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    const bool sent = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                      ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                          static_cast<ssize_t>(packet.size());
    if (fd >= 0)
        ::close(fd);
    return sent;
}

class LinkHeldCopyTest : public SurveyRun {
protected:
    void SetUp() override
    {
        MakeSurveyIn(m_root.Path() + "/D/survey", "raw", 1, [&](ConfigRecord& c) {
            c.AUTO_RESET = 0;
            fs::create_directories(m_root.Path() + "/D/survey/raw/nothing");
            std::strcpy(c.SOURCE, "D:\\survey\\raw\\nothing");
            std::strcpy(c.TARGET, "D:\\survey\\raw\\target");
            std::strcpy(c.FILE_TYPES, "*.dat");
            m_link.Aim(c);
            c.PACKET_SIZE_BYTES = kHeldCopyPacket;
            // Paced so that what the puppet sends while the master reads its
            // copy (32 MB, three times) stays well below a resume's count.
            c.MILLIS_PER_PACKET = 40;
        });
        m_masterConfig = m_root.Path() + "/master.cfg";
        WriteMasterConfig(Config(), m_masterConfig);
    }

    void TearDown() override
    {
        for (auto* p : {&m_puppet, &m_master, &m_relay})
            if (*p)
                (*p)->Terminate();
    }

    std::string Out(const std::string& name) const { return m_root.Path() + "/" + name; }
    std::string MasterRoot() const { return m_root.Path() + "/master-root"; }
    std::string MasterFile() const { return MasterRoot() + "/D/survey/raw/target/big.dat"; }
    std::string PuppetFile() const { return m_root.Path() + "/D/survey/raw/target/big.dat"; }

    void StartRelay(const std::string& log)
    {
        m_relay = std::make_unique<testsupport::ChildProcess>(
            m_link.RelayCommand({"--seed", "5", "--drop", "0", "--seconds", "400"}), Out(log));
        ASSERT_TRUE(m_relay->Started());
    }
    // The held file on the master, and on the puppet its new version with 64
    // bytes changed from changedAt.
    void WriteVersions(size_t changedAt)
    {
        m_held.resize(kHeldCopyBytes);
        std::mt19937 random(71);
        for (auto& b : m_held)
            b = static_cast<uint8_t>(random());
        m_next = m_held;
        for (size_t i = 0; i < 64; ++i)
            m_next[changedAt + i] ^= 0xA5;
        fs::create_directories(fs::path(MasterFile()).parent_path());
        testsupport::WriteAll(MasterFile(), m_held);
        testsupport::WriteAll(PuppetFile(), m_next);
    }
    // The relay, the master with its copy held once 4 MiB are written (until
    // the file Out("hold") goes), and the puppet; true once the copy is held.
    bool StartWithTheCopyHeld()
    {
        testsupport::WriteAll(Out("hold"), {1});
        StartRelay("relay-1.txt");
        {
            ScopedEnvironment env;
            PreloadFaults(env, "BRINEMAP_FAULT_HOLD_WRITE", "*/big.dat.receiving*", static_cast<int>(kHeldAfter));
            env.Set("BRINEMAP_FAULT_HOLD_FILE", Out("hold"));
            StartMaster("master-1.txt");
        }
        m_puppet = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{testsupport::ToolPath("brinemap-link"), Config(), "--puppet"}, Out("puppet.txt"),
            m_root.Path());
        return m_puppet->Started() && AwaitWithin([&] { return fs::exists(Out("hold.held")); }, 120s);
    }
    bool PuppetWaits() const
    {
        return LogHolds(Out("puppet.txt"), "ArchiveFileTx File " + kBigName + " waits for the master");
    }
    bool Arrived() const
    {
        return LogHolds(Out("puppet.txt"), "ArchiveFileTx Done Sending File " + kBigName) &&
               testsupport::ReadAll(MasterFile()) == m_next;
    }
    // The names in the master's folder of the file.
    std::vector<std::string> MasterFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::path(MasterFile()).parent_path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // How many status lines a station's log holds, and the last of them.
    size_t StatusLines(const std::string& log, const std::string& station) const
    {
        const std::string text = testsupport::ReadText(Out(log));
        const std::string mark = "Link " + station + ":";
        size_t n = 0;
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
            ++n;
        return n;
    }
    std::string LastStatus(const std::string& log, const std::string& station) const
    {
        const std::string text = testsupport::ReadText(Out(log));
        const size_t at = text.rfind("Link " + station + ":");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    }
    void StartMaster(const std::string& log)
    {
        m_master = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{testsupport::ToolPath("brinemap-link"), m_masterConfig}, Out(log), MasterRoot());
        ASSERT_TRUE(m_master->Started());
    }
    // The data packets the relay forwarded, from its last line.
    long RelayedData(const std::string& log) const
    {
        const std::string text = testsupport::ReadText(Out(log));
        const std::string tail = " data packets forwarded";
        const size_t end = text.rfind(tail);
        if (end == std::string::npos)
            return -1;
        const size_t start = text.rfind(' ', end - 1);
        return std::stol(text.substr(start + 1, end - start - 1));
    }
    std::string Logs() const
    {
        std::string logs;
        for (const char* name : {"master-1.txt", "master-2.txt", "puppet.txt", "relay-1.txt", "relay-2.txt"})
            if (fs::exists(Out(name)))
                logs += std::string(name) + ":\n" + testsupport::ReadText(Out(name));
        return logs;
    }

    RelayedLink m_link;
    std::string m_masterConfig;
    std::vector<uint8_t> m_held, m_next;
    std::unique_ptr<testsupport::ChildProcess> m_relay, m_master, m_puppet;
};

TEST_F(LinkHeldCopyTest, DatagramsAreAnsweredDuringTheCopyAndAStopThereStillSendsLittle)
{
    std::vector<uint8_t> held(kHeldCopyBytes);
    std::mt19937 random(71);
    for (auto& b : held)
        b = static_cast<uint8_t>(random());
    std::vector<uint8_t> next = held;
    for (size_t i = 0; i < 64; ++i)
        next[kHeldCopyBytes / 2 + i] ^= 0xA5;
    fs::create_directories(fs::path(MasterFile()).parent_path());
    testsupport::WriteAll(MasterFile(), held);
    testsupport::WriteAll(PuppetFile(), next);

    const std::string hold = Out("hold");
    testsupport::WriteAll(hold, {1});
    StartRelay("relay-1.txt");
    {
        ScopedEnvironment env;
        PreloadFaults(env, "BRINEMAP_FAULT_HOLD_WRITE", "*/big.dat.receiving*", static_cast<int>(kHeldAfter));
        env.Set("BRINEMAP_FAULT_HOLD_FILE", hold);
        StartMaster("master-1.txt");
    }
    m_puppet = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{testsupport::ToolPath("brinemap-link"), Config(), "--puppet"}, Out("puppet.txt"),
        m_root.Path());
    ASSERT_TRUE(m_puppet->Started());
    ASSERT_TRUE(AwaitWithin([&] { return fs::exists(hold + ".held"); }, 120s)) << Logs();

    // The copy is held half written: another file's announcement is answered.
    const std::string other = "D:\\survey\\raw\\target\\other.dat";
    const auto asked = [&] { return LogHolds(Out("master-1.txt"), "ArchiveFileTx Reciever asking for File " + other); };
    const bool answered = AwaitWithin(
        [&] {
            SendAsPeer(m_link.masterPort, Announcement(other, 0x1234));
            return asked();
        },
        20s);
    EXPECT_TRUE(fs::exists(hold)) << "the copy went on";

    // Stopped during the copy; the copy goes on only once the stop is asked.
    auto stopped = std::async(std::launch::async, [&] { return m_master->Terminate(); });
    EXPECT_TRUE(AwaitWithin([&] { return LogHolds(Out("master-1.txt"), "Stopping the link"); }, 60s)) << Logs();
    fs::remove(hold);
    EXPECT_EQ(stopped.get(), 0);
    m_master.reset();
    EXPECT_TRUE(answered) << Logs();
    EXPECT_EQ(testsupport::ReadAll(MasterFile()), held);
    EXPECT_FALSE(fs::exists(MasterFile() + ".receiving")) << "a copy cut short was left to resume from";

    // Started again: the change travels, and little else.
    m_relay->Terminate();
    StartRelay("relay-2.txt");
    StartMaster("master-2.txt");
    const std::string done = "ArchiveFileTx Done Sending File D:\\survey\\raw\\target\\big.dat";
    const bool arrived = AwaitWithin(
        [&] { return LogHolds(Out("puppet.txt"), done) && testsupport::ReadAll(MasterFile()) == next; }, 240s);
    m_relay->Terminate();
    m_relay.reset();
    ASSERT_TRUE(arrived) << Logs();
    const long data = RelayedData("relay-2.txt");
    RecordProperty("data_packets", static_cast<int>(data));
    EXPECT_GE(data, 1) << Logs();
    // One block changed of 524; the rest is what the puppet sends before
    // the master's list of its blocks reaches it. Resumed from the copy cut
    // short (4 MiB of 32), some 440 would travel.
    EXPECT_LE(data, 150) << Logs();
}

// The puppet holds the new version's data back while the master copies its
// held file, at the master's word: the change of one block costs that block
// (once held back, once asked for) and the packets already on their way
// when the word reached the puppet. Without the word, all 524 of the pass
// went out while the copy was held.
TEST_F(LinkHeldCopyTest, AOneBlockChangeCostsLittleWhileTheCopyIsMade)
{
    WriteVersions(kOneBlockChange);
    ASSERT_TRUE(StartWithTheCopyHeld()) << Logs();
    const bool waited = AwaitWithin([&] { return PuppetWaits(); }, 30s);
    fs::remove(Out("hold"));
    const bool arrived = AwaitWithin([&] { return Arrived(); }, 240s);
    m_relay->Terminate();
    EXPECT_TRUE(waited) << Logs();
    ASSERT_TRUE(arrived) << Logs();
    const long data = RelayedData("relay-1.txt");
    RecordProperty("data_packets", static_cast<int>(data));
    EXPECT_GE(data, 1) << Logs();
    EXPECT_LE(data, 2 + kOnTheirWay) << Logs();
    EXPECT_EQ(MasterFiles(), std::vector<std::string>{"big.dat"});
}

// Killed while it copies its held file (the half made copy stays), and the
// new version removed on the puppet meanwhile: started again, the master
// removes the copy, hears that the file is no longer sent, and keeps and
// counts nothing of it; the held file stays as it was.
TEST_F(LinkHeldCopyTest, AKillDuringTheCopyLeavesNothingOnceTheMasterRunsAgain)
{
    WriteVersions(kOneBlockChange);
    ASSERT_TRUE(StartWithTheCopyHeld()) << Logs();
    // Killed once the puppet holds the file back: it still lists it, and
    // finds it gone when the master started again asks for it.
    EXPECT_TRUE(AwaitWithin([&] { return PuppetWaits(); }, 30s)) << Logs();
    ASSERT_TRUE(fs::exists(MasterFile() + ".receiving.part"));
    m_master->Kill();
    m_master.reset();
    fs::remove(Out("hold"));
    fs::remove(PuppetFile());
    StartMaster("master-2.txt");
    const std::string withdrawn = "ArchiveFileTx the puppet cannot send File " + kBigName;
    const bool clean = AwaitWithin(
        [&] {
            return LogHolds(Out("master-2.txt"), withdrawn) && MasterFiles() == std::vector<std::string>{"big.dat"};
        },
        120s);
    ASSERT_TRUE(clean) << Logs();
    // Counted on neither station, once both said so after the withdrawal.
    const auto counted = [&](const std::string& log, const std::string& station) {
        const size_t lines = StatusLines(log, station);
        return AwaitWithin([&] { return StatusLines(log, station) > lines; }, 30s) &&
               LastStatus(log, station).find("files 0 of 0") != std::string::npos;
    };
    EXPECT_TRUE(counted("master-2.txt", "MASTER")) << Logs();
    EXPECT_TRUE(counted("puppet.txt", "PUPPET")) << Logs();
    EXPECT_EQ(testsupport::ReadAll(MasterFile()), m_held);
    EXPECT_EQ(MasterFiles(), std::vector<std::string>{"big.dat"});
}

} // namespace
