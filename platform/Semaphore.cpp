#include "platform/Semaphore.h"

Semaphore::Semaphore(int initial, int maximum) : m_count(initial), m_maximum(maximum) {}

bool Semaphore::Take()
{
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_closed || m_count > 0; });
    if (m_closed)
        return false;
    --m_count;
    return true;
}

bool Semaphore::TryTake(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [this] { return m_closed || m_count > 0; }))
        return false;
    if (m_closed)
        return false;
    --m_count;
    return true;
}

// Waiters are notified while the mutex is held: a waiter cannot return, and
// its owner free the semaphore, before the notify is over.
bool Semaphore::Release()
{
    std::lock_guard lock(m_mutex);
    if (m_closed || m_count >= m_maximum)
        return false;
    ++m_count;
    m_cv.notify_one();
    return true;
}

void Semaphore::Close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_cv.notify_all();
}

bool Semaphore::IsClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

int Semaphore::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}
