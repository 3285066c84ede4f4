#pragma once
// Qt test helper (header only: only Qt-linked test programs include it).
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace testsupport {

// Runs the calling thread's event loop until pred holds or timeoutMs passed;
// sleeps in the event dispatcher between events.
inline bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 2000) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) return false;
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(std::min<qint64>(left, 10)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace testsupport
