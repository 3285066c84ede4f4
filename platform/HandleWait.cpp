#include "platform/HandleWait.h"

#include <poll.h>

#include <cerrno>

namespace platform {

int WaitHandleReadable(HANDLE h, int ms) {
    const int fd = FdFromHandle(h);
    if (fd < 0) return -1;
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, ms < 0 ? -1 : ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return 0;
        if (p.revents & POLLNVAL) return -1;
        return 1;  // POLLIN, POLLHUP or POLLERR: a read returns without blocking
    }
}

}  // namespace platform
