#pragma once
// Local (Unix domain) sockets standing in for Windows named pipes. A pipe
// name such as "\\.\pipe\Tovanel" maps to a socket file named after its last
// part in the user's runtime folder ($XDG_RUNTIME_DIR, else a private
// /tmp/tovanel-<uid> folder). The socket file is 0600 and a server accepts
// only peers running as the same user.
#include <string>

#include <sys/types.h>

namespace platform {

// "" when the name has no usable last part or the folder is not usable.
std::string LocalSocketPath(const std::wstring& pipeName);

// A listening socket (close-on-exec) bound to path, or -1. A socket file left
// by a dead server is replaced; a path some live server holds fails.
// `type` is SOCK_STREAM, or SOCK_SEQPACKET for message pipes.
// *inode receives the socket file's inode so that only our own file is removed later.
int LocalSocketListen(const std::string& path, int type, int backlog, ino_t* inode);
// Removes the socket file when it is still the one with this inode.
void LocalSocketUnlink(const std::string& path, ino_t inode);
// A connected client socket (close-on-exec), or -1.
int LocalSocketConnect(const std::string& path, int type);
// True when the peer of a connected local socket runs as our effective user.
bool LocalPeerIsSameUser(int fd);
// The process id of the peer of a connected local socket (as it was when the
// peer connected), or -1.
pid_t LocalPeerPid(int fd);

}  // namespace platform
