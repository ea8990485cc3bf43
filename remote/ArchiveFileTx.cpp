/*
 * Runs one end of a UDP file-transfer link. Start picks the master or puppet role, builds a client
 * socket toward the peer and a listening server socket from the configuration, keeps or rebuilds a
 * TransferCore, and starts three threads: command, telemetry and file read. The core is only
 * reached under m_coreMutex. Its datagrams go out through Channel, and its notices to the host go
 * through HostEvents and NotifyHost. A restart or stop asked for on one of the link's own threads
 * cannot join that thread, so it is deferred or only signalled. m_coreGeneration lets QueueFile,
 * which reads the file unlocked, notice that the core was replaced or stopped meanwhile, and the
 * destructor waits until no QueueFile call is left.
 */
#include "remote/ArchiveFileTx.h"

#include "foundation/StatusLog.h"
#include "platform/FieldText.h"
#include "remote/FileChecksum.h"
#include "remote/LinkPackets.h"
#include "remote/TransferCore.h"
#include "remote/UdpClient.h"
#include "remote/UdpServer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Names given to SetupThreadRecord for the three link threads, also used in the log line of a
// thread slow to end.
constexpr const char* kCmdThreadName = "FileCmd Thread";
constexpr const char* kTlmThreadName = "FileTlm Thread";
constexpr const char* kFileThreadName = "FileRead Thread";
// Stored and handed on unchanged; outside a real-time process they leave
// both threads at normal priority.
constexpr int32_t kCmdThreadPriority = 4;
constexpr int32_t kTlmThreadPriority = 5;
constexpr int32_t kFileThreadPriority = 0;
// Stack size for each link thread: 0x20000 bytes, that is 131072.
constexpr uint32_t kThreadStack = 0x20000;
// Addresses are cut to 24 characters before use and comparison, so two peers that differ only
// after the 24th character count as the same peer in Start.
constexpr size_t kAddressText = 24;
constexpr int32_t kMaxPort = 65535;

// The thread the caller runs on, when it is one of a link's own.
thread_local const ArchiveFileTx* tl_link = nullptr;
// Whether the marked thread may send datagrams itself, as Channel checks; set together with
// tl_link by MarkCurrentThread.
thread_local bool tl_sending = false;

// Accepts 1 to 65535: port 0, negative ports and, for example, 70000 mean no link.
bool UsablePort(int32_t port) { return port > 0 && port <= kMaxPort; }

// The periodic status request, and how many commands may wait for a link
// that has not connected yet (the operator's clicks; the oldest goes first).
constexpr uint8_t kStatusRequest = 3;
// With 16 commands waiting, a 17th drops the oldest (see SendCommand).
constexpr size_t kCommandLimit = 16;

} // namespace

// The core's datagrams: sent at once on the sending thread, posted to the
// outbox from any other.
class ArchiveFileTx::Channel : public DatagramChannel {
public:
    explicit Channel(ArchiveFileTx& link) : m_link(link) {}
    bool Send(const uint8_t* data, size_t size) override
    {
        // Only a thread that this link marked with sending set sends at once; another link's
        // thread or the host's thread posts instead.
        if (tl_link == &m_link && tl_sending)
            return m_link.SendDirect(data, size);
        // Posting always reports success; whether the datagram leaves is decided later when the
        // outbox is sent.
        m_link.Post(data, size);
        return true;
    }

private:
    ArchiveFileTx& m_link;
};

// The core's view of the host. The notices are collected while the core
// lock is held and handed to the host after it is released. The host's
// flags are read under the host lock (taken after the core lock, never
// before it).
class ArchiveFileTx::HostEvents : public LinkHost {
public:
    explicit HostEvents(ArchiveFileTx& link) : m_link(link) {}
    bool IsProcessing() const override
    {
        // Without a host the core sees not processing, no RIAAT transfer and speed 0.
        std::lock_guard lock(m_link.m_hostMutex);
        return m_link.m_host != nullptr && m_link.m_host->IsProcessing();
    }
    bool IsRiaatTransfer() const override
    {
        std::lock_guard lock(m_link.m_hostMutex);
        return m_link.m_host != nullptr && m_link.m_host->IsRiaatTransfer();
    }
    uint16_t TransferSpeed() const override
    {
        std::lock_guard lock(m_link.m_hostMutex);
        return m_link.m_host != nullptr ? m_link.m_host->TransferSpeed() : 0;
    }
    // Only recorded here; the host's handlers run later from NotifyHost, so they never run inside
    // the core lock.
    void RemoteStartStop(int wParam) override { m_link.m_notices.emplace_back(WM_REMOTE_START_STOP, wParam); }
    void RemoteRiaatTransfer(int wParam) override { m_link.m_notices.emplace_back(WM_REMOTE_RIAAT_TRANSFER, wParam); }
    // Configurations are taken by the link before the core sees them.
    void RemoteConfig() override {}

private:
    ArchiveFileTx& m_link;
};

