#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"

extern char** environ;

namespace WinUtil {
namespace {

std::string FileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0x0F];
        }
    }
    return uri;
}

std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs a program from PATH with its output discarded and waits for it.
// The exit code, or -1 when it could not start or was killed.
int RunAndWait(std::vector<std::string> args) {
    std::vector<char*> argv = Argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a program from PATH without waiting for it: an intermediate child
// starts it and exits at once, so the program is not our child and leaves
// no zombie behind however long it runs.
void RunDetached(std::vector<std::string> args) {
    std::vector<char*> argv = Argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = fork();
    if (pid == 0) {
        pid_t grandchild = -1;
        setsid();
        int rc = posix_spawnp(&grandchild, argv[0], &actions, nullptr, argv.data(), environ);
        _exit(rc == 0 ? 0 : 127);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (pid > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

void ShowInExplorer(HWND, const std::wstring& filePath) {
    if (filePath.empty()) return;
    std::string path = PathToNative(filePath);
    int rc = RunAndWait({"dbus-send", "--session", "--print-reply", "--reply-timeout=2000",
                         "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1.ShowItems", "array:string:" + FileUri(path), "string:"});
    if (rc == 0) return;
    std::string folder = PathToNative(GetFileDir(filePath));
    if (folder.empty()) folder = ".";
    RunDetached({"xdg-open", folder});
}

bool IsArm64() {
    struct utsname u;
    if (uname(&u) != 0) return false;
    return std::strcmp(u.machine, "aarch64") == 0 || std::strcmp(u.machine, "arm64") == 0;
}

GUID StrToGuid(const std::string& text) {
    GUID g;
    unsigned int d1 = 0;
    unsigned short d2 = 0, d3 = 0;
    unsigned char d4[8] = {};
    std::sscanf(text.c_str(), "{%8x-%4hx-%4hx-%2hhx%2hhx-%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx}", &d1, &d2, &d3, &d4[0],
                &d4[1], &d4[2], &d4[3], &d4[4], &d4[5], &d4[6], &d4[7]);
    g.Data1 = d1;
    g.Data2 = d2;
    g.Data3 = d3;
    std::memcpy(g.Data4, d4, sizeof(d4));
    return g;
}

}  // namespace WinUtil
