#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/UniqueFd.h"

namespace AtomicFile {
namespace {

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

bool ReadFd(int fd, std::string& out) {
    out.clear();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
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

std::string TempNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), ".~%x.%x.%x", static_cast<unsigned>(::getpid()), counter.fetch_add(1),
                  static_cast<unsigned>(std::rand()));
    return path + suffix;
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

bool ReadAll(const std::string& path, std::string& out, int* error) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (error) *error = errno;
        return false;
    }
    if (!ReadFd(fd.get(), out)) {
        if (error) *error = errno;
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
        UniqueFd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() >= 0) {
            exists = true;
            if (::fstat(fd.get(), &st) != 0 || !ReadFd(fd.get(), current)) return errno ? errno : EIO;
            if (!S_ISREG(st.st_mode)) return EISDIR;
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
    const std::string temp = TempNameFor(path);
    UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (out.get() < 0) return errno;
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
