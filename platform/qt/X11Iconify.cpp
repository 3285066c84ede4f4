/*
 * Unmaps a top-level window directly through Xlib when no window manager would take it off the
 * screen.
 */
#include "platform/qt/X11Iconify.h"

#include <QGuiApplication>
#include <QWidget>
#include <X11/Xlib.h>

#include "platform/qt/X11Compositing.h"

namespace {

Display* X11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

}  // namespace

void IconifyWithoutWindowManager(QWidget* window) {
    Display* display = X11Display();
    if (!display || !window || !window->isWindow() || IsWindowManagerRunning()) return;
    XUnmapWindow(display, static_cast<Window>(window->winId()));
    // Xlib buffers requests; without the flush the window could stay visible until something else
    // sends them.
    XFlush(display);
}
