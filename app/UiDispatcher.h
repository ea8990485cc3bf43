#pragma once
// The blocking send of a window message, rebuilt: a call that must run on the
// user-interface thread, with the caller waiting for it to finish.
//
// On the UI thread the call runs at once (a queued connection that waits
// would deadlock there). From any other thread the call is posted to the UI
// thread's event loop and the caller waits. Shutdown() releases every waiting
// caller, and a call that was never run is then dropped for good, so a worker
// blocked in a send can never hang a closing program after the event loop has
// ended.
//
// Post() is the non-blocking form, for callers that must never wait.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

class UiDispatcher {
public:
    // Lives on, and dispatches to, the thread that constructs it.
    UiDispatcher();
    ~UiDispatcher();
    UiDispatcher(const UiDispatcher&) = delete;
    UiDispatcher& operator=(const UiDispatcher&) = delete;

    bool OnUiThread() const;

    // Runs 'call' on the UI thread and waits for it. True when it ran; false
    // when the dispatcher shut down before it could run.
    bool Send(const std::function<void()>& call);
    // Queues 'call' for the UI thread and returns at once. False after
    // shutdown.
    bool Post(std::function<void()> call);

    // Refuses new calls and releases every waiting sender. Safe to call from
    // any thread and more than once.
    void Shutdown();
    bool IsShutDown() const;

private:
    struct Pending;
    void Run(const std::shared_ptr<Pending>& pending);

    QObject* m_context;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<std::shared_ptr<Pending>> m_waiting;
    bool m_shutDown = false;
};
