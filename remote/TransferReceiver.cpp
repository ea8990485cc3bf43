// The master's side of a transfer (headers, data, requests for what is
// missing, unpacking) and the verification by whole-file checksum that both
// sides run on announce and done packets.

#include "foundation/ConfigRecord.h"
#include "foundation/OutputPaths.h"
#include "platform/BinaryFile.h"
#include "platform/Endian.h"
#include "platform/OutputFile.h"
#include "remote/RemotePaths.h"
#include "remote/TransferCore.h"

#include <algorithm>

// A name that the suffix would take past the file system's limit is
// shortened as the writers' temporary names are.
std::string TransferCore::ReceivingPath(const std::string& path) const
{
    const std::string local = LocalPath(path);
    return local.empty() ? local : OutputFile::TempPathFor(local, kReceivingSuffix);
}

std::string TransferCore::LocalCopy(const std::string& path) const
{
    const std::string receiving = ReceivingPath(path);
    if (!receiving.empty() && FileExists(receiving))
        return receiving;
    const std::string local = LocalPath(path);
    return !local.empty() && FileExists(local) ? local : std::string();
}

std::string TransferCore::WhyNotReceived(const std::string& local, const std::string& receiving) const
{
    if (local.empty())
        return "not a file below the receive folder " + m_root;
    // Files under the link's own temporary names are taken up or removed
    // when the link starts, and with a file the peer withdraws: a received
    // file never bears such a name.
    for (const char* suffix : {kReceivingSuffix, kCopyingSuffix})
        if (std::string_view(local).ends_with(suffix))
            return std::string("its name ends as the link's own temporary files do (") + suffix + ")";
    std::string why = WhyNotSafeLocalFile(m_localRoot, local);
    if (why.empty())
        why = WhyNotSafeLocalFile(m_localRoot, receiving);
    return why;
}

namespace {

bool IsWaitingHeader(const std::vector<uint8_t>& datagram)
{
    return datagram.size() >= wire::kHeaderBase && wire::CommandOf(datagram.data()) == wire::kCmdHeader;
}

} // namespace

bool TransferCore::Busy(const std::string& path) const
{
    return std::any_of(m_busy.begin(), m_busy.end(), [&](const std::string& b) { return SamePath(b, path); }) ||
           std::any_of(m_discards.begin(), m_discards.end(), [&](const auto& d) { return SamePath(d.first, path); }) ||
           std::any_of(m_fileWaits.begin(), m_fileWaits.end(), [&](const FileWait& w) {
               return IsWaitingHeader(w.datagram) && SamePath(wire::GetPath(w.datagram.data(), wire::kHdrPath), path);
           });
}

bool TransferCore::HeaderWaiting(int slot) const
{
    return std::any_of(m_fileWaits.begin(), m_fileWaits.end(), [&](const FileWait& w) {
        return IsWaitingHeader(w.datagram) && wire::SlotOf(w.datagram.data()) == slot;
    });
}

void TransferCore::AskToWait(int slot)
{
    for (const FileWait& w : m_fileWaits) {
        if (IsWaitingHeader(w.datagram) && wire::SlotOf(w.datagram.data()) == slot) {
            const std::string path = wire::GetPath(w.datagram.data(), wire::kHdrPath);
            wire::BuildList(m_listBuffer.data(), wire::kCmdResend, static_cast<uint8_t>(slot), path, nullptr, 0);
            Send(m_listBuffer.data(), wire::kListBase);
            return;
        }
    }
}

// Every file the master keeps whole is said done, however it was found
// whole (its last packet, the peer's announcement, a copy already in place).
void TransferCore::MarkDone(FileEntry& e, bool inPlace)
{
    Log(0, "ArchiveFileTx Done %s File %s", "Recieving", e.name.c_str());
    e.verified = 1;
    e.state = kDone;
    e.finishPending = inPlace ? 0 : 1;
    e.finishFailed = 0;
    e.staleBlocks = 0;
}

bool TransferCore::HeldAsDone(int index, uint16_t sum) const
{
    if (index < 0)
        return false;
    const FileEntry& e = m_table[index];
    return (e.state == kDone || e.state == kFinished) && e.verified != 0 && e.receiverChecksum == sum;
}

