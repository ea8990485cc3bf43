#pragma once
// Interruptible sleep for worker loops. The design's loops poll with fixed
// sleeps; here each sleep is an upper bound, and Wake() (a stop, a new file)
// ends the current or next sleep at once.

#include <chrono>
#include <condition_variable>
#include <mutex>

class WakeEvent {
public:
    // Sleeps up to timeout. True when woken, false when the time ran out.
    // A wake that came while nobody slept ends the next sleep at once.
    bool SleepFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        bool woken = m_cv.wait_for(lock, timeout, [this] { return m_pending; });
        m_pending = false;
        return woken;
    }

    // Notifies under the lock: a sleeper cannot return, and its owner free
    // the event, before the notify is over.
    void Wake()
    {
        std::lock_guard lock(m_mutex);
        m_pending = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_pending = false;
};
