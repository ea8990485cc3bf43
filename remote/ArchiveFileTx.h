#pragma once
// The remote link of one station: its two sockets, its file-transfer core
// and two worker threads.
//
//   "FileCmd Thread"  waits until the peer has been heard (or the operator
//                     set the go flag), connects the command socket, then
//                     runs one sending cycle after another: a pending
//                     configuration or command, the transfer steps, the
//                     replies posted by the receiving thread, then a rest
//                     of MILLIS_PER_PACKET ms.
//   "FileTlm Thread"  binds the receiving socket and hands every datagram
//                     from the peer to the transfer core; configurations
//                     and the peer's requests reach the host as notices.
//   "FileRead Thread" reads (and copies) the whole files the transfer
//                     core's steps wait for, so that neither thread above
//                     ever waits for the disk; the steps go on once their
//                     reading is done.
//
// Only the sending thread touches the command socket: everything else that
// sends (the receiving thread's acknowledgements, requests and answers, a
// cancel from the host) is posted to the outbox, which the sending thread
// empties once per cycle. One lock (the core lock) serialises the steps of
// the threads and the host's calls on the transfer core; it covers the
// table and the slots, not the reading of a whole file (a queued file's
// checksum, a header's, a received copy's or each of its blocks, the copy
// of a held file a new version resumes from): that is done with the lock
// released (a queued file's by the caller, the rest by the reading thread),
// and the step that needed it goes on once it is read, if the file and its
// slot are still as they were. The host's notices are handed over after the
// core lock is released.
//
// Threads are stopped cooperatively: the run flag and the stop flag are
// set, both are woken and joined. Every wait of theirs (rests, connects and
// name lookups, bind retries) ends within a few tens of milliseconds of the
// stop flag, well inside the join wait; should a thread still be busy then
// (a long disk read), the stop logs it and waits for it, for the thread
// uses this object and must never outlive it. A Start that arrives on one
// of the link's own threads (a host that restarts the link from a notice)
// cannot join that thread: it is kept and carried out by the next
// ApplyPendingStart on another thread.
//
// Roles: 1 puppet (sends its outputs), 0 master (receives them), as
// !FILE_TX_CLIENT. The puppet sends to CLIENT_IP_ADDRESS at
// SERVER_UDP_CMD_PORT and listens on SERVER_UDP_TLM_PORT; the master sends
// to SERVER_IP_ADDRESS at CLIENT_UDP_CMD_PORT and listens on
// CLIENT_UDP_TLM_PORT. Datagrams from any address other than the peer's are
// dropped (a peer named by a host name: the addresses it resolves to; none
// while it does not resolve). The puppet may send only files below its TARGET; the master
// writes only below its SOURCE (the folder that receives the puppet's
// target).

#include "foundation/ConfigRecord.h"
#include "output/TransferQueue.h"
#include "platform/ThreadRecord.h"
#include "platform/WakeEvent.h"
#include "remote/FileChecksum.h"
#include "remote/LinkClock.h"
#include "remote/RemoteHost.h"
#include "remote/TransferCore.h"
#include "remote/UdpPeerLookup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class StatusLog;
class TransferCore;
class UdpClient;
class UdpServer;

class ArchiveFileTx : public TransferQueue {
public:
    static constexpr uint8_t kRolePuppet = 1;
    static constexpr uint8_t kRoleMaster = 0;

    struct Timing {
        std::chrono::milliseconds peerWait{500}; // rests until the peer is heard
        std::chrono::milliseconds connectRetry{500};
        std::chrono::milliseconds bindRetry{500};
        std::chrono::milliseconds receiveRest{5};
        std::chrono::milliseconds joinWait{5000};
        std::chrono::milliseconds nameRetry{2000}; // between lookups of a peer name
        // How long a file the master refused waits before it is offered
        // again (the puppet's).
        std::chrono::milliseconds refusedOffer{TransferCore::kRefusedOfferMs};
        // Called before each block of a whole file the link reads or copies
        // (tests slow the reading down with it); may be empty.
        FileBlockHook fileBlockHook;
    };

