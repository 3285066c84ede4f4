#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/RandS.h"
#include "platform/UniqueFd.h"

namespace AtomicFile {
namespace {

// Tries at a fresh temporary name when one is taken.
constexpr int kTempNameAttempts = 16;

std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A link is followed so that the file it names is updated, not replaced by a
// plain file.
std::string ResolveTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char buf[PATH_MAX];
        if (::realpath(path.c_str(), buf)) return buf;
        ssize_t n = ::readlink(path.c_str(), buf, sizeof(buf) - 1);
        if (n > 0) {
            std::string target(buf, static_cast<size_t>(n));
            if (target[0] != '/') target = ParentOf(path) + "/" + target;
            return target;
        }
    }
    return path;
}

// Opens a file for a whole read: a FIFO or device in its place is neither
// waited for nor read (EINVAL), nor is a file above maxBytes (EFBIG). -1 with
// errno set on failure; st holds the file's status on success.
int OpenWholeFile(const std::string& path, size_t maxBytes, struct stat& st) {
    // Non-blocking: opening a FIFO would otherwise wait for a writer for good.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return -1;
    if (::fstat(fd.get(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        errno = EFBIG;
        return -1;
    }
    return fd.release();
}

// Reads to the end, but never more than maxBytes (a file that grows while it
// is read, or a file system that reports no size).
bool ReadFd(int fd, const struct stat& st, size_t maxBytes, std::string& out) {
    out.clear();
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            errno = EFBIG;
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

int WriteAllFd(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Temporary names are unpredictable: a process id repeats (a program in its
// own pid namespace is always the same pid), and a name left behind by a
// killed writer must not stand in the way of later saves.
std::string TempNameFor(const std::string& path) {
    unsigned high = 0, low = 0;
    if (rand_s(&high) != 0 || rand_s(&low) != 0) {
        // No kernel random source: the clock and a counter still differ per try.
        static std::atomic<unsigned> counter{0};
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        high = static_cast<unsigned>(now >> 32) ^ counter.fetch_add(1);
        low = static_cast<unsigned>(now);
    }
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), ".~%x.%08x%08x", static_cast<unsigned>(::getpid()), high, low);
    return path + suffix;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether entry is a temporary file of ours for the file called base: base,
// ".~", then two or three groups of hex digits joined by dots (earlier
// versions wrote three).
bool IsTempNameOf(const std::string& base, const char* entry) {
    const std::string prefix = base + ".~";
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
    int groups = 0;
    const char* p = entry + prefix.size();
    for (;;) {
        const char* start = p;
        while (IsHexDigit(*p)) ++p;
        if (p == start) return false;
        ++groups;
        if (*p == '\0') break;
        if (*p != '.') return false;
        ++p;
    }
    return groups == 2 || groups == 3;
}

// A writer holds a lock on its temporary file from just after creating it
// until after the rename. A temporary file nobody locks, and that was not
// just made (the instant between creating and locking), belongs to a writer
// that died mid-save: it is removed.
constexpr time_t kLeftoverAgeSeconds = 60;

void SweepLeftoversOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = ParentOf(path);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!IsTempNameOf(base, entry->d_name)) continue;
        const std::string leftover = folder + "/" + entry->d_name;
        UniqueFd fd(::open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) continue;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_mtime > now - kLeftoverAgeSeconds) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is at work
        ::unlink(leftover.c_str());
    }
}

// Exclusive lock of a folder for as long as the object lives.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd.get() < 0) {
            m_error = errno;
            return;
        }
        while (::flock(m_fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = errno;
                return;
            }
        }
    }
    int error() const { return m_error; }

private:
    UniqueFd m_fd;  // closing it releases the lock
    int m_error = 0;
};

bool WritableMode(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

}  // namespace

bool ReadAll(const std::string& path, std::string& out, int* error, size_t maxBytes) {
    struct stat st {};
    UniqueFd fd(OpenWholeFile(path, maxBytes, st));
    if (fd.get() < 0 || !ReadFd(fd.get(), st, maxBytes, out)) {
        if (error) *error = errno;
        out.clear();
        return false;
    }
    return true;
}

int Update(const std::string& path, const std::function<Edit(const std::string* current, std::string& next)>& edit) {
    const std::string target = ResolveTarget(path);
    FolderLock lock(ParentOf(target));
    if (lock.error() != 0) return lock.error();

    std::string current;
    bool exists = false;
    struct stat st {};
    {
        // A file that cannot be one of ours (a FIFO, a device, far too big) is
        // left as it is, as a damaged one is: nothing the user put there is lost.
        UniqueFd fd(OpenWholeFile(target, kMaxStateFileBytes, st));
        if (fd.get() >= 0) {
            exists = true;
            if (!ReadFd(fd.get(), st, kMaxStateFileBytes, current)) return errno ? errno : EIO;
        } else if (errno != ENOENT) {
            return errno;
        }
    }
    // A read-only file stays read-only for us too, as it would on Windows,
    // although replacing it by rename would be possible.
    if (exists && (!WritableMode(st) || (::geteuid() != 0 && ::access(target.c_str(), W_OK) != 0))) return EACCES;

    std::string next;
    switch (edit(exists ? &current : nullptr, next)) {
    case Edit::Keep:
        return 0;
    case Edit::Abort:
        return EINVAL;
    case Edit::Write:
        break;
    }

    // An existing file keeps its permissions exactly. No fsync: a settings
    // write comes from the UI thread and a flush costs milliseconds per key.
    // A crash of the program can never leave half a file (rename is atomic);
    // after a power loss the file systems we run on (ext4, btrfs) flush a
    // file replaced by rename before the rename.
    const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
    return WriteThroughTemp(target, mode, exists, false, [&](int fd) { return WriteAllFd(fd, next); });
}

int WriteThroughTemp(const std::string& path, mode_t mode, bool exactMode, bool dataSync,
                     const std::function<int(int fd)>& fill) {
    SweepLeftoversOf(path);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
        temp = TempNameFor(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return errno;
    UniqueFd out(fd);
    // The lock (on the open file, shared by the duplicate) tells a sweeper
    // that this writer is alive; the duplicate keeps it past the close, which
    // has to be checked, until the rename is done.
    ::flock(out.get(), LOCK_EX);
    UniqueFd lockHolder(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
    int rc = 0;
    if (exactMode && ::fchmod(out.get(), mode) != 0) rc = errno;
    if (rc == 0) rc = fill(out.get());
    if (rc == 0 && dataSync && ::fdatasync(out.get()) != 0) rc = errno;
    if (::close(out.release()) != 0 && rc == 0) rc = errno;
    if (rc == 0 && ::rename(temp.c_str(), path.c_str()) != 0) rc = errno;
    if (rc != 0) ::unlink(temp.c_str());
    return rc;
}

int Replace(const std::string& path, const std::string& bytes) {
    return Update(path, [&](const std::string*, std::string& next) {
        next = bytes;
        return Edit::Write;
    });
}

int Remove(const std::string& path) {
    const std::string target = ResolveTarget(path);
    FolderLock lock(ParentOf(target));
    if (lock.error() != 0) return lock.error();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
    return 0;
}

}  // namespace AtomicFile