void TransferCore::RefuseFile(const std::string& path, uint16_t senderSum, const std::string& cause)
{
    if (FirstRefusal(cause.c_str(), path))
        Log(1, "ArchiveFileTx refused file %s: %s", path.c_str(), cause.c_str());
    const int index = m_table.Find(path);
    if (index >= 0) {
        FileEntry& e = m_table[index];
        for (int s = 0; s < 2; ++s)
            if (IsSlotFile(s, path))
                FreeSlot(s);
        e.state = kFinished;
        e.verified = 0;
        e.finishPending = 0;
    }
    SendAnnounce(wire::kCmdDone, wire::kSlotNotTransferred, path, senderSum);
}

// A header of more data packets than a slot can take is refused by its
// file's name, not dropped as damaged: its sender would send it again for
// ever.
bool TransferCore::RefuseOversizedHeader(const uint8_t* p, size_t size)
{
    if (m_role != LinkRole::Master || size < wire::kHeaderBase || le::GetU16(p, 0) != wire::kMagic ||
        wire::CommandOf(p) != wire::kCmdHeader || wire::SlotOf(p) >= 2 || le::GetU16(p, wire::kHdrLength) != size ||
        le::GetU16(p, wire::kHdrN) <= wire::kMaxDataPackets)
        return false;
    const std::string path = wire::GetPath(p, wire::kHdrPath);
    if (LocalPath(path).empty())
        return false; // no file of this station's: dropped as damaged
    RefuseFile(path, le::GetU16(p, wire::kHdrFileSum),
               "its " + std::to_string(le::GetU16(p, wire::kHdrN)) + " data packets are more than " +
                   std::to_string(wire::kMaxDataPackets));
    return true;
}

void TransferCore::OnNotTransferred(int index, const std::string& path)
{
    if (m_role == LinkRole::Master) {
        Withdraw(index, path);
        return;
    }
    if (index < 0)
        return;
    FileEntry& e = m_table[index];
    if (e.state >= kDone)
        return;
    for (int s = 0; s < 2; ++s)
        if (IsSlotFile(s, e.name))
            FreeSlot(s);
    e.state = kFinished;
    e.verified = 0;
    // Refused for what stands in its way on the master, which may be
    // cleared: offered again later, said once for as long as it lasts.
    if (!e.refused)
        Log(1, "ArchiveFileTx the master refused File %s; it is offered again every %d s", e.name.c_str(),
            (m_refusedOfferMs + 999) / 1000);
    e.refused = 1;
    e.refusedAt = m_clock.NowMilliseconds();
}

