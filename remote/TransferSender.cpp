// The puppet's side of a transfer: starting files, sending data packets,
// answering the master's requests, restarts and acknowledgements.

#include "platform/Endian.h"
#include "platform/HostPath.h"
#include "remote/TransferCore.h"

#include <sys/stat.h>
#include <unistd.h>

void TransferCore::SendHeader(int slot)
{
    TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    const uint16_t now = m_clock.MillisWithinMinute();
    s.StampHeader(now);
    if (Send(s.Header(), s.HeaderLength()))
        m_pacing.RecordSent(now, s.Checksum(0), m_delayInForce);
}

void TransferCore::SkipFile(int slot)
{
    FileEntry* e = SlotEntry(slot);
    if (e != nullptr && RemovedIfVanished(m_tableIndex[static_cast<size_t>(slot)]))
        return;
    const std::string name = e ? e->name : m_slots[static_cast<size_t>(slot)]->Name();
    Log(1, "MakePacket failed, file removed? Skipping transfer of file %s", name.c_str());
    FreeSlot(slot);
    m_slots[static_cast<size_t>(slot)]->Clear();
    if (e != nullptr)
        EndSkipped(*e);
}

// The master may be waiting for the file (its slot receives it, or it
// asked for it): it hears at once that the file is not sent, and ends it.
void TransferCore::EndSkipped(FileEntry& e)
{
    e.state = kFinished;
    e.verified = 0;
    e.skipped = 1;
    e.countdown = 0;
    TellNotSent(e);
}

bool TransferCore::RemovedIfVanished(int index)
{
    if (!m_table.Valid(index) || LookOf(LocalPath(m_table[index].name)).size >= 0)
        return false;
    RemoveVanished(index);
    return true;
}

// The entry goes, so nothing can offer it again, announce it or count it;
// the name is remembered as gone, so that an offer of it while it is still
// missing makes no entry (a master still asking for it hears again that it
// is not sent, as for any file missing here).
void TransferCore::RemoveVanished(int index)
{
    FileEntry& e = m_table[index];
    for (size_t s = 0; s < 2; ++s) {
        if (m_active[s] && m_tableIndex[s] == index) {
            FreeSlot(static_cast<int>(s));
            m_slots[s]->Clear();
        }
    }
    if (!e.skipped)
        Log(1, "MakePacket failed, file removed? Skipping transfer of file %s", e.name.c_str());
    SendAnnounce(wire::kCmdDone, wire::kSlotNotTransferred, e.name, static_cast<uint16_t>(~e.receiverChecksum));
    m_retired[e.name] = FileEntry::Look{};
    RemoveEntry(index);
}

bool TransferCore::MissingHere(const std::string& path) const
{
    const std::string local = LocalPath(path);
    return !local.empty() && LookOf(local).size < 0;
}

bool TransferCore::SendChangedFileAgain(int slot)
{
    const TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    const FileEntry::Look now = LookOf(s.LocalPath());
    if (now.size < 0 || now == m_sentLook[static_cast<size_t>(slot)])
        return false;
    Log(0, "ArchiveFileTx File %s changed while it was sent; it is sent again", s.Name().c_str());
    FileEntry* e = SlotEntry(slot);
    FreeSlot(slot);
    if (e != nullptr) {
        e->state = kToSend;
        e->verified = 0;
        e->countdown = 0;
    }
    return true;
}

bool TransferCore::TooLarge(const std::string& localPath, int64_t* size) const
{
    struct stat st {};
    if (::stat(HostPath(localPath).c_str(), &st) != 0)
        return false;
    if (size != nullptr)
        *size = st.st_size;
    return st.st_size / static_cast<int64_t>(PacketSize()) > static_cast<int64_t>(wire::kMaxDataPackets);
}

// Checked before the file is read for its checksum: a file past the
// transfer's limit is never read whole, and is skipped once.
bool TransferCore::SkipIfTooLarge(int index)
{
    FileEntry& e = m_table[index];
    int64_t size = 0;
    if (!TooLarge(LocalPath(e.name), &size))
        return false;
    Log(1, "ArchiveFileTx Skipping transfer of file %s: its %lld bytes need more than %u packets of %u bytes",
        e.name.c_str(), static_cast<long long>(size), wire::kMaxDataPackets, PacketSize());
    e.state = kFinished;
    e.verified = 0;
    e.skipped = 1;
    for (int s = 0; s < 2; ++s)
        if (IsSlotFile(s, e.name))
            FreeSlot(s);
    return true;
}

