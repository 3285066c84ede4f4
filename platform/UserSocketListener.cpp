/*
 * Runs an accept loop on its own thread and ends it through a wake pipe. Start makes the socket
 * and sets the members before the thread exists; Loop then waits on both descriptors and hands
 * accepted peers to m_serve. Stop must join before it closes the socket or clears m_serve, as Loop
 * uses both without a lock.
 */
#include "platform/UserSocketListener.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/LocalSocket.h"

namespace platform {

bool UserSocketListener::Start(const std::string& path, Serve serve, int backlog) {
    Stop();
    if (path.empty() || !m_wake.IsOpen()) return false;
    m_listen.reset(LocalSocketListen(path, SOCK_STREAM, backlog, &m_inode));
    if (!m_listen.ok()) return false;
    m_path = path;
    m_wake.Drain();  // a wake left by the last Stop
    m_serve = std::move(serve);
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void UserSocketListener::Stop() {
    if (m_thread.joinable()) {
        m_wake.Signal();
        m_thread.join();
    }
    if (m_listen.ok()) {
        m_listen.reset();
        LocalSocketUnlink(m_path, m_inode);
    }
    m_serve = nullptr;
}

void UserSocketListener::Loop() {
    for (;;) {
        pollfd fds[2] = {{m_listen.get(), POLLIN, 0}, {m_wake.ReadFd(), POLLIN, 0}};
        const int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) return;  // the listening socket failed
        UniqueFd peer(accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // A refused peer is closed as it leaves scope, without m_serve being called.
        if (peer.ok() && LocalPeerIsSameUser(peer.get())) m_serve(peer.get(), m_wake.ReadFd());
    }
}

}  // namespace platform