void TransferCore::OnHeader(const uint8_t* p, size_t size)
{
    const int slot = wire::SlotOf(p);
    const std::string path = wire::GetPath(p, wire::kHdrPath);
    const std::string local = LocalPath(path);
    const std::string receiving = ReceivingPath(path);
    const std::string why = WhyNotReceived(local, receiving);
    if (!why.empty()) {
        RefuseFile(path, le::GetU16(p, wire::kHdrFileSum), why);
        return;
    }
    const size_t lead = size - wire::kHeaderBase;
    if (wire::PacketChecksum(p + wire::kHeaderBase, lead) != le::GetU16(p, wire::kHdrLeadSum)) {
        Log(1, "ArchiveFileTx dropped a header for %s: leading bytes damaged", path.c_str());
        return;
    }
    // Being put in place right now, or a header of it waits for the copy
    // here to be read: the peer sends the header again later (and holds
    // its data while one waits).
    if (Busy(path)) {
        AskToWait(slot);
        return;
    }
    int index = m_table.Find(path);
    if (HeldAsDone(index, le::GetU16(p, wire::kHdrFileSum))) {
        // A late or repeated header of a file complete here: the copy stays
        // as it is, and the peer hears that the file is done. A header with
        // another checksum is another file under that name: received.
        SendAnnounce(wire::kCmdDone, static_cast<uint8_t>(slot), path, le::GetU16(p, wire::kHdrFileSum));
        return;
    }
    TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    if (m_active[static_cast<size_t>(slot)])
        s.CloseFile();
    // The copy here is read before anything changes (the header is taken
    // again once it is read, and the peer holds the file's data meanwhile):
    // its checksum when it is in place (it may already be the sender's file)
    // or when a new entry records it, and the checksum of each block it has
    // to resume from.
    const std::string copy = LocalCopy(path);
    uint16_t sum = 0;
    bool present = false;
    if (!copy.empty() && (copy == local || index < 0) && !ReadSum(copy, Then::Datagram, sum, &present)) {
        AskToWait(slot);
        return;
    }
    const bool inPlace = copy == local && present;
    const bool doneHere = inPlace && sum == le::GetU16(p, wire::kHdrFileSum);
    const uint32_t blocks = le::GetU16(p, wire::kHdrN);
    m_blocks.clear();
    // A copy too large to be compared block by block in one first request
    // resumes only from what this station received itself, and only until
    // such a resume was found wrong; any other copy is received whole.
    const bool compared = blocks <= wire::kMaxListEntries;
    const bool ownBlocks = copy == receiving && !(index >= 0 && m_table[index].staleBlocks);
    if (!doneHere && !copy.empty() && (compared || ownBlocks)) {
        FileJob wanted;
        wanted.kind = FileJob::Kind::Blocks;
        wanted.path = copy;
        wanted.r = static_cast<uint32_t>(lead);
        wanted.p = le::GetU16(p, wire::kHdrP);
        wanted.n = blocks;
        if (!ReadFile(wanted, Then::Datagram)) {
            AskToWait(slot);
            return;
        }
        m_blocks = std::move(wanted.blocks);
    }
    if (index < 0) {
        // With no room in the table the header is dropped; the peer sends
        // it again.
        index = AddEntry(path, "tlm");
        if (index < 0)
            return;
        m_table[index].receiverChecksum = sum;
        m_table[index].copyPresent = present ? 1 : 0;
    }
    FileEntry& e = m_table[index];
    m_tableIndex[static_cast<size_t>(slot)] = static_cast<uint16_t>(index);
    e.senderChecksum = le::GetU16(p, wire::kHdrFileSum);
    e.finishPending = 0;
    if (doneHere) {
        // The copy in place already is the sender's file (it was put there
        // before this station started again): done as it is.
        e.receiverChecksum = sum;
        e.copyPresent = 0;
        MarkDone(e, true);
        m_active[static_cast<size_t>(slot)] = 0;
        SendAnnounce(wire::kCmdDone, static_cast<uint8_t>(slot), path, sum);
        return;
    }
    // The file is received under its temporary name and resumes from the
    // copy there. A copy under the final name no longer is the peer's file
    // (else it would have been found done), yet it is the last whole one:
    // it stays in place until the new version is complete and checked, and
    // the file resumes from a copy of it (the header is taken again once it
    // is made). Blocks read from a copy that could not be made are not the
    // file's.
    if (inPlace) {
        FileJob copied;
        copied.kind = FileJob::Kind::Copy;
        copied.path = local;
        copied.target = receiving;
        if (!ReadFile(copied, Then::Datagram)) {
            AskToWait(slot);
            return;
        }
        if (!copied.present)
            m_blocks.clear();
    }
    // One file is received on one slot: the other slot's late packets of an
    // older header of it would write past the file's new end.
    if (IsSlotFile(1 - slot, path))
        FreeSlot(1 - slot);
    bool newFile = e.copyPresent == 0;
    const bool ok = s.ReceiveHeader(p, size, receiving, newFile, m_blocks, m_clock.NowMilliseconds());
    const uint32_t n = s.PacketCount();
    m_lastRequested[static_cast<size_t>(slot)] = static_cast<uint16_t>(n);
    m_silentCycles[static_cast<size_t>(slot)] = 0;
    e.state = kTransferring;
    m_active[static_cast<size_t>(slot)] = ok ? 1 : 0;
    if (!ok) {
        // A file that cannot be made here ends now, and the sender goes on
        // with its next.
        s.CloseFile();
        RefuseFile(path, e.senderChecksum, s.FileError().empty() ? "cannot be made" : s.FileError());
        return;
    }
    if (!newFile && n <= wire::kMaxListEntries) {
        uint8_t* list = m_listBuffer.data();
        wire::BuildList(list, wire::kCmdFirstRequest, static_cast<uint8_t>(slot), path, m_blocks.data(), n);
        Send(list, wire::kListBase + 2 * n);
        return;
    }
    if (!newFile && ResumeLargeCopy(slot))
        return;
    // A new file, or a copy without a block to keep: received whole (its
    // flags are all 0).
    uint8_t ack[wire::kAckSize];
    wire::BuildAck(ack, static_cast<uint8_t>(slot), 0, le::GetU16(p, wire::kHdrSendTime), s.Checksum(0));
    Send(ack, sizeof ack);
}

