// link_relay --address A --seed S --drop PERCENT [--duplicate PERCENT]
//            [--reorder PERCENT] --seconds T
//            --route PORT:DEST_ADDRESS:DEST_PORT [--route ...]
//
// A lossy datagram relay for the link's tests. For each route it listens on
// A:PORT and forwards every datagram to DEST_ADDRESS:DEST_PORT from that
// same socket, so the receiver sees A as the sender. Each datagram is
// dropped with the given chance, drawn from a seeded 15-bit generator, so a
// run is repeatable; of those forwarded, a share is sent twice
// (--duplicate) and a share is held back and sent after the route's next
// datagram, or once the route has been quiet for 50 ms (--reorder). The
// chances are drawn only for the options given, so a run with --drop alone
// draws as it always did. Addresses must be loopback (127.0.0.0/8). It ends
// by itself after T seconds (at most 600), or on SIGINT/SIGTERM, and prints
// "relay: N forwarded, M dropped, D duplicated, R reordered", then
// "relay: K data packets forwarded" (the link's data packets: magic 3D 3D,
// command 15).
//
// Exit status: 0, 2 on a bad command line or a socket that cannot be bound.

#include "platform/Rand15.h"
#include "tools/ToolUsage.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxSeconds = 600;

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

struct Route {
    int socket = -1;
    sockaddr_in destination{};
    std::vector<uint8_t> held; // a datagram held back to arrive later
    bool holding = false;
};

void Forward(const Route& route, const uint8_t* data, size_t size)
{
    ::sendto(route.socket, data, size, 0, reinterpret_cast<const sockaddr*>(&route.destination),
             sizeof route.destination);
}

void Release(Route& route)
{
    if (route.holding)
        Forward(route, route.held.data(), route.held.size());
    route.holding = false;
}

// A data packet of the link: its magic bytes, then command 15.
bool IsDataPacket(const uint8_t* data, size_t size)
{
    return size >= 4 && data[0] == 0x3D && data[1] == 0x3D && data[2] == 15;
}

bool LoopbackAddress(const char* text, in_addr& address)
{
    return ::inet_pton(AF_INET, text, &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

bool Port(const std::string& text, uint16_t& port)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || value < 1 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// PORT:DEST_ADDRESS:DEST_PORT, bound at the relay's address.
bool OpenRoute(const in_addr& own, const std::string& text, Route& route)
{
    const size_t a = text.find(':'), b = text.rfind(':');
    uint16_t listen = 0, to = 0;
    in_addr destination{};
    if (a == std::string::npos || a == b || !Port(text.substr(0, a), listen) || !Port(text.substr(b + 1), to) ||
        !LoopbackAddress(text.substr(a + 1, b - a - 1).c_str(), destination))
        return false;
    route.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = own;
    local.sin_port = htons(listen);
    if (route.socket < 0 || ::bind(route.socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::perror("link_relay: bind");
        return false;
    }
    route.destination.sin_family = AF_INET;
    route.destination.sin_addr = destination;
    route.destination.sin_port = htons(to);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    static constexpr const char* kUsage = "usage: link_relay --address 127.x.y.z [--seed S] [--drop PERCENT] "
                                          "[--duplicate PERCENT] [--reorder PERCENT] [--seconds T] "
                                          "--route PORT:DEST_ADDRESS:DEST_PORT ...\n";
    ToolUsage::AnswerHelp(argc, argv, kUsage);
    in_addr own{};
    bool haveAddress = false;
    uint32_t seed = 1;
    int dropPercent = 0;
    int duplicatePercent = 0;
    int reorderPercent = 0;
    int seconds = 60;
    std::vector<std::string> routeTexts;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--address")
            haveAddress = LoopbackAddress(value, own);
        else if (option == "--seed")
            seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else if (option == "--drop")
            dropPercent = std::atoi(value);
        else if (option == "--duplicate")
            duplicatePercent = std::atoi(value);
        else if (option == "--reorder")
            reorderPercent = std::atoi(value);
        else if (option == "--seconds")
            seconds = std::atoi(value);
        else if (option == "--route")
            routeTexts.emplace_back(value);
        else
            return ToolUsage::Refuse("link_relay", argv[i], kUsage);
    }
    auto percent = [](int p) { return p >= 0 && p <= 100; };
    if (argc % 2 == 0 || !haveAddress || routeTexts.empty() || !percent(dropPercent) || !percent(duplicatePercent) ||
        !percent(reorderPercent) || seconds < 1 || seconds > kMaxSeconds) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<Route> routes(routeTexts.size());
    std::vector<pollfd> polls;
    for (size_t i = 0; i < routeTexts.size(); ++i) {
        if (!OpenRoute(own, routeTexts[i], routes[i])) {
            std::fprintf(stderr, "link_relay: cannot open route %s\n", routeTexts[i].c_str());
            return 2;
        }
        polls.push_back({routes[i].socket, POLLIN, 0});
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    Rand15 random(seed);
    auto chance = [&random](int p) { return p > 0 && random.Next() % 100 < p; };
    long forwarded = 0, dropped = 0, duplicated = 0, reordered = 0, data = 0;
    std::vector<uint8_t> buffer(65536);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!g_stop && std::chrono::steady_clock::now() < end) {
        if (::poll(polls.data(), polls.size(), 50) <= 0) {
            for (Route& r : routes)
                Release(r); // quiet: what was held back goes now
            continue;
        }
        for (Route& route : routes) {
            // A bounded number per turn, so that one busy route cannot hold
            // the others (or the end of the run) back.
            for (int k = 0; k < 64; ++k) {
                const ssize_t n = ::recv(route.socket, buffer.data(), buffer.size(), 0);
                if (n < 0)
                    break;
                if (random.Next() % 100 < dropPercent) {
                    ++dropped;
                    continue;
                }
                const size_t size = static_cast<size_t>(n);
                ++forwarded;
                data += IsDataPacket(buffer.data(), size) ? 1 : 0;
                const bool twice = chance(duplicatePercent);
                duplicated += twice ? 1 : 0;
                if (!route.holding && chance(reorderPercent)) {
                    route.held.assign(buffer.begin(), buffer.begin() + n);
                    route.holding = true;
                    ++reordered;
                    if (twice)
                        Forward(route, buffer.data(), size);
                    continue;
                }
                Forward(route, buffer.data(), size);
                if (twice)
                    Forward(route, buffer.data(), size);
                Release(route);
            }
        }
    }
    for (const Route& r : routes)
        ::close(r.socket);
    std::printf("relay: %ld forwarded, %ld dropped, %ld duplicated, %ld reordered\n", forwarded, dropped, duplicated,
                reordered);
    std::printf("relay: %ld data packets forwarded\n", data);
    return 0;
}
