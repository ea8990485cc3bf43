// The link's two threads: the sending cycle ("FileCmd Thread") and the
// receiving loop with its dispatch ("FileTlm Thread").

#include "remote/ArchiveFileTx.h"

#include "foundation/StatusLog.h"
#include "platform/Endian.h"
#include "platform/FieldText.h"
#include "remote/LinkPackets.h"
#include "remote/TransferCore.h"
#include "remote/UdpClient.h"
#include "remote/UdpServer.h"

#include <algorithm>
#include <cstring>

namespace {

// Replies the receiving thread may have waiting for the next sending cycle;
// beyond that they are dropped like lost datagrams (the protocol asks again).
constexpr size_t kOutboxLimit = 256;
// Datagrams taken between two rests of the receiving thread.
constexpr int kDatagramsPerRest = 64;

} // namespace

void ArchiveFileTx::CmdThreadEntry(void* self)
{
    auto* link = static_cast<ArchiveFileTx*>(self);
    link->CmdThreadLoop();
    link->MarkExited(link->m_cmdExited);
}

void ArchiveFileTx::TlmThreadEntry(void* self)
{
    auto* link = static_cast<ArchiveFileTx*>(self);
    link->TlmThreadLoop();
    link->MarkExited(link->m_tlmExited);
}

void ArchiveFileTx::FileThreadEntry(void* self)
{
    auto* link = static_cast<ArchiveFileTx*>(self);
    link->FileThreadLoop();
    link->MarkExited(link->m_fileExited);
}

// Reads what the core's steps wait for, then hands it back; the steps that
// go on may post replies (sent by the sending thread) and notices for the
// host. The rest is only an upper bound: the other threads wake it.
void ArchiveFileTx::FileThreadLoop()
{
    MarkCurrentThread(false);
    while (m_run) {
        std::vector<std::pair<uint32_t, int>> events;
        {
            std::unique_lock lock(m_coreMutex);
            RunFileJobs(lock);
            events.swap(m_notices);
        }
        NotifyHost(events);
        m_fileWake.SleepFor(m_timing.peerWait);
    }
}

void ArchiveFileTx::WakeFileThreadIfNeeded()
{
    if (m_core && m_core->HasFileJobs())
        m_fileWake.Wake();
}

void ArchiveFileTx::CmdThreadLoop()
{
    MarkCurrentThread(true);
    if (!WaitForPeer())
        return;
    bool checkPending = false;
    while (m_run) {
        if (!SuperviseConnection(checkPending))
            continue;
        SendCycle();
        uint16_t delay = 150;
        {
            std::lock_guard lock(m_coreMutex);
            if (m_core)
                delay = m_core->MillisPerPacket();
        }
        m_cmdWake.SleepFor(std::chrono::milliseconds(delay));
    }
}

// Nothing is sent until the peer has sent a configuration or a command, or
// the operator gave the go.
bool ArchiveFileTx::WaitForPeer()
{
    while (m_run) {
        if (m_go || m_configHeard)
            return true;
        {
            std::lock_guard lock(m_coreMutex);
            if (m_core && m_core->PeerHeard())
                return true;
        }
        m_cmdWake.SleepFor(m_timing.peerWait);
    }
    return false;
}

// Connects the command socket (again) when needed; after a connect the link
// counts as up once the receiving socket is bound too. Connect stays until
// the peer's name resolves (tried every 2 s) or the link stops; false after
// a failed connect (the thread rests and tries again).
bool ArchiveFileTx::SuperviseConnection(bool& checkPending)
{
    if (!m_client->IsConnected()) {
        checkPending = true;
        if (!m_client->Connect(0, &m_stopping)) {
            m_linkUp = false;
            m_cmdWake.SleepFor(m_timing.connectRetry);
            return false;
        }
    }
    if (checkPending) {
        if (m_bound) {
            if (m_log != nullptr)
                m_log->Log("Ethernet connection re-established");
            m_linkUp = true;
            checkPending = false;
        } else {
            m_linkUp = false;
        }
    }
    return true;
}

void ArchiveFileTx::SendCycle()
{
    std::vector<uint8_t> config;
    std::vector<uint8_t> commands;
    {
        std::lock_guard lock(m_requestMutex);
        config.swap(m_configPacket);
        commands.swap(m_commands);
    }
    if (!config.empty())
        SendDirect(config.data(), config.size());
    std::vector<FinishJob> jobs;
    {
        std::unique_lock lock(m_coreMutex);
        if (!m_core)
            return;
        m_core->SetLinkUp(m_linkUp);
        for (uint8_t code : commands)
            m_core->SendCommand(code);
        m_core->RunSendCycle();
        WakeFileThreadIfNeeded();
        jobs = m_core->TakeFinishJobs();
    }
    DrainOutbox();
    // Unpacking and renaming received files wait on the disk and on 7-Zip:
    // done without the core lock, so that neither the host nor the
    // receiving thread waits for them; a stop ends 7-Zip.
    if (jobs.empty())
        return;
    for (FinishJob& job : jobs)
        TransferCore::RunFinishJob(job, &m_stopping);
    std::lock_guard lock(m_coreMutex);
    if (m_core) {
        m_core->FinishJobsDone(jobs);
        WakeFileThreadIfNeeded(); // copies that waited for the search of leftovers
    }
}