bool TransferCore::StillUnsendable(const FileEntry& e) const
{
    const std::string local = LocalPath(e.name);
    return TooLarge(local) || ::access(HostPath(local).c_str(), R_OK) != 0;
}

void TransferCore::StartNextFile()
{
    if (m_active[0])
        return;
    int next = -1;
    for (int i = 0; i < m_table.Count() && next < 0; ++i) {
        const uint8_t st = m_table[i].state;
        const bool held = m_active[1] && m_tableIndex[1] == i;
        if ((st == kToSend || st == kTransferring || st == kAsking) && !held)
            next = i;
    }
    if (next < 0)
        return;
    if (RemovedIfVanished(next) || SkipIfTooLarge(next))
        return;
    FileEntry& e = m_table[next];
    // The header carries the file's checksum: the file is read before the
    // slot is taken (by the owner, the file starts in a later cycle).
    const FileEntry::Look look = LookOf(LocalPath(e.name));
    uint16_t sum = 0;
    if (!ReadSum(LocalPath(e.name), Then::NextCycle, sum))
        return;
    m_table.NextFile() = next;
    m_active[0] = 1;
    m_tableIndex[0] = static_cast<uint16_t>(next);
    TransferSlot& slot = *m_slots[0];
    if (!slot.MakeHeaderPacket(0, e.name, LocalPath(e.name), PacketSize(), sum)) {
        SkipFile(0);
        return;
    }
    m_lastRequested[0] = static_cast<uint16_t>(slot.PacketCount());
    m_sentLook[0] = look;
    e.look = look;
    e.copyPresent = 1;
    e.verified = 0;
    e.countdown = 0;
    e.state = kTransferring;
    SendHeader(0);
    Log(0, "ArchiveFileTx Sending File %s", e.name.c_str());
}

// One data packet: the first not yet sent after the last one, wrapping over
// the file; a pass that finds none ends in the completion step.
void TransferCore::SendData(int slot)
{
    FileEntry* e = SlotEntry(slot);
    if (e == nullptr || e->state != kTransferring)
        return;
    TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    const uint32_t n = s.PacketCount();
    uint32_t k = s.CurrentIndex();
    for (uint32_t step = 0; step <= n; ++step) {
        k = k >= n ? 0 : k + 1;
        if (k == 0 || s.Flag(k) != 0)
            continue;
        // The open file would still be read to its end once its name is
        // gone: a file removed while it is sent ends at its next packet.
        if (RemovedIfVanished(m_tableIndex[static_cast<size_t>(slot)]))
            return;
        if (!s.MakePacket(k, m_clock.NowMilliseconds())) {
            // A file cut short since its header starts over; one that is
            // gone is skipped.
            if (!SendChangedFileAgain(slot))
                SkipFile(slot);
            return;
        }
        const uint16_t now = m_clock.MillisWithinMinute();
        s.StampData(now);
        if (Send(s.Data(), s.DataLength()))
            m_pacing.RecordSent(now, s.Checksum(k), m_delayInForce);
        return;
    }
    e->verified = CompleteOrRequest(slot, true) ? 1 : 0;
}

void TransferCore::OnAckPacket(const uint8_t* p)
{
    const int slot = wire::SlotOf(p);
    TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    const uint16_t k = le::GetU16(p, wire::kPktNumber);
    if (k > s.PacketCount()) {
        Log(1, "ArchiveFileTx dropped an acknowledgement of packet %u of %u", k, s.PacketCount());
        return;
    }
    const uint16_t sum = le::GetU16(p, wire::kPktChecksum);
    m_pacing.OnAck(le::GetU16(p, wire::kPktSendTime), sum, m_clock.MillisWithinMinute());
    // Confirmed: not sent again this pass; received damaged: sent again.
    s.Flag(k) = sum == s.Checksum(k) ? 1 : 0;
}

