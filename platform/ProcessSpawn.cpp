#include "platform/ProcessSpawn.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/UserEnvironment.h"

namespace platform {
namespace {

// Children whose owners let go of them before they ended. Reaped on the next
// spawn so that they do not stay behind as zombies.
std::mutex g_deferredMutex;
std::vector<pid_t> g_deferred;

void ReapDeferred() {
    std::lock_guard<std::mutex> lock(g_deferredMutex);
    for (size_t i = 0; i < g_deferred.size();) {
        int st = 0;
        const pid_t r = waitpid(g_deferred[i], &st, WNOHANG);
        if (r == 0) {
            ++i;
        } else {  // reaped, or no longer ours to reap
            g_deferred[i] = g_deferred.back();
            g_deferred.pop_back();
        }
    }
}

void DeferReap(pid_t pid) {
    {
        std::lock_guard<std::mutex> lock(g_deferredMutex);
        g_deferred.push_back(pid);
    }
    ReapDeferred();
}

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);  // pidfds are close-on-exec already; make sure
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

int PidfdSendSignal(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
    (void)pidfd;
    (void)sig;
    errno = ENOSYS;
    return -1;
#endif
}

// Small owner so every exit path of Spawn releases the spawn records.
struct SpawnRecords {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnRecords() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnRecords() {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
};

void AddStdStream(posix_spawn_file_actions_t* actions, int fd, int target, int nullFlags) {
    if (fd >= 0) posix_spawn_file_actions_adddup2(actions, fd, target);
    else posix_spawn_file_actions_addopen(actions, target, "/dev/null", nullFlags, 0);
}

}  // namespace

SpawnedProcess::~SpawnedProcess() { Release(); }

int SpawnedProcess::Spawn(const std::vector<std::string>& argv, const SpawnStdio& stdio) {
    Release();
    ReapDeferred();
    if (argv.empty() || argv[0].empty()) return ENOENT;

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnRecords rec;
    AddStdStream(&rec.actions, stdio.in, STDIN_FILENO, O_RDONLY);
    AddStdStream(&rec.actions, stdio.out, STDOUT_FILENO, O_WRONLY);
    AddStdStream(&rec.actions, stdio.err, STDERR_FILENO, O_WRONLY);
    // Our own descriptors are close-on-exec already; this also catches any a
    // library opened without it, so the child gets nothing but its three streams.
    posix_spawn_file_actions_addclosefrom_np(&rec.actions, 3);
    // The child starts with default signal handling and an open signal mask,
    // whatever this process set up for itself.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&rec.attr, &all);
    posix_spawnattr_setsigmask(&rec.attr, &none);
    posix_spawnattr_setflags(&rec.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int err = posix_spawnp(&pid, args[0], &rec.actions, &rec.attr, args.data(), UserEnvironment());
    if (err != 0) return err;
    m_pid = pid;
    m_reaped = false;
    m_status = 0;
    m_pidfd = PidfdOpen(pid);
    return 0;
}

int SpawnedProcess::SpawnTiedToParent(const std::vector<std::string>& argv, const SpawnStdio& stdio) {
    Release();
    ReapDeferred();
    if (argv.empty() || argv[0].empty()) return ENOENT;
    // posix_spawn cannot set the parent-death signal, so this is fork and exec.
    // Everything the child needs is prepared here: after fork it may only make
    // system calls.
    const std::string path = FindProgram(argv[0]);
    if (path.empty()) {
        struct stat st {};
        return argv[0].find('/') != std::string::npos && stat(argv[0].c_str(), &st) == 0 ? EACCES : ENOENT;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) return errno;
    int report[2];  // the child writes its exec errno here; a successful exec closes it
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int err = errno;
        close(devNull);
        return err;
    }
    const int sources[3] = {stdio.in >= 0 ? stdio.in : devNull, stdio.out >= 0 ? stdio.out : devNull,
                            stdio.err >= 0 ? stdio.err : devNull};
    const pid_t parent = getpid();
    sigset_t none;
    sigemptyset(&none);

    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // we were gone before the signal was armed
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Move the sources out of the way first, so that one source being
        // another's target (out given as 0, say) cannot be overwritten.
        int moved[3];
        for (int i = 0; i < 3; ++i) moved[i] = fcntl(sources[i], F_DUPFD_CLOEXEC, 3);
        for (int i = 0; i < 3; ++i) {
            if (moved[i] < 0 || dup2(moved[i], i) < 0) {
                const int err = errno;
                (void)!write(report[1], &err, sizeof(err));
                _exit(127);
            }
        }
        // Whatever a library opened without close-on-exec stays behind too.
        syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
        execve(path.c_str(), args.data(), UserEnvironment());
        const int err = errno;
        (void)!write(report[1], &err, sizeof(err));
        _exit(127);
    }
    const int forkErr = errno;
    close(report[1]);
    close(devNull);
    if (pid < 0) {
        close(report[0]);
        return forkErr;
    }
    int childErr = 0;
    ssize_t n;
    do {
        n = read(report[0], &childErr, sizeof(childErr));
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof(childErr))) {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return childErr != 0 ? childErr : ENOEXEC;
    }
    m_pid = pid;
    m_reaped = false;
    m_status = 0;
    m_pidfd = PidfdOpen(pid);
    return 0;
}

bool SpawnedProcess::WaitExit(int ms, int* status) {
    if (m_pid <= 0) return false;
    if (!m_reaped) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
        auto left = [&] {
            return static_cast<int>(std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        };
        for (;;) {
            int st = 0;
            const pid_t r = waitpid(m_pid, &st, ms < 0 ? 0 : WNOHANG);
            if (r == m_pid) {
                m_reaped = true;
                m_status = st;
                break;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return false;  // not our child any more (SIGCHLD ignored elsewhere)
            if (left() == 0) return false;
            if (m_pidfd >= 0) {
                pollfd p{m_pidfd, POLLIN, 0};
                if (poll(&p, 1, left()) < 0 && errno != EINTR) return false;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5, left())));
            }
        }
    }
    if (status) *status = m_status;
    return true;
}

bool SpawnedProcess::Kill() {
    if (m_pid <= 0 || m_reaped) return false;
    // The pidfd names this very child even if its number were ever reused.
    if (m_pidfd >= 0 && PidfdSendSignal(m_pidfd, SIGKILL) == 0) return true;
    if (m_pidfd >= 0 && errno != ENOSYS) return false;
    return kill(m_pid, SIGKILL) == 0;
}

void SpawnedProcess::Release() {
    if (m_pidfd >= 0) close(m_pidfd);
    m_pidfd = -1;
    if (m_pid > 0 && !m_reaped) DeferReap(m_pid);
    m_pid = 0;
    m_reaped = false;
    m_status = 0;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    const std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry means the current folder.
        const std::string candidate = (dir.empty() ? std::string(1, '.') : dir) + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

}  // namespace platform
