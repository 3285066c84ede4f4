// tovanel-screengrab <out.png>
// Grabs the root window of the X display named by $DISPLAY (through Qt's
// xcb platform) and saves it. Exit code 0 on success.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include "platform/qt/QtAppHost.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    DisableQtHighDpiScaling();
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 3;
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) return 4;
    return 0;
}
