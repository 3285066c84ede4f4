#include "platform/CInstanceLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kMaxText = 1024;
constexpr int kIoTimeoutMs = 1000;

std::string SafeName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.';
        out += ok ? static_cast<char>(c) : '_';
    }
    return out.empty() ? "instance" : out;
}

bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & events);
}

bool ReadAll(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        if (!WaitFor(fd, POLLIN, kIoTimeoutMs)) return false;
        ssize_t n = recv(fd, p, size, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string CInstanceLock::RuntimeDir() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') return dir;
    std::string dir = "/tmp/tovanel-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    struct stat st;
    // A folder someone else made in /tmp must not be trusted.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
    return dir;
}

std::string CInstanceLock::PathFor(const std::string& name, const char* suffix) {
    std::string dir = RuntimeDir();
    return dir.empty() ? std::string() : dir + "/" + SafeName(name) + suffix;
}

CInstanceLock::Result CInstanceLock::Acquire(const std::string& name) {
    Release();
    std::string path = PathFor(name, ".lock");
    if (path.empty()) return Result::Failed;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? Result::Second : Result::Failed;
    }
    m_fd = fd;
    return Result::First;
}

void CInstanceLock::Release() {
    if (m_fd >= 0) {
        close(m_fd);  // releases the flock
        m_fd = -1;
    }
}

bool CRaiseListener::Start(const std::string& name, RaiseHandler handler) {
    Stop();
    m_path = CInstanceLock::PathFor(name, ".sock");
    sockaddr_un addr;
    if (m_path.empty() || !FillAddress(m_path, addr)) return false;
    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    // Only the holder of the instance lock gets here, so a socket file left
    // by an instance that died is stale.
    unlink(m_path.c_str());
    mode_t old = umask(0177);
    int bound = bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    umask(old);
    if (bound != 0 || listen(m_listen, 4) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        close(m_listen);
        m_listen = -1;
        return false;
    }
    m_handler = std::move(handler);
    m_thread = std::thread(&CRaiseListener::Loop, this);
    return true;
}

void CRaiseListener::Stop() {
    if (m_thread.joinable()) {
        char c = 1;
        (void)!write(m_wake[1], &c, 1);
        m_thread.join();
    }
    if (m_listen >= 0) {
        close(m_listen);
        m_listen = -1;
        unlink(m_path.c_str());
    }
    for (int& fd : m_wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void CRaiseListener::Loop() {
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int peer = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        ucred cred{};
        socklen_t len = sizeof(cred);
        bool sameUser = getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
        unsigned char head[12];
        if (sameUser && ReadAll(peer, head, sizeof(head)) && std::memcmp(head, "TVRS", 4) == 0) {
            uint32_t classLen = GetU32(head + 4), titleLen = GetU32(head + 8);
            if (classLen <= kMaxText && titleLen <= kMaxText) {
                std::string cls(classLen, '\0'), title(titleLen, '\0');
                if (ReadAll(peer, cls.data(), classLen) && ReadAll(peer, title.data(), titleLen)) {
                    char reply = m_handler && m_handler(cls, title) ? 1 : 0;
                    WriteAll(peer, &reply, 1);
                }
            }
        }
        close(peer);
    }
}

bool RequestRaise(const std::string& name, const std::string& className, const std::string& title,
                  unsigned waitMs) {
    std::string path = CInstanceLock::PathFor(name, ".sock");
    sockaddr_un addr;
    if (path.empty() || !FillAddress(path, addr)) return false;
    std::string request = "TVRS";
    PutU32(request, static_cast<uint32_t>(std::min<size_t>(className.size(), kMaxText)));
    PutU32(request, static_cast<uint32_t>(std::min<size_t>(title.size(), kMaxText)));
    request += className.substr(0, kMaxText);
    request += title.substr(0, kMaxText);

    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            char reply = 0;
            bool raised = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                          WriteAll(fd, request.data(), request.size()) && ReadAll(fd, &reply, 1) && reply == 1;
            close(fd);
            if (raised) return true;
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (elapsed.count() >= static_cast<long long>(waitMs)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