ArchiveFileTx::ArchiveFileTx(StatusLog* log, const LinkClock* clock) : ArchiveFileTx(log, clock, Timing{}) {}

// A null clock falls back to the link's own system clock; the link's own configuration record logs
// to the same log.
ArchiveFileTx::ArchiveFileTx(StatusLog* log, const LinkClock* clock, Timing timing)
    : m_log(log), m_clock(clock != nullptr ? *clock : m_systemClock), m_timing(timing),
      m_channel(std::make_unique<Channel>(*this)), m_hostEvents(std::make_unique<HostEvents>(*this))
{
    m_config.m_pLog = log;
}

// Counts QueueFile calls in progress, and each exit wakes the destructor, which waits for the
// count to reach zero.
class ArchiveFileTx::QueueCall {
public:
    explicit QueueCall(ArchiveFileTx& link) : m_link(link)
    {
        std::lock_guard lock(m_link.m_callMutex);
        ++m_link.m_queueCalls;
    }
    ~QueueCall()
    {
        std::lock_guard lock(m_link.m_callMutex);
        --m_link.m_queueCalls;
        m_link.m_callsChanged.notify_all();
    }
    QueueCall(const QueueCall&) = delete;
    QueueCall& operator=(const QueueCall&) = delete;

private:
    ArchiveFileTx& m_link;
};

// Stop comes first: it sets m_stopping, which lets a QueueFile busy with a checksum return early,
// so the wait for the call count can end.
ArchiveFileTx::~ArchiveFileTx()
{
    Stop();
    std::unique_lock lock(m_callMutex);
    m_callsChanged.wait(lock, [this] { return m_queueCalls == 0; });
}

void ArchiveFileTx::SetHost(RemoteHost* host)
{
    std::lock_guard lock(m_hostMutex);
    m_host = host;
}

// An empty list takes no lock, and with no host the notices are dropped; any message other than
// start/stop goes to RemoteRiaatTransfer.
void ArchiveFileTx::NotifyHost(const std::vector<std::pair<uint32_t, int>>& events)
{
    if (events.empty())
        return;
    std::lock_guard lock(m_hostMutex);
    if (m_host == nullptr)
        return;
    for (const auto& [message, wParam] : events) {
        if (message == WM_REMOTE_START_STOP)
            m_host->RemoteStartStop(wParam);
        else
            m_host->RemoteRiaatTransfer(wParam);
    }
}

void ArchiveFileTx::MarkCurrentThread(bool sending)
{
    tl_link = this;
    tl_sending = sending;
}

// True only on threads that this object marked, never on the host's thread or another link's.
bool ArchiveFileTx::OnLinkThread() const { return tl_link == this; }

// The puppet's file table is rooted at TARGET; the master's, and that of any other role, at
// SOURCE.
std::string ArchiveFileTx::RootFor(uint8_t role, const ConfigRecord& config) const
{
    return role == kRolePuppet ? FieldText(config.TARGET) : FieldText(config.SOURCE);
}

