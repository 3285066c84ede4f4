// tovanel-souisnap <resource folder> <layout name> <out.png>
// Builds the layout "LAYOUT:<name>" from the folder, shows it at (0, 0) in a
// real window of the platform Qt runs on (under X: a native window), waits
// until it is painted, grabs that part of the screen and saves it. Prints
// "window <x> <y> <w> <h>" on success. Exit code 0 on success.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "platform/qt/CQtWindowBackend.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"

namespace {
void PumpFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <resource folder> <layout name> <out.png>\n", argv[0]);
        return 2;
    }
    QApplication qapp(argc, argv);
    CQtWindowBackend::Install();
    SOUI::SLayoutSize::setDefUnit(SOUI::SLayoutSize::dp);
    SOUI::SApplication app(L"SnapHost");
    SOUI::SResProviderFiles provider;
    if (!provider.Init(QString::fromLocal8Bit(argv[1]).toStdWString())) {
        std::fprintf(stderr, "no resource folder %s\n", argv[1]);
        return 3;
    }
    app.AddResProvider(&provider, L"uidef:xml_init");
    SOUI::SHostWnd host((L"LAYOUT:" + QString::fromLocal8Bit(argv[2]).toStdWString()).c_str());
    if (!host.Create()) {
        std::fprintf(stderr, "layout %s did not build\n", argv[2]);
        return 4;
    }
    ::SetWindowPos(host.m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    PumpFor(600);  // mapped, exposed and painted
    QWidget* w = host.GetHostWidget();
    QPoint origin = w->mapToGlobal(QPoint(0, 0));
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 5;
    QPixmap shot = screen->grabWindow(0, origin.x(), origin.y(), w->width(), w->height());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[3]), "PNG")) return 6;
    std::printf("window %d %d %d %d\n", origin.x(), origin.y(), w->width(), w->height());
    ::DestroyWindow(host.m_hWnd);
    return 0;
}
