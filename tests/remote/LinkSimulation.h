#pragma once
// Two transfer cores, a puppet and a master, joined by a simulated link: a
// seeded channel that loses, duplicates, reorders and damages datagrams,
// and one manual clock. Each turn runs both sending cycles, delivers what is
// in flight and advances the clock by the puppet's delay. Deterministic for
// a seed; bounded in turns.

#include "foundation/ConfigRecord.h"
#include "foundation/OutputPaths.h"
#include "foundation/StatusLog.h"
#include "remote/LinkClock.h"
#include "remote/LinkPackets.h"
#include "remote/TransferCore.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace linksim {

struct Faults {
    double loss = 0; // share of datagrams lost
    double duplicate = 0; // share delivered twice
    double reorder = 0; // share held back one turn (arrive after later ones)
    double corrupt = 0; // share with one byte flipped
};

// The bytes of a packet that the link's own checksums cover (the leading
// bytes and payload, list entries, ack and announce checksums). A real link
// has UDP's checksum over the rest; damage there is the fuzz table's job.
inline std::pair<size_t, size_t> CoveredBytes(const std::vector<uint8_t>& d)
{
    if (d.size() < wire::kHeadSize)
        return {0, 0};
    switch (wire::CommandOf(d.data())) {
    case wire::kCmdHeader: return {wire::kHdrLeadSum, d.size()};
    case wire::kCmdData:
    case wire::kCmdAck: return {wire::kPktChecksum, d.size()};
    case wire::kCmdResend:
    case wire::kCmdFirstRequest: return {wire::kListBase, d.size()};
    case wire::kCmdAnnounce:
    case wire::kCmdDone: return {wire::kAnnSum, d.size()};
    default: return {0, 0};
    }
}

class LossyChannel : public DatagramChannel {
public:
    LossyChannel(uint32_t seed, Faults faults) : m_random(seed), m_faults(faults) {}

    bool Send(const uint8_t* data, size_t size) override
    {
        ++sent;
        std::vector<uint8_t> d(data, data + size);
        if (keep && keep(d))
            kept.push_back(d);
        if (drop && drop(d))
            return true; // a loss chosen by the test
        if (Chance(m_faults.loss))
            return true; // accepted by the socket, lost on the way
        const auto [from, to] = CoveredBytes(d);
        if (to > from && Chance(m_faults.corrupt)) {
            std::uniform_int_distribution<size_t> at(from, to - 1);
            d[at(m_random)] ^= static_cast<uint8_t>(1 + m_random() % 255);
        }
        const bool late = Chance(m_faults.reorder);
        const bool twice = Chance(m_faults.duplicate);
        (late ? m_late : m_now).push_back(d);
        if (twice)
            m_now.push_back(d);
        return true;
    }

    // Delivers this turn's datagrams, then the ones held back last turn.
    void Deliver(TransferCore& to)
    {
        std::deque<std::vector<uint8_t>> batch;
        batch.swap(m_now);
        for (auto& d : m_held)
            batch.push_back(std::move(d));
        m_held.clear();
        m_held.swap(m_late);
        for (const auto& d : batch)
            to.OnDatagram(d.data(), d.size());
    }

    // The receiver is down: whatever is on the way is lost.
    void Discard()
    {
        m_now.clear();
        m_late.clear();
        m_held.clear();
    }

    int sent = 0;
    // Datagrams for which drop returns true are lost; those for which keep
    // returns true are also copied to kept (to be delivered again later).
    std::function<bool(const std::vector<uint8_t>&)> drop;
    std::function<bool(const std::vector<uint8_t>&)> keep;
    std::vector<std::vector<uint8_t>> kept;

private:
    bool Chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(m_random) < p; }

    std::mt19937 m_random;
    Faults m_faults;
    std::deque<std::vector<uint8_t>> m_now, m_late, m_held;
};

