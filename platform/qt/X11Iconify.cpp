#include "platform/qt/X11Iconify.h"

#include <QGuiApplication>
#include <QWidget>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display* X11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The window that w's _NET_SUPPORTING_WM_CHECK names; None when it names none.
Window CheckWindowOf(Display* display, Window w, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = None;
    if (XGetWindowProperty(display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return named;
}

int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool IsWindowManagerRunning() {
    Display* display = X11Display();
    if (!display) return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window named = CheckWindowOf(display, DefaultRootWindow(display), check);
    if (named == None) return false;
    // A manager that ended leaves the root's property behind: its window went with it.
    XSync(display, False);
    auto* previous = XSetErrorHandler(IgnoreError);
    const bool alive = CheckWindowOf(display, named, check) == named;
    XSync(display, False);
    XSetErrorHandler(previous);
    return alive;
}

void IconifyWithoutWindowManager(QWidget* window) {
    Display* display = X11Display();
    if (!display || !window || !window->isWindow() || IsWindowManagerRunning()) return;
    XUnmapWindow(display, static_cast<Window>(window->winId()));
    XFlush(display);
}
