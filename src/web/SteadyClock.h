#pragma once

#include <QElapsedTimer>

// Milliseconds on a clock that only goes forward, counted from its first reading in this process: the
// console's sessions and login waits are timed by it, never by the wall clock.
inline qint64 SteadyNow() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}
