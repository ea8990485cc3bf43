// The link's threads on loopback: a puppet obeying a stand-in master's
// commands and ignoring a stranger's, the echo of a configuration that a
// master sends, and stops and restarts (also one asked for from inside a
// notice) that end without waiting on each other. Every wait is bounded.

#include "remote/ArchiveFileTx.h"
#include "remote/HeadlessHost.h"
#include "tests/remote/LinkLoopback.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using namespace linktest;

struct Pair {
    int masterPort = testsupport::FreeUdpPort();
    int puppetPort = testsupport::FreeUdpPort();
    testsupport::TempDir dir;
    ConfigRecord config = PairConfig(masterPort, puppetPort, dir.Path());
};

// The packets from 127.0.0.2 come first and are dropped unseen; the same
// commands from the configured peer address (127.0.0.1) are obeyed, and a
// status request from it is answered at the peer's command port.
TEST(ArchiveFileTxTest, TakesCommandsOnlyFromThePeerAddress)
{
    Pair pair;
    LogLines log;
    HeadlessHost host;
    host.SetProcessing(false);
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
    for (uint8_t code : {0, 3})
        ASSERT_TRUE(stranger.SendTo(pair.puppetPort, CommandPacket(code)));
    ASSERT_TRUE(stranger.SendTo(pair.puppetPort, ConfigPacket(other)));
    ASSERT_TRUE(master.SendTo(pair.puppetPort, CommandPacket(0)));

    HeadlessHost::Event event;
    ASSERT_TRUE(host.WaitEvent(event, 10s));
    EXPECT_EQ(event.kind, HeadlessHost::EventKind::StartStop);
    EXPECT_EQ(event.value, 1);
    ASSERT_TRUE(host.WaitEvent(event, 10s));
    EXPECT_EQ(event.kind, HeadlessHost::EventKind::RiaatTransfer);
    EXPECT_EQ(event.value, 1);
    // The stranger's start and configuration left nothing behind.
    EXPECT_FALSE(host.WaitEvent(event, 0ms));

    // Had the stranger's status request been taken, its answer (not
    // processing) would have come first.
    host.SetProcessing(true);
    ASSERT_TRUE(master.SendTo(pair.puppetPort, CommandPacket(3)));
    std::vector<uint8_t> status;
    for (int i = 0; i < 50 && status.size() != 14; ++i)
        status = master.Receive(200ms);
    ASSERT_EQ(status.size(), 14u);
    EXPECT_EQ(status[2], 48);
    EXPECT_EQ(status[5], 1); // processing
    EXPECT_EQ(status[12] | status[13] << 8, 200); // the host's speed limit
    EXPECT_TRUE(puppet.Stop());
}

