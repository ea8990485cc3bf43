#include "remote/TransferCore.h"

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"
#include "platform/Endian.h"
#include "platform/HostPath.h"
#include "remote/FileChecksum.h"
#include "remote/RemotePaths.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>

TransferCore::TransferCore(LinkRole role, std::string root, std::string localRoot, ConfigRecord* config, StatusLog* log,
                           DatagramChannel& channel, const LinkClock& clock)
    : m_role(role), m_root(std::move(root)), m_localRoot(localRoot.empty() ? m_root : std::move(localRoot)),
      m_config(config), m_log(log), m_channel(channel), m_clock(clock), m_listBuffer(wire::kMaxDatagram)
{
    m_slots[0] = std::make_unique<TransferSlot>();
    m_slots[1] = std::make_unique<TransferSlot>();
    m_peerStatus.speedLimitKbit = 200;
    m_pacing.StartRates(m_clock.NowMilliseconds());
}

TransferCore::~TransferCore() = default;

void TransferCore::Log(int level, const char* format, ...)
{
    if (m_log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_log->LogLevelV(level, format, args);
    va_end(args);
}

bool TransferCore::Send(const uint8_t* data, size_t size)
{
    if (!m_channel.Send(data, size))
        return false;
    m_pacing.CountSent(size);
    return true;
}

void TransferCore::SendAnnounce(uint8_t command, uint8_t slot, const std::string& path, uint16_t checksum)
{
    uint8_t packet[wire::kAnnounceSize];
    wire::BuildAnnounce(packet, command, slot, path, checksum);
    Send(packet, sizeof packet);
}

uint16_t TransferCore::MillisPerPacket() const
{
    return TransferPacing::ClampDelay(m_config ? m_config->MILLIS_PER_PACKET : TransferPacing::kStartDelayMs);
}

// A packet size of 0 (which the settings accept) would give no packets at
// all: the default stands in for it.
uint32_t TransferCore::PacketSize() const
{
    const uint32_t p = m_config ? m_config->PACKET_SIZE_BYTES : kDefaultPacketSize;
    return p == 0 ? kDefaultPacketSize : std::min<uint32_t>(p, wire::kMaxPacketSize);
}

// Only a slot that is active carries a file: an idle slot may still hold
// the name of the file it carried last.
bool TransferCore::IsSlotFile(int slot, const std::string& path) const
{
    const std::string& name = m_slots[static_cast<size_t>(slot)]->Name();
    return m_active[static_cast<size_t>(slot)] != 0 && !name.empty() && SamePath(name, path);
}

std::string TransferCore::LocalPath(const std::string& path) const { return MapBelowRoot(m_root, m_localRoot, path); }

FileEntry* TransferCore::SlotEntry(int slot)
{
    const int i = m_tableIndex[static_cast<size_t>(slot)];
    return m_table.Valid(i) ? &m_table[i] : nullptr;
}

void TransferCore::FreeSlot(int slot)
{
    m_slots[static_cast<size_t>(slot)]->CloseFile();
    m_active[static_cast<size_t>(slot)] = 0;
}

bool TransferCore::FirstRefusal(const char* reason, const std::string& path)
{
    if (m_refused.size() >= 4096)
        m_refused.clear();
    return m_refused.insert(std::string(reason) + '\n' + path).second;
}

void TransferCore::QueueFile(const std::string& given)
{
    std::string path, source;
    FileEntry::Look look;
    if (QueueFileSource(given, path, source, look))
        QueueFile(path, FileChecksum(source), look);
}

bool TransferCore::QueueFileSource(const std::string& given, std::string& path, std::string& source,
                                   FileEntry::Look& look)
{
    // One file is offered under several spellings (the writers and the
    // folder walk join names with different separators): it gets one entry,
    // under one spelling.
    path = SpellBelowRoot(m_root, given);
    // A master's own outputs (outside the folder it receives into) are
    // offered as a puppet's are, but a master sends nothing and announces
    // only what it received: they are passed over without a word, so a
    // master processing its own files logs no refusal for each output.
    const bool below = !path.empty() && path.size() <= wire::kMaxPathText;
    if (m_role == LinkRole::Master && !below)
        return false;
    // The master reads what it queues from its receive folder: only regular
    // files there (a pipe would block the checksum read for ever).
    const bool safe = m_role == LinkRole::Puppet || IsSafeLocalFile(m_localRoot, LocalPath(path));
    if (!below || !safe) {
        if (FirstRefusal("queue", given))
            Log(1, "ArchiveFileTx refused to queue %s: not a file below %s", given.c_str(), m_root.c_str());
        return false;
    }
    const int found = m_table.Find(path);
    if (found >= 0 ? !ChangedSinceListed(found) : Retired(path))
        return false;
    if (m_stop != nullptr && m_stop->load())
        return false;
    source = LocalPath(path);
    look = LookOf(source);
    return true;
}

void TransferCore::QueueFile(const std::string& path, uint16_t checksum, const FileEntry::Look& look)
{
    if (m_stop != nullptr && m_stop->load())
        return;
    const int found = m_table.Find(path);
    if (found >= 0) {
        Relist(found, checksum, look);
        return;
    }
    const int i = AddEntry(path, "cmd");
    if (i < 0)
        return;
    (m_role == LinkRole::Puppet ? m_table[i].senderChecksum : m_table[i].receiverChecksum) = checksum;
    m_table[i].look = look;
}

// The puppet's supervisor offers its files on every turn; one it processed
// again (or that was replaced) since its checksum was read is read again
// and, when it is no longer the file the master confirmed, verified again.
bool TransferCore::ChangedSinceListed(int index) const
{
    const FileEntry& e = m_table[index];
    return m_role == LinkRole::Puppet && !OnActiveSlot(index) && e.state < kCancelOffset &&
           LookOf(LocalPath(e.name)) != e.look;
}

void TransferCore::Relist(int index, uint16_t checksum, const FileEntry::Look& look)
{
    FileEntry& e = m_table[index];
    if (!ChangedSinceListed(index))
        return;
    const bool same = checksum == e.senderChecksum;
    e.look = look;
    e.senderChecksum = checksum;
    if (e.state < kDone || (e.state == kDone && same))
        return;
    Log(0, "ArchiveFileTx File %s changed since it was verified; it is verified again", e.name.c_str());
    e.state = kQueued;
    e.verified = 0;
    e.skipped = 0;
    e.countdown = 0;
    e.doneLogged = 0;
}

// An entry is taken over only once its file is finished here and no slot
// carries it: on the puppet done or skipped, on the master in place.
bool TransferCore::MayTakeOver(int i) const
{
    const FileEntry& e = m_table[i];
    if (OnActiveSlot(i))
        return false;
    if (m_role == LinkRole::Puppet)
        return e.state == kDone || (e.state == kFinished && !e.refused);
    return e.state == kFinished && !Busy(e.name);
}

int TransferCore::AddEntry(const std::string& path, const char* step)
{
    // A puppet remembers the files whose entries it gave up, so that the
    // supervisor's next offer of one does not take an entry again while
    // files never listed wait.
    const int i = m_table.Add(path, [this](int j) {
        if (!MayTakeOver(j))
            return false;
        if (m_role == LinkRole::Puppet)
            m_retired[m_table[j].name] = m_table[j].look;
        return true;
    });
    if (i < 0 && !m_tableFullLogged) {
        // The supervisor offers its files on every turn and the peer repeats
        // its packets: the file is taken once an entry is free, and one line
        // says that files wait.
        m_tableFullLogged = true;
        Log(1, "ArchiveFileTx %s, MaxFiles reached: %d files listed, more wait until listed ones are finished", step,
            m_table.Count());
    }
    return i;
}

void TransferCore::RemoveEntry(int index)
{
    static_assert(FileTable::kCapacity <= kNoEntry, "no entry's index reaches kNoEntry");
    m_table.Remove(index);
    for (uint16_t& i : m_tableIndex) {
        if (i == index)
            i = kNoEntry;
        else if (i != kNoEntry && i > index)
            --i;
    }
    for (FileWait& w : m_fileWaits) {
        if (w.index == index)
            w.index = kNoEntry;
        else if (w.index != kNoEntry && w.index > index)
            --w.index;
    }
}

bool TransferCore::Retired(const std::string& path)
{
    const auto it = m_retired.find(path);
    if (it == m_retired.end())
        return false;
    if (LookOf(LocalPath(path)) == it->second)
        return true;
    m_retired.erase(it); // changed since: listed again
    return false;
}

FileEntry::Look TransferCore::LookOf(const std::string& localPath)
{
    FileEntry::Look look;
    struct stat st {};
    // Anything but a file at the name (a folder that took its place) is no
    // file to send: it looks as a missing file does.
    if (::stat(HostPath(localPath).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        look.size = st.st_size;
        look.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        look.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        look.inode = st.st_ino;
    }
    return look;
}

uint8_t TransferCore::FindFile(const std::string& path, int& index) const
{
    index = m_table.Find(path);
    return index < 0 ? 0 : m_table[index].copyPresent;
}

void TransferCore::RunSendCycle()
{
    for (int s = 0; s < 2; ++s) {
        SlotUpkeep(s);
        if (m_role == LinkRole::Puppet && m_active[static_cast<size_t>(s)])
            SendData(s);
    }
    if (m_role == LinkRole::Puppet)
        OfferRefusedAgain();
    AnnounceStep();
    if (m_role == LinkRole::Puppet)
        StartNextFile();
    CountdownTick();
    m_delayInForce = MillisPerPacket();
}

// A refused file that is gone by then leaves the table instead: its way
// may still be blocked, and it would be offered, refused and counted for
// ever.
void TransferCore::OfferRefusedAgain()
{
    const int64_t now = m_clock.NowMilliseconds();
    for (int i = m_table.Count() - 1; i >= 0; --i) {
        FileEntry& e = m_table[i];
        if (e.refused && e.state == kFinished && now - e.refusedAt >= m_refusedOfferMs) {
            if (RemovedIfVanished(i))
                continue;
            e.state = kQueued;
            e.verified = 0;
            e.countdown = 0;
        }
    }
}

void TransferCore::AnnounceStep()
{
    if (!m_linkUp || m_active[0] || m_table.Count() == 0)
        return;
    const int count = m_table.Count();
    int32_t& cursor = m_table.AnnounceCursor();
    if (cursor < 0 || cursor >= count)
        cursor = 0;
    // Entries that may not be announced now are passed over in the same
    // cycle: with hundreds of files done, the next one waiting is announced
    // at once rather than once the cursor has walked past all of them.
    for (int step = 0; step < count; ++step) {
        const int i = cursor;
        cursor = (cursor + 1) % count;
        FileEntry& e = m_table[i];
        if (e.countdown != 0 || !MayAnnounce(i))
            continue;
        if (m_role == LinkRole::Puppet && (RemovedIfVanished(i) || SkipIfTooLarge(i)))
            return;
        uint16_t own = e.senderChecksum;
        if (m_role == LinkRole::Master)
            own = e.copyPresent || e.state < kToSend ? e.receiverChecksum : kNoCopy;
        SendAnnounce(wire::kCmdAnnounce, 3, e.name, own);
        e.state = kAnnounced;
        e.countdown = kCountdownReset;
        return;
    }
}

// Both stations announce files not yet under way. The master also announces
// again, once its countdown ran out, a file it still waits for that no slot
// receives (the header it asked for, or the peer's answer, was lost; or the
// peer took a stale packet for its done): the peer either confirms it done
// or sends it again, so no file waits for ever on a lost packet.
bool TransferCore::MayAnnounce(int i) const
{
    const FileEntry& e = m_table[i];
    if (m_role == LinkRole::Puppet)
        return e.state < kToSend;
    // Not while a header of it waits for the copy here: the peer would take
    // the asking for a request to start the file over.
    return (e.state < kToSend || (e.state < kDone && !OnActiveSlot(i))) && !Busy(e.name);
}

bool TransferCore::OnActiveSlot(int i) const
{
    return (m_active[0] && m_tableIndex[0] == i) || (m_active[1] && m_tableIndex[1] == i);
}

void TransferCore::CountdownTick()
{
    const int count = m_table.Count();
    const bool idle = !m_active[0] && !m_active[1];
    int smallest = -1;
    for (int i = 0; i < count; ++i) {
        FileEntry& e = m_table[i];
        if (e.countdown > 0)
            --e.countdown;
        if (idle)
            e.countdown = std::min(e.countdown, kCountdownReset);
        if (e.countdown > 0 && (smallest < 0 || e.countdown < m_table[smallest].countdown))
            smallest = i;
    }
    const float rate = m_role == LinkRole::Puppet ? m_pacing.SendRate() : m_pacing.ReceiveRate();
    if (rate < 1000.0f && smallest >= 0)
        m_table[smallest].countdown = std::min(m_table[smallest].countdown, kCountdownReset);
}

void TransferCore::SlotUpkeep(int slot)
{
    if (!m_active[static_cast<size_t>(slot)])
        return;
    FileEntry* e = SlotEntry(slot);
    if (e == nullptr) {
        FreeSlot(slot);
        return;
    }
    // A header for the slot waits for the copy here: no request is made for
    // the file it replaces.
    if (m_role == LinkRole::Master && HeaderWaiting(slot))
        return;
    if (m_linkUp) {
        if (e->state == kToSend)
            FreeSlot(slot);
        else if (e->state == kQueued || e->state == kAnnounced || e->state == kAsking)
            CompleteOrRequest(slot, true);
        else if (e->state == kTransferring && m_role == LinkRole::Master && FellSilent(slot)) {
            // The peer stopped sending the file before its end and its word
            // on why was lost (the file is gone there): asking for the rest
            // brings either the packets or that word again.
            e->countdown = 0;
            CompleteOrRequest(slot, true);
        }
    }
    // A done file leaves its slot; on the master it is then put in place
    // (TakeFinishJobs).
    if (m_active[static_cast<size_t>(slot)] && e->state == kDone)
        FreeSlot(slot);
}

bool TransferCore::FellSilent(int slot)
{
    uint16_t& cycles = m_silentCycles[static_cast<size_t>(slot)];
    if (cycles < kCountdownReset) {
        ++cycles;
        return false;
    }
    cycles = 0;
    return true;
}

bool TransferCore::OnDatagram(const uint8_t* p, size_t size)
{
    const std::string why = wire::CheckDatagram(p, size);
    if (!why.empty() && RefuseOversizedHeader(p, size))
        return false;
    if (!why.empty()) {
        if (size >= wire::kHeadSize && le::GetU16(p, 0) == wire::kMagic && why.rfind("unknown command", 0) == 0)
            Log(2, "ArchiveFileTx Error, Unknown packet cmd:%d", wire::CommandOf(p));
        else
            Log(1, "ArchiveFileTx dropped a datagram: %s", why.c_str());
        return false;
    }
    // A datagram taken again once a file was read counts once.
    if (!m_replaying)
        m_pacing.CountReceived(size);
    m_datagram = p;
    m_datagramSize = size;
    const bool puppet = m_role == LinkRole::Puppet;
    switch (wire::CommandOf(p)) {
    case wire::kCmdHeader:
        if (!puppet)
            OnHeader(p, size);
        break;
    case wire::kCmdData:
        if (!puppet)
            OnData(p, size);
        break;
    case wire::kCmdAck: OnAckPacket(p); break;
    case wire::kCmdResend:
    case wire::kCmdFirstRequest:
        if (puppet)
            OnRequest(p);
        break;
    case wire::kCmdRestart:
        if (puppet)
            OnRestart(p);
        break;
    case wire::kCmdAnnounce:
    case wire::kCmdDone: OnStatusPacket(p); break;
    case wire::kCmdConfiguration: OnConfiguration(p); break;
    case wire::kCmdCommand: OnCommand(p[4]); break;
    case wire::kCmdStatus: OnLinkStatus(p); break;
    default: break;
    }
    m_datagram = nullptr;
    m_datagramSize = 0;
    return true;
}

void TransferCore::OnConfiguration(const uint8_t* p)
{
    m_peerHeard = true;
    const uint8_t* image = p + wire::kHeadSize;
    if (image[ConfigOffset::FILE_TX_CLIENT] != 0) {
        Log(0, "ArchiveFileTx Configuration was read but rejected, since we are Master");
        return;
    }
    if (image[ConfigOffset::AUTO_RESET] != 0)
        ResetFileTable();
    if (m_config != nullptr)
        m_config->Parse(image);
    if (m_host != nullptr)
        m_host->RemoteConfig();
}

void TransferCore::OnCommand(uint8_t code)
{
    m_peerHeard = true;
    const bool processing = m_host != nullptr && m_host->IsProcessing();
    const bool riaat = m_host != nullptr && m_host->IsRiaatTransfer();
    switch (code) {
    case 0:
        if (m_host != nullptr && !processing) {
            m_host->RemoteStartStop(1);
            m_host->RemoteRiaatTransfer(1);
        }
        break;
    case 1:
        if (m_host != nullptr && processing) {
            m_host->RemoteStartStop(0);
            m_host->RemoteRiaatTransfer(0);
        }
        break;
    case 2:
        if (m_config != nullptr) {
            std::vector<uint8_t> packet(wire::kConfigPacketSize);
            wire::PutHead(packet.data(), wire::kCmdConfiguration, 0);
            m_config->Serialize(packet.data() + wire::kHeadSize);
            Send(packet.data(), packet.size());
        }
        break;
    case 3: {
        uint8_t status[wire::kStatusPacketSize];
        BuildStatus(status);
        Send(status, sizeof status);
        break;
    }
    case 4:
        if (m_host != nullptr && !riaat)
            m_host->RemoteRiaatTransfer(1);
        break;
    case 5:
        if (m_host != nullptr && riaat)
            m_host->RemoteRiaatTransfer(0);
        break;
    default: break;
    }
}

void TransferCore::OnLinkStatus(const uint8_t* p)
{
    m_peerStatus = wire::ParseStatus(p);
    // The master sends at the pace its puppet found; the value is the
    // peer's, so it is held within the same bounds as our own.
    if (m_role == LinkRole::Master && m_config != nullptr)
        m_config->MILLIS_PER_PACKET = TransferPacing::ClampDelay(m_peerStatus.packetDelayMs);
}

void TransferCore::BuildStatus(uint8_t* packet) const
{
    wire::LinkStatus s;
    int listed = 0;
    int done = 0;
    // The master counts the files it holds whole (done) and those it waits
    // for, not those it refused; the puppet every file it lists, done once
    // the master confirmed it or it gave it up.
    for (int i = 0; i < m_table.Count(); ++i) {
        const FileEntry& e = m_table[i];
        const bool held =
            m_role == LinkRole::Master ? HeldWhole(e) : e.state == kDone || (e.state == kFinished && !e.refused);
        const bool refusedHere = m_role == LinkRole::Master && e.state == kFinished && !held;
        listed += refusedHere ? 0 : 1;
        done += held ? 1 : 0;
    }
    if (done == listed)
        s.linkState = 3;
    else if ((listed > 0 && (m_table.AnnounceCursor() > 0 || m_table.NextFile() > 0)) ||
             m_pacing.ReceiveRate() > 1000.0f)
        s.linkState = 2;
    else
        s.linkState = m_linkUp ? 1 : 0;
    s.processing = m_host != nullptr && m_host->IsProcessing() ? 1 : 0;
    s.filesDone = static_cast<uint16_t>(done);
    s.filesListed = static_cast<uint16_t>(listed);
    s.packetDelayMs = m_role == LinkRole::Puppet ? m_pacing.CurrentDelay() : MillisPerPacket();
    s.speedLimitKbit = m_host != nullptr ? m_host->TransferSpeed() : 0;
    wire::BuildStatus(packet, s);
}

void TransferCore::SendCommand(uint8_t code)
{
    uint8_t packet[wire::kCommandPacketSize];
    wire::BuildCommand(packet, code);
    Send(packet, sizeof packet);
}

void TransferCore::ResetFileTable()
{
    for (int s = 0; s < 2; ++s) {
        FreeSlot(s);
        m_lastRequested[static_cast<size_t>(s)] = 0;
        m_tableIndex[static_cast<size_t>(s)] = 0;
    }
    m_table.Reset();
    m_tableFullLogged = false;
    m_retired.clear();
    // Files received but not yet in place are found again on disk.
    m_findLeftovers = true;
}

void TransferCore::CloseSlotFiles()
{
    m_slots[0]->CloseFile();
    m_slots[1]->CloseFile();
    ForgetFileWork();
    for (int i = 0; i < m_table.Count(); ++i)
        m_table[i].finishFailed = 0;
}

void TransferCore::CancelAll()
{
    SendCommand(5);
    for (int i = 0; i < m_table.Count(); ++i)
        if (m_table[i].state < kDone)
            m_table[i].state = static_cast<uint8_t>(m_table[i].state + kCancelOffset);
    if (m_role == LinkRole::Puppet) {
        FreeSlot(0);
        FreeSlot(1);
    }
}

void TransferCore::ResendCancelled()
{
    for (int i = 0; i < m_table.Count(); ++i) {
        uint8_t& state = m_table[i].state;
        if (state >= kCancelOffset)
            state = static_cast<uint8_t>(state - kCancelOffset);
        if (state == kTransferring || state == kAsking)
            state = kToSend;
    }
}

uint16_t TransferCore::UpdatePacing(uint16_t speedLimitKbit)
{
    const uint16_t next = m_pacing.UpdatePacing(speedLimitKbit, MillisPerPacket());
    if (m_config != nullptr)
        m_config->MILLIS_PER_PACKET = next;
    return next;
}

float TransferCore::ExpectedRate() const
{
    if (m_config == nullptr)
        return 0.0f;
    // The packet size the link sends with (the default for 0).
    return TransferPacing::ExpectedRate(static_cast<uint16_t>(PacketSize()), MillisPerPacket());
}

bool TransferCore::Throughput(float& receiveRate, float& sendRate)
{
    m_pacing.Throughput(m_clock.NowMilliseconds(), receiveRate, sendRate);
    return true;
}

// Share of slot 0's packets (the header's leading bytes included) that are
// done; never above 100, although packets 0..N are one more than N.
uint8_t TransferCore::PercentComplete() const
{
    if (m_peerStatus.filesDone == m_peerStatus.filesListed || (!m_active[0] && !m_active[1]))
        return 0;
    const TransferSlot& slot = *m_slots[0];
    const uint32_t n = slot.PacketCount();
    if (n == 0)
        return 0;
    uint32_t c = 0;
    for (uint32_t k = 0; k <= n; ++k)
        c += slot.Flag(k) != 0 ? 1 : 0;
    const auto percent = static_cast<uint32_t>((c * 100.0 + 0.5) / n);
    return static_cast<uint8_t>(std::min<uint32_t>(percent, 100));
}
