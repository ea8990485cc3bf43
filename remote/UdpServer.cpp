/*
 * Owns one IPv4 datagram socket that Bind opens, sizes, binds with retries and makes non-blocking,
 * and that Close shuts. Every receive goes through ReceiveOne, which first asks PeerReady whether
 * the peer's addresses are known and then reads into the shared m_buffer, skipping datagrams from
 * other addresses. Receive serves that buffer as a byte stream and keeps the unread tail between
 * calls in m_read and m_fill. ReceiveDatagram hands out whole datagrams and throws any such tail
 * away. The rests in Bind and NetworkDown end early when the stop flag given to SetStopFlag is
 * set.
 */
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

// The listed errno values get fixed codes; any other errno becomes 10000 plus its value, so errno
// 5 reads as 10005.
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

// The local and peer texts are cut to 24 characters, and the lookup uses the cut peer text.
// m_buffer is sized once here and is not resized anywhere in this file, which ReceiveOne's size
// checks rely on.
UdpServer::UdpServer(StatusLog* log, int32_t port, const std::string& localAddress, const std::string& peerAddress,
                     NameResolver resolver)
    : m_port(port), m_localText(localAddress.substr(0, 24)), m_peerText(peerAddress.substr(0, 24)), m_log(log),
      m_lookup(std::move(resolver)), m_buffer(kBufferSize)
{
    Startup();
}

UdpServer::~UdpServer() { Close(); }

void UdpServer::Log(const char* format, ...)
{
    if (m_log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    m_log->LogLevelV(0, format, args);
    va_end(args);
}

// Binds to m_local, which Bind must fill first; on failure error holds the mapped code, not the
// raw errno.
bool UdpServer::TryBind(int& error)
{
    error = 0;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&m_local), sizeof m_local) == 0)
        return true;
    error = MapSocketError(errno);
    return false;
}

// The socket layer is given time to recover before the next try.
void UdpServer::NetworkDown()
{
    // Close frees the socket, then two rests of kNetworkDownRest each, both cut short by the stop
    // flag, come before Startup runs again.
    Log("Network down. Cleaning up.");
    Close();
    PauseUnlessStopped(kNetworkDownRest, m_stop);
    m_started = false;
    PauseUnlessStopped(kNetworkDownRest, m_stop);
    Startup();
}

bool UdpServer::Bind()
{
    Close();
    if (!m_started && !Startup()) {
        Log("Ethernet ERROR, WinSock not initialized");
        return false;
    }
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        // A failed socket call is taken as the network being down: NetworkDown closes, rests and
        // starts up again, and the caller still gets false.
        NetworkDown();
        return false;
    }
    const int on = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Past the system's limit only with the right to it; else as much as the
    // limit allows.
    const int queue = kReceiveBufferBytes;
    if (::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue) != 0)
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue);
    m_local = {};
    m_local.sin_family = AF_INET;
    m_local.sin_addr.s_addr = htonl(INADDR_ANY);
    m_local.sin_port = htons(static_cast<uint16_t>(m_port));
    // The peer's lookup starts before the bind retries, so a name can resolve on its own thread
    // while binding waits.
    PeerReady(); // a peer name starts its lookup now
    int error = 0;
    // Up to 100 more tries follow a failed first bind, each after kBindRetryRest; a rest cut short
    // by the stop flag ends the loop.
    bool ok = TryBind(error);
    for (int attempt = 1; !ok && attempt <= 100; ++attempt) {
        // 10056 (EISCONN in MapSocketError) ends the retries after one rest: a 2 ms poll that does
        // not fail counts as bound.
        if (error == 10056) {
            if (!PauseUnlessStopped(kBindRetryRest, m_stop))
                break;
            Log("UDP Waiting to finish");
            pollfd p{m_socket, POLLIN, 0};
            ok = ::poll(&p, 1, 2) >= 0;
            break;
        }
        // Only the codes of EALREADY, EINVAL, EAGAIN, ECONNREFUSED and ETIMEDOUT are retried. Any
        // other, such as 10048 address in use, is logged once and ends the loop.
        if (error != 10037 && error != 10022 && error != 10035 && error != 10061 && error != 10060) {
            Log("UDP Error Connect: %d", error);
            break;
        }
        Log("UDP Error Connect: %d retrying", error);
        if (!PauseUnlessStopped(kBindRetryRest, m_stop))
            break;
        ok = TryBind(error);
    }
    if (!ok) {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_socket = -1;
        // After a failed bind the socket is gone, and false comes back only after kBindFailedRest
        // unless stop is set.
        PauseUnlessStopped(kBindFailedRest, m_stop);
        return false;
    }
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    m_bound = true;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &m_local.sin_addr, text, sizeof text);
    Log("UDP Server ready at %s:%d", text, m_port);
    return true;
}