    // clock: the link's clock (null: the system clock).
    explicit ArchiveFileTx(StatusLog* log, const LinkClock* clock = nullptr);
    ArchiveFileTx(StatusLog* log, const LinkClock* clock, Timing timing);
    // Stops the threads, closes the sockets and waits for QueueFile calls
    // under way on other threads (their reading ends at the stop).
    ~ArchiveFileTx() override;
    ArchiveFileTx(const ArchiveFileTx&) = delete;
    ArchiveFileTx& operator=(const ArchiveFileTx&) = delete;

    // The station's host; may stay null. Setting another (null included)
    // waits for a call to the old one under way to return, so that the old
    // host may be freed once this returns.
    void SetHost(RemoteHost* host);
    // How peer names are looked up (tests); set before Start. Empty: the
    // system's.
    void SetNameResolver(NameResolver resolver) { m_resolver = std::move(resolver); }

    // Starts the link in a role with a copy of the live configuration. With
    // the role and the peer address unchanged the sockets and threads stay
    // and only the settings and the table reset (AUTO_RESET) are renewed:
    // commands, a configuration and replies still waiting are sent as
    // asked. Otherwise what was waiting for the old peer is dropped. False
    // when a port of the configuration is unusable. On a link thread the
    // start is deferred (see above).
    bool Start(uint8_t role, const ConfigRecord& config);
    // Carries out a Start that was asked for on a link thread; false when
    // none was pending.
    bool ApplyPendingStart();
    // Ends both threads and closes the sockets and the slots' files.
    bool Stop();

    void ResetFileTable();
    // Takes back every cancellation and sends the files that were on their
    // way again (states 3 and 4 become 2).
    void ResendCancelled();
    // The file a busy transfer slot is sending or receiving; false when
    // both slots are free.
    bool TransferringFile(std::string& name);
    // Cancels every unfinished file and switches the peer's RIAAT transfer
    // off (command 5).
    void CancelAll();
    // TransferQueue: a finished output to be sent (puppet). The file's
    // checksum is read without the core lock held.
    void QueueFile(const std::string& path) override;
    // The entry's copy-present byte (0 when absent); index -1 when absent.
    uint8_t FindFile(const std::string& path, int& index);

    // The operator's go: the sending thread starts without waiting to hear
    // the peer.
    void SetGo();
    // A command (codes 0 to 5) for the peer, sent in the next cycle after
    // those asked for before it. A status request (3) never takes another
    // command's place, and is not queued twice.
    void SendCommand(uint8_t code);
    // Sends a 3434-byte configuration packet: once through the link in the
    // next cycle, and once each to the packet's SERVER_IP_ADDRESS at its
    // CLIENT_UDP_TLM_PORT and at its CLIENT_UDP_CMD_PORT right away. The
    // result is whether the last of these went out whole (true when that
    // socket could not be made).
    bool SendConfiguration(const uint8_t* packet);

    // This station's 14-byte status packet.
    void BuildStatus(uint8_t* packet);
    // The peer's last status packet, when one arrived since the last call.
    bool TakePeerStatus(uint8_t* packet);
    bool Throughput(float& receiveRate, float& sendRate);
    float ExpectedRate();
    uint16_t UpdatePacing(uint16_t speedLimitKbit);
    uint8_t PercentComplete();
    uint16_t MillisPerPacket();

    struct FileView {
        std::string name;
        uint8_t state = 0;
    };
    // The file table as it stands.
    std::vector<FileView> Files();
    uint8_t Role() const { return m_role; }
    bool LinkUp() const { return m_linkUp; }
    bool Running() const { return m_running; }

private:
    class Channel;
    class HostEvents;
    struct PendingStart {
        uint8_t role;
        ConfigRecord config;
    };

    // Counts a QueueFile under way, which must end before the object goes.
    class QueueCall;

