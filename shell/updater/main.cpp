// ZaRa /appfile=<program> /inipath=<config.ini> /oversea=0 /ppid=<pid> /urlbasemain=<host> /verinfo=<channel>
//
// The updater that the update check starts. This system cannot update itself
// on Linux (the program comes from the system's packages or a build), so this
// one installs nothing: it records how it was started, waits for the program
// named by /ppid to end (as an updater must before it replaces files) and
// then says in its window that updating is not available here.
//
// The record: one JSON object per line, appended to "updater.log" in the
// program's data folder: {"event":"started","pid":N,"arguments":[...]} at the
// start and {"event":"waited","ppid":N} once that program has ended.
#include <QApplication>
#include <QMessageBox>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <json/value.h>
#include <json/writer.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/text/StringConvert.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/qt/QtAppHost.h"
#include "platform/qt/X11PlatformChoice.h"

namespace {

void Record(const Json::Value& entry) {
    WinUtil::CreateDirs(WinUtil::GetAppDataDir());
    const std::string path = Unicode2Utf8Str(WinUtil::GetAppDataDir() + L"updater.log");
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const std::string line = Json::writeString(builder, entry) + "\n";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!write(fd, line.data(), line.size());  // one write: lines of two starts never mix
    close(fd);
}

// Blocks until the process has ended; at once when it does not exist.
void WaitForProcess(long pid) {
#ifdef SYS_pidfd_open
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    close(fd);
#else
    while (kill(static_cast<pid_t>(pid), 0) == 0) usleep(200000);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    Json::Value started;
    started["event"] = "started";
    started["pid"] = static_cast<Json::Int64>(getpid());
    started["arguments"] = Json::Value(Json::arrayValue);
    long parentPid = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string item = argv[i];
        started["arguments"].append(item);
        if (item.rfind("/ppid=", 0) == 0) parentPid = std::strtol(item.c_str() + 6, nullptr, 10);
    }
    Record(started);

    if (parentPid > 0) {
        WaitForProcess(parentPid);
        Json::Value waited;
        waited["event"] = "waited";
        waited["ppid"] = static_cast<Json::Int64>(parentPid);
        Record(waited);
    }

    DisableQtHighDpiScaling();
    // Its window goes where the program's go: X11 (XWayland on Wayland).
    ChooseX11Platform(argv);
    QtApplicationArguments qtArguments = WithChosenQtPlatform(argc, argv);
    QApplication app(qtArguments.argc, qtArguments.argv);
    QMessageBox box(QMessageBox::Information, QString::fromUtf8("Tovanel投屏"),
                    QString::fromUtf8("此系统上不能自动更新 Tovanel投屏。\n"
                                      "请通过安装本软件的渠道（例如系统的软件包）获取新版本。"),
                    QMessageBox::Ok);
    box.exec();
    return 0;
}
