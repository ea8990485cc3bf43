#pragma once
// Counting semaphore with a maximum, used as a lock (count 1, maximum 1) or as
// a pause gate. A release past the maximum fails and leaves the count as it
// was. Closing wakes every waiter; a closed semaphore never blocks again and
// its takes fail.

#include <chrono>
#include <condition_variable>
#include <mutex>

class Semaphore {
public:
    explicit Semaphore(int initial = 1, int maximum = 1);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits without bound for a unit. False only when the semaphore is closed.
    bool Take();
    // Waits at most timeout. False on timeout or when closed.
    bool TryTake(std::chrono::milliseconds timeout);
    // Gives a unit back. False when the count is already at its maximum.
    bool Release();
    // Wakes all waiters; later takes fail at once.
    void Close();

    bool IsClosed() const;
    int Count() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count;
    const int m_maximum;
    bool m_closed = false;
};

// A count-1 lock held for a scope.
class SemaphoreLock {
public:
    explicit SemaphoreLock(Semaphore& s) : m_sem(s), m_held(s.Take()) {}
    ~SemaphoreLock()
    {
        if (m_held)
            m_sem.Release();
    }
    SemaphoreLock(const SemaphoreLock&) = delete;
    SemaphoreLock& operator=(const SemaphoreLock&) = delete;
    bool Held() const { return m_held; }

private:
    Semaphore& m_sem;
    bool m_held;
};

// A pause gate: a worker passes it at the top of each loop turn (take and give
// back at once); a controller that holds it stops the worker at its next turn
// and lets it go on by releasing it. Hold and Release may come from different
// threads, which a mutex would not allow.
class PauseGate {
public:
    // Worker side: blocks while a controller holds the gate.
    void Pass()
    {
        if (m_sem.Take())
            m_sem.Release();
    }
    // Controller side.
    bool Hold() { return m_sem.Take(); }
    bool TryHold(std::chrono::milliseconds timeout) { return m_sem.TryTake(timeout); }
    bool Release() { return m_sem.Release(); }
    bool IsHeld() const { return m_sem.Count() == 0; }
    // Lets every waiting worker through for good (shut-down).
    void Close() { m_sem.Close(); }

private:
    Semaphore m_sem{1, 1};
};