// Configuration of one station for the simulation.
inline void SetLinkConfig(ConfigRecord& c, uint16_t packetSize, uint16_t millisPerPacket, bool unzip)
{
    c.PACKET_SIZE_BYTES = packetSize;
    c.MILLIS_PER_PACKET = millisPerPacket;
    c.UNZIP_FILES = unzip ? 1 : 0;
}

class Simulation {
public:
    Simulation(uint32_t seed, Faults faults, uint16_t packetSize, bool unzip = false)
        : m_toMaster(seed, faults), m_toPuppet(seed * 7919u + 1u, faults)
    {
        SetLinkConfig(puppetConfig, packetSize, 150, false);
        SetLinkConfig(masterConfig, packetSize, 150, unzip);
        log.SetEchoSink([this](int, const char* text) { lines.emplace_back(text); });
        puppet =
            std::make_unique<TransferCore>(LinkRole::Puppet, PuppetRoot(), "", &puppetConfig, &log, m_toMaster, clock);
        master = std::make_unique<TransferCore>(LinkRole::Master, PuppetRoot(), MasterRoot(), &masterConfig, &log,
                                                m_toPuppet, clock);
        puppet->SetLinkUp(true);
        master->SetLinkUp(true);
        master->SetStopFlag(&stop);
    }

    // Both stations read whole files as the link's owner does, without its
    // lock: what a step asks to be read is read after the cycle or the
    // batch of datagrams that asked, and the steps that waited go on then.
    void ReadFilesAsOwners()
    {
        ownerReads = true;
        puppet->SetOwnerReadsFiles(true);
        master->SetOwnerReadsFiles(true);
    }

    // The master's program stops and starts again: a fresh core, an empty
    // table, whatever it had written still on disk.
    void RestartMaster()
    {
        master = std::make_unique<TransferCore>(LinkRole::Master, PuppetRoot(), MasterRoot(), &masterConfig, &log,
                                                m_toPuppet, clock);
        master->SetLinkUp(true);
        master->SetStopFlag(&stop);
        master->SetOwnerReadsFiles(ownerReads);
    }

    // The puppet's program stops and starts again; its supervisor offers
    // its files to the link once more.
    void RestartPuppet(const std::vector<std::string>& files)
    {
        puppet =
            std::make_unique<TransferCore>(LinkRole::Puppet, PuppetRoot(), "", &puppetConfig, &log, m_toMaster, clock);
        puppet->SetLinkUp(true);
        puppet->SetOwnerReadsFiles(ownerReads);
        for (const auto& f : files)
            puppet->QueueFile(f);
    }

    LossyChannel& ToMaster() { return m_toMaster; }
    LossyChannel& ToPuppet() { return m_toPuppet; }

    std::string PuppetRoot() const { return dir.Path() + "/puppet/out"; }
    std::string MasterRoot() const { return dir.Path() + "/master/in"; }
    std::string PuppetFile(const std::string& rel) const { return PuppetRoot() + "/" + rel; }
    std::string MasterFile(const std::string& rel) const { return MasterRoot() + "/" + rel; }

    void Turn()
    {
        if (puppetDown) {
            m_toPuppet.Discard();
        } else {
            puppet->RunSendCycle();
            ReadFiles(*puppet);
        }
        if (masterDown) {
            m_toMaster.Discard();
        } else {
            m_toMaster.Deliver(*master);
            ReadFiles(*master);
            master->RunSendCycle();
            ReadFiles(*master);
            master->RunFinishJobs();
        }
        if (!puppetDown) {
            m_toPuppet.Deliver(*puppet);
            ReadFiles(*puppet);
        }
        clock.Advance(puppet->MillisPerPacket());
        if (clock.NowMilliseconds() - m_lastPacing >= 5000) {
            m_lastPacing = clock.NowMilliseconds();
            float rx = 0, tx = 0;
            puppet->Throughput(rx, tx);
            master->Throughput(rx, tx);
            puppet->UpdatePacing(0);
        }
    }

