#pragma once
// Pipe and local-socket ends cross the program's interfaces as HANDLE values,
// as the callers are written. Here a HANDLE of that kind is a descriptor
// number; INVALID_HANDLE_VALUE is -1, the same as "no descriptor".
// ReadFile, WriteFile, PeekNamedPipe and CloseHandle work on such handles with
// the results Windows gives for pipes (a write end closed everywhere reads as
// ERROR_BROKEN_PIPE), so callers can be written as for Windows.
// Any thread; a handle is used by one reader and one writer at a time.
#include <cstdint>

#include "platform/LastError.h"
#include "platform/WinTypes.h"

#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#endif

inline constexpr DWORD ERROR_INVALID_HANDLE_CODE = 6;
inline constexpr DWORD ERROR_BROKEN_PIPE_CODE = 109;

inline HANDLE HandleFromFd(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }
inline int FdFromHandle(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

// Blocks until at least one byte is there; reads at most `size`. FALSE with
// ERROR_BROKEN_PIPE_CODE once every writer has closed and nothing is left.
// `overlapped` must be null (no overlapped I/O here).
BOOL ReadFile(HANDLE h, void* buffer, DWORD size, DWORD* read, void* overlapped);
// Writes every byte (a pipe write may be split); FALSE when the reader is gone.
BOOL WriteFile(HANDLE h, const void* buffer, DWORD size, DWORD* written, void* overlapped);
// Never blocks. *totalAvail = bytes waiting. Copying the waiting bytes into
// `buffer` is possible only on local sockets (a Linux pipe cannot be peeked);
// on a pipe *read is 0. FALSE with ERROR_BROKEN_PIPE_CODE when nothing waits
// and every writer has closed.
BOOL PeekNamedPipe(HANDLE h, void* buffer, DWORD size, DWORD* read, DWORD* totalAvail, DWORD* leftThisMessage);
BOOL CloseHandle(HANDLE h);
