/*
 * Plays the phone's end of a TCP handshake and the media connections after it, leaving the order
 * of steps to the caller. Connect sets m_first, which sending, reading the parameters and waiting
 * for the close all use. OpenMedia makes two further connections and passes them to a DevicePeer.
 * Every connection goes through ConnectFrom with the same target, so they share its namespace and
 * source address.
 */
#include "CompanionApp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace companionpeer {

namespace {

using Clock = std::chrono::steady_clock;

int ConnectHere(const Target& t) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The port stays 0 in this bind, so the system picks a free one and several connections can
    // share the source address.
    if (t.localAddress != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(t.localAddress);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(t.port);
    to.sin_addr.s_addr = htonl(t.pcAddress);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    // Without Nagle's delay, small messages such as the one-byte reply leave at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

// Milliseconds left until deadline, at least 0.
int Left(Clock::time_point deadline) {
    // Clamped because poll takes a negative timeout as waiting forever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

Bytes HelloBytes(const std::string& token) {
    Bytes out(32, 0);
    // The last two of the 32 bytes stay zero whatever the token's length.
    for (size_t i = 0; i < token.size() && i < 30; ++i) out[i] = static_cast<uint8_t>(token[i]);
    return out;
}

Bytes DeviceInfoBytes(const std::string& name) {
    Bytes out(1024, 0);
    // A name of 1024 bytes or more fills the block and leaves no NUL at the end.
    for (size_t i = 0; i < name.size() && i < out.size(); ++i) out[i] = static_cast<uint8_t>(name[i]);
    return out;
}

int ConnectFrom(const Target& target) {
    if (target.netns.empty()) return ConnectHere(target);
    int fd = -1;
    // setns changes only the calling thread; a thread of its own keeps the
    // caller where it is. The socket stays in the namespace it was made in.
    std::thread t([&] {
        const int ns = open(("/run/netns/" + target.netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0) return;
        const bool entered = setns(ns, CLONE_NEWNET) == 0;
        // The thread remains in the namespace after this descriptor is closed.
        close(ns);
        if (entered) fd = ConnectHere(target);
    });
    // The thread writes fd by reference, so it must finish before fd is read. If the namespace
    // can't be opened or entered, fd is still -1.
    t.join();
    return fd;
}

CompanionApp::~CompanionApp() {
    if (m_peer) m_peer->Stop();
    CloseFirst();
    if (m_extra >= 0) close(m_extra);
}

bool CompanionApp::Connect() {
    m_first = ConnectFrom(m_target);
    return m_first >= 0;
}

bool CompanionApp::Send(const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(m_first, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool CompanionApp::ReadStreamParams(Bytes* message, int timeoutMs) {
    message->clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Starts with the length byte alone, then grows to cover the text: a first byte of 5 makes
    // want 6, and 0 ends the read after one byte.
    size_t want = 1;
    while (message->size() < want) {
        pollfd p{m_first, POLLIN, 0};
        if (poll(&p, 1, Left(deadline)) <= 0) return false;
        uint8_t buffer[256];
        // Asks only for what is missing, so bytes after the message stay in the socket. At most
        // 255 are missing once the length is known, which fits the buffer.
        const ssize_t n = recv(m_first, buffer, want - message->size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        message->insert(message->end(), buffer, buffer + n);
        // Tested at size 1 only, so text bytes are never taken for a length.
        if (message->size() == 1) want = 1 + (*message)[0];
    }
    return true;
}

bool CompanionApp::OpenMedia(phonepeer::PeerOptions options) {
    options.road = phonepeer::Road::Companion;
    const int video = ConnectFrom(m_target);
    if (video < 0) return false;
    const int audio = ConnectFrom(m_target);
    if (audio < 0) {
        // Until Adopt is reached, the video descriptor has no other owner to close it.
        close(video);
        return false;
    }
    m_peer = std::make_unique<phonepeer::DevicePeer>(options);
    m_peer->Adopt(video, audio, -1);
    m_peer->Start();
    return true;
}

bool CompanionApp::OpenExtraConnection() {
    if (m_extra >= 0) close(m_extra);
    m_extra = ConnectFrom(m_target);
    return m_extra >= 0;
}

bool CompanionApp::WaitClosedByPc(int timeoutMs) {
    // With no first connection open, the answer is true at once.
    if (m_first < 0) return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{m_first, POLLIN, 0};
        const int r = poll(&p, 1, Left(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        uint8_t buffer[256];
        // Should poll report data that is no longer there, MSG_DONTWAIT gives EAGAIN and the loop
        // returns to poll, which keeps to the deadline.
        const ssize_t n = recv(m_first, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return true;  // reset
        // Bytes the PC sent (the stream parameters) are skipped.
    }
}

void CompanionApp::CloseFirst() {
    if (m_first >= 0) close(m_first);
    // Lets the destructor call this again after an explicit close without closing a descriptor
    // number that has since been reused.
    m_first = -1;
}

}  // namespace companionpeer
