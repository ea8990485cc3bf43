#pragma once
// The sending end of the link: a non-blocking IPv4 datagram socket aimed at
// the peer's address and port. The host is resolved for IPv4 datagrams; a
// name that does not resolve is retried every 2 s until it resolves, the
// attempts run out or the stop flag is set.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>

class StatusLog;

class UdpClient {
public:
    static constexpr int kRetryMs = 2000;

    UdpClient(const std::string& host, int32_t port, StatusLog* log);
    ~UdpClient();
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    // Nothing to start on this platform; kept so that the owner's sequence
    // reads as before.
    bool Startup() { return m_started = true; }
    // Resolves and makes the socket. attempts bounds the resolution tries (0:
    // until it resolves or stop is set).
    bool Connect(int attempts = 0, const std::atomic<bool>* stop = nullptr);
    bool Close();
    void Shutdown();

    // Sends one datagram to the peer; true only when the whole of it went.
    bool Send(const uint8_t* data, size_t size);
    // Aims the socket at another address (the receiving socket's peer), port
    // unchanged.
    void SetDestinationAddress(const in_addr& address) { m_peer.sin_addr = address; }

    bool IsConnected() const { return m_connected; }
    const std::string& Name() const { return m_name; }
    const std::string& PeerAddressText() const { return m_peerText; }

private:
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
};