// A copy of more blocks than a first request can list keeps the blocks it
// holds: the sender is asked for the missing ones only (a resend request,
// as many as one can list; the rest are asked for when those are in), or,
// with none missing, the copy is checked whole. False when the copy holds
// no block: the file is received whole.
bool TransferCore::ResumeLargeCopy(int slot)
{
    const TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    FileEntry* e = SlotEntry(slot);
    uint32_t held = 0;
    for (uint32_t k = 1; k <= s.PacketCount(); ++k)
        held += s.Flag(k) != 0 ? 1 : 0;
    if (held == 0 || e == nullptr)
        return false;
    const size_t missing = s.ListMissingPackets(m_list);
    Log(0, "ArchiveFileTx Resuming File %s from %u blocks held", s.Name().c_str(), held);
    if (missing == 0) {
        CompleteOrRequest(slot, false);
        return true;
    }
    e->countdown = 0;
    RequestMissing(missing, slot, wire::kCmdResend, m_list);
    return true;
}

void TransferCore::OnData(const uint8_t* p, size_t size)
{
    const int slot = wire::SlotOf(p);
    // The slot's next file is being made ready (its copy here read or
    // copied): its packets cannot be placed yet, and the file the slot
    // carried before is not theirs. Dropped, they are asked for again once
    // the header is taken; the peer, still sending, is asked to wait.
    if (HeaderWaiting(slot)) {
        AskToWait(slot);
        return;
    }
    TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    FileEntry* e = SlotEntry(slot);
    if (!m_active[static_cast<size_t>(slot)] || e == nullptr) {
        // A late packet of a file that the other slot now receives from a
        // newer header is dropped.
        const size_t other = static_cast<size_t>(1 - slot);
        if (e != nullptr && m_active[other] && m_tableIndex[other] == m_tableIndex[static_cast<size_t>(slot)])
            return;
        // An idle slot's index may still name a file finished long ago: only
        // a file still on its way goes back to waiting for its header.
        if (e != nullptr && e->state < kDone)
            e->state = kToSend;
        uint8_t restart[wire::kRestartSize];
        wire::PutHead(restart, wire::kCmdRestart, static_cast<uint8_t>(slot));
        Send(restart, sizeof restart);
        return;
    }
    m_silentCycles[static_cast<size_t>(slot)] = 0;
    const uint16_t k = le::GetU16(p, wire::kPktNumber);
    if (size != wire::kDataHead + s.PacketSize() || k == 0 || k > s.PacketCount()) {
        Log(1, "ArchiveFileTx dropped data packet %u of %zu bytes for %s", k, size, s.Name().c_str());
        return;
    }
    const uint16_t sendTime = le::GetU16(p, wire::kPktSendTime);
    uint8_t ack[wire::kAckSize];
    if (e->state <= kAsking) {
        if (!s.ReceiveData(p, size, m_clock.NowMilliseconds()) && !s.FileError().empty()) {
            // The disk took the header but not this packet: the file ends
            // here rather than be asked for again and again.
            RefuseFile(s.Name(), e->senderChecksum, s.FileError());
            return;
        }
        wire::BuildAck(ack, static_cast<uint8_t>(slot), k, sendTime, s.Checksum(k));
        Send(ack, sizeof ack);
        if (k == m_lastRequested[static_cast<size_t>(slot)])
            CompleteOrRequest(slot, false);
    } else if (e->state == kDone || e->state == kFinished) {
        wire::BuildAck(ack, static_cast<uint8_t>(slot), k, sendTime, s.Checksum(k));
        Send(ack, sizeof ack);
        if (s.Checksum(k) != le::GetU16(p, wire::kPktChecksum))
            Log(2, "ArchiveFileTx tlm, Error where checksum of done file did not match!");
    } else {
        e->state = kToSend;
        uint8_t restart[wire::kRestartSize];
        wire::PutHead(restart, wire::kCmdRestart, static_cast<uint8_t>(slot));
        Send(restart, sizeof restart);
    }
}