    static void CmdThreadEntry(void* self);
    static void TlmThreadEntry(void* self);
    static void FileThreadEntry(void* self);
    // The last thing a link thread does with this object.
    void MarkExited(bool& exited);
    // Joins a link thread; waits for it past the join wait when it is still
    // busy (logged), for it uses this object.
    void JoinLinkThread(ThreadRecord& record, bool& exited);
    // The host's notices, under the host lock.
    void NotifyHost(const std::vector<std::pair<uint32_t, int>>& events);
    void CmdThreadLoop();
    void TlmThreadLoop();
    void FileThreadLoop();
    // The reading thread is woken when the core's steps wait for readings
    // (the core lock held).
    void WakeFileThreadIfNeeded();
    bool WaitForPeer();
    bool SuperviseConnection(bool& checkPending);
    void SendCycle();
    // The whole-file readings the core's steps wait for, read with the core
    // lock (held by lock on entry and on return) released, until none is
    // left or the link stops.
    void RunFileJobs(std::unique_lock<std::mutex>& lock);
    void DrainOutbox();
    void Dispatch(const uint8_t* data, size_t size);
    void OnConfigurationPacket(const uint8_t* packet);
    bool OnLinkThread() const;
    // Marks the calling thread as this link's (sending or receiving).
    void MarkCurrentThread(bool sending);
    bool MakeSockets(uint8_t role, const ConfigRecord& config);
    void StartThreads();
    void StopThreads();
    void Post(const uint8_t* data, size_t size);
    // Drops the commands, configuration and replies waiting to be sent.
    void ClearRequests();
    bool SendDirect(const uint8_t* data, size_t size);
    std::string RootFor(uint8_t role, const ConfigRecord& config) const;

    StatusLog* m_log;
    SystemLinkClock m_systemClock;
    const LinkClock& m_clock;
    Timing m_timing;
    NameResolver m_resolver;
    // The host, and the lock held around every call to it.
    std::mutex m_hostMutex;
    RemoteHost* m_host = nullptr;
    std::unique_ptr<Channel> m_channel;
    std::unique_ptr<HostEvents> m_hostEvents;

    // Host-side calls of Start and Stop, one at a time.
    std::mutex m_controlMutex;
    std::mutex m_pendingMutex;
    std::optional<PendingStart> m_pendingStart;

    // The core lock: the transfer core and the link's copy of the settings.
    std::mutex m_coreMutex;
    std::unique_ptr<TransferCore> m_core;
    // Changes when the core is replaced or the link stops: a QueueFile that
    // read its file meanwhile starts over.
    uint64_t m_coreGeneration = 0;
    ConfigRecord m_config{};
    std::string m_root;
    // Notices from the core, handed to the host once the lock is released.
    std::vector<std::pair<uint32_t, int>> m_notices;

    std::unique_ptr<UdpClient> m_client; // the sending thread's only
    std::unique_ptr<UdpServer> m_server; // the receiving thread's only
    std::string m_peerText;
    std::atomic<uint8_t> m_role{kRolePuppet};

    ThreadRecord m_cmdThread;
    ThreadRecord m_tlmThread;
    ThreadRecord m_fileThread;
    std::mutex m_exitMutex;
    std::condition_variable m_exitChanged;
    bool m_cmdExited = true;
    bool m_tlmExited = true;
    bool m_fileExited = true;
    // QueueFile calls under way.
    std::mutex m_callMutex;
    std::condition_variable m_callsChanged;
    int m_queueCalls = 0;
    WakeEvent m_cmdWake;
    WakeEvent m_tlmWake;
    WakeEvent m_fileWake;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_go{false};
    std::atomic<bool> m_configHeard{false};
    std::atomic<bool> m_bound{false};
    std::atomic<bool> m_linkUp{false};

    // Requests for the sending thread.
    std::mutex m_requestMutex;
    // Commands in the order asked, sent together in the next cycle.
    std::vector<uint8_t> m_commands;
    std::vector<uint8_t> m_configPacket;
    std::deque<std::vector<uint8_t>> m_outbox;
    size_t m_outboxDropped = 0;

    std::mutex m_statusMutex;
    std::vector<uint8_t> m_peerStatus;
    bool m_peerStatusFresh = false;
};
