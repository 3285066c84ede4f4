#include "platform/LocalSocket.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/RuntimeFolder.h"

namespace platform {
namespace {

bool MakeAddr(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string LocalSocketPath(const std::wstring& pipeName) {
    const size_t cut = pipeName.find_last_of(L"\\/");
    const std::wstring last = cut == std::wstring::npos ? pipeName : pipeName.substr(cut + 1);
    if (last.empty() || last == L"." || last == L"..") return {};
    std::string name;
    for (wchar_t c : last) {
        // Keep the file name plain; anything unusual becomes "_".
        const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                           c == L'-' || c == L'_' || c == L'.';
        name += plain ? static_cast<char>(c) : '_';
    }
    const std::string dir = UserRuntimeFolder();
    if (dir.empty()) return {};
    return dir + "/" + name;
}

int LocalSocketListen(const std::string& path, int type, int backlog, ino_t* inode) {
    sockaddr_un addr;
    if (!MakeAddr(path, addr)) return -1;
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The file bind makes takes the socket's own mode (less the umask): set
    // first, it is 0600 from the moment it exists. A process-wide umask would
    // do the same but race the files other threads make meanwhile.
    if (fchmod(fd, 0600) != 0) {
        close(fd);
        return -1;
    }
    auto bindIt = [&] { return bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0; };
    bool bound = bindIt();
    if (!bound && errno == EADDRINUSE) {
        // Someone answering there holds the name; a file nobody answers on is
        // what a crashed run left behind, and is replaced.
        const int probe = LocalSocketConnect(path, type);
        if (probe >= 0) {
            close(probe);
        } else {
            struct stat st {};
            if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid()) {
                unlink(path.c_str());
                bound = bindIt();
            }
        }
    }
    if (!bound) {
        close(fd);
        return -1;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || (st.st_mode & 077) != 0 || listen(fd, backlog) != 0) {
        unlink(path.c_str());
        close(fd);
        return -1;
    }
    if (inode) *inode = st.st_ino;
    return fd;
}

void LocalSocketUnlink(const std::string& path, ino_t inode) {
    struct stat st {};
    if (!path.empty() && lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode)
        unlink(path.c_str());
}

int LocalSocketConnect(const std::string& path, int type) {
    sockaddr_un addr;
    if (!MakeAddr(path, addr)) return -1;
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) return fd;
        if (errno != EINTR) break;
    }
    close(fd);
    return -1;
}

bool LocalPeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

pid_t LocalPeerPid(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : -1;
}

}  // namespace platform
