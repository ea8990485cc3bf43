#include "remote/UdpServer.h"

#include "foundation/StatusLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

int MapSocketError(int error)
{
    switch (error) {
    case EAGAIN: return 10035;
    case EINTR: return 10004;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    default: return 10000 + error;
    }
}

UdpServer::UdpServer(StatusLog* log, int32_t port, const std::string& localAddress, const std::string& peerAddress)
    : m_port(port), m_localText(localAddress.substr(0, 24)), m_peerText(peerAddress.substr(0, 24)), m_log(log),
      m_buffer(kBufferSize)
{
    Startup();
}

UdpServer::~UdpServer() { Close(); }

void UdpServer::Log(const char* format, ...)
{
    if (m_log == nullptr)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    m_log->Log("%s", line);
}

bool UdpServer::TryBind(int& error)
{
    error = 0;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&m_local), sizeof m_local) == 0)
        return true;
    error = MapSocketError(errno);
    return false;
}

bool UdpServer::Bind()
{
    Close();
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        Log("Network down. Cleaning up.");
        Close();
        return false;
    }
    const int on = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    m_local = {};
    m_local.sin_family = AF_INET;
    m_local.sin_addr.s_addr = htonl(INADDR_ANY);
    m_local.sin_port = htons(static_cast<uint16_t>(m_port));
    m_peer = m_local;
    m_peerKnown = ::inet_pton(AF_INET, m_peerText.c_str(), &m_peer.sin_addr) == 1;
    int error = 0;
    bool ok = TryBind(error);
    for (int attempt = 1; !ok && attempt <= 100; ++attempt) {
        if (error == 10056) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Log("UDP Waiting to finish");
            pollfd p{m_socket, POLLIN, 0};
            ok = ::poll(&p, 1, 2) >= 0;
            break;
        }
        if (error != 10037 && error != 10022 && error != 10035 && error != 10061 && error != 10060) {
            Log("UDP Error Connect: %d", error);
            break;
        }
        Log("UDP Error Connect: %d retrying", error);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ok = TryBind(error);
    }
    if (!ok) {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_socket = -1;
        return false;
    }
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    m_bound = true;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &m_local.sin_addr, text, sizeof text);
    Log("UDP Server ready at %s:%d", text, m_port);
    return true;
}

bool UdpServer::Close()
{
    bool ok = true;
    if (m_socket >= 0) {
        ::shutdown(m_socket, SHUT_WR);
        ok = ::close(m_socket) == 0;
    }
    m_socket = -1;
    m_bound = false;
    return ok;
}

int UdpServer::ReceiveOne(int32_t& error)
{
    if (m_socket < 0) {
        error = MapSocketError(ENOTSOCK);
        return -1;
    }
    for (int tries = 0; tries < kMaxDatagramsPerReceive; ++tries) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(m_socket, m_buffer.data(), m_buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n < 0) {
            error = MapSocketError(errno == EWOULDBLOCK ? EAGAIN : errno);
            return -1;
        }
        if (m_peerKnown && from.sin_addr.s_addr != m_peer.sin_addr.s_addr)
            continue; // not our peer: dropped unread
        if (n > static_cast<ssize_t>(m_buffer.size())) {
            error = 10040;
            return -1;
        }
        if (n == 0) {
            error = kEmptyDatagram;
            return -1;
        }
        return static_cast<int>(n);
    }
    error = kWouldBlock;
    return -1;
}

bool UdpServer::Receive(uint8_t* destination, int32_t& room, int32_t& error, int32_t minimum)
{
    int32_t delivered = 0;
    if (m_read < m_fill) {
        delivered = std::min(room, m_fill - m_read);
        std::memcpy(destination, m_buffer.data() + m_read, static_cast<size_t>(delivered));
        m_read += delivered;
        if (delivered >= minimum) {
            room = delivered;
            return true;
        }
    }
    for (int i = 0; i < kMaxDatagramsPerReceive && delivered < minimum; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_fill = m_read = 0;
        const int n = ReceiveOne(error);
        if (n < 0)
            break;
        m_fill = n;
        const int32_t take = std::min(room - delivered, m_fill);
        std::memcpy(destination + delivered, m_buffer.data(), static_cast<size_t>(take));
        m_read = take;
        delivered += take;
    }
    room = delivered;
    return delivered >= minimum;
}

bool UdpServer::ReceiveDatagram(uint8_t* destination, size_t capacity, size_t& size, int32_t& error)
{
    size = 0;
    m_fill = m_read = 0;
    const int n = ReceiveOne(error);
    if (n < 0)
        return false;
    if (static_cast<size_t>(n) > capacity) {
        error = 10040;
        return false;
    }
    std::memcpy(destination, m_buffer.data(), static_cast<size_t>(n));
    size = static_cast<size_t>(n);
    return true;
}