bool ArchiveFileTx::Start(uint8_t role, const ConfigRecord& config)
{
    // Any role other than master becomes puppet.
    role = role == kRoleMaster ? kRoleMaster : kRolePuppet;
    // On a link thread the restart is only stored, and a later one replaces an earlier one; it
    // returns true though nothing has restarted until the host calls ApplyPendingStart.
    if (OnLinkThread()) {
        std::lock_guard lock(m_pendingMutex);
        m_pendingStart = PendingStart{role, config};
        if (m_log != nullptr)
            m_log->Log("ArchiveFileTx restart deferred: asked for on the link's own thread");
        return true;
    }
    std::lock_guard control(m_controlMutex);
    const std::string peer =
        (role == kRolePuppet ? FieldText(config.CLIENT_IP_ADDRESS) : FieldText(config.SERVER_IP_ADDRESS))
            .substr(0, kAddressText);
    // Only the run state, the role and the cut peer address are compared; when they match, sockets
    // and threads stay and only the settings and core are refreshed.
    const bool same = m_running && m_run && role == m_role && peer == m_peerText;
    if (!same) {
        // Threads are joined before requests are cleared and sockets replaced; if MakeSockets
        // fails the link stays stopped with the new role and Start returns false.
        StopThreads();
        ClearRequests();
        m_role = role;
        if (!MakeSockets(role, config))
            return false;
    }
    {
        std::lock_guard lock(m_coreMutex);
        m_config.AssignSettings(config);
        const std::string root = RootFor(role, config);
        const LinkRole coreRole = role == kRolePuppet ? LinkRole::Puppet : LinkRole::Master;
        // The table survives a restart in the same role and folder; another
        // role or folder makes its entries meaningless.
        if (!m_core || m_core->Role() != coreRole || root != m_root) {
            m_core =
                std::make_unique<TransferCore>(coreRole, root, std::string(), &m_config, m_log, *m_channel, m_clock);
            m_core->SetHost(m_hostEvents.get());
            m_core->SetStopFlag(&m_stopping);
            m_core->SetOwnerReadsFiles(true);
            m_core->SetRefusedOfferInterval(static_cast<int>(m_timing.refusedOffer.count()));
            m_root = root;
            // A new core bumps the generation, so a QueueFile still reading for the old core
            // discards its entry.
            ++m_coreGeneration;
        }
        // With AUTO_RESET set, every Start clears the table, even one that keeps the core.
        if (m_config.AUTO_RESET != 0)
            m_core->ResetFileTable();
    }
    // Threads start only after the core exists, so their first turns find one.
    if (!same)
        StartThreads();
    return true;
}

// From a link thread nothing is applied and the pending start stays; elsewhere swap takes it out
// under the lock, so each pending start is applied at most once.
bool ArchiveFileTx::ApplyPendingStart()
{
    if (OnLinkThread())
        return false;
    std::optional<PendingStart> pending;
    {
        std::lock_guard lock(m_pendingMutex);
        pending.swap(m_pendingStart);
    }
    return pending && Start(pending->role, pending->config);
}

bool ArchiveFileTx::MakeSockets(uint8_t role, const ConfigRecord& c)
{
    const bool puppet = role == kRolePuppet;
    const std::string peer =
        (puppet ? FieldText(c.CLIENT_IP_ADDRESS) : FieldText(c.SERVER_IP_ADDRESS)).substr(0, kAddressText);
    const std::string own =
        (puppet ? FieldText(c.SERVER_IP_ADDRESS) : FieldText(c.CLIENT_IP_ADDRESS)).substr(0, kAddressText);
    const int32_t sendPort = puppet ? c.SERVER_UDP_CMD_PORT : c.CLIENT_UDP_CMD_PORT;
    const int32_t listenPort = puppet ? c.SERVER_UDP_TLM_PORT : c.CLIENT_UDP_TLM_PORT;
    // An empty peer or an out-of-range port builds no sockets; the line logged names all three
    // values.
    if (!UsablePort(sendPort) || !UsablePort(listenPort) || peer.empty()) {
        if (m_log != nullptr)
            m_log->LogLevel(2, "ArchiveFileTx Error, no link: peer '%s', command port %d, telemetry port %d",
                            peer.c_str(), sendPort, listenPort);
        return false;
    }
    // The client sends to the peer's command port; the server listens on the telemetry port at the
    // own address for datagrams from the peer.
    m_client = std::make_unique<UdpClient>(peer, sendPort, m_log, m_resolver);
    m_client->SetRetry(m_timing.nameRetry);
    m_server = std::make_unique<UdpServer>(m_log, listenPort, own, peer, m_resolver);
    m_server->SetName("Tlm");
    m_server->SetStopFlag(&m_stopping);
    m_server->SetLookupRetry(m_timing.nameRetry);
    m_peerText = peer;
    return true;
}

