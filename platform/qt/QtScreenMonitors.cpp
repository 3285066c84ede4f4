// The window backend's screens: which monitor a window or rectangle is on,
// the monitors' rectangles, client <-> screen points and a window's DPI.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/qt/CQtWindowBackendImpl.h"
#include "platform/qt/QtWindowGeometry.h"

// The choice runs on the UI thread, directly or through CallOnThread, because it reads QScreen
// objects. The handle travels back as an LRESULT. An unknown window gives null whatever the flags
// say.
HMONITOR CQtWindowBackend::MonitorFromWindow(HWND hwnd, DWORD flags) {
    auto e = m_impl->Find(hwnd);
    if (!e || !m_impl->uiQueue) return nullptr;
    Impl* d = m_impl;
    auto pick = [d, e, flags]() -> LRESULT {
        // Brings the stored rectangle up to date with the widget before it is read; a window
        // without a widget is placed by the rectangle already in its entry.
        if (e->widget) d->Publish(*e);
        RECT r;
        {
            // Held only for the copy, so PickScreen runs with the registry unlocked.
            std::lock_guard<std::mutex> guard(d->lock);
            r = e->rect;
        }
        return reinterpret_cast<LRESULT>(qtwindow::PickScreen(r, flags));
    };
    if (qtwindow::IsCurrent(m_impl->uiQueue)) return reinterpret_cast<HMONITOR>(pick());
    LRESULT out = 0;
    return qtwindow::CallOnThread(m_impl->uiQueue, pick, -1, &out) ? reinterpret_cast<HMONITOR>(out) : nullptr;
}

HMONITOR CQtWindowBackend::MonitorFromRect(const RECT& rect, DWORD flags) {
    if (!m_impl->uiQueue) return nullptr;
    auto pick = [rect, flags]() -> LRESULT { return reinterpret_cast<LRESULT>(qtwindow::PickScreen(rect, flags)); };
    if (qtwindow::IsCurrent(m_impl->uiQueue)) return reinterpret_cast<HMONITOR>(pick());
    LRESULT out = 0;
    return qtwindow::CallOnThread(m_impl->uiQueue, pick, -1, &out) ? reinterpret_cast<HMONITOR>(out) : nullptr;
}

// Works on a copy and writes it back only on success, so the caller's point is untouched when the
// window is gone or has no widget. With the widget's origin at (100, 50) on the screen, (10, 5)
// becomes (110, 55).
BOOL CQtWindowBackend::ClientToScreen(HWND hwnd, POINT* point) {
    POINT p = *point;
    BOOL ok = m_impl->OnWindowThread<BOOL>(hwnd, FALSE, [&p](const std::shared_ptr<qtwindow::WindowEntry>& e) {
        if (!e->widget) return FALSE;
        QPoint g = e->widget->mapToGlobal(QPoint(p.x, p.y));
        p = POINT{g.x(), g.y()};
        return TRUE;
    });
    if (ok) *point = p;
    return ok;
}

// The inverse of ClientToScreen, with the same rule for failures: (110, 55) comes back as (10, 5)
// for that widget.
BOOL CQtWindowBackend::ScreenToClient(HWND hwnd, POINT* point) {
    POINT p = *point;
    BOOL ok = m_impl->OnWindowThread<BOOL>(hwnd, FALSE, [&p](const std::shared_ptr<qtwindow::WindowEntry>& e) {
        if (!e->widget) return FALSE;
        QPoint c = e->widget->mapFromGlobal(QPoint(p.x, p.y));
        p = POINT{c.x(), c.y()};
        return TRUE;
    });
    if (ok) *point = p;
    return ok;
}

BOOL CQtWindowBackend::GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    if (!monitor || !m_impl->uiQueue) return FALSE;
    auto read = [monitor, info]() -> LRESULT {
        // The handle is only compared with the current screens, not dereferenced; one that matches
        // none gives FALSE and leaves info as it was.
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen != monitor) continue;
            info->rcMonitor = qtwindow::ToRect(screen->geometry());
            info->rcWork = qtwindow::ToRect(screen->availableGeometry());
            info->dwFlags = screen == QGuiApplication::primaryScreen() ? MONITORINFOF_PRIMARY : 0;
            return TRUE;
        }
        return FALSE;
    };
    if (qtwindow::IsCurrent(m_impl->uiQueue)) return static_cast<BOOL>(read());
    LRESULT out = 0;
    return qtwindow::CallOnThread(m_impl->uiQueue, read, -1, &out) ? static_cast<BOOL>(out) : FALSE;
}

UINT CQtWindowBackend::GetDpiForWindow(HWND hwnd) {
    auto e = m_impl->Find(hwnd);
    if (!e) return 0;
    // Asks the widget's present screen; a window without a widget reports lastDpi, which starts at
    // 96.
    if (qtwindow::IsCurrent(e->queue) && e->widget) return qtwindow::EffectiveDpi(e->widget->screen());
    return e->lastDpi;
}
