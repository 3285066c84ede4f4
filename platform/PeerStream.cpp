/*
 * Turns a stream socket into lines and counted blocks. Line and Bytes take from the front of
 * m_buffer and call Fill for more; what they leave stays for the next call, so both can be mixed
 * on one connection.
 */
#include "platform/PeerStream.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform {

bool PeerReader::Line(std::string& line, size_t maxLength) {
    size_t searched = 0;
    for (;;) {
        if (const size_t nl = m_buffer.find('\n', searched); nl != std::string::npos) {
            if (nl > maxLength) return false;
            line.assign(m_buffer, 0, nl);
            m_buffer.erase(0, nl + 1);
            return true;
        }
        // The next search starts behind the bytes already scanned. With maxLength 3, a buffered
        // "abc" still gets another Fill, while "abcd" fails.
        searched = m_buffer.size();
        if (searched > maxLength || !Fill()) return false;
    }
}

bool PeerReader::Bytes(size_t count, std::vector<uint8_t>& out) {
    while (m_buffer.size() < count)
        if (!Fill()) return false;
    out.assign(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(count));
    m_buffer.erase(0, count);
    return true;
}

bool PeerReader::Fill() {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};  // a negative fd is left out by poll
    for (;;) {
        // The idle limit restarts with each poll, and a wake event wins even when data is waiting
        // too.
        const int r = poll(fds, 2, m_idleMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || fds[1].revents) return false;
        break;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        m_buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }
}

bool PeerSendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace platform
