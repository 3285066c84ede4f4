#pragma once
// A private local-socket server: listens on a Unix stream socket file (mode
// 0600; a file left by a dead server is replaced, a path a live server answers
// on is refused) and, on a thread of its own, accepts peers one at a time and
// serves only those running as our user. Stop wakes the thread, joins it and
// removes the socket file when it is still ours.
#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"
#include "platform/WakePipe.h"

namespace platform {

class UserSocketListener {
public:
    // Called on the listener's thread with a connected peer of our user; the
    // peer is closed when it returns. `wake` turns readable once Stop is
    // asked: whatever waits on the peer polls it too and gives up then.
    using Serve = std::function<void(int peer, int wake)>;

    UserSocketListener() = default;
    ~UserSocketListener() { Stop(); }
    UserSocketListener(const UserSocketListener&) = delete;
    UserSocketListener& operator=(const UserSocketListener&) = delete;

    // Any thread but the listener's (Start and Stop from one thread at a
    // time): stops a running server first; false when the socket cannot be
    // made at path.
    bool Start(const std::string& path, Serve serve, int backlog = 4);
    // Any thread but the listener's: wakes and joins it, removes the socket file.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    const std::string& Path() const { return m_path; }

private:
    void Loop();

    Serve m_serve;
    std::string m_path;
    ino_t m_inode = 0;
    UniqueFd m_listen;
    WakePipe m_wake;
    std::thread m_thread;
};

}  // namespace platform
