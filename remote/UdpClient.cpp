#include "remote/UdpClient.h"

#include "foundation/StatusLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

UdpClient::UdpClient(const std::string& host, int32_t port, StatusLog* log)
    : m_host(host.substr(0, 24)), m_port(port), m_log(log)
{
    Startup();
}

UdpClient::~UdpClient() { Close(); }

void UdpClient::Log(const char* format, ...)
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

bool UdpClient::Connect(int attempts, const std::atomic<bool>* stop)
{
    Close();
    const std::string port = std::to_string(m_port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    for (int attempt = 1;; ++attempt) {
        const int rc = ::getaddrinfo(m_host.c_str(), port.c_str(), &hints, &found);
        if (rc == 0)
            break;
        Log("Cannot resolve %s port %s : %s", m_host.c_str(), port.c_str(), ::gai_strerror(rc));
        if ((attempts > 0 && attempt >= attempts) || (stop != nullptr && stop->load()))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
    for (addrinfo* a = found; a != nullptr && m_socket < 0; a = a->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        Log("UDP Client %s -> %s", m_host.c_str(), text);
        m_peerText = text;
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_socket >= 0)
            m_peer = *in;
    }
    ::freeaddrinfo(found);
    if (m_socket < 0) {
        Log("Network down. Cleaning up.");
        Close();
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
