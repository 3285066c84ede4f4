/*
 * Tells whether an X11 selection named after the default screen has an owner, which is how
 * managers announce themselves.
 */
#include "platform/qt/X11Compositing.h"

#include <QGuiApplication>
#include <X11/Xlib.h>
#include <string>

namespace {
// Whether the selection prefix + the default screen's number has an owner.
bool ScreenSelectionOwned(const char* prefix) {
    // Null when Qt runs on another platform than xcb or no application exists; the answer is then
    // false.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return false;
    // On screen 0, "WM_S" becomes "WM_S0".
    std::string name = prefix + std::to_string(DefaultScreen(display));
    Atom selection = XInternAtom(display, name.c_str(), False);
    return selection != None && XGetSelectionOwner(display, selection) != None;
}
}  // namespace

bool IsCompositingManagerRunning() { return ScreenSelectionOwned("_NET_WM_CM_S"); }

bool IsWindowManagerRunning() { return ScreenSelectionOwned("WM_S"); }
