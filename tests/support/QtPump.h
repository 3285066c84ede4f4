#pragma once
// Qt test helper (header only: only Qt-linked test programs include it).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "support/Waits.h"

namespace testsupport {

namespace detail {

// Runs the calling thread's event loop until pred holds or ms passed; the
// events already queued are handled first in any case, so even a thread that
// was held back longer than ms by a busy machine sees them.
inline bool Pump(const std::function<bool()>& pred, qint64 ms) {
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (!pred()) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0) return false;
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(std::min<qint64>(left, 10)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace detail

// Runs the calling thread's event loop until pred holds; ceilingMs (scaled by
// WaitScale) only bounds a hang. Sleeps in the event dispatcher between events.
inline bool PumpUntil(const std::function<bool()>& pred, int ceilingMs = static_cast<int>(kHangCeiling.count())) {
    return detail::Pump(pred, CeilingMs(ceilingMs));
}

// Runs the event loop for ms (after handling what is already queued): for
// checks that something did not happen, or to let queued work run.
inline void PumpFor(int ms) {
    detail::Pump([] { return false; }, ms);
}

}  // namespace testsupport