void TransferCore::RequestMissing(size_t n, int slot, uint8_t command, const std::vector<uint16_t>& list)
{
    FileEntry* e = SlotEntry(slot);
    if (n < 1 || e == nullptr || e->countdown > 0)
        return;
    const TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    wire::BuildList(m_listBuffer.data(), command, static_cast<uint8_t>(slot), s.Name(), list.data(), n);
    Send(m_listBuffer.data(), wire::kListBase + 2 * n);
    Log(0, "ArchiveFileTx Asking %zu packets for File %s", n, s.Name().c_str());
    const float rate = std::max(m_pacing.ReceiveRate(), 1000.0f);
    const double ticks = static_cast<double>(n) * s.PacketSize() / rate + 100.0;
    e->countdown = static_cast<uint16_t>(ticks < 32767.0 ? ticks : 32767.0);
    m_lastRequested[static_cast<size_t>(slot)] = list[n - 1];
}

// Every packet is here and yet the copy's checksum differs from the
// sender's (a block written from a late packet of the file this slot
// carried before, or a sender's file that changed): the blocks are compared
// again with a first request, so that the sender sends those that differ.
// A file without data packets, or with more than one request can list, is
// asked for again from its header.
void TransferCore::AskToCompare(int slot)
{
    FileEntry* e = SlotEntry(slot);
    const TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    const uint32_t n = s.PacketCount();
    if (e == nullptr)
        return;
    if (n == 0 || n > wire::kMaxListEntries) {
        // The copy's blocks were taken as they were and are not all the
        // file's: the header that comes now receives it whole.
        e->staleBlocks = n > 0 ? 1 : 0;
        uint8_t restart[wire::kRestartSize];
        wire::PutHead(restart, wire::kCmdRestart, static_cast<uint8_t>(slot));
        Send(restart, sizeof restart);
    } else {
        m_list.resize(n);
        for (uint32_t k = 1; k <= n; ++k)
            m_list[k - 1] = s.Checksum(k);
        wire::BuildList(m_listBuffer.data(), wire::kCmdFirstRequest, static_cast<uint8_t>(slot), s.Name(),
                        m_list.data(), n);
        Send(m_listBuffer.data(), wire::kListBase + 2 * n);
        m_lastRequested[static_cast<size_t>(slot)] = static_cast<uint16_t>(n);
    }
    Log(0, "ArchiveFileTx Comparing %u blocks again for File %s", n, s.Name().c_str());
    e->countdown = kCountdownReset;
}

