#pragma once
#include <string>

#include <sys/types.h>

#include "platform/FdHandle.h"
#include "platform/WinTypes.h"

// Open and pipe modes of the Windows build; only the pipe type changes what
// happens here (message pipes keep message borders).
inline constexpr DWORD PIPE_ACCESS_DUPLEX = 0x00000003;
inline constexpr DWORD FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;
inline constexpr DWORD PIPE_TYPE_BYTE = 0x00000000;
inline constexpr DWORD PIPE_TYPE_MESSAGE = 0x00000004;
inline constexpr DWORD PIPE_READMODE_BYTE = 0x00000000;
inline constexpr DWORD PIPE_WAIT = 0x00000000;
inline constexpr DWORD PIPE_REJECT_REMOTE_CLIENTS = 0x00000008;

// Server end of a named pipe. Here it is a local socket in the user's runtime
// folder (platform/LocalSocket.h): permissions 0600 and clients of another
// user are refused. A local socket hands each client its own connection, so
// the object keeps the listening socket and the connection apart; GetHandle
// gives the connection once there is one, which lets callers read, peek and
// write "through the pipe handle" as with a Windows pipe.
// The destructor closes nothing; the owner calls Close once.
// Not locked: one thread at a time.
class CNamedPipe {
public:
    // The buffer sizes and the default time-out have no counterpart on a local
    // socket (the system sizes its buffers); security attributes are replaced by
    // the 0600 file and the same-user check. Returns the pipe handle, or
    // INVALID_HANDLE_VALUE when the name is taken by a live server or unusable.
    HANDLE Create(const std::wstring& name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                  DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeOut, void* securityAttributes);
    // The connection when a client is connected (picking up a client that is
    // already waiting), else the listening handle.
    HANDLE GetHandle();
    // Waits up to ms (0xFFFFFFFF: no limit) for a client of this user; the
    // connection's handle, or INVALID_HANDLE_VALUE when none came in time.
    HANDLE WaitConnect(DWORD ms);
    // Drops the current client (as DisconnectNamedPipe does); the listener
    // stays, so another client can connect.
    void Disconnect();
    // The socket file the name maps to ("" before Create).
    const std::string& GetPath() const { return m_path; }
    // Closes the connection and the listener and removes the socket file.
    void Close();

private:
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    HANDLE m_connected = INVALID_HANDLE_VALUE;
    std::string m_path;
    ino_t m_inode = 0;
};