void ArchiveFileTx::StartThreads()
{
    // Run flags are set before the threads start, so their loops see a running link from their
    // first turn.
    m_run = true;
    m_stopping = false;
    m_bound = false;
    m_linkUp = false;
    SetupThreadRecord(m_cmdThread, kCmdThreadName, kCmdThreadPriority, kThreadStack, &ArchiveFileTx::CmdThreadEntry,
                      this);
    SetupThreadRecord(m_tlmThread, kTlmThreadName, kTlmThreadPriority, kThreadStack, &ArchiveFileTx::TlmThreadEntry,
                      this);
    SetupThreadRecord(m_fileThread, kFileThreadName, kFileThreadPriority, kThreadStack, &ArchiveFileTx::FileThreadEntry,
                      this);
    {
        // Exit flags are cleared before any thread starts, so a thread that ends at once is not
        // overwritten as still running.
        std::lock_guard lock(m_exitMutex);
        m_cmdExited = m_tlmExited = m_fileExited = false;
    }
    const bool cmd = StartThread(m_cmdThread);
    const bool tlm = StartThread(m_tlmThread);
    const bool file = StartThread(m_fileThread);
    {
        std::lock_guard lock(m_exitMutex);
        // A thread that failed to start counts as exited, so no stop waits for it.
        m_cmdExited = m_cmdExited || !cmd;
        m_tlmExited = m_tlmExited || !tlm;
        m_fileExited = m_fileExited || !file;
    }
    // The link counts as running when the command or telemetry thread started; the file thread
    // alone does not.
    m_running = cmd || tlm;
    if ((!cmd || !tlm || !file) && m_log != nullptr)
        m_log->LogLevel(2, "ArchiveFileTx Error, the link's threads could not all be started");
}

void ArchiveFileTx::MarkExited(bool& exited)
{
    // Set and signalled under the lock: the stop that waits for it cannot
    // go on before this thread has let go of the lock.
    std::lock_guard lock(m_exitMutex);
    exited = true;
    m_exitChanged.notify_all();
}

void ArchiveFileTx::JoinLinkThread(ThreadRecord& record, bool& exited)
{
    // A thread never started is not waited for.
    if (!record.started)
        return;
    std::unique_lock lock(m_exitMutex);
    // Waits joinWait for the exit flag, logs once, then waits without a limit.
    if (!m_exitChanged.wait_for(lock, m_timing.joinWait, [&] { return exited; })) {
        if (m_log != nullptr)
            m_log->LogLevel(1, "ArchiveFileTx %s still busy after %lld ms, waiting for it to end", record.name,
                            static_cast<long long>(m_timing.joinWait.count()));
        m_exitChanged.wait(lock, [&] { return exited; });
    }
    lock.unlock();
    // It has left its loop and touches nothing of ours any more: the join
    // only collects it.
    JoinThread(record, m_timing.joinWait);
}

void ArchiveFileTx::StopThreads()
{
    // Flags first, then every thread is woken, so each can leave a wait and set its exit flag
    // before being joined.
    m_run = false;
    m_stopping = true;
    m_cmdWake.Wake();
    m_tlmWake.Wake();
    m_fileWake.Wake();
    JoinLinkThread(m_cmdThread, m_cmdExited);
    JoinLinkThread(m_tlmThread, m_tlmExited);
    JoinLinkThread(m_fileThread, m_fileExited);
    {
        std::lock_guard lock(m_coreMutex);
        // Bumped after the threads have ended, so any QueueFile result computed before the stop is
        // discarded.
        ++m_coreGeneration;
        if (m_core)
            m_core->CloseSlotFiles();
    }
    if (m_client) {
        m_client->Close();
        m_client->Shutdown();
    }
    if (m_server)
        m_server->Close();
    m_client.reset();
    m_server.reset();
    m_peerText.clear();
    m_running = false;
    m_bound = false;
    m_linkUp = false;
}

