#include "support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "support/Waits.h"

namespace testsupport {

namespace {
// The ceiling only bounds a hang: a loaded machine may take seconds to start it.
constexpr int kStartCeilingMs = 30000;

// Our servers take display numbers from a range of their own, far above the
// low numbers an "Xvfb -displayfd" scan (xvfb-run, other tools) starts from.
// Such a scan only sees the abstract sockets of its own network namespace: run
// in another one it unlinks and rebinds the shared socket file of a display in
// use, and the program of ours, which reaches X through that file from a
// private namespace, loses its server. The range keeps us out of that scan.
constexpr int kFirstDisplay = 300;
constexpr int kDisplayCount = 400;
constexpr const char* kLockFolder = "/tmp/.tovanel-xvfb";

// True when a server accepts connections on the display's socket file.
bool SomeoneListens(int number) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", number);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return connected;
}

// An exclusive claim on a display number among all our test processes, in
// any namespace: a lock on a file of its own (flock ends with the last holder,
// so a crashed test leaves nothing stale). -1 when another process holds it or
// the display is plainly in use by a server that is not ours.
int ClaimDisplay(int number) {
    const std::string file = std::string(kLockFolder) + "/" + std::to_string(number) + ".lock";
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    const std::string xlock = "/tmp/.X" + std::to_string(number) + "-lock";
    if (access(xlock.c_str(), F_OK) == 0 || SomeoneListens(number)) {
        close(fd);
        return -1;
    }
    return fd;
}

XServerCommand XvfbCommand(const std::string& screen, const std::vector<std::string>& extraArgs) {
    XServerCommand command{"Xvfb", {"-nolisten", "tcp", "-screen", "0", screen}, {}};
    command.options.insert(command.options.end(), extraArgs.begin(), extraArgs.end());
    return command;
}
}  // namespace

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& extraArgs)
    : XvfbServer(XvfbCommand(screen, extraArgs)) {}

XvfbServer::XvfbServer(XServerCommand command) : m_command(std::move(command)) {
    const std::string& name = m_command.program;
    const std::string endedAtStart = name + " ended at start";
    mkdir(kLockFolder, 01777);
    chmod(kLockFolder, 01777);
    const auto deadline = std::chrono::steady_clock::now() + Ceiling(std::chrono::milliseconds(kStartCeilingMs));
    int failedStarts = 0;
    for (int i = 0; i < kDisplayCount && m_number < 0; ++i) {
        if (std::chrono::steady_clock::now() > deadline) {
            m_error = name + " did not report a display within the time-out";
            break;
        }
        const int number = kFirstDisplay + i;
        const int lock = ClaimDisplay(number);
        if (lock < 0) continue;
        m_error.clear();
        if (!Start(number, lock, deadline)) {
            const bool ended = m_error == endedAtStart;
            const int status = Stop();
            close(lock);
            // A server of someone else's may hold the display without any file
            // we look at (its abstract socket): try the next number.
            const bool missing = WIFEXITED(status) && WEXITSTATUS(status) == 127;
            if (ended && !missing && ++failedStarts < 20) continue;
            if (missing) m_error = name + " is not installed";
            break;
        }
        m_lock = lock;
    }
    if (m_number < 0 && m_error.empty()) m_error = "no free display number for " + name;
}

bool XvfbServer::Start(int number, int lock, std::chrono::steady_clock::time_point deadline) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // The display is named: the server also takes its own lock file and
    // refuses a display whose server still runs. -displayfd only tells us when
    // it accepts clients. -noreset: by default the server resets when its last
    // client leaves, and drops a client whose connection it accepted in that
    // moment; the tests' short-lived clients (xprop, xdotool, a check's own
    // connection) leave all the time, and a window manager starting beside
    // them ended at start, its connection gone.
    std::vector<std::string> args = {m_command.program, ":" + std::to_string(number), "-displayfd", "3", "-noreset"};
    args.insert(args.end(), m_command.options.begin(), m_command.options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Ours with the command's added (made before the fork: the child only execs).
    std::vector<std::string> added = m_command.environment;
    std::vector<char*> envp;
    for (std::string& a : added) envp.push_back(a.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // Child: only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        // The server holds the display's claim too, until it has gone (a
        // copy without close-on-exec, out of the way of fd 3).
        fcntl(lock, F_DUPFD, 10);
        dup2(ready[1], 3);  // dup2 clears close-on-exec on the copy
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(ready[1]);
    if (m_pid < 0) {
        m_error = std::string("fork: ") + std::strerror(errno);
        close(ready[0]);
        return false;
    }
    // The server writes its display number and a newline once it accepts clients.
    std::string reported;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            m_error = m_command.program + " did not report a display within the time-out";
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
            m_error = m_command.program + " ended at start";
            break;
        }
        if (c == '\n') {
            if (!reported.empty()) m_number = std::stoi(reported);
            break;
        }
        if (c >= '0' && c <= '9') reported += c;
    }
    close(ready[0]);
    if (m_number < 0 && m_error.empty()) m_error = m_command.program + " reported no display";
    return m_number >= 0;
}

int XvfbServer::Stop() {
    int status = 0;
    if (m_pid <= 0) return status;
    kill(m_pid, SIGTERM);
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return status;
}

XvfbServer::~XvfbServer() {
    Stop();
    if (m_lock >= 0) close(m_lock);
}

}  // namespace testsupport