// The master sends its puppet a configuration; on one machine the copy
// aimed at the master's own telemetry port comes back to it from its peer's
// address. The puppet's host gets the record, repaired and with the
// puppet's own file name; the master refuses its echo and stays a master.
TEST(ArchiveFileTxTest, ConfigurationEchoLeavesTheMasterAMaster)
{
    Pair pair;
    LogLines masterLog, puppetLog;
    HeadlessHost masterHost, puppetHost;
    ArchiveFileTx master(masterLog.Log()), puppet(puppetLog.Log());
    master.SetHost(&masterHost);
    puppet.SetHost(&puppetHost);
    ConfigRecord masterConfig = pair.config;
    masterConfig.FILE_TX_CLIENT = 1;
    SetText(masterConfig.CFG_FILE_NAME, kConfigFileName);
    ConfigRecord puppetConfig = pair.config;
    SetText(puppetConfig.CFG_FILE_NAME, kConfigFileName);
    ASSERT_TRUE(master.Start(ArchiveFileTx::kRoleMaster, masterConfig));
    ASSERT_TRUE(puppet.Start(ArchiveFileTx::kRolePuppet, puppetConfig));
    master.SetGo();
    ASSERT_TRUE(masterLog.WaitFor("UDP Server ready"));
    ASSERT_TRUE(puppetLog.WaitFor("UDP Server ready"));

    ConfigRecord forPuppet = pair.config;
    forPuppet.FILE_TX_CLIENT = 0;
    forPuppet.PACKET_SIZE_BYTES = 4000;
    forPuppet.MILLIS_PER_PACKET = 3; // below the usable range: repaired to 150
    SetText(forPuppet.CFG_FILE_NAME, kRemoteConfigFileName);
    EXPECT_TRUE(master.SendConfiguration(ConfigPacket(forPuppet).data()));

    HeadlessHost::Event event;
    ASSERT_TRUE(puppetHost.WaitEvent(event, 10s));
    ASSERT_EQ(event.kind, HeadlessHost::EventKind::Config);
    EXPECT_EQ(event.config.PACKET_SIZE_BYTES, 4000);
    EXPECT_EQ(event.config.MILLIS_PER_PACKET, 150);
    EXPECT_STREQ(event.config.CFG_FILE_NAME, kConfigFileName);
    EXPECT_EQ(event.config.FILE_TX_CLIENT, 0);

    ASSERT_TRUE(masterLog.WaitFor("Configuration was read but rejected, since we are Master"));
    EXPECT_FALSE(masterHost.WaitEvent(event, 0ms));
    EXPECT_EQ(master.Role(), ArchiveFileTx::kRoleMaster);
    uint8_t status[14];
    master.BuildStatus(status);
    EXPECT_EQ(status[2], 48);
    master.Stop();
    puppet.Stop();
}

// A host that restarts the link from inside the notice, on the link's
// receiving thread: the start is kept for the host's own thread.
class RestartingHost : public HeadlessHost {
public:
    ArchiveFileTx* link = nullptr;
    ConfigRecord config{};
    void RemoteStartStop(int start) override
    {
        link->Start(ArchiveFileTx::kRolePuppet, config);
        HeadlessHost::RemoteStartStop(start);
    }
};

TEST(ArchiveFileTxTest, StopsAndRestartsWithoutWaitingOnItself)
{
    Pair pair;
    LogLines log;
    RestartingHost host;
    ArchiveFileTx puppet(log.Log());
    puppet.SetHost(&host);
    host.link = &puppet;
    host.config = pair.config;

    // Stops and starts in turn, in both roles, with the threads running.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(puppet.Start(ArchiveFileTx::kRolePuppet, pair.config));
        EXPECT_TRUE(puppet.Running());
        // Same role and peer: the threads stay.
        ASSERT_TRUE(puppet.Start(ArchiveFileTx::kRolePuppet, pair.config));
        ConfigRecord asMaster = pair.config;
        asMaster.FILE_TX_CLIENT = 1;
        ASSERT_TRUE(puppet.Start(ArchiveFileTx::kRoleMaster, asMaster));
        EXPECT_EQ(puppet.Role(), ArchiveFileTx::kRoleMaster);
        puppet.SetGo();
        EXPECT_TRUE(puppet.Stop());
        EXPECT_FALSE(puppet.Running());
    }

    const int binds = log.Count("UDP Server ready");
    ASSERT_TRUE(puppet.Start(ArchiveFileTx::kRolePuppet, pair.config));
    ASSERT_TRUE(log.WaitFor("UDP Server ready", 10s, binds + 1));
    Socket master("127.0.0.1", pair.masterPort);
    ASSERT_TRUE(master.SendTo(pair.puppetPort, CommandPacket(0)));
    HeadlessHost::Event event;
    ASSERT_TRUE(host.WaitEvent(event, 10s));
    EXPECT_EQ(event.kind, HeadlessHost::EventKind::StartStop);
    EXPECT_EQ(log.Count("restart deferred"), 1);
    EXPECT_TRUE(puppet.ApplyPendingStart());
    EXPECT_FALSE(puppet.ApplyPendingStart());
    EXPECT_TRUE(puppet.Running());
    EXPECT_TRUE(puppet.Stop());
}

