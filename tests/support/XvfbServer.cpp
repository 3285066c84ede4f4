#include "support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/Waits.h"

namespace testsupport {

namespace {
// The ceiling only bounds a hang: a loaded machine may take seconds to start it.
constexpr int kStartCeilingMs = 30000;
}  // namespace

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& extraArgs) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // Child: only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(ready[1], 3);  // dup2 clears close-on-exec on the copy
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(ready[1]);
    if (m_pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        close(ready[0]);
        return;
    }
    // The server writes its display number and a newline once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + Ceiling(std::chrono::milliseconds(kStartCeilingMs));
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            m_error = "Xvfb did not report a display within the time-out";
            break;
        }
        pollfd p{ready[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char c;
        ssize_t n = read(ready[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_error = "Xvfb is not installed or ended at start";
            break;
        }
        if (c == '\n') {
            if (!number.empty()) m_number = std::stoi(number);
            break;
        }
        if (c >= '0' && c <= '9') number += c;
    }
    close(ready[0]);
    if (m_number < 0 && m_error.empty()) m_error = "Xvfb reported no display";
}

XvfbServer::~XvfbServer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace testsupport
