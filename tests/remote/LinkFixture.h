/*
 * Sets up a puppet and a master whose sends are captured instead of going over a network.
 * RecordingChannel keeps each datagram; Station wraps one TransferCore with its settings, log and
 * channel, and keeps every log line; Snapshot turns a core's table, slots and pacing into one
 * string so a test can compare state before and after a packet. MidTransfer builds both stations
 * on one ManualLinkClock, runs the puppet, and replays only its header and data packets into the
 * master. It then clears both channels, so later checks see only replies to the test's own
 * packets.
 */
#pragma once
// A puppet and a master, each with a channel that records what it sends,
// brought to the middle of a transfer, for tests that feed single packets.

#include "foundation/ConfigRecord.h"
#include "foundation/OutputPaths.h"
#include "foundation/StatusLog.h"
#include "platform/Endian.h"
#include "remote/LinkClock.h"
#include "remote/LinkPackets.h"
#include "remote/TransferCore.h"
#include "tests/support/TestSupport.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace linktest {

using Bytes = std::vector<uint8_t>;

class RecordingChannel : public DatagramChannel {
public:
    bool Send(const uint8_t* data, size_t size) override
    {
        // Each datagram is stored as its own vector, so the record does not depend on the caller's
        // buffer after Send returns.
        sent.emplace_back(data, data + size);
        return true;
    }
    std::vector<Bytes> sent;
};

// Everything a packet may change, as text, to compare before and after.
inline std::string Snapshot(const TransferCore& core)
{
    std::ostringstream s;
    const FileTable& t = core.Table();
    s << t.Count() << '/' << t.NextFile() << '/' << t.AnnounceCursor() << ';';
    for (int i = 0; i < t.Count(); ++i)
        s << t[i].name << ':' << int(t[i].state) << ',' << int(t[i].verified) << ',' << int(t[i].copyPresent) << ','
          << t[i].countdown << ',' << t[i].senderChecksum << ',' << t[i].receiverChecksum << ';';
    for (int slot = 0; slot < 2; ++slot) {
        const TransferSlot& sl = core.Slot(slot);
        // Fields run together without separators; the string is only compared for equality, never
        // parsed.
        s << core.SlotActive(slot) << sl.Name() << sl.PacketCount() << '[';
        // The bound is inclusive, so a slot with PacketCount 10 prints 11 flags.
        for (uint32_t k = 0; k <= sl.PacketCount(); ++k)
            s << int(sl.Flag(k));
        s << ']';
    }
    s << core.Pacing().ReadIndex() << '/' << core.Pacing().WriteIndex() << '/' << core.Pacing().AckCount();
    return s.str();
}

struct Station {
    Station(LinkRole role, const std::string& root, const std::string& localRoot, const LinkClock& clock,
            uint16_t packetSize)
    {
        // 150 ms per packet matches the clock.Advance(150) between send cycles in MidTransfer.
        config.PACKET_SIZE_BYTES = packetSize;
        config.MILLIS_PER_PACKET = 150;
        log.SetEchoSink([this](int, const char* text) { lines.emplace_back(text); });
        // core is declared last, so it is destroyed first and never outlives the config, log and
        // channel it was given.
        core = std::make_unique<TransferCore>(role, root, localRoot, &config, &log, channel, clock);
        core->SetLinkUp(true);
    }
    // rfind from position 0 matches only lines that begin with start.
    bool Logged(const std::string& start) const
    {
        for (const auto& l : lines)
            if (l.rfind(start, 0) == 0)
                return true;
        return false;
    }
    bool Feed(const Bytes& d) { return core->OnDatagram(d.data(), d.size()); }

    ConfigRecord config;
    std::vector<std::string> lines;
    StatusLog log{nullptr, StatusLog::Threading::Manual};
    RecordingChannel channel;
    std::unique_ptr<TransferCore> core;
};

inline Bytes Announce(uint8_t command, uint8_t slot, const std::string& path, uint16_t sum)
{
    Bytes p(wire::kAnnounceSize);
    wire::BuildAnnounce(p.data(), command, slot, path, sum);
    return p;
}

inline Bytes List(uint8_t command, uint8_t slot, const std::string& path, const std::vector<uint16_t>& entries)
{
    // Two bytes per entry after the fixed part: three entries give kListBase + 6.
    Bytes p(wire::kListBase + 2 * entries.size());
    wire::BuildList(p.data(), command, slot, path, entries.data(), entries.size());
    return p;
}

// A puppet that has sent the header and two data packets of a 10-packet
// file, and a master that received the header and those packets.
struct MidTransfer {
    static constexpr uint16_t kP = 100;

    MidTransfer()
    {
        CreateDirectoryTree(Root());
        // 1033 bytes, which is not a multiple of kP.
        bytes.resize(10 * kP + 33);
        // The values wrap at 256: byte 0 is 3, byte 1 is 10, byte 37 is 262 - 256 = 6.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        testsupport::WriteAll(File(), bytes);
        puppet.core->QueueFile(File());
        puppet.Feed(Announce(wire::kCmdAnnounce, 3, File(), TransferCore::kNoCopy));
        for (int i = 0; i < 3; ++i) {
            puppet.core->RunSendCycle();
            clock.Advance(150);
        }
        // Other packets, such as announcements, never reach the master. header and data each keep
        // the last packet of their kind.
        for (const auto& d : puppet.channel.sent)
            if (wire::CommandOf(d.data()) == wire::kCmdHeader || wire::CommandOf(d.data()) == wire::kCmdData) {
                master.Feed(d);
                (wire::CommandOf(d.data()) == wire::kCmdHeader ? header : data) = d;
            }
        puppet.channel.sent.clear();
        master.channel.sent.clear();
    }

    std::string Root() const { return dir.Path() + "/out"; }
    std::string MasterRoot() const { return dir.Path() + "/in"; }
    std::string File() const { return Root() + "/a.sriat"; }

    // dir and clock must be declared before the stations, because their initializers call Root()
    // and hold the clock by reference.
    testsupport::TempDir dir;
    ManualLinkClock clock{5000};
    Station puppet{LinkRole::Puppet, Root(), "", clock, kP};
    Station master{LinkRole::Master, Root(), MasterRoot(), clock, kP};
    Bytes bytes;
    Bytes header; // the header packet sent
    Bytes data; // the last data packet sent
};

} // namespace linktest