// The end of a pass: the master first asks for what is missing; then the
// file's checksum goes to the peer, as done (255) when the master's copy
// matches, else as an announcement (240) that starts another round.
bool TransferCore::CompleteOrRequest(int slot, bool sendingThread)
{
    FileEntry* e = SlotEntry(slot);
    if (e == nullptr || e->countdown > 0)
        return false;
    TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    const bool puppet = m_role == LinkRole::Puppet;
    // The header's checksum holds only while the file is the one it was
    // made from; a file changed since is sent again, one gone is skipped.
    // A file gone once its pass was read whole is still announced with its
    // header's checksum: the master's answer decides, done when it holds
    // the file whole, else asking for what can no longer be read (and the
    // file leaves the table then).
    if (puppet && SendChangedFileAgain(slot))
        return false;
    if (sendingThread && !puppet) {
        const size_t n = s.ListMissingPackets(m_list);
        if (n > 0) {
            RequestMissing(n, slot, wire::kCmdResend, m_list);
            e->state = kAsking;
            e->verified = 0;
            m_lastRequested[static_cast<size_t>(slot)] = m_list[n - 1];
            return false;
        }
    }
    // Read by the owner, the copy's checksum comes in a later cycle (the
    // sending thread) or completes the slot once it is read.
    uint16_t sum = 0;
    if (!s.WholeFileChecksum(sum)) {
        if (!ReadSum(s.LocalPath(), sendingThread ? Then::NextCycle : Then::CompleteSlot, sum, nullptr, slot))
            return false;
        s.SetWholeFileChecksum(sum);
    }
    m_lastRequested[static_cast<size_t>(slot)] = 0;
    (puppet ? e->senderChecksum : e->receiverChecksum) = sum;
    uint8_t command = wire::kCmdDone;
    if (puppet || sum != e->senderChecksum) {
        command = wire::kCmdAnnounce;
        e->state = kAnnounced;
        if (!sendingThread) {
            e->verified = 0;
            e->copyPresent = 1;
        }
    } else {
        MarkDone(*e, false);
        if (!sendingThread)
            e->copyPresent = 0;
    }
    if (sendingThread)
        s.CloseFile();
    SendAnnounce(command, static_cast<uint8_t>(slot), s.Name(), sum);
    e->countdown = kCountdownReset;
    return true;
}

// The job that puts a checked file in place: unpacked first when
// UNZIP_FILES is set (into the folder that holds its "Zip7" folder), then
// renamed to its final name.
FinishJob TransferCore::UnzipReceived(const std::string& path)
{
    FinishJob job;
    job.name = path;
    job.finalPath = LocalPath(path);
    job.received = ReceivingPath(path);
    if (m_config != nullptr && m_config->UNZIP_FILES != 0)
        job.folder = UnpackFolderFor(m_root, m_localRoot, path);
    return job;
}

// A master answers an announcement of a path outside its receive root as
// if it held no copy, and makes no entry for it.
bool TransferCore::MasterRefusesAnnounce(const uint8_t* p, const std::string& path)
{
    const std::string why = WhyNotReceived(LocalPath(path), ReceivingPath(path));
    if (why.empty())
        return false;
    if (FirstRefusal("announcement", path))
        Log(1, "ArchiveFileTx refused announcement of %s: %s", path.c_str(), why.c_str());
    // The peer hears that the file will not be taken, so that it does not
    // wait for it.
    if (wire::CommandOf(p) == wire::kCmdAnnounce)
        SendAnnounce(wire::kCmdDone, wire::kSlotNotTransferred, path, le::GetU16(p, wire::kAnnSum));
    return true;
}

void TransferCore::OnStatusPacket(const uint8_t* p)
{
    const std::string path = wire::GetPath(p, wire::kAnnPath);
    const uint8_t slot = wire::SlotOf(p);
    int index = m_table.Find(path);
    if (wire::CommandOf(p) == wire::kCmdDone && slot == wire::kSlotNotTransferred) {
        OnNotTransferred(index, path);
        return;
    }
    if (m_role == LinkRole::Puppet) {
        if (index < 0 && MissingHere(path)) {
            // A master still asking for a file gone here (the word that it is
            // not sent was lost, or this station started again since, or the
            // master found what an earlier run of its own left of it) hears
            // that it is not sent.
            if (wire::CommandOf(p) == wire::kCmdAnnounce)
                SendAnnounce(wire::kCmdDone, wire::kSlotNotTransferred, path, kNoCopy);
            return;
        }
        if (index < 0) {
            // The master announces every file it holds, again and again: one
            // line each is enough.
            if (FirstRefusal("announcement", path))
                Log(1, "ArchiveFileTx ignored announcement of %s: not a queued file", path.c_str());
            return;
        }
        VerifyPuppet(index, p, slot);
        return;
    }
    if (MasterRefusesAnnounce(p, path) || Busy(path))
        return;
    // Done here only while the copy is the file the peer names: another
    // checksum is another file under that name, verified afresh.
    if (HeldAsDone(index, le::GetU16(p, wire::kAnnSum))) {
        SendAnnounce(wire::kCmdDone, slot, path, le::GetU16(p, wire::kAnnSum));
        return;
    }
    // The copy here (the one being received, else the one in place) is
    // read before anything changes; the packet is taken again once it is.
    const std::string copy = LocalCopy(path);
    uint16_t copySum = 0;
    bool present = false;
    if (!copy.empty() && !ReadSum(copy, Then::Datagram, copySum, &present))
        return;
    if (index < 0)
        index = AddEntry(path, "verify");
    if (index < 0)
        return; // the peer announces it again

    VerifyMaster(index, p, slot, copy, copySum, present);
}

