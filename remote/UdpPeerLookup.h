#pragma once
// Resolving the peer's name for the link's sockets without holding up the
// link's threads.
//
// getaddrinfo cannot be interrupted: with a name server that does not
// answer it holds its caller for 10 s (two tries of 5 s), longer than a
// stop may wait for a link thread. So a name is looked up on a thread of its
// own that shares nothing with the caller but the lookup's own state (held
// by both through a shared pointer): the caller waits in short slices and
// gives up at once when its stop flag is set, and a lookup that outlives its
// caller ends on its own when the system answers, touching nothing that was
// freed. A dotted-decimal address needs no lookup and is taken at once.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <vector>

struct PeerAddresses {
    bool ok = false;
    std::vector<in_addr> addresses; // IPv4, in the order the system gave them
    std::string error; // the system's message text when not ok
};

// Resolves host (with the port as decimal text) for IPv4 datagrams. Called
// on the lookup's own thread; must not refer to anything its caller frees.
using NameResolver = std::function<PeerAddresses(const std::string& host, const std::string& port)>;

// getaddrinfo for IPv4 datagram sockets.
PeerAddresses SystemNameResolver(const std::string& host, const std::string& port);

// Sleeps up to duration in short slices; false as soon as stop is set (at
// the start too), true when the whole time passed.
bool PauseUnlessStopped(std::chrono::milliseconds duration, const std::atomic<bool>* stop);

class PeerLookup {
public:
    // resolver: empty for the system's.
    explicit PeerLookup(NameResolver resolver = {});
    // A lookup still under way is left to end on its own thread.
    ~PeerLookup() = default;
    PeerLookup(const PeerLookup&) = delete;
    PeerLookup& operator=(const PeerLookup&) = delete;

    // Starts looking host up, unless a lookup is under way already (then
    // that one's answer will be taken). A numeric address is answered at
    // once.
    void Begin(const std::string& host, const std::string& port);
    // The answer, when the lookup begun last has one; it is handed out once.
    bool Take(PeerAddresses& answer);
    // Waits up to timeout for the answer of the lookup under way; false when
    // none came in that time or stop was set.
    bool Wait(PeerAddresses& answer, std::chrono::milliseconds timeout, const std::atomic<bool>* stop);
    bool UnderWay() const { return m_state != nullptr; }

private:
    struct State;

    NameResolver m_resolver;
    std::shared_ptr<State> m_state;
};