void ArchiveFileTx::RunFileJobs(std::unique_lock<std::mutex>& lock)
{
    // A step taken again may want another reading (a header: the copy's
    // checksum, then its blocks, then a copy of it).
    while (m_core && !m_stopping) {
        std::vector<FileJob> jobs = m_core->TakeFileJobs();
        if (jobs.empty())
            return;
        const uint64_t generation = m_coreGeneration;
        lock.unlock();
        for (FileJob& job : jobs)
            TransferCore::RunFileJob(job, &m_stopping, m_timing.fileBlockHook);
        lock.lock();
        // Readings for a core that was replaced (or a link that stopped)
        // meanwhile are of no use.
        if (!m_core || generation != m_coreGeneration)
            return;
        m_core->FileJobsDone(jobs);
    }
}

void ArchiveFileTx::DrainOutbox()
{
    std::deque<std::vector<uint8_t>> out;
    size_t dropped = 0;
    {
        std::lock_guard lock(m_requestMutex);
        out.swap(m_outbox);
        dropped = m_outboxDropped;
        m_outboxDropped = 0;
    }
    for (const auto& packet : out)
        SendDirect(packet.data(), packet.size());
    if (dropped > 0 && m_log != nullptr)
        m_log->LogLevel(1, "ArchiveFileTx %zu replies dropped, more than %zu were waiting", dropped, kOutboxLimit);
}

bool ArchiveFileTx::SendDirect(const uint8_t* data, size_t size)
{
    return m_client && m_client->IsConnected() && m_client->Send(data, size);
}

void ArchiveFileTx::Post(const uint8_t* data, size_t size)
{
    std::lock_guard lock(m_requestMutex);
    if (m_outbox.size() >= kOutboxLimit) {
        ++m_outboxDropped;
        return;
    }
    m_outbox.emplace_back(data, data + size);
}

void ArchiveFileTx::TlmThreadLoop()
{
    MarkCurrentThread(false);
    std::vector<uint8_t> buffer(UdpServer::kBufferSize);
    while (m_run) {
        if (!m_bound) {
            if (!m_server->Bind()) {
                m_tlmWake.SleepFor(m_timing.bindRetry);
                continue;
            }
            m_bound = true;
        }
        bool strangers = false;
        for (int i = 0; i < kDatagramsPerRest && m_run; ++i) {
            size_t size = 0;
            int32_t error = 0;
            const bool got = m_server->ReceiveDatagram(buffer.data(), buffer.size(), size, error);
            strangers = strangers || m_server->ForeignDropped();
            if (!got)
                break;
            Dispatch(buffer.data(), size);
        }
        // While a stranger floods the port its datagrams are drained without
        // the rest, so that they cannot fill the socket's queue and crowd out
        // the peer's.
        if (!strangers)
            m_tlmWake.SleepFor(m_timing.receiveRest);
    }
}

void ArchiveFileTx::Dispatch(const uint8_t* p, size_t size)
{
    if (size >= wire::kHeadSize && le::GetU16(p, 0) == wire::kMagic) {
        const uint8_t command = wire::CommandOf(p);
        if (command == wire::kCmdConfiguration && size == wire::kConfigPacketSize) {
            OnConfigurationPacket(p);
            return;
        }
        if (command == wire::kCmdStatus && size == wire::kStatusPacketSize) {
            std::lock_guard lock(m_statusMutex);
            m_peerStatus.assign(p, p + size);
            m_peerStatusFresh = true;
        }
    }
    std::vector<std::pair<uint32_t, int>> events;
    {
        std::unique_lock lock(m_coreMutex);
        if (!m_core)
            return;
        m_core->OnDatagram(p, size);
        WakeFileThreadIfNeeded();
        events.swap(m_notices);
    }
    NotifyHost(events);
}

// A configuration from the peer. A master never takes one: a master and a
// puppet on one machine would otherwise turn the master into a puppet with
// the echo of its own configuration. The record keeps this station's own
// configuration file name, goes through the file's repairs and is handed to
// the host, which applies it on its own thread.
void ArchiveFileTx::OnConfigurationPacket(const uint8_t* packet)
{
    m_configHeard = true;
    m_cmdWake.Wake();
    const uint8_t* image = packet + wire::kHeadSize;
    if (m_role == kRoleMaster || image[ConfigOffset::FILE_TX_CLIENT] != 0) {
        if (m_log != nullptr)
            m_log->Log("ArchiveFileTx Configuration was read but rejected, since we are Master");
        return;
    }
    ConfigRecord received;
    {
        std::lock_guard lock(m_coreMutex);
        received = m_config;
    }
    const std::string ownName = FieldText(received.CFG_FILE_NAME);
    received.Parse(image);
    SetFieldText(received.CFG_FILE_NAME, ownName);
    ConfigRecord::RepairSettings(received, ConfigRecord::kSize);
    if (received.AUTO_RESET != 0) {
        std::lock_guard lock(m_coreMutex);
        if (m_core)
            m_core->ResetFileTable();
    }
    std::lock_guard lock(m_hostMutex);
    if (m_host != nullptr)
        m_host->RemoteConfig(received);
}
