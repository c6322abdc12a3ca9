#pragma once
// Runs the event loop until a condition holds or the time is up (false then), then a little more
// so work queued behind the awaited step runs too.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace mv::test {

inline bool runUntil(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return true;
}

} // namespace mv::test
