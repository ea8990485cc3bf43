/*
 * Runs calls on the thread that built the dispatcher, through queued invocations on a context
 * object living there. Send records each call as a shared Pending in m_waiting and sleeps on
 * m_done until Run marks it finished or Shutdown marks it dropped. Run and Shutdown decide under
 * one mutex, so a call is either run or dropped, never both.
 */
#include "app/UiDispatcher.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>

struct UiDispatcher::Pending {
    std::function<void()> call;
    // Run sets this under the mutex before calling, so Shutdown keeps a started call and its
    // sender waits for it to end.
    bool running = false;
    bool finished = false;
    bool dropped = false;
};

UiDispatcher::UiDispatcher() : m_context(new QObject) {}

UiDispatcher::~UiDispatcher()
{
    Shutdown();
    // Posted calls still in the event queue die with their context object.
    delete m_context;
}

bool UiDispatcher::OnUiThread() const { return QThread::currentThread() == m_context->thread(); }

bool UiDispatcher::IsShutDown() const
{
    std::lock_guard lock(m_mutex);
    return m_shutDown;
}

bool UiDispatcher::Send(const std::function<void()>& call)
{
    if (OnUiThread()) {
        if (IsShutDown())
            return false;
        call();
        return true;
    }
    // Shared so that the queued lambda can still read the flags after a released sender has
    // returned.
    auto pending = std::make_shared<Pending>();
    pending->call = call;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutDown)
            return false;
        m_waiting.push_back(pending);
    }
    QMetaObject::invokeMethod(m_context, [this, pending] { Run(pending); }, Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return pending->finished || pending->dropped; });
    return pending->finished;
}

void UiDispatcher::Run(const std::shared_ptr<Pending>& pending)
{
    {
        std::lock_guard lock(m_mutex);
        if (pending->dropped)
            return; // its sender was released at shutdown and has gone
        pending->running = true;
    }
    pending->call();
    {
        std::lock_guard lock(m_mutex);
        pending->finished = true;
        std::erase(m_waiting, pending);
    }
    m_done.notify_all();
}

bool UiDispatcher::Post(std::function<void()> call)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_shutDown)
            return false;
    }
    QMetaObject::invokeMethod(
        m_context,
        [this, call = std::move(call)] {
            // A posted call still queued at shutdown is skipped when the loop reaches it.
            if (!IsShutDown())
                call();
        },
        Qt::QueuedConnection);
    return true;
}

void UiDispatcher::Shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_shutDown = true;
        // A call already running on the UI thread finishes and releases its
        // sender itself; every other one is dropped.
        std::erase_if(m_waiting, [](const std::shared_ptr<Pending>& pending) {
            if (pending->running)
                return false;
            pending->dropped = true;
            return true;
        });
    }
    m_done.notify_all();
}
