// The link's sockets over the loopback interface only.

#include "remote/UdpClient.h"
#include "remote/UdpServer.h"
#include "tests/remote/LinkLoopback.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <atomic>
#include <memory>
#include <fstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using linktest::LogLines;
using linktest::Socket;
using namespace std::chrono_literals;

// Calls ReceiveDatagram until a datagram comes, at most timeout.
Bytes ReceiveWithin(UdpServer& server, std::chrono::milliseconds timeout)
{
    Bytes in(65535);
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        size_t size = 0;
        int32_t error = 0;
        if (server.ReceiveDatagram(in.data(), in.size(), size, error)) {
            in.resize(size);
            return in;
        }
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

// Pumps the server until its peer's addresses are known, at most timeout.
bool PeerKnownWithin(UdpServer& server, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    bool known = false;
    while (!(known = server.PeerKnown()) && std::chrono::steady_clock::now() < end) {
        ReceiveWithin(server, 0ms);
        std::this_thread::sleep_for(5ms);
    }
    return known;
}

struct Link {
    Link() : port(testsupport::FreeUdpPort()), server(nullptr, port, "127.0.0.1", "127.0.0.1"), client("127.0.0.1", port, nullptr)
    {
        EXPECT_TRUE(server.Bind());
        EXPECT_TRUE(client.Connect(1));
    }
    int32_t port;
    UdpServer server;
    UdpClient client;
};

TEST(UdpServer, ReceiveWithNothingWaitingIsWouldBlock)
{
    Link link;
    uint8_t buffer[100];
    int32_t room = sizeof buffer, error = 0;
    EXPECT_FALSE(link.server.Receive(buffer, room, error, 1));
    EXPECT_EQ(room, 0);
    EXPECT_EQ(error, 10035);
    size_t size = 1;
    EXPECT_FALSE(link.server.ReceiveDatagram(buffer, sizeof buffer, size, error));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(error, 10035);
}

TEST(UdpServer, OneDatagramIsOnePacketUpToTheLargest)
{
    Link link;
    for (size_t n : {size_t{10}, size_t{64264}}) {
        Bytes out(n);
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>(i * 13);
        ASSERT_TRUE(link.client.Send(out.data(), out.size()));
        Bytes in(65535);
        size_t size = 0;
        int32_t error = 0;
        ASSERT_TRUE(link.server.ReceiveDatagram(in.data(), in.size(), size, error)) << error;
        in.resize(size);
        EXPECT_EQ(in, out);
    }
}

TEST(UdpServer, StreamReceiveReportsShortPacketsAndKeepsTheRest)
{
    Link link;
    const Bytes ack{0x3D, 0x3D, 16, 0, 1, 0, 2, 0, 3, 0};
    ASSERT_TRUE(link.client.Send(ack.data(), ack.size()));
    Bytes in(7000);
    int32_t room = 6530, error = 0;
    // An acknowledgement is shorter than the minimum: false, but its bytes
    // are delivered and counted.
    EXPECT_FALSE(link.server.Receive(in.data(), room, error, 6530));
    EXPECT_EQ(room, 10);
    EXPECT_EQ(Bytes(in.begin(), in.begin() + 10), ack);

    const Bytes hundred(100, 0x42);
    ASSERT_TRUE(link.client.Send(hundred.data(), hundred.size()));
    room = 60;
    EXPECT_TRUE(link.server.Receive(in.data(), room, error, 60));
    EXPECT_EQ(room, 60);
    room = 100;
    EXPECT_TRUE(link.server.Receive(in.data(), room, error, 40)); // the 40 kept back
    EXPECT_EQ(room, 40);
}

TEST(UdpServer, AddressReuseLetsASecondSocketBind)
{
    Link link;
    UdpServer second(nullptr, link.port, "127.0.0.1", "127.0.0.1");
    EXPECT_TRUE(second.Bind());
}

TEST(UdpServer, DatagramsFromAnotherAddressAreDropped)
{
    Link link;
    const int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    ASSERT_EQ(::bind(stranger, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(link.port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const uint8_t packet[5] = {0x3D, 0x3D, 33, 0, 0};
    ASSERT_EQ(::sendto(stranger, packet, 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
    ::close(stranger);
    ASSERT_TRUE(link.client.Send(packet, 4));
    uint8_t in[16];
    size_t size = 0;
    int32_t error = 0;
    ASSERT_TRUE(link.server.ReceiveDatagram(in, sizeof in, size, error));
    EXPECT_EQ(size, 4u); // the peer's, not the stranger's
}

// A flood from elsewhere must not spend the receive that the peer's
// packet waits for: ten strangers' datagrams are queued before it.
TEST(UdpServer, ForeignDatagramsDoNotHoldBackThePeers)
{
    Link link;
    Socket stranger("127.0.0.2", 0);
    ASSERT_TRUE(stranger.Bound());
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(stranger.SendTo(link.port, {0x3D, 0x3D, 33, 0, 0}));
    const uint8_t packet[4] = {0x3D, 0x3D, 62, 0};
    ASSERT_TRUE(link.client.Send(packet, 4));
    uint8_t in[16];
    size_t size = 0;
    int32_t error = 0;
    ASSERT_TRUE(link.server.ReceiveDatagram(in, sizeof in, size, error)) << error;
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(in[2], 62);
}

// A burst from a stranger (2 MB in 2,000 datagrams, as a flood brings in a
// few tenths of a second) does not fill the socket's queue: the peer's
// packet sent after it is still there, and the receive that drops the
// stranger's datagrams says so (its owner then reads on without a rest).
TEST(UdpServer, AStrangersBurstLeavesRoomForThePeer)
{
    long allowed = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> allowed;
    if (::geteuid() != 0 && allowed < (4 << 20))
        GTEST_SKIP() << "the system allows receive queues of " << allowed << " bytes only";
    Link link;
    Socket stranger("127.0.0.2", 0);
    ASSERT_TRUE(stranger.Bound());
    const Bytes noise(1000, 0x55);
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(stranger.SendTo(link.port, noise));
    const uint8_t packet[4] = {0x3D, 0x3D, 62, 0};
    ASSERT_TRUE(link.client.Send(packet, 4));
    uint8_t in[16];
    size_t size = 0;
    int32_t error = 0;
    ASSERT_TRUE(link.server.ReceiveDatagram(in, sizeof in, size, error)) << error;
    EXPECT_TRUE(link.server.ForeignDropped());
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(in[2], 62);
    EXPECT_FALSE(link.server.ReceiveDatagram(in, sizeof in, size, error));
    EXPECT_FALSE(link.server.ForeignDropped());
}

// A peer given by name: only the address it resolves to is heard
// ("localhost" is 127.0.0.1 in the hosts file), a stranger at 127.0.0.2 is
// not.
TEST(UdpServer, PeerNameAcceptsOnlyWhatItResolvesTo)
{
    const int port = testsupport::FreeUdpPort();
    UdpServer server(nullptr, port, "127.0.0.1", "localhost");
    ASSERT_TRUE(server.Bind());
    ASSERT_TRUE(PeerKnownWithin(server, 10s));
    Socket stranger("127.0.0.2", 0), peer("127.0.0.1", 0);
    ASSERT_TRUE(stranger.SendTo(port, {0x3D, 0x3D, 33, 0, 0}));
    ASSERT_TRUE(peer.SendTo(port, {0x3D, 0x3D, 62, 0}));
    EXPECT_EQ(ReceiveWithin(server, 5s), (Bytes{0x3D, 0x3D, 62, 0}));
    EXPECT_TRUE(ReceiveWithin(server, 0ms).empty());
}

// While the peer's name does not resolve nothing is taken (logged once);
// the lookup is tried again until it resolves, and then the peer is heard.
TEST(UdpServer, UnresolvedPeerNameTakesNothingUntilItResolves)
{
    struct Calls {
        std::atomic<int> count{0};
    };
    auto calls = std::make_shared<Calls>();
    const NameResolver resolver = [calls](const std::string& host, const std::string&) {
        PeerAddresses answer;
        if (host != "peer.example" || ++calls->count < 3) {
            answer.error = "Name or service not known";
            return answer;
        }
        answer.ok = true;
        answer.addresses.push_back(in_addr{htonl(INADDR_LOOPBACK)});
        return answer;
    };
    LogLines log;
    const int port = testsupport::FreeUdpPort();
    UdpServer server(log.Log(), port, "127.0.0.1", "peer.example", resolver);
    server.SetLookupRetry(20ms);
    ASSERT_TRUE(server.Bind());
    Socket peer("127.0.0.1", 0);
    ASSERT_TRUE(peer.SendTo(port, {0x3D, 0x3D, 62, 0}));
    // Two failed lookups, with the peer's datagram waiting all along.
    for (int i = 0; i < 2000 && calls->count < 2; ++i)
        EXPECT_TRUE(ReceiveWithin(server, 5ms).empty());
    ASSERT_GE(calls->count, 2);
    ASSERT_TRUE(PeerKnownWithin(server, 10s));
    EXPECT_GE(calls->count, 3);
    EXPECT_EQ(log.Count("Cannot resolve peer.example"), 1);
    // What came before the name resolved was dropped; the peer is heard now.
    EXPECT_TRUE(ReceiveWithin(server, 0ms).empty());
    ASSERT_TRUE(peer.SendTo(port, {0x3D, 0x3D, 33, 0, 1}));
    EXPECT_EQ(ReceiveWithin(server, 5s), (Bytes{0x3D, 0x3D, 33, 0, 1}));
}

// A client whose peer name does not resolve tries again until it does, and
// a stop ends its waiting.
TEST(UdpClient, UnresolvedNameIsTriedAgainUntilItResolves)
{
    auto count = std::make_shared<std::atomic<int>>(0);
    const NameResolver resolver = [count](const std::string&, const std::string&) {
        PeerAddresses answer;
        if (++*count < 3) {
            answer.error = "Temporary failure in name resolution";
            return answer;
        }
        answer.ok = true;
        answer.addresses.push_back(in_addr{htonl(INADDR_LOOPBACK)});
        return answer;
    };
    LogLines log;
    const int port = testsupport::FreeUdpPort();
    UdpClient client("peer.example", port, log.Log(), resolver);
    client.SetRetry(10ms);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(*count, 3);
    EXPECT_EQ(client.PeerAddressText(), "127.0.0.1");
    // One line for the two failures alike (a lookup slower than the retry
    // time on a loaded machine may add a line of its own).
    EXPECT_EQ(log.Count("Cannot resolve peer.example port " + std::to_string(port) +
                        " : Temporary failure in name resolution"),
              1);

    std::atomic<bool> stop{true};
    UdpClient never("nowhere.example", port, nullptr, [](const std::string&, const std::string&) {
        return PeerAddresses{};
    });
    EXPECT_FALSE(never.Connect(0, &stop));
}

TEST(UdpSockets, ClosedSocketsSendAndReceiveNothing)
{
    Link link;
    link.client.Close();
    link.server.Close();
    const uint8_t packet[4] = {0x3D, 0x3D, 62, 0};
    EXPECT_FALSE(link.client.Send(packet, 4));
    uint8_t in[4];
    size_t size = 0;
    int32_t error = 0;
    EXPECT_FALSE(link.server.ReceiveDatagram(in, sizeof in, size, error));
    EXPECT_EQ(error, 10038);
}

TEST(UdpSockets, ErrorsMapToTheLoggedCodes)
{
    const std::pair<int, int> cases[] = {{EAGAIN, 10035}, {ECONNREFUSED, 10061}, {EADDRINUSE, 10048},
                                         {EMSGSIZE, 10040}, {EISCONN, 10056},      {ETIMEDOUT, 10060}};
    for (const auto& [error, code] : cases)
        EXPECT_EQ(MapSocketError(error), code) << error;
}

} // namespace
