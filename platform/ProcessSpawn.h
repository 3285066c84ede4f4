#pragma once
// Starting and watching child processes: posix_spawn with an argument vector
// (never a shell), the child's standard streams set explicitly, and every
// other descriptor closed in the child so that it holds only what it was given.
#include <string>
#include <vector>

#include <sys/types.h>

namespace platform {

// Descriptors for the child's standard streams; -1 gives it /dev/null.
struct SpawnStdio {
    int in = -1;
    int out = -1;
    int err = -1;
};

// One started child. Waits use a pidfd (poll with a time-out) where the kernel
// has them. A child that is still unreaped when its SpawnedProcess dies is
// reaped later by the next spawn, so forgetting a child leaves no zombie behind.
// Not locked: one thread at a time.
class SpawnedProcess {
public:
    SpawnedProcess() = default;
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    // argv[0] is searched on PATH when it holds no "/". 0 on success, else the
    // errno of the failed start (ENOENT when the program file does not exist).
    int Spawn(const std::vector<std::string>& argv, const SpawnStdio& stdio);
    // The same, but the child is tied to us: the kernel sends it SIGKILL when
    // the calling thread ends (the parent-death signal), which on the UI thread
    // means whenever the program ends, crash or kill included. A child that
    // would start after we are already gone ends at once.
    int SpawnTiedToParent(const std::vector<std::string>& argv, const SpawnStdio& stdio);

    bool IsStarted() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Waits up to ms (negative: no limit). True once the child has ended, with
    // its raw wait status; the status stays readable afterwards.
    bool WaitExit(int ms, int* status);
    // SIGKILL to the child unless it has already been reaped; true when sent.
    bool Kill();
    // Forgets the child without waiting (it is reaped later if still running).
    void Release();

private:
    pid_t m_pid = 0;
    int m_pidfd = -1;
    bool m_reaped = false;
    int m_status = 0;
};

// True when `path` names a regular file that this user may execute.
bool IsExecutableFile(const std::string& path);
// argv[0]-style lookup: a name without "/" is searched on PATH; "" when not found.
std::string FindProgram(const std::string& name);

}  // namespace platform
