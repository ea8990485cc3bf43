#pragma once
// The receiving end of the link: a non-blocking IPv4 datagram socket bound
// to a local port on every interface, with address reuse (so a restarted
// station can bind again at once; port sharing is not asked for).
//
// The link takes orders and files only from its peer: datagrams from any
// address other than those the configured peer address stands for are
// dropped without spending the peer's share of a receive. A peer named by a
// host name is looked up on a thread of its own (UdpPeerLookup.h); until the
// name resolves no datagram is taken (logged once), and the lookup is tried
// again every 2 s.
//
// Errors come back as the codes the link has always logged: 10035 nothing
// waiting, 10054 reset, 10040 too large, 10048 address in use, 51 for an
// empty datagram, and so on (MapSocketError).

#include "remote/UdpPeerLookup.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <vector>

class StatusLog;

// The link's code for an errno value.
int MapSocketError(int error);

class UdpServer {
public:
    static constexpr size_t kBufferSize = 65535;
    static constexpr int kWouldBlock = 10035;
    static constexpr int kEmptyDatagram = 51;
    static constexpr int kMaxDatagramsPerReceive = 5;
    // Datagrams from other addresses read and dropped in one receive at
    // most; then the call ends as if nothing were waiting.
    static constexpr int kMaxForeignPerReceive = 4096;
    // Asked of the kernel for the socket's receive queue: room for a flood
    // from elsewhere beside the peer's packets (the kernel may grant less).
    static constexpr int kReceiveBufferBytes = 8 << 20;
    static constexpr std::chrono::milliseconds kLookupRetry{2000};
    static constexpr std::chrono::milliseconds kBindRetryRest{100};
    static constexpr std::chrono::milliseconds kBindFailedRest{1500};
    static constexpr std::chrono::milliseconds kNetworkDownRest{2000};

    // resolver: empty for the system's.
    UdpServer(StatusLog* log, int32_t port, const std::string& localAddress, const std::string& peerAddress,
              NameResolver resolver = {});
    ~UdpServer();
    UdpServer(const UdpServer&) = delete;
    UdpServer& operator=(const UdpServer&) = delete;

    bool Startup() { return m_started = true; }
    // Every rest of Bind ends at once when the flag is set (the owner
    // stops); may stay null.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }
    // The time between lookups of a peer name (tests shorten it).
    void SetLookupRetry(std::chrono::milliseconds retry) { m_lookupRetry = retry; }
    bool Bind();
    bool Close();

    // Byte-stream receive: delivers buffered bytes first, then takes up to
    // five datagrams, 2 ms apart while fewer than minimum bytes came. room
    // goes in as the space at destination and comes back as the bytes
    // delivered, also when the result is false. True when at least minimum
    // bytes were delivered.
    bool Receive(uint8_t* destination, int32_t& room, int32_t& error, int32_t minimum);
    // One datagram, whole: one datagram is one packet of the link. False with
    // error set when none was waiting or it did not fit capacity (it is then
    // dropped).
    bool ReceiveDatagram(uint8_t* destination, size_t capacity, size_t& size, int32_t& error);
    // True when the last receive read and dropped datagrams from other
    // addresses: more of them may be queued, so the owner reads on without
    // its rest.
    bool ForeignDropped() const { return m_foreignDropped; }

    bool IsBound() const { return m_bound; }
    int32_t Port() const { return m_port; }
    void SetName(const std::string& name) { m_name = name.substr(0, 24); }
    // The peer's addresses are known (a numeric address, or the name
    // resolved).
    bool PeerKnown() const { return m_peerKnown; }

private:
    bool TryBind(int& error);
    void NetworkDown();
    // Starts the peer's lookup, or takes its answer; true once the peer's
    // addresses are known.
    bool PeerReady();
    bool FromPeer(const sockaddr_in& from) const;
    // Reads and drops what is waiting (no peer known yet).
    void DropWaiting();
    // One datagram into m_buffer from the peer; its size, or -1 with error.
    int ReceiveOne(int32_t& error);
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool m_bound = false;
    int m_socket = -1;
    int32_t m_port;
    std::string m_localText;
    std::string m_peerText;
    bool m_started = false;
    StatusLog* m_log;
    std::string m_name;
    sockaddr_in m_local{};
    std::vector<in_addr> m_peers;
    bool m_peerKnown = false;
    PeerLookup m_lookup;
    std::chrono::milliseconds m_lookupRetry = kLookupRetry;
    std::chrono::steady_clock::time_point m_nextLookup{};
    // The last lookup failure logged; cleared once the name resolves.
    std::string m_lookupFailure;
    const std::atomic<bool>* m_stop = nullptr;
    std::vector<uint8_t> m_buffer;
    int32_t m_fill = 0;
    int32_t m_read = 0;
    bool m_foreignDropped = false;
};
