/*
 * Hands the link's notices to the window's thread through the given poster and keeps what waits
 * there bounded. Configurations share one slot: the first Config into an empty slot posts
 * TakeConfig, and later ones only overwrite the slot. TakeConfig empties the slot and runs the
 * handler with the newest image. Commands are counted from post to run and refused past
 * kCommandLimit, and a refused post undoes the slot or count it set.
 */
#include "app/RemoteNoticeQueue.h"

RemoteNoticeQueue::RemoteNoticeQueue(Poster post, Handlers handlers)
    : m_post(std::move(post)), m_handlers(std::move(handlers))
{
}

void RemoteNoticeQueue::Config(const ConfigRecord& received)
{
    {
        std::lock_guard lock(m_mutex);
        // The slot is filled only while a TakeConfig is posted and has not yet run.
        const bool waiting = m_config.has_value();
        m_config = received.ToImage();
        if (waiting)
            return; // the call already on its way takes this one
    }
    if (!m_post([this] { TakeConfig(); })) {
        std::lock_guard lock(m_mutex);
        m_config.reset();
    }
}

void RemoteNoticeQueue::TakeConfig()
{
    std::optional<ConfigRecord::Image> image;
    {
        std::lock_guard lock(m_mutex);
        // Emptying the slot under the lock lets the next Config post again, and the handler then
        // runs without the lock.
        image.swap(m_config);
    }
    if (image && m_handlers.config)
        m_handlers.config(*image);
}

void RemoteNoticeQueue::StartStop(int start) { Command(&Handlers::startStop, start); }

void RemoteNoticeQueue::RiaatTransfer(int on) { Command(&Handlers::riaatTransfer, on); }

void RemoteNoticeQueue::Command(std::function<void(int)> Handlers::*handler, int value)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_commands >= kCommandLimit)
            return;
        ++m_commands;
    }
    const bool posted = m_post([this, handler, value] {
        {
            std::lock_guard lock(m_mutex);
            --m_commands;
        }
        if (m_handlers.*handler)
            (m_handlers.*handler)(value);
    });
    if (!posted) {
        std::lock_guard lock(m_mutex);
        --m_commands;
    }
}

size_t RemoteNoticeQueue::ConfigsWaiting()
{
    std::lock_guard lock(m_mutex);
    return m_config ? 1 : 0;
}

size_t RemoteNoticeQueue::CommandsWaiting()
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}
