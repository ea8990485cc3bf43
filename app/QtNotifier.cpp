#include "app/QtNotifier.h"

#include "app/DesktopServices.h"
#include "platform/PlatformLog.h"

#include <QApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

QtNotifier::QtNotifier(DesktopServices& services) : m_services(services), m_context(std::make_unique<QObject>()) {}

QtNotifier::~QtNotifier()
{
    if (&CurrentNotifier() == this)
        SetNotifier(nullptr);
}

void QtNotifier::ShowMessage(const std::string& text, const std::string& caption)
{
    if (QThread::currentThread() == m_context->thread()) {
        m_services.MessageBox(Owner(), text, caption, MB_OK);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= kMaxQueued) {
            PlatformLog("Message not shown (too many waiting): " + caption + ": " + text);
            return;
        }
        m_queue.emplace_back(text, caption);
    }
    QMetaObject::invokeMethod(m_context.get(), [this] { ShowQueued(); }, Qt::QueuedConnection);
}

std::size_t QtNotifier::QueuedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void QtNotifier::ShowQueued()
{
    // A box runs its own event loop, where the next posted call can arrive:
    // that call finds the flag set and leaves its message to this loop.
    if (m_showing)
        return;
    m_showing = true;
    for (;;) {
        std::pair<std::string, std::string> message;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                break;
            message = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_services.MessageBox(Owner(), message.first, message.second, MB_OK);
    }
    m_showing = false;
}

// Without an owner of its own a box belongs to the window that runs modally
// now (the main window, or a box over it): it stays above that window, and
// that window's modal run does not shut it out.
QWidget* QtNotifier::Owner() const { return m_owner != nullptr ? m_owner : QApplication::activeModalWidget(); }
