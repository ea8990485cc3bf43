#pragma once
// SIGTERM as a request to the event loop: the handler only writes a byte
// into a pipe (all a signal handler may safely do), and a socket notifier on
// the pipe's other end runs the given call on the user-interface thread at
// its next turn. So a station stopped from outside (a service manager, a
// test) ends through the program's own exit path, saving its settings and
// stopping its threads, instead of dying in the middle of a write.
//
// One object at a time; the previous handling of SIGTERM comes back when it
// goes.

#include <QObject>

#include <functional>
#include <signal.h>

class QSocketNotifier;

class TerminationSignal : public QObject {
public:
    explicit TerminationSignal(std::function<void()> onTerminate);
    ~TerminationSignal() override;
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

    // The pipe and the handler are in place.
    bool Armed() const { return m_armed; }

private:
    static void Handler(int);
    void OnReadable();

    std::function<void()> m_onTerminate;
    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous {};
    bool m_armed = false;
};
