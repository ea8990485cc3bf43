/*
 * Resolves a host name on a detached thread so the caller can wait in short slices and give up
 * when its stop flag is set. The thread and the PeerLookup share a State through a shared pointer,
 * so a thread still running after its PeerLookup is gone still has somewhere to write. Begin
 * starts a lookup, and Take or Wait collects the answer and drops the shared state. A host written
 * as an IPv4 number is answered at once without a thread.
 */
#include "remote/UdpPeerLookup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace {

// The longest sleep between checks of a stop flag.
constexpr auto kSlice = std::chrono::milliseconds(20);

} // namespace

struct PeerLookup::State {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    PeerAddresses answer;

    // The waiting side is notified after the lock is released, so it does not wake only to block
    // on the mutex.
    void Set(PeerAddresses a)
    {
        {
            std::lock_guard lock(mutex);
            answer = std::move(a);
            done = true;
        }
        answered.notify_all();
    }
};

PeerAddresses SystemNameResolver(const std::string& host, const std::string& port)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    PeerAddresses result;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
        result.error = ::gai_strerror(rc);
        return result;
    }
    // Only IPv4 entries are kept. An answer with none counts as a failure with its own message.
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next)
        if (a->ai_family == AF_INET)
            result.addresses.push_back(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
    ::freeaddrinfo(found);
    result.ok = !result.addresses.empty();
    if (!result.ok)
        result.error = "no IPv4 address";
    return result;
}

// Returns true when the full duration has passed, and false as soon as stop is seen. Example: 2000
// ms is slept as about 100 slices of 20 ms.
bool PauseUnlessStopped(std::chrono::milliseconds duration, const std::atomic<bool>* stop)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    for (;;) {
        if (stop != nullptr && stop->load())
            return false;
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kSlice));
    }
}

PeerLookup::PeerLookup(NameResolver resolver)
    : m_resolver(resolver ? std::move(resolver) : NameResolver(&SystemNameResolver))
{
}

void PeerLookup::Begin(const std::string& host, const std::string& port)
{
    // While a lookup is pending or its answer has not been taken, a new Begin waits on that same
    // lookup.
    if (m_state)
        return;
    m_state = std::make_shared<State>();
    in_addr numeric{};
    if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
        PeerAddresses answer;
        answer.ok = true;
        answer.addresses.push_back(numeric);
        m_state->Set(std::move(answer));
        return;
    }
    try {
        // The thread holds the state, the resolver and the texts by value.
        std::thread([state = m_state, resolver = m_resolver, host, port] { state->Set(resolver(host, port)); })
            .detach();
    } catch (const std::system_error& e) {
        PeerAddresses answer;
        answer.error = std::string("lookup not started: ") + e.what();
        m_state->Set(std::move(answer));
    }
}

bool PeerLookup::Take(PeerAddresses& answer)
{
    if (!m_state)
        return false;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->done)
            return false;
        answer = std::move(m_state->answer);
    }
    // Dropping the state lets the next Begin start a new lookup.
    m_state.reset();
    return true;
}

bool PeerLookup::Wait(PeerAddresses& answer, std::chrono::milliseconds timeout, const std::atomic<bool>* stop)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (Take(answer))
            return true;
        const auto left = end - std::chrono::steady_clock::now();
        // A timeout leaves the lookup running, so the next Begin and Wait pick up its answer.
        if (!m_state || (stop != nullptr && stop->load()) || left <= std::chrono::steady_clock::duration::zero())
            return false;
        std::unique_lock lock(m_state->mutex);
        // Waking at least every 20 ms lets the loop notice the stop flag and the deadline.
        m_state->answered.wait_for(lock, std::min<std::chrono::steady_clock::duration>(left, kSlice),
                                   [this] { return m_state->done; });
    }
}
