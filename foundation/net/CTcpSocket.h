#pragma once
#include <cstdint>
#include <netinet/in.h>

#include "platform/SocketTypes.h"

// A blocking IPv4 TCP socket held as a plain value: copies name the same
// socket, the destructor closes nothing, and the owner closes it exactly once.
//
// Threads: no lock and no shared state. One thread receives while at most one
// other sends; a third thread that wants a blocked Accept/Recv to return calls
// Shutdown(SD_BOTH) on its copy, the blocked thread leaves, and only then is the
// socket closed (closing alone does not wake a blocked call on Linux, and a
// closed descriptor number can be reused at once by another thread's open).
class CTcpSocket {
public:
    CTcpSocket() = default;
    explicit CTcpSocket(SOCKET handle) : m_handle(handle) {}

    // Kept for the program entry's start/exit order; sockets need no global set-up here.
    static void Startup();
    static void Cleanup();

    // Address and port in host byte order (0x7F000001 = 127.0.0.1, 0 = any; port 0 = system's choice).
    static CTcpSocket Listen(uint32_t address, uint16_t port, int backlog);
    static CTcpSocket Connect(uint32_t address, uint16_t port);

    bool IsValid() const { return m_handle != INVALID_SOCKET; }
    SOCKET GetHandle() const { return m_handle; }

    CTcpSocket Accept();
    CTcpSocket AcceptTimeout(int ms);

    int Recv(void* buffer, int length);
    int RecvAll(void* buffer, int length);
    int RecvTimeout(void* buffer, unsigned length, int ms);
    int SetRecvTimeout(int ms);

    // TCP_NODELAY: small writes leave at once instead of waiting for the
    // acknowledgement of earlier ones (Nagle's algorithm). False on failure.
    bool SetNoDelay(bool on);

    int Send(const void* buffer, int length);
    int SendAll(const void* buffer, unsigned length);

    bool Shutdown(int how);
    bool Close();

    // A zeroed address (family AF_INET, port 0, address 0) when the call fails.
    sockaddr_in GetPeerAddr() const;
    sockaddr_in GetLocalAddr() const;

    bool operator==(const CTcpSocket& other) const { return m_handle == other.m_handle; }
    bool operator!=(const CTcpSocket& other) const { return m_handle != other.m_handle; }
    bool operator<(const CTcpSocket& other) const { return m_handle < other.m_handle; }

private:
    SOCKET m_handle = INVALID_SOCKET;
};
