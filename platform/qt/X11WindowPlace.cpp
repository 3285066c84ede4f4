#include "platform/qt/X11WindowPlace.h"

#include <memory>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

class WindowPlaceRepair : public QAbstractNativeEventFilter {
public:
    explicit WindowPlaceRepair(Display* display) : m_display(display) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) return false;
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->handle() && window->winId() == map->window) {
                Repair(window, map->window);
                break;
            }
        }
        return false;  // Qt handles the map as usual
    }

private:
    void Repair(QWindow* window, Window xid) {
        // The server is held for the read and the notice, so that a move by
        // the manager cannot fall between them and be undone by the notice.
        XGrabServer(m_display);
        XWindowAttributes attrs;
        int x = 0, y = 0;
        Window child = None;
        const bool read = XGetWindowAttributes(m_display, xid, &attrs) &&
                          XTranslateCoordinates(m_display, xid, attrs.root, 0, 0, &x, &y, &child);
        const QRect known = window->geometry();
        if (read && (known.x() != x || known.y() != y)) {
            // A synthetic ConfigureNotify carries the place in screen
            // coordinates (as managers send it); with an empty event mask it
            // goes only to the window's creator, this application.
            XEvent notice{};
            notice.xconfigure.type = ConfigureNotify;
            notice.xconfigure.display = m_display;
            notice.xconfigure.event = xid;
            notice.xconfigure.window = xid;
            notice.xconfigure.x = x;
            notice.xconfigure.y = y;
            notice.xconfigure.width = attrs.width;
            notice.xconfigure.height = attrs.height;
            notice.xconfigure.border_width = attrs.border_width;
            notice.xconfigure.above = None;
            notice.xconfigure.override_redirect = attrs.override_redirect;
            XSendEvent(m_display, xid, False, NoEventMask, &notice);
        }
        XUngrabServer(m_display);
        XFlush(m_display);
    }

    Display* m_display;
};

}  // namespace

void InstallX11WindowPlaceRepair() {
    static QPointer<QGuiApplication> installedOn;
    if (!qGuiApp || installedOn == qGuiApp) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) return;
    installedOn = qGuiApp;
    // Kept until the process exits: the application may still hand it events
    // while it shuts down (a filter removes itself from a living application).
    static std::unique_ptr<WindowPlaceRepair> repair;
    repair = std::make_unique<WindowPlaceRepair>(x11->display());
    qGuiApp->installNativeEventFilter(repair.get());
}
