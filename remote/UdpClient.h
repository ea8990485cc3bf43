#pragma once
// The sending end of the link: a non-blocking IPv4 datagram socket aimed at
// the peer's address and port. The host is resolved for IPv4 datagrams on a
// lookup thread of its own (UdpPeerLookup.h), so that a name server that
// does not answer never holds the caller past its stop flag; a name that
// does not resolve is tried again every 2 s until it resolves, the attempts
// run out or the stop flag is set, and logged once until it resolves.

#include "remote/UdpPeerLookup.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>

class StatusLog;

class UdpClient {
public:
    static constexpr std::chrono::milliseconds kRetry{2000};
    // The rests after "Network down. Cleaning up." (before and after the
    // socket layer is started again).
    static constexpr std::chrono::milliseconds kNetworkDownRest{2000};

    // resolver: empty for the system's.
    UdpClient(const std::string& host, int32_t port, StatusLog* log, NameResolver resolver = {});
    ~UdpClient();
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    // Nothing to start on this platform; kept so that the owner's sequence
    // reads as before.
    bool Startup() { return m_started = true; }
    // Resolves and makes the socket. attempts bounds the resolution tries,
    // each of which waits at most the retry time for an answer (0: until it
    // resolves or stop is set). Every rest ends at once when stop is set.
    bool Connect(int attempts = 0, const std::atomic<bool>* stop = nullptr);
    bool Close();
    void Shutdown();

    // Sends one datagram to the peer; true only when the whole of it went.
    bool Send(const uint8_t* data, size_t size);

    // The time between resolution tries (tests shorten it).
    void SetRetry(std::chrono::milliseconds retry) { m_retry = retry; }

    bool IsConnected() const { return m_connected; }
    const std::string& Name() const { return m_name; }
    const std::string& PeerAddressText() const { return m_peerText; }

private:
    bool Resolve(int attempts, const std::atomic<bool>* stop, PeerAddresses& answer);
    void LogResolveFailure(const std::string& why, bool answered);
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::string m_host;
    bool m_connected = false;
    int m_socket = -1;
    int32_t m_port;
    bool m_started = false;
    StatusLog* m_log;
    std::string m_name = "Cmd";
    sockaddr_in m_peer{};
    std::string m_peerText;
    PeerLookup m_lookup;
    std::chrono::milliseconds m_retry = kRetry;
    // The last resolution failure logged, and whether a slow lookup was;
    // cleared once the name resolves.
    std::string m_resolveFailure;
    bool m_slowLookupLogged = false;
};
