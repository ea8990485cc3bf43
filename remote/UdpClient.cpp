/*
 * Sends datagrams to one peer over an IPv4 UDP socket. Connect drops any earlier socket, resolves
 * the host through PeerLookup, and then opens a socket for the first address that gets one.
 * Resolve retries until it has an answer, the attempts run out or the stop flag is set, and it
 * logs a repeated failure only once. Send and Close use the socket Connect left.
 */
#include "remote/UdpClient.h"

#include "foundation/StatusLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// Only the first 24 characters of the host name are kept and used for lookups and logs.
UdpClient::UdpClient(const std::string& host, int32_t port, StatusLog* log, NameResolver resolver)
    : m_host(host.substr(0, 24)), m_port(port), m_log(log), m_lookup(std::move(resolver))
{
    Startup();
}

UdpClient::~UdpClient() { Close(); }

void UdpClient::Log(const char* format, ...)
{
    if (m_log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    // Every message goes out at level 0.
    m_log->LogLevelV(0, format, args);
    va_end(args);
}

// One line for a run of failures with the same cause, not one per try; a
// lookup that is merely slow is told once as well.
void UdpClient::LogResolveFailure(const std::string& why, bool answered)
{
    if (answered) {
        if (why == m_resolveFailure)
            return;
        m_resolveFailure = why;
    } else {
        if (m_slowLookupLogged)
            return;
        m_slowLookupLogged = true;
    }
    Log("Cannot resolve %s port %d : %s", m_host.c_str(), m_port, why.c_str());
}

bool UdpClient::Resolve(int attempts, const std::atomic<bool>* stop, PeerAddresses& answer)
{
    const std::string port = std::to_string(m_port);
    // attempts of 0 or less never ends the loop. Only an answer, a set stop flag or a failed pause
    // does.
    for (int attempt = 1;; ++attempt) {
        // A lookup still under way from the last try is waited for, not
        // started again.
        m_lookup.Begin(m_host, port);
        const bool answered = m_lookup.Wait(answer, m_retry, stop);
        if (answered && answer.ok) {
            m_resolveFailure.clear();
            m_slowLookupLogged = false;
            return true;
        }
        if (stop != nullptr && stop->load())
            return false;
        LogResolveFailure(answered ? answer.error : "no answer within " + std::to_string(m_retry.count()) + " ms",
                          answered);
        if (attempts > 0 && attempt >= attempts)
            return false;
        // The rest is taken only after a real answer, because a lookup with no answer has already
        // spent m_retry waiting.
        if (answered && !PauseUnlessStopped(m_retry, stop))
            return false;
    }
}

bool UdpClient::Connect(int attempts, const std::atomic<bool>* stop)
{
    Close();
    if (!m_started && !Startup()) {
        Log("Ethernet ERROR, WinSock not initialized");
        return false;
    }
    PeerAddresses answer;
    if (!Resolve(attempts, stop, answer))
        return false;
    // Addresses are tried in order, and the first one that gets a socket becomes the peer.
    for (const in_addr& address : answer.addresses) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        Log("UDP Client %s -> %s", m_host.c_str(), text);
        m_peerText = text;
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_socket >= 0) {
            m_peer = {};
            m_peer.sin_family = AF_INET;
            m_peer.sin_addr = address;
            m_peer.sin_port = htons(static_cast<uint16_t>(m_port));
            break;
        }
    }
    // No address got a socket. The socket layer is started again after two rests, and this attempt
    // fails.
    if (m_socket < 0) {
        // The socket layer is given time to recover before the next try.
        Log("Network down. Cleaning up.");
        Close();
        PauseUnlessStopped(kNetworkDownRest, stop);
        m_started = false;
        PauseUnlessStopped(kNetworkDownRest, stop);
        Startup();
        return false;
    }
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    m_connected = true;
    Log("UDP Client ready, Server is at %s:%d", m_peerText.c_str(), m_port);
    return true;
}

bool UdpClient::Send(const uint8_t* data, size_t size)
{
    if (m_socket < 0)
        return false;
    ssize_t sent;
    do {
        sent = ::sendto(m_socket, data, size, 0, reinterpret_cast<const sockaddr*>(&m_peer), sizeof m_peer);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

bool UdpClient::Close()
{
    bool ok = true;
    if (m_socket >= 0) {
        m_connected = false;
        ::shutdown(m_socket, SHUT_WR);
        // The result reflects close alone, and it is true when no socket was open.
        ok = ::close(m_socket) == 0;
    }
    m_socket = -1;
    m_connected = false;
    return ok;
}

void UdpClient::Shutdown()
{
    Close();
    m_started = false;
}
