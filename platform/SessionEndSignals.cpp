#include "platform/SessionEndSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Set once by Install before any handler can run; read by the handler.
std::atomic<int> g_readFd{-1};
std::atomic<int> g_writeFd{-1};
std::atomic<pid_t> g_ownerPid{0};

void OnSessionEndSignal(int signo) {
    const int savedErrno = errno;
    if (getpid() != g_ownerPid.load(std::memory_order_relaxed)) {
        // A fork of the program: the signal means what it normally does.
        signal(signo, SIG_DFL);
        raise(signo);  // delivered as the handler returns
        errno = savedErrno;
        return;
    }
    const unsigned char number = static_cast<unsigned char>(signo);
    // A full pipe already holds an ending: nothing is lost by dropping this one.
    ssize_t written;
    do {
        written = write(g_writeFd.load(std::memory_order_relaxed), &number, 1);
    } while (written < 0 && errno == EINTR);
    errno = savedErrno;
}

bool MakePipe() {
    if (g_readFd.load() >= 0) return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_writeFd.store(fds[1]);
    g_readFd.store(fds[0]);
    return true;
}

}  // namespace

bool SessionEndSignals::Install() {
    if (!MakePipe()) return false;
    g_ownerPid.store(getpid());
    bool ok = true;
    for (int signo : kSignals) {
        struct sigaction action {};
        action.sa_handler = OnSessionEndSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int other : kSignals) sigaddset(&action.sa_mask, other);
        if (sigaction(signo, &action, nullptr) != 0) ok = false;
    }
    return ok;
}

int SessionEndSignals::ReadFd() { return g_readFd.load(); }

int SessionEndSignals::Take() {
    const int fd = g_readFd.load();
    if (fd < 0) return 0;
    int last = 0;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            last = buffer[n - 1];
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return last;
    }
}

}  // namespace platform
