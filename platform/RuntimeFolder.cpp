#include "platform/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool OwnedAndClosed(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A folder only we can enter: created 0700 when missing, refused when it is a
// link, belongs to someone else or others may enter or write into it.
bool PrivateFolder(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return lstat(dir.c_str(), &st) == 0 && OwnedAndClosed(st);
}

}  // namespace

std::string UserRuntimeFolder() {
    // The session's folder may be reached through a link (its target is what
    // is checked), but must be ours and closed to everyone else: a folder
    // another user set up would let them take or watch our sockets.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') {
        struct stat st {};
        if (stat(xdg, &st) == 0 && OwnedAndClosed(st)) return xdg;
    }
    const std::string fallback = "/tmp/tovanel-" + std::to_string(geteuid());
    return PrivateFolder(fallback) ? fallback : std::string();
}

}  // namespace platform
