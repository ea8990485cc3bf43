/*
 * Turns the link's notices into events queued under one mutex; the station thread drains them with
 * WaitEvent, and Interrupt wakes a waiter through the same condition variable.
 */
#include "remote/HeadlessHost.h"

void HeadlessHost::RemoteConfig(const ConfigRecord& received)
{
    Event event;
    event.kind = EventKind::Config;
    event.config = received;
    Push(std::move(event));
}

void HeadlessHost::RemoteStartStop(int start)
{
    Event event;
    event.kind = EventKind::StartStop;
    event.value = start;
    Push(std::move(event));
}

void HeadlessHost::RemoteRiaatTransfer(int on)
{
    Event event;
    event.kind = EventKind::RiaatTransfer;
    event.value = on;
    Push(std::move(event));
}

void HeadlessHost::Push(Event event)
{
    {
        std::lock_guard lock(m_mutex);
        // A full queue drops the new event, not the oldest.
        if (m_events.size() >= kQueueLimit)
            return;
        m_events.push_back(std::move(event));
    }
    // Notifying after the lock is released lets the woken waiter take the mutex at once.
    m_cv.notify_all();
}

bool HeadlessHost::WaitEvent(Event& event, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, timeout, [this] { return !m_events.empty() || m_interrupted; });
    // Any WaitEvent that returns clears the interrupt, so one Interrupt ends one wait, yet a
    // queued event is still handed out even when interrupted.
    m_interrupted = false;
    if (m_events.empty())
        return false;
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

void HeadlessHost::Interrupt()
{
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
    }
    m_cv.notify_all();
}