// The master asks for a slot's header again. The restart names its slot;
// when that slot is idle, the only active slot is meant (slot 1 when both
// are). A file already done is not started again, and one gone since its
// header was made is skipped rather than its header sent again.
void TransferCore::OnRestart(const uint8_t* p)
{
    const int named = wire::SlotOf(p);
    int slot = m_active[1] ? 1 : (m_active[0] ? 0 : -1);
    if (named < 2 && m_active[static_cast<size_t>(named)])
        slot = named;
    FileEntry* e = slot < 0 ? nullptr : SlotEntry(slot);
    if (e == nullptr || e->state >= kDone || RemovedIfVanished(m_tableIndex[static_cast<size_t>(slot)]))
        return;
    SendFromHeader(slot);
}

void TransferCore::SendFromHeader(int slot)
{
    FileEntry* e = SlotEntry(slot);
    TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    if (e != nullptr)
        e->state = kTransferring;
    s.Flag(0) = 1;
    for (uint32_t k = 1; k <= s.PacketCount(); ++k)
        s.Flag(k) = 0;
    SendHeader(slot);
}

// A resend request that names no packet of this slot's header was made
// from another header of the file (it changed and started over, and the
// new header was lost): nothing it asks for can be sent in a form the
// master takes, so it gets this header again.
bool TransferCore::FromAnotherHeader(int slot, const uint8_t* p, size_t n) const
{
    const uint32_t packets = m_slots[static_cast<size_t>(slot)]->PacketCount();
    return wire::CommandOf(p) == wire::kCmdResend && n > 0 && wire::ListEntry(p, 0) > packets;
}

// A master asking for the packets of a file skipped here hears that it is
// not sent (at most once a countdown), so that it does not ask for ever.
void TransferCore::TellNotSent(FileEntry& e)
{
    if (e.countdown != 0)
        return;
    SendAnnounce(wire::kCmdDone, wire::kSlotNotTransferred, e.name, static_cast<uint16_t>(~e.receiverChecksum));
    e.countdown = kCountdownReset;
}

// The master asks for a file that this slot no longer carries: it starts
// over on slot 1 from a new header, which is sent (the master's request was
// made from another one). False when the file cannot be read (it is
// skipped) or is still being read.
bool TransferCore::RestartOnSlot1(int index)
{
    if (SkipIfTooLarge(index))
        return false;
    FileEntry& e = m_table[index];
    const FileEntry::Look look = LookOf(LocalPath(e.name));
    uint16_t sum = 0;
    if (!ReadSum(LocalPath(e.name), Then::Datagram, sum))
        return false; // the request is taken again once the file is read
    FreeSlot(1);
    m_active[1] = 1;
    m_tableIndex[1] = static_cast<uint16_t>(index);
    if (!m_slots[1]->MakeHeaderPacket(1, e.name, LocalPath(e.name), PacketSize(), sum)) {
        SkipFile(1);
        return false;
    }
    m_lastRequested[1] = static_cast<uint16_t>(m_slots[1]->PacketCount());
    m_sentLook[1] = look;
    e.look = look;
    e.copyPresent = 1;
    e.verified = 0;
    e.state = kAsking;
    SendHeader(1);
    Log(0, "ArchiveFileTx Restarting File on Archive[1]");
    return true;
}

// A resend request: every packet is taken as sent, then the listed ones
// are sent again (a number beyond N ends the list).
void TransferCore::ApplyResend(int slot, const uint8_t* p, size_t n)
{
    TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    const uint32_t packets = s.PacketCount();
    for (uint32_t k = 0; k <= packets; ++k)
        s.Flag(k) = 1;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t k = wire::ListEntry(p, i);
        if (k > packets)
            break;
        s.Flag(k) = 0;
    }
    if (n > 0)
        m_lastRequested[static_cast<size_t>(slot)] = wire::ListEntry(p, n - 1);
}

// A first request: the receiver's block checksums; only blocks that differ
// are sent. False when the file cannot be read (it is skipped) or is still
// being read (the request is taken again then).
bool TransferCore::ApplyFirstRequest(int slot, const uint8_t* p)
{
    TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    if (s.PacketCount() > 0) {
        FileJob wanted;
        wanted.kind = FileJob::Kind::Blocks;
        wanted.path = s.LocalPath();
        wanted.r = s.LeadingBytes();
        wanted.p = s.PacketSize();
        wanted.n = s.PacketCount();
        if (!ReadFile(wanted, Then::Datagram))
            return false;
        if (!wanted.whole) {
            if (!SendChangedFileAgain(slot))
                SkipFile(slot);
            return false;
        }
        s.SetBlockChecksums(wanted.blocks);
    }
    s.Flag(0) = 1;
    uint16_t last = 0;
    for (uint32_t k = 1; k <= s.PacketCount(); ++k) {
        s.Flag(k) = s.Checksum(k) == wire::ListEntry(p, k - 1) ? 1 : 0;
        if (s.Flag(k) == 0)
            last = static_cast<uint16_t>(k);
    }
    m_lastRequested[static_cast<size_t>(slot)] = last;
    return true;
}

