#include "uikit/web/WkeEngine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QString>
#include <QWebEngineProfile>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/utility/PathUtil.h"
#include "foundation/window/CSysSpecialFolder.h"
#include "platform/qt/DesktopScale.h"
#include "platform/qt/QtAppHost.h"

namespace SOUI {

namespace {
QWebEngineProfile* g_profile = nullptr;
int g_dpiPercent = 100;

void AppendChromiumFlag(const char* flag) {
    std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
    if (flags.find(flag) != std::string::npos) return;
    if (!flags.empty()) flags += ' ';
    flags += flag;
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}
}  // namespace

void WkePrepareProcess() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    // Chromium refuses to start its sandbox as root; a normal user keeps it.
    if (geteuid() != 0) return;
    // On the command line, so that the engine's helper processes inherit no
    // variable the user did not set. Qt reads the command line only without
    // the user's own QTWEBENGINE_CHROMIUM_FLAGS: with it, the switch joins
    // the user's flags.
    if (std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"))
        AppendChromiumFlag("--no-sandbox");
    else
        AddWebEngineSwitch("--no-sandbox");
}

std::wstring GetWkeCookiePath() {
    std::wstring dir = CSysSpecialFolder::GetCommonAppData();
    PathFormatDir(dir);
    dir += L"Tovanel";
    PathFormatDir(dir);
    return dir + L"cookie.dat";
}

int WkeLoadApi(const void*) {
    if (g_profile) return 1;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) return 0;
    std::filesystem::path store = std::filesystem::path(GetWkeCookiePath()).parent_path() / "webengine";
    std::error_code ec;
    std::filesystem::create_directories(store, ec);
    ::chmod(store.c_str(), 0700);  // cookies and storage are the user's alone
    g_profile = new QWebEngineProfile(QStringLiteral("Tovanel"));
    g_profile->setPersistentStoragePath(QString::fromStdString(store.string()));
    g_profile->setCachePath(QString::fromStdString((store / "cache").string()));
    g_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    return 1;
}

void WkeInit() {
    WkeLoadApi(nullptr);
    g_dpiPercent = DesktopScalePercent() > 0 ? DesktopScalePercent() : 100;
}

void WkeShutdown() {
    delete g_profile;
    g_profile = nullptr;
}

bool WkeIsLoaded() { return g_profile != nullptr; }

int WkeGetProcessDpiPercent() { return g_dpiPercent; }

QWebEngineProfile* WkeGetProfile() { return g_profile; }

}  // namespace SOUI