    // Turns until done() holds or maxTurns ran; the turns taken, or -1.
    int RunUntil(const std::function<bool()>& done, int maxTurns)
    {
        for (int t = 1; t <= maxTurns; ++t) {
            Turn();
            if (done())
                return t;
        }
        return -1;
    }

    // True when the master holds the file in place (received, checked,
    // unpacked when asked to, under its final name) and the puppet saw it
    // done.
    bool Delivered(const std::string& puppetPath) const
    {
        const int p = puppet->Table().Find(puppetPath);
        const int m = master->Table().Find(puppetPath);
        return p >= 0 && m >= 0 && puppet->Table()[p].state == kDone && master->Table()[m].state == kFinished;
    }

    // The readings a station's steps wait for, as its owner does them; the
    // master's readings for which holdMasterReading says so are not read
    // but kept in heldReadings (a reading that takes long), for the test to
    // read and hand back.
    void ReadFiles(TransferCore& core)
    {
        for (int round = 0; ownerReads && round < 4; ++round) {
            std::vector<FileJob> jobs = core.TakeFileJobs();
            if (&core == master.get() && holdMasterReading) {
                const auto held = std::stable_partition(jobs.begin(), jobs.end(),
                                                        [&](const FileJob& j) { return !holdMasterReading(j); });
                std::move(held, jobs.end(), std::back_inserter(heldReadings));
                jobs.erase(held, jobs.end());
            }
            if (jobs.empty())
                return;
            for (FileJob& job : jobs)
                TransferCore::RunFileJob(job, nullptr, {});
            core.FileJobsDone(jobs);
        }
    }

    std::function<bool(const FileJob&)> holdMasterReading;
    std::vector<FileJob> heldReadings;

    testsupport::TempDir dir;
    ManualLinkClock clock{1000};
    bool ownerReads = false;
    std::vector<std::string> lines;
    StatusLog log{nullptr, StatusLog::Threading::Manual};
    std::atomic<bool> stop{false}; // the master's stop flag
    // A station that is down runs no cycle and loses what is sent to it.
    bool masterDown = false;
    bool puppetDown = false;
    ConfigRecord puppetConfig;
    ConfigRecord masterConfig;
    std::unique_ptr<TransferCore> puppet;
    std::unique_ptr<TransferCore> master;

private:
    LossyChannel m_toMaster;
    LossyChannel m_toPuppet;
    int64_t m_lastPacing = 1000;
};

// Bytes that differ from position to position (no two blocks alike).
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

inline bool IsData(const std::vector<uint8_t>& d) { return wire::CommandOf(d.data()) == wire::kCmdData; }
inline bool IsAnnounce(const std::vector<uint8_t>& d) { return wire::CommandOf(d.data()) == wire::kCmdAnnounce; }

// Counts in `data` the data packets the master takes from now on.
inline void CountDataToMaster(Simulation& sim, int& data)
{
    data = 0;
    sim.ToMaster().keep = [&data](const std::vector<uint8_t>& d) {
        data += IsData(d) ? 1 : 0;
        return false;
    };
}

// A station's status packet as it would send it now.
inline wire::LinkStatus StatusOf(const TransferCore& core)
{
    uint8_t status[wire::kStatusPacketSize];
    core.BuildStatus(status);
    return wire::ParseStatus(status);
}

// How many of the lines hold the text.
inline size_t LinesWith(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// A later version of a file the master already has, and whether its bytes
// must travel (the same content must not).
struct Version {
    const char* name;
    std::vector<uint8_t> bytes;
    bool travels;
};

// The first version of a puppet file, written, listed and run until the
// master has it; false when it never arrives.
inline bool DeliverFirstVersion(Simulation& sim, const std::string& path, const std::vector<uint8_t>& bytes)
{
    sim.ReadFilesAsOwners();
    CreateDirectoryTree(sim.PuppetRoot());
    testsupport::WriteAll(path, bytes);
    sim.puppet->QueueFile(path);
    return sim.RunUntil([&] { return sim.Delivered(path); }, 20000) > 0;
}

} // namespace linksim
