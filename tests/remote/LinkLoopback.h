#pragma once
// Loopback helpers of the link's tests: free ports, a plain datagram socket
// bound at a chosen loopback address (a stand-in peer or a stranger), a
// status log whose lines the test can wait for, and the settings of a
// master and puppet pair on 127.0.0.1.

#include "foundation/ConfigRecord.h"
#include "foundation/StatusLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace linktest {

using namespace std::chrono_literals;

// A datagram socket at address:port (port 0: any).
class Socket {
public:
    Socket(const char* address, int port)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        a.sin_port = htons(static_cast<uint16_t>(port));
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Socket() { ::close(m_fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool Bound() const { return m_bound; }
    bool SendTo(int port, const std::vector<uint8_t>& packet)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        return ::sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(packet.size());
    }
    // The next datagram, waiting at most timeout; empty when none came.
    std::vector<uint8_t> Receive(std::chrono::milliseconds timeout)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return {};
        std::vector<uint8_t> buffer(65536);
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buffer;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

// A status log that keeps its lines for the test.
class LogLines {
public:
    LogLines()
    {
        m_log.SetEchoSink([this](int, const char* text) {
            {
                std::lock_guard lock(m_mutex);
                m_lines.emplace_back(text);
            }
            m_cv.notify_all();
        });
    }
    ~LogLines() { m_log.Stop(); }
    StatusLog* Log() { return &m_log; }
    // True once at least `times` lines holding text have been logged,
    // waiting at most timeout.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 10s, int times = 1)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return CountLocked(text) >= times; });
    }
    int Count(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        return CountLocked(text);
    }

private:
    int CountLocked(const std::string& text) const
    {
        int n = 0;
        for (const auto& line : m_lines)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    StatusLog m_log{nullptr, StatusLog::Threading::Started};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
};

template <size_t N> void SetText(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// One record for both stations of a pair on 127.0.0.1: the master listens
// on masterPort and the puppet on puppetPort; each sends to the other's.
// Quick cycles, so that the tests do not wait on the default 150 ms.
inline ConfigRecord PairConfig(int masterPort, int puppetPort, const std::string& folder)
{
    ConfigRecord scratch{}, c{};
    ConfigRecord::SetDefaults(c, scratch, false);
    SetText(c.SERVER_IP_ADDRESS, "127.0.0.1");
    SetText(c.CLIENT_IP_ADDRESS, "127.0.0.1");
    c.CLIENT_UDP_TLM_PORT = masterPort;
    c.SERVER_UDP_CMD_PORT = masterPort;
    c.CLIENT_UDP_CMD_PORT = puppetPort;
    c.SERVER_UDP_TLM_PORT = puppetPort;
    c.MILLIS_PER_PACKET = 10;
    c.AUTO_RESET = 0;
    SetText(c.SOURCE, folder + "/received");
    SetText(c.TARGET, folder + "/outputs");
    return c;
}

// True when a log holds the line a link's receiving socket writes once it
// listens on port. The line stays once written, where the port itself may be
// let go and taken again (a link restarted in another role, a stranger's
// socket given the same number).
inline bool LogSaysListening(const std::string& log, int port)
{
    const std::string ready = "UDP Server ready at ";
    const std::string end = ":" + std::to_string(port);
    size_t at = 0;
    while ((at = log.find(ready, at)) != std::string::npos) {
        size_t lineEnd = log.find('\n', at);
        if (lineEnd == std::string::npos)
            lineEnd = log.size();
        const std::string line = log.substr(at, lineEnd - at);
        if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
            return true;
        at = lineEnd;
    }
    return false;
}

// A command packet (3D 3D 21 00, code).
inline std::vector<uint8_t> CommandPacket(uint8_t code) { return {0x3D, 0x3D, 33, 0, code}; }

// A configuration packet (3D 3D 20 00, the record).
inline std::vector<uint8_t> ConfigPacket(const ConfigRecord& record)
{
    std::vector<uint8_t> packet(4 + ConfigRecord::kSize);
    packet[0] = packet[1] = 0x3D;
    packet[2] = 32;
    record.Serialize(packet.data() + 4);
    return packet;
}

} // namespace linktest
