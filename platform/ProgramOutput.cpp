/*
 * Runs a child with each output stream on its own pipe, collects both until they end, and only
 * then waits for the exit status. Waiting first could hang, since a child stuck on a full pipe
 * does not end. The pipe ends close themselves on the early returns.
 */
#include "platform/ProgramOutput.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ProcessSpawn.h"

namespace platform {
namespace {

// -1 marks a closed end, so closing early and again in the destructor closes each descriptor once.
struct PipeEnds {
    int fd[2] = {-1, -1};
    bool Open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    void CloseRead() { CloseOne(fd[0]); }
    void CloseWrite() { CloseOne(fd[1]); }
    ~PipeEnds() {
        CloseRead();
        CloseWrite();
    }
    static void CloseOne(int& f) {
        if (f >= 0) ::close(f);
        f = -1;
    }
};

}  // namespace

ProgramOutput RunProgram(const std::vector<std::string>& argv) {
    ProgramOutput result;
    PipeEnds outPipe, errPipe;
    if (!outPipe.Open() || !errPipe.Open()) {
        result.startError = errno;
        return result;
    }
    SpawnedProcess child;
    SpawnStdio stdio;
    stdio.out = outPipe.fd[1];
    stdio.err = errPipe.fd[1];
    result.startError = child.Spawn(argv, stdio);
    // Our copies of the write ends must go before reading: while one stays open, read never
    // reports the end of the stream.
    outPipe.CloseWrite();
    errPipe.CloseWrite();
    if (result.startError != 0) return result;

    // Both streams are drained together so that a child filling one pipe
    // never blocks while we wait on the other.
    pollfd fds[2] = {{outPipe.fd[0], POLLIN, 0}, {errPipe.fd[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof(buf));
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // poll ignores negative descriptors
                --open;
            }
        }
    }
    int status = 0;
    if (child.WaitExit(-1, &status)) {
        // A child killed by SIGKILL (9) gives 128 + 9 = 137; exitCode stays -1 when the wait
        // fails.
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
    }
    return result;
}

}  // namespace platform
