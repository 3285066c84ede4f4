#include "foundation/net/CTcpSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits until fd reports one of `events`, for up to ms (a signal does not cut
// the wait short). Returns the reported events, 0 on time-out, -1 on error.
int PollFor(int fd, short events, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd p{fd, events, 0};
        const int left = static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        const int r = poll(&p, 1, left);
        if (r > 0) return p.revents;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

int NewTcpSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

sockaddr_in MakeAddr(uint32_t address, uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(address);
    return addr;
}

// A connect interrupted by a signal goes on in the background; wait for it to
// finish instead of starting it again.
bool ConnectFd(int fd, const sockaddr_in& addr) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) return true;
    if (errno != EINTR) return false;
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int r = poll(&p, 1, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        int err = 0;
        socklen_t len = sizeof(err);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
        return err == 0;
    }
}

SOCKET AcceptFd(int listenFd) {
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return SocketFromFd(fd);
        if (errno != EINTR) return INVALID_SOCKET;
    }
}

}  // namespace

void CTcpSocket::Startup() {}

void CTcpSocket::Cleanup() {}

CTcpSocket CTcpSocket::Listen(uint32_t address, uint16_t port, int backlog) {
    const int fd = NewTcpSocket();
    if (fd < 0) return CTcpSocket();
    // Linux never lets a second socket bind an address and port that a listener
    // holds, whatever the options, so exclusive use needs nothing extra.
    // SO_REUSEADDR only lets a restarted listener take its port back while old
    // connections on it linger in TIME_WAIT.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    const sockaddr_in addr = MakeAddr(address, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, backlog) != 0) {
        close(fd);
        return CTcpSocket();
    }
    return CTcpSocket(SocketFromFd(fd));
}

CTcpSocket CTcpSocket::Connect(uint32_t address, uint16_t port) {
    const int fd = NewTcpSocket();
    if (fd < 0) return CTcpSocket();
    if (!ConnectFd(fd, MakeAddr(address, port))) {
        close(fd);
        return CTcpSocket();
    }
    return CTcpSocket(SocketFromFd(fd));
}

CTcpSocket CTcpSocket::Accept() { return CTcpSocket(AcceptFd(SocketFd(m_handle))); }

CTcpSocket CTcpSocket::AcceptTimeout(int ms) {
    if (ms < 0) return CTcpSocket();
    const int fd = SocketFd(m_handle);
    const int ready = PollFor(fd, POLLIN, ms);
    // A listener that was shut down reports a hang-up without a connection.
    if (ready <= 0 || !(ready & POLLIN) || (ready & (POLLHUP | POLLNVAL | POLLERR))) return CTcpSocket();
    return CTcpSocket(AcceptFd(fd));
}

int CTcpSocket::Recv(void* buffer, int length) {
    for (;;) {
        const ssize_t n = recv(SocketFd(m_handle), buffer, static_cast<size_t>(std::max(length, 0)), 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

int CTcpSocket::RecvAll(void* buffer, int length) {
    // MSG_WAITALL may hand back a part when a signal arrives; keep collecting
    // until the length is reached, the peer closes or a real error (or the
    // receive time-out) ends the call.
    auto* out = static_cast<char*>(buffer);
    int got = 0;
    while (got < length) {
        const ssize_t n = recv(SocketFd(m_handle), out + got, static_cast<size_t>(length - got), MSG_WAITALL);
        if (n > 0) {
            got += static_cast<int>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return -1;
        }
    }
    return got;
}

int CTcpSocket::RecvTimeout(void* buffer, unsigned length, int ms) {
    if (ms < 0) return -1;
    const int fd = SocketFd(m_handle);
    auto* out = static_cast<char*>(buffer);
    unsigned received = 0;
    while (received < length) {
        const int ready = PollFor(fd, POLLIN, ms);
        if (ready < 0) return -1;
        if (ready == 0) break;
        if (ready & POLLNVAL) return -1;
        if (!(ready & POLLIN)) {
            if (ready & (POLLERR | POLLHUP)) return -1;
            continue;
        }
        int waiting = 0;
        if (ioctl(fd, FIONREAD, &waiting) != 0) waiting = 0;
        if (waiting <= 0) return -1;  // readable but empty: the peer has closed
        const size_t want = std::min<size_t>(static_cast<size_t>(waiting), length - received);
        // Never block here: the owner must be able to stop this thread within one wait.
        const ssize_t n = recv(fd, out + received, want, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return -1;
        received += static_cast<unsigned>(n);
    }
    return received == length ? static_cast<int>(length) : 0;
}

int CTcpSocket::SetRecvTimeout(int ms) {
    timeval tv{};
    if (ms > 0) {
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
    }
    return setsockopt(SocketFd(m_handle), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) == 0 ? 0 : -1;
}

int CTcpSocket::Send(const void* buffer, int length) {
    for (;;) {
        const ssize_t n = send(SocketFd(m_handle), buffer, static_cast<size_t>(std::max(length, 0)), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return -1;
    }
}

int CTcpSocket::SendAll(const void* buffer, unsigned length) {
    const auto* in = static_cast<const char*>(buffer);
    unsigned left = length;
    while (left > 0) {
        const ssize_t n = send(SocketFd(m_handle), in, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        in += n;
        left -= static_cast<unsigned>(n);
    }
    return static_cast<int>(length);
}

bool CTcpSocket::SetNoDelay(bool on) {
    const int value = on ? 1 : 0;
    return setsockopt(SocketFd(m_handle), IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) == 0;
}

bool CTcpSocket::Shutdown(int how) { return shutdown(SocketFd(m_handle), how) == 0; }

bool CTcpSocket::Close() {
    if (!IsValid()) return false;
    // No retry on EINTR: Linux has released the descriptor either way.
    return close(SocketFd(m_handle)) == 0;
}

sockaddr_in CTcpSocket::GetPeerAddr() const {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (getpeername(SocketFd(m_handle), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        addr = sockaddr_in{};
        addr.sin_family = AF_INET;
    }
    return addr;
}

sockaddr_in CTcpSocket::GetLocalAddr() const {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (getsockname(SocketFd(m_handle), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        addr = sockaddr_in{};
        addr.sin_family = AF_INET;
    }
    return addr;
}
