#pragma once
// The socket handle type the program's interfaces are written with. On Linux a
// socket is a descriptor; it is carried in a pointer-wide unsigned value so that
// "no socket" is all bits set and ordering compares as unsigned numbers.
#include <cstdint>

using SOCKET = uintptr_t;
inline constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);

// shutdown() directions; the same numbers as SHUT_RD, SHUT_WR and SHUT_RDWR.
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

inline constexpr int SocketFd(SOCKET s) { return static_cast<int>(static_cast<intptr_t>(s)); }
inline constexpr SOCKET SocketFromFd(int fd) { return static_cast<SOCKET>(static_cast<intptr_t>(fd)); }
