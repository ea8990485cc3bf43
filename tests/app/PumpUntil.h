#pragma once
// Runs the event loop until a condition holds, at most a time. The answer is
// the look that ended the loop, never a second one: a value that can change
// back (a port, a file, a flag) would otherwise pass one look and fail the
// next. Wait on states that stay once reached.

#include <QCoreApplication>
#include <QElapsedTimer>

template <class Predicate> bool PumpUntil(Predicate done, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (done())
            return true;
        if (timer.elapsed() >= milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}