// A queued output is cancelled (its state plus 8) and the peer is told to
// switch its transfer off (command 5); a reset empties the table.
TEST(ArchiveFileTxTest, CancelAllTellsThePeerAndResetEmptiesTheTable)
{
    Pair pair;
    LogLines log;
    HeadlessHost host;
    ArchiveFileTx puppet(log.Log());
    puppet.SetHost(&host);
    const std::string output = pair.dir.Path() + "/outputs/a.sriat";
    std::filesystem::create_directories(pair.dir.Path() + "/outputs");
    testsupport::WriteText(output, "SRIAT");
    ASSERT_TRUE(puppet.Start(ArchiveFileTx::kRolePuppet, pair.config));
    ASSERT_TRUE(log.WaitFor("UDP Server ready"));
    puppet.QueueFile(output);
    puppet.QueueFile(pair.dir.Path() + "/elsewhere.sriat"); // not below the target: refused
    ASSERT_EQ(puppet.Files().size(), 1u);
    EXPECT_EQ(puppet.Files()[0].state, 0);

    Socket master("127.0.0.1", pair.masterPort);
    ASSERT_TRUE(master.SendTo(pair.puppetPort, CommandPacket(3)));
    ASSERT_TRUE(log.WaitFor("Ethernet connection re-established"));
    puppet.CancelAll();
    EXPECT_GE(puppet.Files()[0].state, 8);
    bool switchedOff = false;
    for (int i = 0; i < 100 && !switchedOff; ++i)
        switchedOff = master.Receive(100ms) == CommandPacket(5);
    EXPECT_TRUE(switchedOff);

    puppet.ResetFileTable();
    EXPECT_TRUE(puppet.Files().empty());
    EXPECT_TRUE(puppet.Stop());
}

// The rate shown beside the packet delay is the one the link sends at: a
// packet size of 0 sends 6000-byte packets, so it is reckoned with 6000.
TEST(ArchiveFileTxTest, ExpectedRateFollowsThePacketSizeTheLinkSends)
{
    struct Case {
        uint16_t packetSize;
        uint16_t millis;
        float kbit;
    };
    const Case cases[] = {
        {6000, 150, 1000.0f / 150 * (6000 + 558) * 8 / 1000},
        {0, 150, 1000.0f / 150 * (6000 + 558) * 8 / 1000},
        {4000, 10, 1000.0f / 10 * (4000 + 558) * 8 / 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packetSize);
        Pair pair;
        LogLines log;
        ArchiveFileTx link(log.Log());
        EXPECT_EQ(link.ExpectedRate(), 0.0f); // no configuration yet
        pair.config.PACKET_SIZE_BYTES = c.packetSize;
        pair.config.MILLIS_PER_PACKET = c.millis;
        ASSERT_TRUE(link.Start(ArchiveFileTx::kRolePuppet, pair.config));
        EXPECT_FLOAT_EQ(link.ExpectedRate(), c.kbit);
        EXPECT_TRUE(link.Stop());
    }
}

