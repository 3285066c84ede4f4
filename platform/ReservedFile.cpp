#include "platform/ReservedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

int ReservedFile::Open(const std::string& path) {
    Close();
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    m_fd.reset(fd);
    m_end = 0;
    m_reserved = 0;
    m_canReserve = true;
    return 0;
}

int ReservedFile::WriteAt(int64_t offset, const void* data, size_t size) {
    if (!m_fd.ok()) return EBADF;
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd.get(), bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    m_end = std::max(m_end, offset + static_cast<int64_t>(size));
    return 0;
}

int ReservedFile::Reserve(int64_t bytes, int64_t ahead) {
    if (!m_fd.ok()) return EBADF;
    if (!m_canReserve || bytes <= m_reserved) return 0;
    // Ahead when the disk has it, so that few writes need a call; near a
    // full disk, only what is needed.
    for (const int64_t want : {bytes + ahead, bytes}) {
        int r = 0;
        do {
            r = ::fallocate(m_fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(want));
        } while (r != 0 && errno == EINTR);
        if (r == 0) {
            m_reserved = want;
            return 0;
        }
        if (errno == ENOSPC || errno == EDQUOT) continue;
        // Not a regular file, or a file system that keeps no room: written
        // as it comes.
        m_canReserve = false;
        return 0;
    }
    return errno;
}

int ReservedFile::Close() {
    if (!m_fd.ok()) return 0;
    int result = 0;
    // Room reserved past the end stays taken until the file is cut there:
    // shrinking a file frees everything past its new end.
    if (m_reserved > m_end && (::ftruncate(m_fd.get(), m_end + 1) != 0 || ::ftruncate(m_fd.get(), m_end) != 0))
        result = errno;
    if (::close(m_fd.release()) != 0 && result == 0 && errno != EINTR) result = errno;
    m_reserved = 0;
    return result;
}
