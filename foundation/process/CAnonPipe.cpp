/*
 * Opens both ends of a pipe in one call and later closes them, with the write handle marking
 * whether a pipe exists.
 */
#include "foundation/process/CAnonPipe.h"

#include <fcntl.h>
#include <unistd.h>

void CAnonPipe::Create() {
    m_write = INVALID_HANDLE_VALUE;
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    m_read = HandleFromFd(fds[0]);
    m_write = HandleFromFd(fds[1]);
}

void CAnonPipe::Close() {
    if (m_write == INVALID_HANDLE_VALUE) return;
    CloseHandle(m_write);
    CloseHandle(m_read);
    m_write = INVALID_HANDLE_VALUE;
    m_read = INVALID_HANDLE_VALUE;
}
