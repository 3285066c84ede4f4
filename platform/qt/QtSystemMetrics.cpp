/*
 * Answers SM_CXSCREEN and SM_CYSCREEN with the primary screen's size in device pixels, cached in
 * two atomics so that the metrics callback touches no QScreen. Installing fills the cache;
 * geometry and primary-screen signals refill it.
 */
#include "platform/qt/QtSystemMetrics.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cmath>

#include "platform/SystemInfo.h"

namespace {

std::atomic<int> g_width{0};
std::atomic<int> g_height{0};

// UI thread.
void ReadPrimaryScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        g_width = 0;
        g_height = 0;
        return;
    }
    // Qt's geometry is in logical pixels: a width of 1280 at a ratio of 1.5 is stored as 1920.
    const QSize logical = screen->geometry().size();
    const double ratio = screen->devicePixelRatio();
    g_width = static_cast<int>(std::lround(logical.width() * ratio));
    g_height = static_cast<int>(std::lround(logical.height() * ratio));
}

// A former primary screen stays connected; its signal merely re-reads whichever screen is primary
// then.
void Watch(QScreen* screen) {
    if (!screen) return;
    QObject::connect(screen, &QScreen::geometryChanged, qApp, [] { ReadPrimaryScreen(); });
}

}  // namespace

void InstallQtSystemMetrics() {
    ReadPrimaryScreen();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app) {
        Watch(QGuiApplication::primaryScreen());
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, [](QScreen* screen) {
            Watch(screen);
            ReadPrimaryScreen();
        });
    }
    SystemInfo::SetMetricsSource([](int index) {
        if (index == SM_CXSCREEN) return g_width.load();
        if (index == SM_CYSCREEN) return g_height.load();
        return 0;
    });
}
