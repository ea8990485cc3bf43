// A 100 MB file sent from a puppet's transfer core to a master's over real
// UDP sockets on the loopback interface, with 0 % and 10 % of the datagrams
// lost (seeded, both directions). Reports MB/s beside the ceiling that the
// pacing allows: one packet of P bytes per shortest delay (5 ms).
//
// The loop stands in for the link's two threads: a sending cycle on each
// side, then every datagram waiting is dispatched, then the puppet's delay
// is slept. Bounded by a turn count and a wall-clock limit.

#include "foundation/ConfigRecord.h"
#include "foundation/OutputPaths.h"
#include "remote/LinkClock.h"
#include "remote/TransferCore.h"
#include "remote/TransferPacing.h"
#include "remote/UdpClient.h"
#include "remote/UdpServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The file sent each iteration: 100 MB of seeded random bytes, so the payload is the same in every
// run.
constexpr size_t kFileBytes = 100u * 1000u * 1000u;
// Bytes per packet for both cores; with a 5 ms delay the ceiling counter works out to 64000 / 1e6
// / 0.005 = 12.8 MB/s.
constexpr uint16_t kPacketSize = 64000;
constexpr int kMaxSeconds = 300;

// Binds a loopback UDP socket to port 0 so the kernel picks a port, reads that port back with
// getsockname, then closes the socket so a server can bind it.
int32_t FreePort()
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(s);
    return ntohs(a.sin_port);
}

// The client's sends, a seeded share of them lost on the way.
class LossySocket : public DatagramChannel {
public:
    // Each side gets its own generator seed, so the losses in the two directions are independent
    // but repeat from run to run.
    LossySocket(UdpClient& client, double loss, uint32_t seed) : m_client(client), m_loss(loss), m_random(seed) {}
    bool Send(const uint8_t* data, size_t size) override
    {
        // A dropped datagram still reports success, so the sending core cannot tell it was lost.
        // At 0 % loss no number is drawn at all.
        if (m_loss > 0 && std::uniform_real_distribution<double>(0, 1)(m_random) < m_loss)
            return true;
        return m_client.Send(data, size);
    }

private:
    UdpClient& m_client;
    double m_loss;
    std::mt19937 m_random;
};

// Takes at most 64 waiting datagrams per call and stops early when none is left. This keeps one
// side from monopolising a turn, so the two cores alternate.
void Drain(UdpServer& server, TransferCore& core, std::vector<uint8_t>& buffer)
{
    size_t size = 0;
    int32_t error = 0;
    for (int i = 0; i < 64 && server.ReceiveDatagram(buffer.data(), buffer.size(), size, error); ++i)
        core.OnDatagram(buffer.data(), size);
}

// mkdtemp rewrites the XXXXXX in the string in place; an empty string means the folder could not
// be made.
std::string MakeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brinemap-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

void BM_RemoteTransfer100MB(benchmark::State& state)
{
    // The argument is a percentage: 10 gives a loss of 0.1.
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    const std::string dir = MakeFolder();
    const std::string file = dir + "/out/survey.sriat";
    CreateDirectoryTree(dir + "/out");
    {
        // The vector lives in its own block, so the 100 MB is freed once the file is written.
        std::vector<char> bytes(kFileBytes);
        std::mt19937 random(5);
        for (auto& b : bytes)
            b = static_cast<char>(random());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    double seconds = 0;
    bool delivered = false;
    uint16_t finalDelay = 0;
    for (auto _ : state) {
        // Clears the master's receiving folder so no copy from an earlier iteration is present.
        std::filesystem::remove_all(dir + "/in");
        const int32_t masterPort = FreePort(), puppetPort = FreePort();
        UdpServer masterServer(nullptr, masterPort, "127.0.0.1", "127.0.0.1");
        UdpServer puppetServer(nullptr, puppetPort, "127.0.0.1", "127.0.0.1");
        UdpClient toMaster("127.0.0.1", masterPort, nullptr), toPuppet("127.0.0.1", puppetPort, nullptr);
        masterServer.Bind();
        puppetServer.Bind();
        toMaster.Connect(1);
        toPuppet.Connect(1);
        LossySocket puppetOut(toMaster, loss, 11), masterOut(toPuppet, loss, 12);
        ConfigRecord puppetConfig, masterConfig;
        // Both cores start at the same packet size and at the shortest pacing delay.
        for (ConfigRecord* c : {&puppetConfig, &masterConfig}) {
            c->PACKET_SIZE_BYTES = kPacketSize;
            c->MILLIS_PER_PACKET = TransferPacing::kMinDelayMs;
        }
        SystemLinkClock clock;
        TransferCore puppet(LinkRole::Puppet, dir + "/out", "", &puppetConfig, nullptr, puppetOut, clock);
        TransferCore master(LinkRole::Master, dir + "/out", dir + "/in", &masterConfig, nullptr, masterOut, clock);
        puppet.SetLinkUp(true);
        master.SetLinkUp(true);
        // 65535 bytes holds any UDP datagram.
        std::vector<uint8_t> buffer(65535);

        const auto start = std::chrono::steady_clock::now();
        auto lastPacing = start;
        puppet.QueueFile(file);
        delivered = false;
        // One turn: the puppet sends, the master takes the datagrams and answers, then the puppet
        // takes the answers. Delivery counts only once the puppet's own table marks the file
        // kDone.
        for (int turn = 0; turn < 1000000 && !delivered; ++turn) {
            puppet.RunSendCycle();
            Drain(masterServer, master, buffer);
            master.RunSendCycle();
            master.RunFinishJobs();
            Drain(puppetServer, puppet, buffer);
            const int p = puppet.Table().Find(file);
            delivered = p >= 0 && puppet.Table()[p].state == kDone;
            const auto now = std::chrono::steady_clock::now();
            if (now - start > std::chrono::seconds(kMaxSeconds))
                break;
            // Every 5 s both cores' throughput is sampled, with the figures thrown away, and then
            // the puppet's pacing is updated. That update can change the delay slept below.
            if (now - lastPacing >= std::chrono::seconds(5)) {
                lastPacing = now;
                float rx = 0, tx = 0;
                puppet.Throughput(rx, tx);
                master.Throughput(rx, tx);
                puppet.UpdatePacing(0);
            }
            // The sleep follows the puppet's current delay, so pacing changes set the loop's
            // speed.
            std::this_thread::sleep_for(std::chrono::milliseconds(puppet.MillisPerPacket()));
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        finalDelay = puppet.MillisPerPacket();
    }
    if (!delivered)
        state.SkipWithError("the file was not delivered in time");
    // The rate is counted over the whole time, including a timed-out run; for example, 100 MB in
    // 20 s gives 5 MB/s.
    state.counters["MB_per_s"] = static_cast<double>(kFileBytes) / 1e6 / seconds;
    state.counters["ceiling_MB_per_s"] = kPacketSize / 1e6 / (TransferPacing::kMinDelayMs / 1000.0);
    state.counters["final_delay_ms"] = finalDelay;
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_RemoteTransfer100MB)->Arg(0)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