void TransferCore::OnRequest(const uint8_t* p)
{
    const uint8_t command = wire::CommandOf(p);
    int slot = wire::SlotOf(p);
    const size_t n = le::GetU16(p, wire::kListCount);
    const std::string path = wire::GetPath(p, wire::kListPath);
    // Only a file of our own queue is ever sent, whatever the request names.
    const int index = m_table.Find(path);
    if (index < 0 && MissingHere(path)) {
        SendAnnounce(wire::kCmdDone, wire::kSlotNotTransferred, path, kNoCopy);
        return;
    }
    if (index < 0) {
        if (FirstRefusal("request", path))
            Log(1, "ArchiveFileTx refused a request for %s: not a queued file", path.c_str());
        return;
    }
    if (!IsSlotFile(slot, path) && IsSlotFile(1 - slot, path))
        slot = 1 - slot;
    // A request that lists nothing holds the file's data back (the master
    // is making ready its copy to resume from, and asks for what differs
    // once it stands).
    const bool wait = command == wire::kCmdResend && n == 0;
    bool headerSent = false;
    if (!IsSlotFile(slot, path)) {
        // A request for a file that no slot carries starts it over, unless
        // it is done, skipped or cancelled here: then it is a late or
        // repeated datagram, and the file stays as it is (a skipped one is
        // said to be not sent). The master's request was made from another
        // header than the one built now: the header goes with it.
        FileEntry& e = m_table[index];
        if (e.state == kFinished && e.skipped)
            TellNotSent(e);
        if (e.state >= kDone)
            return;
        if (!RestartOnSlot1(index))
            return;
        slot = 1;
        headerSent = true;
    }
    if (wire::PacketChecksum(p + wire::kListBase, 2 * n) != le::GetU16(p, wire::kListSum)) {
        Log(1, "ArchiveFileTx dropped a request for %s: list checksum wrong", path.c_str());
        return;
    }
    if (FromAnotherHeader(slot, p, n)) {
        if (!headerSent) {
            Log(0, "ArchiveFileTx the master asks for another version of File %s; its header is sent again",
                path.c_str());
            SendFromHeader(slot);
        }
        return;
    }
    const uint32_t packets = m_slots[static_cast<size_t>(slot)]->PacketCount();
    if (command == wire::kCmdFirstRequest && n != packets) {
        Log(1, "ArchiveFileTx dropped a first request of %zu blocks for %s of %u", n, path.c_str(), packets);
        return;
    }
    const bool wasSending = wait && SlotHasPacketsToSend(slot);
    if (command == wire::kCmdResend)
        ApplyResend(slot, p, n);
    else if (!ApplyFirstRequest(slot, p))
        return;
    m_active[static_cast<size_t>(slot)] = 1;
    m_tableIndex[static_cast<size_t>(slot)] = static_cast<uint16_t>(index);
    FileEntry& e = m_table[index];
    e.state = kTransferring;
    e.verified = 0;
    e.copyPresent = 1;
    // The master compares a new header's blocks: the pass of what differs
    // ends in an announcement at once, not once the countdown of an
    // announcement made before (the pass it asked to wait) runs out.
    if (command == wire::kCmdFirstRequest)
        e.countdown = 0;
    if (!wait)
        Log(0, "ArchiveFileTx Resending %zu packets for File %s", n, path.c_str());
    else if (wasSending)
        Log(0, "ArchiveFileTx File %s waits for the master", path.c_str());
}

bool TransferCore::SlotHasPacketsToSend(int slot) const
{
    const TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    for (uint32_t k = 1; k <= s.PacketCount(); ++k)
        if (s.Flag(k) == 0)
            return true;
    return false;
}
