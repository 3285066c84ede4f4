// VaVeruvOvoviza --pipename <socket> --pid <program's process id> --resoure_dir <folder>
//
// The start-up animation: shows the loading window, connects to the
// program's local socket, greets with "hello" and shows the progress and
// status lines it reads until "exit:". It also ends when the program ends
// (the socket closes, or the process named by --pid goes away). The resource
// folder is where the Windows animation keeps its pictures; this window draws
// itself and needs none. Exit code 0 after "exit:" or the program's end,
// 2 for a wrong command line, 3 when the socket cannot be reached.
#include <QApplication>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QScreen>
#include <QSocketNotifier>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

#include "app/loadinganim/LoadingWindow.h"
#include "platform/qt/DesktopScale.h"
#include "platform/qt/QtAppHost.h"
#include "platform/qt/X11PlatformChoice.h"

namespace {

int OpenPidFd(long pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::string pipeName;
    long parentPid = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--pipename") == 0) pipeName = argv[i + 1];
        else if (std::strcmp(argv[i], "--pid") == 0) parentPid = std::strtol(argv[i + 1], nullptr, 10);
    }
    if (pipeName.empty()) {
        std::fprintf(stderr, "usage: %s --pipename <socket> --pid <pid> --resoure_dir <folder>\n", argv[0]);
        return 2;
    }
    // The program's one scale, taken from the desktop the same way (the
    // program hands its children the user's scale variables).
    TakeDesktopScaleWish();
    // Its window goes where the program's go: X11 (XWayland on Wayland).
    ChooseX11Platform(argv);
    QtApplicationArguments qtArguments = WithChosenQtPlatform(argc, argv);
    QApplication app(qtArguments.argc, qtArguments.argv);
    ReadDesktopScale();

    LoadingWindow window(DesktopScaleStep());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.x() + (area.width() - window.width()) / 2, area.y() + (area.height() - window.height()) / 2);
    }
    window.show();

    // The program's end ends the animation even when the socket stays open
    // somewhere else.
    int parentFd = -1;
    if (parentPid > 0) {
        parentFd = OpenPidFd(parentPid);
        if (parentFd < 0 && errno == ESRCH) return 0;
    }
    QSocketNotifier* parentWatch = nullptr;
    if (parentFd >= 0) {
        parentWatch = new QSocketNotifier(parentFd, QSocketNotifier::Read, &app);
        QObject::connect(parentWatch, &QSocketNotifier::activated, &app, [&] { app.exit(0); });
    }

    QLocalSocket socket;
    bool connected = false;
    QObject::connect(&socket, &QLocalSocket::connected, &app, [&] {
        connected = true;
        socket.write("hello", 5);
        socket.flush();
    });
    QObject::connect(&socket, &QLocalSocket::readyRead, &app, [&] {
        if (window.Feed(socket.readAll())) app.exit(0);
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &app, [&] { app.exit(0); });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &app, [&](QLocalSocket::LocalSocketError) {
        if (!connected) {
            std::fprintf(stderr, "VaVeruvOvoviza: cannot reach %s\n", pipeName.c_str());
            app.exit(3);
        }
    });
    socket.connectToServer(QString::fromLocal8Bit(pipeName.c_str()));

    const int code = app.exec();
    delete parentWatch;
    if (parentFd >= 0) close(parentFd);
    return code;
}