void TransferCore::VerifyPuppet(int index, const uint8_t* p, uint8_t slot)
{
    FileEntry& e = m_table[index];
    const uint16_t sum = le::GetU16(p, wire::kAnnSum);
    // A master without a copy asks with 0xFFFF (the complement of its
    // cleared checksum); the complement of our own checksum says the same.
    // An asking packet never confirms a file, even one whose sum is 0xFFFF.
    const bool asking = wire::CommandOf(p) == wire::kCmdAnnounce;
    const auto noCopyFor = [&](uint16_t own) {
        return asking && (sum == kNoCopy || sum == static_cast<uint16_t>(~own));
    };
    // A file gone here is done when the master holds it whole, as the
    // version last read here (its pass went out whole before it went):
    // the master keeps it, and both say done. Otherwise it leaves the table.
    const FileEntry::Look look = LookOf(LocalPath(e.name));
    const bool heldThere = e.look.size >= 0 && !e.skipped && sum == e.senderChecksum && !noCopyFor(e.senderChecksum);
    if (look.size < 0 && !heldThere) {
        RemoveVanished(index);
        return;
    }
    if (e.state == kFinished && e.skipped) {
        // A skipped file stays skipped while it still cannot be sent; a
        // master asking for it hears so, at most once a countdown.
        if (StillUnsendable(e)) {
            if (wire::CommandOf(p) == wire::kCmdAnnounce && e.countdown == 0) {
                SendAnnounce(wire::kCmdDone, wire::kSlotNotTransferred, e.name,
                             static_cast<uint16_t>(~le::GetU16(p, wire::kAnnSum)));
                e.countdown = kCountdownReset;
            }
            return;
        }
        e.skipped = 0;
    }
    // Our file is read before anything changes; the packet is taken again
    // once it is.
    uint16_t own = e.senderChecksum;
    if (look.size >= 0) {
        bool present = false;
        if (!ReadSum(LocalPath(e.name), Then::Datagram, own, &present))
            return;
        if (!present) {
            // Its checksum is no longer the file's: without this, a missing
            // file sums to 0, matches no answer and is announced for ever.
            RemoveVanished(index);
            return;
        }
        e.look = look;
    }
    const bool slotFile = slot < 2 && IsSlotFile(slot, e.name);
    if (slotFile) {
        m_slots[slot]->CloseFile();
        e.state = kAnnounced;
        e.countdown = kCountdownReset;
    }
    e.senderChecksum = own;
    e.receiverChecksum = sum;
    const bool noCopy = noCopyFor(e.senderChecksum);
    e.verified = !noCopy && e.senderChecksum == e.receiverChecksum ? 1 : 0;
    e.copyPresent = noCopy ? 0 : 1;
    if (e.verified)
        e.state = kDone;
    else if (sum == 0)
        e.state = kToSend;
    else
        e.state = (slotFile || IsSlotFile(1, e.name)) ? kTransferring : kToSend;
    if (slotFile && e.state == kTransferring) {
        // The master's copy differs: the slot's pass ends with our
        // announcement at once, so that the master asks for what differs.
        // Held back by a countdown, it would wait for ever behind the
        // master's own announcements, which come as often.
        e.countdown = 0;
    }
    if (!e.copyPresent && e.state == kTransferring) {
        // Nothing the master holds to resume from: the file starts over with
        // its header, on slot 0 once the slot carrying it is free.
        e.state = kAsking;
        for (int s = 0; s < 2; ++s)
            if (IsSlotFile(s, e.name))
                FreeSlot(s);
    }
    if (e.state == kDone) {
        // The master confirms a file as often as it hears of it: one line
        // for each version.
        if (!e.doneLogged || e.doneSum != own)
            Log(0, "ArchiveFileTx Done %s File %s", "Sending", e.name.c_str());
        e.doneLogged = 1;
        e.doneSum = own;
        e.refused = 0;
        if (wire::CommandOf(p) == wire::kCmdAnnounce)
            SendAnnounce(wire::kCmdDone, slot, e.name, sum);
    } else if (!e.copyPresent && slot < 2) {
        TransferSlot& s = *m_slots[slot];
        for (uint32_t k = 1; k <= s.PacketCount(); ++k)
            s.Flag(k) = 0;
    }
}

