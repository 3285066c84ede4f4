#include "support/PrivateTmpfs.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

PrivateTmpfs::PrivateTmpfs(const std::string& folder, long sizeBytes)
    : m_folder(folder), m_options("size=" + std::to_string(sizeBytes) + ",mode=0700") {
    // Only this thread's view of the mounts changes; threads it starts later
    // share it. Mounts made here never propagate back to the machine's.
    if (unshare(CLONE_NEWNS) != 0) {
        m_error = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        return;
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_error = std::string("making the mounts private: ") + std::strerror(errno);
        return;
    }
    if (mount("tovanel-test", folder.c_str(), "tmpfs", 0, m_options.c_str()) != 0) {
        m_error = std::string("mounting a tmpfs: ") + std::strerror(errno);
        return;
    }
    m_mounted = true;
}

PrivateTmpfs::~PrivateTmpfs() {
    if (m_mounted) umount2(m_folder.c_str(), MNT_DETACH);
}

bool PrivateTmpfs::SetReadOnly(bool readOnly) {
    return m_mounted && mount("tovanel-test", m_folder.c_str(), "tmpfs",
                              MS_REMOUNT | (readOnly ? MS_RDONLY : 0), m_options.c_str()) == 0;
}

}  // namespace testsupport
