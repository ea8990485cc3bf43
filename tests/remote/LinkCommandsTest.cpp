// The non-file packets: configuration, commands and status.

#include "tests/remote/LinkFixture.h"

#include <gtest/gtest.h>

namespace {

using linktest::Bytes;
using linktest::Station;

class FakeHost : public LinkHost {
public:
    bool IsProcessing() const override { return processing; }
    bool IsRiaatTransfer() const override { return riaat; }
    uint16_t TransferSpeed() const override { return 321; }
    void RemoteStartStop(int w) override { calls.push_back("startstop" + std::to_string(w)); }
    void RemoteRiaatTransfer(int w) override { calls.push_back("riaat" + std::to_string(w)); }
    void RemoteConfig() override { calls.push_back("config"); }

    bool processing = false;
    bool riaat = false;
    std::vector<std::string> calls;
};

struct CommandStation {
    CommandStation() { station.core->SetHost(&host); }
    testsupport::TempDir dir;
    ManualLinkClock clock;
    Station station{LinkRole::Puppet, dir.Path(), "", clock, 6000};
    FakeHost host;
};

Bytes Command(uint8_t code)
{
    Bytes d(wire::kCommandPacketSize);
    wire::BuildCommand(d.data(), code);
    return d;
}

TEST(LinkCommands, CodesActOnlyWhenTheyChangeSomething)
{
    struct Case {
        const char* name;
        uint8_t code;
        bool processing, riaat;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"startWhenIdle", 0, false, false, {"startstop1", "riaat1"}},
        {"startWhenRunning", 0, true, false, {}},
        {"stopWhenRunning", 1, true, true, {"startstop0", "riaat0"}},
        {"stopWhenIdle", 1, false, false, {}},
        {"riaatOn", 4, false, false, {"riaat1"}},
        {"riaatOnAlready", 4, false, true, {}},
        {"riaatOff", 5, false, true, {"riaat0"}},
        {"unknownCode", 9, true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandStation s;
        s.host.processing = c.processing;
        s.host.riaat = c.riaat;
        s.station.Feed(Command(c.code));
        EXPECT_EQ(s.host.calls, c.calls);
        EXPECT_TRUE(s.station.core->PeerHeard());
        EXPECT_TRUE(s.station.channel.sent.empty());
    }
}

TEST(LinkCommands, StatusAndConfigurationAreAnswered)
{
    CommandStation s;
    s.station.config.TARGET[0] = 'T';
    s.station.Feed(Command(3));
    s.station.Feed(Command(2));
    ASSERT_EQ(s.station.channel.sent.size(), 2u);
    // Nothing listed: state 3; the puppet's delay 150; the host's limit.
    EXPECT_EQ(s.station.channel.sent[0], (Bytes{0x3D, 0x3D, 48, 0, 3, 0, 0, 0, 0, 0, 150, 0, 0x41, 0x01}));
    const Bytes& config = s.station.channel.sent[1];
    ASSERT_EQ(config.size(), 3434u);
    EXPECT_EQ(Bytes(config.begin(), config.begin() + 4), (Bytes{0x3D, 0x3D, 32, 0}));
    EXPECT_EQ(config[4 + ConfigOffset::TARGET], 'T');
}

Bytes ConfigPacket(const ConfigRecord& record)
{
    Bytes d(wire::kConfigPacketSize);
    wire::PutHead(d.data(), wire::kCmdConfiguration, 0);
    record.Serialize(d.data() + 4);
    return d;
}

TEST(LinkCommands, AMastersConfigurationIsRefused)
{
    CommandStation s;
    ConfigRecord theirs;
    theirs.FILE_TX_CLIENT = 1;
    theirs.PACKET_SIZE_BYTES = 1234;
    s.station.Feed(ConfigPacket(theirs));
    EXPECT_TRUE(s.station.Logged("ArchiveFileTx Configuration was read but rejected, since we are Master"));
    EXPECT_EQ(s.station.config.PACKET_SIZE_BYTES, 6000);
    EXPECT_TRUE(s.host.calls.empty());
}

TEST(LinkCommands, AConfigurationIsTakenAndMayResetTheTable)
{
    CommandStation s;
    s.station.core->QueueFile(s.dir.Path() + "/a");
    ConfigRecord theirs;
    theirs.PACKET_SIZE_BYTES = 1234;
    theirs.AUTO_RESET = 1;
    s.station.Feed(ConfigPacket(theirs));
    EXPECT_EQ(s.station.config.PACKET_SIZE_BYTES, 1234);
    EXPECT_EQ(s.station.core->Table().Count(), 0);
    EXPECT_EQ(s.host.calls, (std::vector<std::string>{"config"}));
}

TEST(LinkCommands, AMasterTakesThePuppetsDelayWithinBounds)
{
    struct Case {
        uint16_t reported, taken;
    };
    for (const Case c : {Case{80, 80}, Case{0, 5}, Case{60000, 10000}}) {
        SCOPED_TRACE(c.reported);
        testsupport::TempDir dir;
        ManualLinkClock clock;
        Station master(LinkRole::Master, dir.Path(), "", clock, 6000);
        Bytes status(wire::kStatusPacketSize);
        wire::BuildStatus(status.data(), {2, 1, 0, 3, c.reported, 0});
        master.Feed(status);
        EXPECT_EQ(master.config.MILLIS_PER_PACKET, c.taken);
        EXPECT_EQ(master.core->PeerStatus().filesListed, 3);
    }
}

} // namespace