// The sender announces the checksum of the header its slot carries. Another
// checksum than the one of the header this slot received means the file
// changed and was started over from a header that did not arrive: the
// packets this slot still misses may no longer exist, and those that came
// since belong to the new header. The header is asked for again rather
// than packets (the countdown paces the asking while restarts are lost).
bool TransferCore::AskForNewerHeader(int slot, uint16_t announced)
{
    const TransferSlot& s = *m_slots[static_cast<size_t>(slot)];
    if (s.HeaderFileChecksum() == announced)
        return false;
    Log(0, "ArchiveFileTx File %s changed on the sender; asking for its new header", s.Name().c_str());
    uint8_t restart[wire::kRestartSize];
    wire::PutHead(restart, wire::kCmdRestart, static_cast<uint8_t>(slot));
    Send(restart, sizeof restart);
    return true;
}

void TransferCore::VerifyMaster(int index, const uint8_t* p, uint8_t slot, const std::string& copy, uint16_t copySum,
                                bool present)
{
    FileEntry& e = m_table[index];
    const bool slotFile = slot < 2 && IsSlotFile(slot, e.name);
    if (slotFile) {
        m_slots[slot]->CloseFile();
        e.state = kAnnounced;
        e.countdown = kCountdownReset;
    }
    e.receiverChecksum = copySum;
    const uint16_t local = e.receiverChecksum;
    e.senderChecksum = le::GetU16(p, wire::kAnnSum);
    // A missing copy sums to 0 like an empty or all-zero file: only a copy
    // that exists can match.
    e.verified = present && e.senderChecksum == e.receiverChecksum ? 1 : 0;
    e.copyPresent = !e.verified && present ? 1 : 0;
    if (e.verified) {
        MarkDone(e, copy != ReceivingPath(e.name));
        if (wire::CommandOf(p) == wire::kCmdAnnounce)
            SendAnnounce(wire::kCmdDone, slot, e.name, e.senderChecksum);
        return;
    }
    // The copy's checksum is kept for the master's own announcements of the
    // file (it says "no copy" when there is none).
    e.state = kAsking;
    e.countdown = kCountdownReset;
    if (slotFile) {
        m_active[slot] = 1;
        m_tableIndex[slot] = static_cast<uint16_t>(index);
        if (AskForNewerHeader(slot, e.senderChecksum))
            return;
        // The peer has sent its pass and waits for what is missing: asked
        // for at once (the countdown set above would hold the request back
        // until the peer's next announcement resets it again, for ever).
        e.countdown = 0;
        const size_t n = m_slots[slot]->ListMissingPackets(m_list);
        if (n > 0)
            RequestMissing(n, slot, wire::kCmdResend, m_list);
        else
            AskToCompare(slot);
        return;
    }
    Log(0, "ArchiveFileTx Reciever asking for File %s", e.name.c_str());
    if (wire::CommandOf(p) == wire::kCmdAnnounce && slot < 2) {
        // The peer has sent all of this file on that slot, but no slot here
        // receives it (its header was lost, or this station started again):
        // asking for the header again resumes it from the copy here, for a
        // file of any size (one that travels in its header alone has no
        // data packet that could ask for it).
        uint8_t restart[wire::kRestartSize];
        wire::PutHead(restart, wire::kCmdRestart, slot);
        Send(restart, sizeof restart);
        return;
    }
    SendAnnounce(wire::kCmdAnnounce, slot, e.name, present ? local : kNoCopy);
}
