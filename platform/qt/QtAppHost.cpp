#include "platform/qt/QtAppHost.h"

#include <QApplication>

#include "platform/qt/DesktopScale.h"

void DisableQtHighDpiScaling() { qputenv("QT_ENABLE_HIGHDPI_SCALING", "0"); }

QApplication* EnsureQApplication() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    TakeDesktopScaleWish();
    // QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "tovanel";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: widgets may still be torn down by static
    // destructors that expect a running application object.
    auto* app = new QApplication(argc, argv);
    ReadDesktopScale();
    return app;
}
