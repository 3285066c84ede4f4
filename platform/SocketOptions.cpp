/*
 * Passes a nonzero int to setsockopt, which is what switches TCP_NODELAY on.
 */
#include "platform/SocketOptions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

bool SetTcpNoDelay(SOCKET socket) {
    int one = 1;
    return setsockopt(SocketFd(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0;
}