bool ArchiveFileTx::Stop()
{
    // Returns before any join; the sockets stay open until a later Start or Stop from outside the
    // link joins the threads.
    if (OnLinkThread()) {
        // A thread cannot join itself: both leave their loops, and the next
        // Start or Stop from the host joins them.
        m_run = false;
        m_stopping = true;
        m_cmdWake.Wake();
        m_tlmWake.Wake();
        m_fileWake.Wake();
        return true;
    }
    std::lock_guard control(m_controlMutex);
    StopThreads();
    return true;
}

void ArchiveFileTx::ResetFileTable()
{
    std::lock_guard lock(m_coreMutex);
    if (m_core)
        m_core->ResetFileTable();
}

void ArchiveFileTx::ResendCancelled()
{
    std::lock_guard lock(m_coreMutex);
    if (m_core)
        m_core->ResendCancelled();
}

bool ArchiveFileTx::TransferringFile(std::string& name)
{
    std::lock_guard lock(m_coreMutex);
    // Of the two transfer slots, the first active one gives the name; name is left unchanged when
    // neither is active or there is no core.
    for (int slot = 0; m_core && slot < 2; ++slot) {
        if (m_core->SlotActive(slot)) {
            name = m_core->Slot(slot).Name();
            return true;
        }
    }
    return false;
}

void ArchiveFileTx::CancelAll()
{
    std::lock_guard lock(m_coreMutex);
    if (m_core)
        m_core->CancelAll();
}

void ArchiveFileTx::QueueFile(const std::string& path)
{
    QueueCall call(*this);
    // The file is read with the core lock released, so the host's calls and
    // the link's threads never wait for the disk. Should the core change
    // or the link stop meanwhile, the entry is made afresh.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string spelled, source;
        FileEntry::Look look;
        uint64_t generation = 0;
        {
            std::lock_guard lock(m_coreMutex);
            if (!m_core || m_stopping || !m_core->QueueFileSource(path, spelled, source, look))
                return;
            generation = m_coreGeneration;
        }
        // A file that cannot be opened is listed with the checksum 0.
        uint16_t sum = 0;
        // A stop during the checksum ends the call; a checksum that fails without a stop leaves
        // sum 0.
        if (!FileChecksum(source, &m_stopping, sum) && m_stopping)
            return;
        std::lock_guard lock(m_coreMutex);
        if (m_stopping || !m_core)
            return;
        // A different generation means the core was rebuilt or the link stopped and restarted, so
        // the lookup is repeated against the current core.
        if (generation == m_coreGeneration) {
            m_core->QueueFile(spelled, sum, look);
            return;
        }
    }
}

uint8_t ArchiveFileTx::FindFile(const std::string& path, int& index)
{
    std::lock_guard lock(m_coreMutex);
    index = -1;
    // With no core the result is 0 and index is -1.
    return m_core ? m_core->FindFile(path, index) : 0;
}

void ArchiveFileTx::SetGo()
{
    // The flag is set before the command thread is woken, so the woken thread sees it.
    m_go = true;
    m_cmdWake.Wake();
}

void ArchiveFileTx::SendCommand(uint8_t code)
{
    std::lock_guard lock(m_requestMutex);
    // A status request already waiting is not queued again; any other code may be queued
    // repeatedly.
    if (code == kStatusRequest && std::find(m_commands.begin(), m_commands.end(), code) != m_commands.end())
        return;
    if (m_commands.size() >= kCommandLimit) {
        if (m_log != nullptr)
            m_log->LogLevel(1, "ArchiveFileTx command %d dropped, %zu were waiting for the link", m_commands.front(),
                            m_commands.size());
        m_commands.erase(m_commands.begin());
    }
    m_commands.push_back(code);
}

namespace {

// Codes "5, 7" with a configuration give "commands 5, 7 and the configuration"; a configuration
// alone gives "the configuration".
std::string DroppedText(const std::string& codes, bool configuration)
{
    std::string text = codes.empty() ? "" : "commands " + codes;
    if (configuration)
        text += std::string(text.empty() ? "" : " and ") + "the configuration";
    return text;
}

} // namespace

