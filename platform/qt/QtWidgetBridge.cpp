/*
 * Translates Qt events of one widget into window messages, sent through the backend to the
 * window's procedure. Geometry and state changes are published to the backend first, then the
 * messages go out. Most events are passed on to the widget afterwards; a close, and Escape where
 * dialogKeys is set, end here.
 */
#include "platform/qt/QtWidgetBridge.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWindow>

#include "platform/qt/CQtWindowBackendImpl.h"
#include "platform/qt/QtWindowGeometry.h"

namespace qtwindow {

bool WidgetBridge::eventFilter(QObject* watched, QEvent* event) {
    auto e = BackendImpl()->Find(m_hwnd);
    if (!e || e->widget.data() != watched) return false;
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::WindowStateChange: {
        BackendImpl()->Publish(*e);
        QWidget* w = e->widget;
        // Minimized is tested first because a Qt window can be minimized and maximized at once.
        // The size packs width low and height high: 800 x 600 gives 0x02580320.
        WPARAM kind = w->isMinimized() ? SIZE_MINIMIZED : (w->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED);
        LPARAM size = kind == SIZE_MINIMIZED ? 0 : MAKELPARAM(w->width(), w->height());
        if (event->type() == QEvent::Resize) SendPosChanged(e, SWP_NOMOVE);
        BackendImpl()->Call(e, WM_SIZE, kind, size);
        break;
    }
    case QEvent::Move:
        BackendImpl()->Publish(*e);
        SendPosChanged(e, SWP_NOSIZE);
        BackendImpl()->Call(e, WM_MOVE, 0, MAKELPARAM(e->widget->x(), e->widget->y()));
        break;
    case QEvent::Show:
    case QEvent::Hide:
        BackendImpl()->Publish(*e);
        BackendImpl()->Call(e, WM_SHOWWINDOW, event->type() == QEvent::Show ? TRUE : FALSE, 0);
        break;
    case QEvent::EnabledChange:
        BackendImpl()->Publish(*e);
        break;
    case QEvent::WindowActivate:
        BackendImpl()->Raise(m_hwnd);
        {
            std::lock_guard<std::mutex> guard(BackendImpl()->lock);
            BackendImpl()->foreground = m_hwnd;
        }
        break;
    case QEvent::Close:
        // The window decides: DefWindowProcW destroys it on WM_CLOSE.
        event->ignore();
        // Returning true keeps the widget's own close handling from running after the message.
        BackendImpl()->Call(e, WM_CLOSE, 0, 0);
        return true;
    case QEvent::KeyPress:
        if (e->dialogKeys && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Control id in the low word, code 0 and no control handle, the form
            // COMMAND_ID_HANDLER takes apart.
            BackendImpl()->Call(e, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

// The flags name the half that did not change, though the rectangle is filled in whole. pos lives
// on this stack frame, so a handler must copy what it wants to keep.
void WidgetBridge::SendPosChanged(const std::shared_ptr<WindowEntry>& e, UINT flags) {
    QWidget* w = e->widget;
    WINDOWPOS pos;
    pos.hwnd = e->hwnd;
    QRect r = qtwindow::WholeWindowGeometry(w);
    pos.x = r.x();
    pos.y = r.y();
    pos.cx = r.width();
    pos.cy = r.height();
    pos.flags = flags | SWP_NOZORDER | SWP_NOACTIVATE;
    BackendImpl()->Call(e, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

void WidgetBridge::WatchScreen(QWindow* window) {
    // A null window leaves the flag clear, so a later call can still connect; after that, repeated
    // calls add no second connection.
    if (!window || m_watching) return;
    m_watching = true;
    connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) {
        Q_UNUSED(screen);
        BackendImpl()->SendDpiChanged(m_hwnd);
    });
}

}  // namespace qtwindow
