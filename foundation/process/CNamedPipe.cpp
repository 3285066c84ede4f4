/*
 * Serves one client at a time over a listening local socket, keeping the listener and the accepted
 * connection as separate handles. Create opens the listener; WaitConnect, or GetHandle in passing,
 * accepts a client and stores it; Disconnect forgets it so that the next one can be accepted.
 * While a connection is held, no further client is taken.
 */
#include "foundation/process/CNamedPipe.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/LocalSocket.h"

namespace {
constexpr DWORD kInfinite = 0xFFFFFFFF;
}

HANDLE CNamedPipe::Create(const std::wstring& name, DWORD /*openMode*/, DWORD pipeMode, DWORD maxInstances,
                          DWORD /*outBufferSize*/, DWORD /*inBufferSize*/, DWORD /*defaultTimeOut*/,
                          void* /*securityAttributes*/) {
    m_connected = INVALID_HANDLE_VALUE;
    m_pipe = INVALID_HANDLE_VALUE;
    m_path = platform::LocalSocketPath(name);
    if (m_path.empty()) return m_pipe;
    const int type = (pipeMode & PIPE_TYPE_MESSAGE) ? SOCK_SEQPACKET : SOCK_STREAM;
    // Becomes the length of the queue of waiting clients: 0 is raised to 1, and 1000 is cut to
    // 255.
    const int backlog = static_cast<int>(std::clamp<DWORD>(maxInstances, 1, 255));
    const int fd = platform::LocalSocketListen(m_path, type, backlog, &m_inode);
    if (fd >= 0) m_pipe = HandleFromFd(fd);
    return m_pipe;
}

HANDLE CNamedPipe::GetHandle() {
    // A zero wait only looks. The call can still change state, so two calls in a row may return
    // different handles.
    if (m_connected == INVALID_HANDLE_VALUE && m_pipe != INVALID_HANDLE_VALUE) WaitConnect(0);
    return m_connected != INVALID_HANDLE_VALUE ? m_connected : m_pipe;
}

HANDLE CNamedPipe::WaitConnect(DWORD ms) {
    if (m_pipe == INVALID_HANDLE_VALUE || m_connected != INVALID_HANDLE_VALUE) return m_connected;
    using Clock = std::chrono::steady_clock;
    const bool forever = ms == kInfinite;
    // Fixed once before the loop, so interrupted polls and refused clients do not lengthen the
    // wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : ms);
    const int listenFd = FdFromHandle(m_pipe);
    for (;;) {
        // A passed deadline is clamped to 0, because poll takes a negative time-out as no limit.
        const int left = forever ? -1
                                 : static_cast<int>(std::clamp<int64_t>(
                                       std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count(),
                                       0, INT_MAX));
        pollfd p{listenFd, POLLIN, 0};
        const int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !(p.revents & POLLIN)) break;
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal, or a client that left before it was accepted, does not end the wait.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        if (platform::LocalPeerIsSameUser(fd)) {
            m_connected = HandleFromFd(fd);
            break;
        }
        close(fd);  // another user's program: not our client, keep waiting
        // With no time left, one refused client ends the look instead of starting another round.
        if (left == 0) break;
    }
    return m_connected;
}

void CNamedPipe::Disconnect() {
    if (m_connected != INVALID_HANDLE_VALUE) CloseHandle(m_connected);
    m_connected = INVALID_HANDLE_VALUE;
}

void CNamedPipe::Close() {
    if (m_connected != INVALID_HANDLE_VALUE) CloseHandle(m_connected);
    if (m_pipe != INVALID_HANDLE_VALUE) {
        CloseHandle(m_pipe);
        // The inode noted by Create goes along, since the path alone does not tell whose socket
        // file is there now.
        platform::LocalSocketUnlink(m_path, m_inode);
    }
    m_connected = INVALID_HANDLE_VALUE;
    m_pipe = INVALID_HANDLE_VALUE;
}
