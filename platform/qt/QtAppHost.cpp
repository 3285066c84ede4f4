#include "platform/qt/QtAppHost.h"

#include <QApplication>
#include <string>
#include <vector>

#include "platform/qt/DesktopScale.h"
#include "platform/qt/X11PlatformChoice.h"

namespace {
// Set before the QApplication exists, on its thread.
std::vector<std::string>& WebEngineSwitches() {
    static std::vector<std::string> switches;
    return switches;
}
}  // namespace

void DisableQtHighDpiScaling() { qputenv("QT_ENABLE_HIGHDPI_SCALING", "0"); }

void AddWebEngineSwitch(const char* flag) {
    for (const std::string& known : WebEngineSwitches())
        if (known == flag) return;
    WebEngineSwitches().emplace_back(flag);
}

QApplication* EnsureQApplication() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    TakeDesktopScaleWish();
    // QApplication keeps references to argc and argv for its whole life.
    static char name[] = "tovanel";
    static char* argv[] = {name, nullptr};
    // With the platform the process chose (X11 unless the user named one).
    static QtApplicationArguments chosen = WithChosenQtPlatform(1, argv);
    // Then the web engine's switches, which must come last: Qt WebEngine
    // takes everything after its marker for Chromium.
    static std::vector<char*> withSwitches;
    static char marker[] = "--webEngineArgs";
    static QtApplicationArguments arguments = chosen;
    if (!WebEngineSwitches().empty()) {
        withSwitches.assign(chosen.argv, chosen.argv + chosen.argc);
        withSwitches.push_back(marker);
        for (std::string& flag : WebEngineSwitches()) withSwitches.push_back(flag.data());
        withSwitches.push_back(nullptr);
        arguments.argc = static_cast<int>(withSwitches.size()) - 1;
        arguments.argv = withSwitches.data();
    }
    // Lives until the process ends: widgets may still be torn down by static
    // destructors that expect a running application object.
    auto* app = new QApplication(arguments.argc, arguments.argv);
    ReadDesktopScale();
    return app;
}
