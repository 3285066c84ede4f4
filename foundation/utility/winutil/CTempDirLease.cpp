/*
 * Owns the descriptor that holds the lock: a move passes it on and leaves -1 behind, so two leases
 * never close the same one.
 */
#include "foundation/utility/winutil/CTempDirLease.h"

#include <unistd.h>

#include <utility>

CTempDirLease::~CTempDirLease() { Release(); }

CTempDirLease::CTempDirLease(CTempDirLease&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_cleared(std::exchange(other.m_cleared, false)) {}

CTempDirLease& CTempDirLease::operator=(CTempDirLease&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed first, or overwriting m_fd would leak it and keep its lock.
        Release();
        m_fd = std::exchange(other.m_fd, -1);
        m_cleared = std::exchange(other.m_cleared, false);
    }
    return *this;
}

void CTempDirLease::Release() {
    if (m_fd >= 0) close(m_fd);  // closing the descriptor drops the lock
    m_fd = -1;
}