// What the master's window asks of the link between two sending cycles all
// goes out: the operator's start, the cancel's switch-off and a
// configuration survive the restart that a changed folder makes (same role
// and peer), and the status ticks that follow ask once, after the start,
// without taking its place. The sending thread holds back until the go, so
// every request is made before the first cycle.
TEST(ArchiveFileTxTest, RequestsMadeBeforeACycleSurviveARestartAndTheStatusTick)
{
    struct Case {
        bool restart;
        int ticks;
        std::vector<uint8_t> codes;
    };
    const Case cases[] = {
        {true, 0, {0, 5}},
        {false, 2, {0, 3, 5}},
        {true, 2, {0, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "restart " << c.restart << ", ticks " << c.ticks);
        Pair pair;
        LogLines log;
        ArchiveFileTx master(log.Log());
        ConfigRecord config = pair.config;
        config.FILE_TX_CLIENT = 1;
        Socket puppet("127.0.0.1", pair.puppetPort); // where the master sends
        ASSERT_TRUE(puppet.Bound());
        ASSERT_TRUE(master.Start(ArchiveFileTx::kRoleMaster, config));

        ConfigRecord forPuppet = pair.config;
        SetText(forPuppet.SERVER_IP_ADDRESS, ""); // no copies sent beside the link's
        master.SendCommand(0);
        master.CancelAll();
        EXPECT_TRUE(master.SendConfiguration(ConfigPacket(forPuppet).data()));
        if (c.restart) {
            SetText(config.SOURCE, pair.dir.Path() + "/received/CRIAAT");
            ASSERT_TRUE(master.Start(ArchiveFileTx::kRoleMaster, config));
        }
        for (int tick = 0; tick < c.ticks; ++tick)
            master.SendCommand(3);
        EXPECT_EQ(log.Count("UDP Client ready"), 0) << "the link sent before the go";
        master.SetGo();

        std::vector<uint8_t> codes;
        int configurations = 0;
        for (int i = 0; i < 200 && (codes.size() < c.codes.size() || configurations == 0); ++i) {
            const std::vector<uint8_t> packet = puppet.Receive(50ms);
            if (packet.size() == 5 && packet[0] == 0x3D && packet[1] == 0x3D && packet[2] == 33)
                codes.push_back(packet[4]);
            configurations += packet.size() == 3434 && packet[2] == 32 ? 1 : 0;
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(configurations, 1);
        EXPECT_TRUE(master.Stop());
    }
}

// A start towards another peer makes new sockets and drops what waited for
// the old ones: one line names the commands (not the status request, which
// the next tick asks again) and the configuration.
TEST(ArchiveFileTxTest, CommandsDroppedByNewSocketsAreLoggedOnce)
{
    Pair pair;
    LogLines log;
    ArchiveFileTx master(log.Log());
    ConfigRecord config = pair.config;
    config.FILE_TX_CLIENT = 1;
    ASSERT_TRUE(master.Start(ArchiveFileTx::kRoleMaster, config));
    master.SendCommand(0);
    master.SendCommand(3);
    master.SendCommand(5);
    // A configuration for no port: sent to the pair's ports, it would reach
    // this master's own, which would take it for its peer's and send what
    // waits before the restart.
    ConfigRecord unsent = pair.config;
    unsent.CLIENT_UDP_TLM_PORT = unsent.CLIENT_UDP_CMD_PORT = 0;
    EXPECT_TRUE(master.SendConfiguration(ConfigPacket(unsent).data()));
    SetText(config.SERVER_IP_ADDRESS, "127.0.0.4");
    ASSERT_TRUE(master.Start(ArchiveFileTx::kRoleMaster, config));
    SetText(config.SERVER_IP_ADDRESS, "127.0.0.5");
    ASSERT_TRUE(master.Start(ArchiveFileTx::kRoleMaster, config));
    EXPECT_TRUE(log.WaitFor("ArchiveFileTx dropped commands 0, 5 and the configuration waiting for the link"));
    EXPECT_EQ(log.Count("ArchiveFileTx dropped"), 1);
    EXPECT_TRUE(master.Stop());
}

TEST(ArchiveFileTxTest, UnusablePortsRefuseTheStart)
{
    Pair pair;
    LogLines log;
    ArchiveFileTx link(log.Log());
    ConfigRecord bad = pair.config;
    bad.SERVER_UDP_TLM_PORT = 70000;
    EXPECT_FALSE(link.Start(ArchiveFileTx::kRolePuppet, bad));
    EXPECT_FALSE(link.Running());
    EXPECT_TRUE(log.WaitFor("ArchiveFileTx Error, no link"));
}

} // namespace
