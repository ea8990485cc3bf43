#pragma once
// The receiving end of the link: a non-blocking IPv4 datagram socket bound
// to a local port on every interface, with address reuse (so a restarted
// station can bind again at once; port sharing is not asked for). Datagrams
// from any address other than the peer's configured one are dropped: the
// link takes orders and files only from its peer.
//
// Errors come back as the codes the link has always logged: 10035 nothing
// waiting, 10054 reset, 10040 too large, 10048 address in use, 51 for an
// empty datagram, and so on (MapSocketError).

#include <atomic>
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

    UdpServer(StatusLog* log, int32_t port, const std::string& localAddress, const std::string& peerAddress);
    ~UdpServer();
    UdpServer(const UdpServer&) = delete;
    UdpServer& operator=(const UdpServer&) = delete;

    bool Startup() { return m_started = true; }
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
    // dropped) or came from another address.
    bool ReceiveDatagram(uint8_t* destination, size_t capacity, size_t& size, int32_t& error);

    bool IsBound() const { return m_bound; }
    int32_t Port() const { return m_port; }
    void SetName(const std::string& name) { m_name = name.substr(0, 24); }
    const sockaddr_in& PeerAddress() const { return m_peer; }

private:
    bool TryBind(int& error);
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
    sockaddr_in m_peer{};
    bool m_peerKnown = false;
    std::vector<uint8_t> m_buffer;
    int32_t m_fill = 0;
    int32_t m_read = 0;
};
