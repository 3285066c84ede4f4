/*
 * Gives descriptors the call shape of Windows: each function takes the descriptor out of the
 * handle, runs the system call and turns a failure into FALSE plus a last-error code. Output
 * counts are zeroed first, so they are defined even when the handle is invalid.
 */
#include "platform/FdHandle.h"

#include <cerrno>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LastError.h"

namespace {

bool Fail(DWORD code) {
    SetLastError(code);
    return false;
}

// Must run directly after the failed call, before anything else can change errno. Values without a
// mapping are passed on as plain errno numbers.
bool FailErrno() {
    if (errno == EPIPE || errno == ECONNRESET) return Fail(ERROR_BROKEN_PIPE_CODE);
    if (errno == EBADF) return Fail(ERROR_INVALID_HANDLE_CODE);
    return Fail(static_cast<DWORD>(errno));
}

bool IsSocket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

BOOL ReadFile(HANDLE h, void* buffer, DWORD size, DWORD* read, void* /*overlapped*/) {
    if (read) *read = 0;
    const int fd = FdFromHandle(h);
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE_CODE);
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        // A result of 0 means end of stream only when bytes were asked for; a read of size 0
        // succeeds with 0 bytes.
        if (n > 0 || (n == 0 && size == 0)) {
            if (read) *read = static_cast<DWORD>(n);
            return TRUE;
        }
        if (n == 0) return Fail(ERROR_BROKEN_PIPE_CODE);
        if (errno != EINTR) return FailErrno();
    }
}

BOOL WriteFile(HANDLE h, const void* buffer, DWORD size, DWORD* written, void* /*overlapped*/) {
    if (written) *written = 0;
    const int fd = FdFromHandle(h);
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE_CODE);
    // send fails on anything but a socket, so the kind of descriptor is looked up once, before the
    // loop.
    const bool sock = IsSocket(fd);
    const auto* in = static_cast<const char*>(buffer);
    // Counts across partial writes: if 60 of 100 bytes go out first, the next round offers the
    // remaining 40. On failure the caller still learns how many bytes were sent.
    DWORD done = 0;
    while (done < size) {
        // A gone reader must fail the call, not raise SIGPIPE in the whole program.
        const ssize_t n = sock ? send(fd, in + done, size - done, MSG_NOSIGNAL) : ::write(fd, in + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (written) *written = done;
            return FailErrno();
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

BOOL PeekNamedPipe(HANDLE h, void* buffer, DWORD size, DWORD* read, DWORD* totalAvail, DWORD* leftThisMessage) {
    if (read) *read = 0;
    if (totalAvail) *totalAvail = 0;
    if (leftThisMessage) *leftThisMessage = 0;
    const int fd = FdFromHandle(h);
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE_CODE);
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) return FailErrno();
    // A count of 0 fits both an idle pipe and a closed one; a poll that does not wait tells them
    // apart by POLLHUP. With bytes still waiting the hang-up is not looked at, so the caller can
    // read what the writer left.
    if (waiting == 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) return Fail(ERROR_BROKEN_PIPE_CODE);
    }
    if (totalAvail) *totalAvail = static_cast<DWORD>(waiting);
    if (buffer && size > 0 && waiting > 0 && IsSocket(fd)) {
        // MSG_PEEK leaves the bytes in the socket for the next ReadFile. If the peek gets nothing,
        // the call still succeeds and *read stays 0.
        const ssize_t n = recv(fd, buffer, size, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0 && read) *read = static_cast<DWORD>(n);
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE h) {
    const int fd = FdFromHandle(h);
    if (fd < 0) return Fail(ERROR_INVALID_HANDLE_CODE);
    // No retry on EINTR: the descriptor is released either way.
    if (close(fd) != 0 && errno != EINTR) return FailErrno();
    return TRUE;
}
