#include "app/TerminationSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The handler's only state: the pipe's write end, -1 while no object is armed.
volatile sig_atomic_t g_writeEnd = -1;
} // namespace

TerminationSignal::TerminationSignal(std::function<void()> onTerminate) : m_onTerminate(std::move(onTerminate))
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    g_writeEnd = m_pipe[1];
    struct sigaction action {};
    action.sa_handler = &TerminationSignal::Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_armed = ::sigaction(SIGTERM, &action, &m_previous) == 0;
}

TerminationSignal::~TerminationSignal()
{
    if (m_armed)
        ::sigaction(SIGTERM, &m_previous, nullptr);
    g_writeEnd = -1;
    delete m_notifier;
    for (int fd : m_pipe)
        if (fd >= 0)
            ::close(fd);
}

void TerminationSignal::Handler(int)
{
    const int saved = errno;
    const int fd = g_writeEnd;
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1); // a full pipe already holds a request
    }
    errno = saved;
}

// Several signals before the loop turns are one request.
void TerminationSignal::OnReadable()
{
    char bytes[16];
    while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (m_onTerminate)
        m_onTerminate();
}
