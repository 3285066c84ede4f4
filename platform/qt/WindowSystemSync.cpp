#include "platform/qt/WindowSystemSync.h"

#include <QGuiApplication>

#if QT_CONFIG(xcb)
#include <X11/Xlib.h>
#endif

void SyncWindowSystem() {
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Qt's Xlib display shares its XCB connection: the round trip is answered
    // only after every earlier request of that connection was carried out.
    if (x11 && x11->display()) XSync(x11->display(), False);
#endif
}
