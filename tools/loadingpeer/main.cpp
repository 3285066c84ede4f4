// loadingpeer --pipename <socket> --pid <pid> --resoure_dir <folder>
//   Plays the start-up animation program for the channel tests. The
//   environment picks how it behaves:
//     TOVANEL_LOADINGPEER_MODE   greet (default): connects, sends "hello",
//                                  records what it reads, ends after "exit:"
//                                  or when the socket closes
//                                greet-newline: greets with "hello\n" instead
//                                silent: connects and never greets
//                                never-exit: greets, records, and never ends
//     TOVANEL_LOADINGPEER_RECORD file that receives every byte read; its
//                                arguments go to <file>.args, each followed by
//                                a NUL byte (written before connecting)
//
// loadingpeer host <animation program>
//   Runs a start-up animation channel with that program (greeting bound
//   60 s), prints "child <pid> greeted <0|1>" and then waits to be killed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/startup/CLoadingAnimation.h"
#include "platform/LocalSocket.h"

namespace {

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

[[noreturn]] void WaitForever() {
    for (;;) pause();
}

int Host(const char* program) {
    CLoadingAnimation channel;
    channel.SetProgramPath(std::wstring(program, program + std::strlen(program)));
    channel.SetGreetingTimeout(60000);
    const int result = channel.Start(L"loading_uires");
    std::printf("child %d greeted %d result %d\n", static_cast<int>(channel.GetProcessId()),
                channel.IsGreeted() ? 1 : 0, result);
    std::fflush(stdout);
    WaitForever();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "host") == 0) return Host(argv[2]);

    std::string socketPath;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--pipename") == 0) socketPath = argv[i + 1];
    const char* modeEnv = std::getenv("TOVANEL_LOADINGPEER_MODE");
    const std::string mode = modeEnv && *modeEnv ? modeEnv : "greet";
    const char* recordEnv = std::getenv("TOVANEL_LOADINGPEER_RECORD");
    int record = -1;
    if (recordEnv && *recordEnv) {
        const std::string argsPath = std::string(recordEnv) + ".args";
        const int args = open(argsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (args >= 0) {
            for (int i = 1; i < argc; ++i) WriteAll(args, argv[i], std::strlen(argv[i]) + 1);
            close(args);
        }
        record = open(recordEnv, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }

    const int fd = platform::LocalSocketConnect(socketPath, SOCK_STREAM);
    if (fd < 0) return 3;
    if (mode == "greet" || mode == "never-exit") WriteAll(fd, "hello", 5);
    else if (mode == "greet-newline") WriteAll(fd, "hello\n", 6);

    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (record >= 0) WriteAll(record, buffer, static_cast<size_t>(n));
        seen.append(buffer, static_cast<size_t>(n));
        if (mode != "never-exit" && seen.find("exit:\n") != std::string::npos) return 0;
    }
    if (mode == "never-exit" || mode == "silent") WaitForever();
    return 0;
}
