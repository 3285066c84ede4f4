#pragma once
// Which processes own TCP sockets on a local port, read from /proc (the
// stand-in for the Windows TCP owner table): the socket inodes of
// /proc/net/tcp and tcp6 whose local port matches, then the processes whose
// open descriptors are those sockets. Processes of other users are found only
// when this process may read their descriptors. Any thread.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The socket inodes of the rows of one /proc/net/tcp-style table whose local
// port is `port` (any state). Malformed lines are skipped.
std::vector<unsigned long> TcpSocketInodesOnPort(const std::string& table, uint16_t port);

// The owners' process ids, ascending and each once; procRoot is "/proc"
// outside tests.
std::vector<pid_t> GetTcpPortOwners(uint16_t port, const std::string& procRoot = "/proc");

// The process's command name (/proc/PID/comm), empty when unreadable.
std::string ProcessName(pid_t pid, const std::string& procRoot = "/proc");

}  // namespace platform
