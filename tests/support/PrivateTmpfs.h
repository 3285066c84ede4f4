#pragma once
// A small tmpfs of the test's own, for full and read-only disks: the calling
// thread (and every thread and child it starts afterwards) moves into a
// private mount namespace, and the file system is mounted there over a folder,
// so nothing else on the machine sees it. Needs CAP_SYS_ADMIN; Ok() tells.
#include <string>

namespace testsupport {

class PrivateTmpfs {
public:
    // Mounts a tmpfs of sizeBytes (rounded up to whole pages) on folder.
    PrivateTmpfs(const std::string& folder, long sizeBytes);
    // Unmounts it; the folder stays (its owner removes it).
    ~PrivateTmpfs();
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

    bool Ok() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    // Remounts it read-only, or writable again.
    bool SetReadOnly(bool readOnly);

private:
    std::string m_folder;
    std::string m_options;
    std::string m_error;
    bool m_mounted = false;
};

}  // namespace testsupport
