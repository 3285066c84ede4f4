/*
 * Wraps a pipe whose two descriptors stay -1 if creation fails, which turns Signal, Drain and the
 * destructor into no-ops.
 */
#include "platform/WakePipe.h"

#include <fcntl.h>
#include <unistd.h>

WakePipe::WakePipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_read = fds[0];
        m_write = fds[1];
    }
}

WakePipe::~WakePipe() {
    if (m_read >= 0) close(m_read);
    if (m_write >= 0) close(m_write);
}

void WakePipe::Signal() {
    if (m_write < 0) return;
    const char b = 1;
    // A full pipe already wakes the reader; nothing to do then.
    [[maybe_unused]] ssize_t n = write(m_write, &b, 1);
}

void WakePipe::Drain() {
    if (m_read < 0) return;
    char buf[64];
    // Non-blocking mode ends this loop: read returns -1 once the pipe is empty.
    while (read(m_read, buf, sizeof buf) > 0) {
    }
}