void ArchiveFileTx::ClearRequests()
{
    std::lock_guard lock(m_requestMutex);
    // The status request comes again with the next tick; any other command
    // (and a configuration) is lost with the old sockets: one line says so.
    std::string codes;
    for (uint8_t code : m_commands)
        if (code != kStatusRequest)
            codes += (codes.empty() ? "" : ", ") + std::to_string(code);
    if (m_log != nullptr && (!codes.empty() || !m_configPacket.empty()))
        m_log->LogLevel(1, "ArchiveFileTx dropped %s waiting for the link: it starts again with new sockets",
                        DroppedText(codes, !m_configPacket.empty()).c_str());
    m_commands.clear();
    m_configPacket.clear();
    m_outbox.clear();
    m_outboxDropped = 0;
}

bool ArchiveFileTx::SendConfiguration(const uint8_t* packet)
{
    {
        std::lock_guard lock(m_requestMutex);
        // The packet is kept in m_configPacket as well as sent here; ClearRequests drops it with
        // the old sockets.
        m_configPacket.assign(packet, packet + wire::kConfigPacketSize);
    }
    ConfigRecord record;
    record.Parse(packet + wire::kHeadSize);
    const std::string host = FieldText(record.SERVER_IP_ADDRESS).substr(0, kAddressText);
    bool sent = true;
    // Sent to the telemetry port and then the command port at the parsed SERVER_IP_ADDRESS. sent
    // is reset on each port, so the result is that of the command port, and a port that is skipped
    // or cannot connect leaves it true.
    for (int32_t port : {record.CLIENT_UDP_TLM_PORT, record.CLIENT_UDP_CMD_PORT}) {
        sent = true;
        if (!UsablePort(port) || host.empty())
            continue;
        UdpClient client(host, port, m_log, m_resolver);
        client.SetRetry(m_timing.nameRetry);
        if (!client.Connect(1, &m_stopping))
            continue;
        sent = client.Send(packet, wire::kConfigPacketSize);
        client.Close();
        client.Shutdown();
    }
    return sent;
}

void ArchiveFileTx::BuildStatus(uint8_t* packet)
{
    std::lock_guard lock(m_coreMutex);
    // Without a core the packet is a default, empty status.
    if (m_core)
        m_core->BuildStatus(packet);
    else
        wire::BuildStatus(packet, wire::LinkStatus{});
}

bool ArchiveFileTx::TakePeerStatus(uint8_t* packet)
{
    std::lock_guard lock(m_statusMutex);
    // Each received status is handed out once; the call returns false until a new one arrives.
    if (!m_peerStatusFresh)
        return false;
    std::memcpy(packet, m_peerStatus.data(), wire::kStatusPacketSize);
    m_peerStatusFresh = false;
    return true;
}

bool ArchiveFileTx::Throughput(float& receiveRate, float& sendRate)
{
    std::lock_guard lock(m_coreMutex);
    // Rates are zeroed first, so they read 0 when there is no core.
    receiveRate = sendRate = 0.0f;
    return m_core && m_core->Throughput(receiveRate, sendRate);
}

float ArchiveFileTx::ExpectedRate()
{
    std::lock_guard lock(m_coreMutex);
    return m_core ? m_core->ExpectedRate() : 0.0f;
}

uint16_t ArchiveFileTx::UpdatePacing(uint16_t speedLimitKbit)
{
    std::lock_guard lock(m_coreMutex);
    // Without a core, the configured MILLIS_PER_PACKET is returned and the speed limit is ignored.
    return m_core ? m_core->UpdatePacing(speedLimitKbit) : m_config.MILLIS_PER_PACKET;
}

uint8_t ArchiveFileTx::PercentComplete()
{
    std::lock_guard lock(m_coreMutex);
    return m_core ? m_core->PercentComplete() : 0;
}

uint16_t ArchiveFileTx::MillisPerPacket()
{
    std::lock_guard lock(m_coreMutex);
    // Without a core, 150 is reported.
    return m_core ? m_core->MillisPerPacket() : 150;
}

std::vector<ArchiveFileTx::FileView> ArchiveFileTx::Files()
{
    std::lock_guard lock(m_coreMutex);
    // Names and states are copied under the core lock, so the list stays valid after the lock is
    // released.
    std::vector<FileView> files;
    if (!m_core)
        return files;
    const FileTable& table = m_core->Table();
    for (int i = 0; i < table.Count(); ++i)
        files.push_back({table[i].name, table[i].state});
    return files;
}
