#pragma once

// Marks the scratch folder as in use by this process for as long as it
// lives: a shared lock (flock) on "temp.lock" in the data folder. A later
// instance that finds the lock held leaves the scratch folder alone instead
// of deleting files the running one is still pushing to a phone.
// Move-only; owned by the program entry for the life of the process.
class CTempDirLease {
public:
    CTempDirLease() = default;
    CTempDirLease(int lockFd, bool cleared) : m_fd(lockFd), m_cleared(cleared) {}
    ~CTempDirLease();
    CTempDirLease(CTempDirLease&& other) noexcept;
    CTempDirLease& operator=(CTempDirLease&& other) noexcept;
    CTempDirLease(const CTempDirLease&) = delete;
    CTempDirLease& operator=(const CTempDirLease&) = delete;

    bool Held() const { return m_fd >= 0; }
    // True when this process emptied the scratch folder (no other instance used it).
    bool Cleared() const { return m_cleared; }
    void Release();

private:
    int m_fd = -1;
    bool m_cleared = false;
};