bool UdpServer::PeerReady()
{
    // Once known, the peer's addresses are kept and no further lookup is made.
    if (m_peerKnown)
        return true;
    PeerAddresses answer;
    // Take comes before Begin, so even a numeric address, which Begin answers at once, is taken
    // only on the next call.
    if (m_lookup.Take(answer)) {
        if (answer.ok) {
            m_peers = std::move(answer.addresses);
            m_peerKnown = true;
            // A resolution is logged only when a failure was logged before it.
            if (!m_lookupFailure.empty()) {
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &m_peers.front(), text, sizeof text);
                Log("UDP Server %s: peer %s resolved to %s", m_name.c_str(), m_peerText.c_str(), text);
            }
            m_lookupFailure.clear();
            return true;
        }
        // A failure is logged once per distinct message; repeats of the same text stay silent
        // until the name resolves or the text changes.
        if (answer.error != m_lookupFailure) {
            m_lookupFailure = answer.error;
            Log("Cannot resolve %s port %d : %s; no datagram is taken until it resolves", m_peerText.c_str(), m_port,
                answer.error.c_str());
        }
        m_nextLookup = std::chrono::steady_clock::now() + m_lookupRetry;
        return false;
    }
    // m_nextLookup starts at the clock's epoch, so the first call begins a lookup at once. After a
    // failure the next may start only m_lookupRetry later.
    if (!m_lookup.UnderWay() && std::chrono::steady_clock::now() >= m_nextLookup)
        m_lookup.Begin(m_peerText, std::to_string(m_port));
    return false;
}

// Only the address is compared, not the source port, against every address the peer resolved to.
bool UdpServer::FromPeer(const sockaddr_in& from) const
{
    for (const in_addr& a : m_peers)
        if (a.s_addr == from.sin_addr.s_addr)
            return true;
    return false;
}

// The socket is non-blocking once bound, so recv fails when the queue is empty and the loop stops
// early.
void UdpServer::DropWaiting()
{
    for (int i = 0; i < kMaxForeignPerReceive; ++i)
        if (::recv(m_socket, m_buffer.data(), m_buffer.size(), MSG_TRUNC) < 0)
            return;
}

// The write side is shut before close. The state is reset whether or not close succeeds, and the
// result tells only whether close did.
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
    // Until the peer is known, whatever is waiting is thrown away and the call reports nothing
    // waiting (10035).
    if (!PeerReady()) {
        DropWaiting();
        error = kWouldBlock;
        return -1;
    }
    // Datagrams from other addresses are read and dropped without counting
    // against the receive, so that a flood from elsewhere cannot hold back
    // the peer's packets behind it.
    m_foreignDropped = false;
    for (int foreign = 0; foreign < kMaxForeignPerReceive; ++foreign) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(m_socket, m_buffer.data(), m_buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        // foreign > 0 means an earlier pass of this loop dropped a datagram from another address.
        m_foreignDropped = m_foreignDropped || foreign > 0;
        if (n < 0) {
            // EWOULDBLOCK is folded into EAGAIN so both map to 10035.
            error = MapSocketError(errno == EWOULDBLOCK ? EAGAIN : errno);
            return -1;
        }
        if (!FromPeer(from))
            continue;
        // With MSG_TRUNC, recvfrom gives the datagram's full length even when it did not fit
        // m_buffer, so a larger one is caught here and dropped with 10040.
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
    // After kMaxForeignPerReceive foreign datagrams in a row the call gives up as if nothing were
    // waiting; ForeignDropped then tells the owner to read again.
    error = kWouldBlock;
    return -1;
}

bool UdpServer::Receive(uint8_t* destination, int32_t& room, int32_t& error, int32_t minimum)
{
    int32_t delivered = 0;
    // Bytes left from a datagram that did not fit the previous call's room are served first; when
    // they reach minimum, no datagram is read.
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
        // Resetting the counters drops any buffered tail, since the next read overwrites m_buffer.
        m_fill = m_read = 0;
        const int n = ReceiveOne(error);
        if (n < 0)
            break;
        m_fill = n;
        // A datagram longer than the room left keeps its tail: room 100 and a 150-byte datagram
        // deliver 100 bytes and leave m_read 100 and m_fill 150, so the next call starts with the
        // other 50.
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
    // Any byte-stream tail left by Receive is discarded here.
    m_fill = m_read = 0;
    const int n = ReceiveOne(error);
    if (n < 0)
        return false;
    // A datagram bigger than capacity is lost, because m_buffer is not kept for a later call.
    if (static_cast<size_t>(n) > capacity) {
        error = 10040;
        return false;
    }
    std::memcpy(destination, m_buffer.data(), static_cast<size_t>(n));
    size = static_cast<size_t>(n);
    return true;
}
