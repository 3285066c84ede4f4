#include "platform/qt/QtAppHost.h"

#include <QApplication>

#include "platform/qt/DesktopScale.h"
#include "platform/qt/X11PlatformChoice.h"

void DisableQtHighDpiScaling() { qputenv("QT_ENABLE_HIGHDPI_SCALING", "0"); }

QApplication* EnsureQApplication() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    TakeDesktopScaleWish();
    // QApplication keeps references to argc and argv for its whole life.
    static char name[] = "tovanel";
    static char* argv[] = {name, nullptr};
    // With the platform the process chose (X11 unless the user named one).
    static QtApplicationArguments arguments = WithChosenQtPlatform(1, argv);
    // Lives until the process ends: widgets may still be torn down by static
    // destructors that expect a running application object.
    auto* app = new QApplication(arguments.argc, arguments.argv);
    ReadDesktopScale();
    return app;
}
