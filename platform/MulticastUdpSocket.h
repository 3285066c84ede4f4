#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A UDP socket that serves one local address of one interface for a multicast
// protocol: bound to the wildcard address and the protocol's port (on Linux a
// socket bound to a unicast address receives no multicast), tied to the
// interface, member of the group there, multicast time to live 1, loopback on.
// Sends carry the local address as their source, and receives report the
// address each datagram was sent to. Owned by one thread; not copyable.
class MulticastUdpSocket {
public:
    MulticastUdpSocket() = default;
    ~MulticastUdpSocket();
    MulticastUdpSocket(MulticastUdpSocket&& other) noexcept;
    MulticastUdpSocket& operator=(MulticastUdpSocket&& other) noexcept;
    MulticastUdpSocket(const MulticastUdpSocket&) = delete;
    MulticastUdpSocket& operator=(const MulticastUdpSocket&) = delete;

    // Opens the socket for a local IPv4 address of interface ifIndex. False (and
    // nothing open) when any step fails; errno tells why.
    bool OpenV4(const sockaddr_in& local, unsigned ifIndex, const in_addr& group, uint16_t port);
    // Likewise for IPv6 (IPv6 traffic only).
    bool OpenV6(const sockaddr_in6& local, unsigned ifIndex, const in6_addr& group, uint16_t port);
    void Close();

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    int Family() const { return m_family; }
    unsigned IfIndex() const { return m_ifIndex; }
    // The local address this socket stands for (port 0).
    const sockaddr_storage& Local() const { return m_local; }
    // The prefix length of that address on its interface (0 when the system
    // did not tell).
    int PrefixLength() const { return m_prefixLength; }
    // Whether a sender address of a datagram received here is on this link:
    // within the prefix of the local address, or an IPv4 or IPv6 link-local
    // address (those never cross a router).
    bool IsOnLink(const sockaddr* from) const;

    // Sends one datagram from the local address. Returns the bytes sent or -1.
    long SendTo(const void* data, size_t size, const sockaddr* to, socklen_t toLen) const;
    // Reads one datagram without waiting. from receives the sender, to the address
    // the datagram was sent to (a group or a unicast address). Returns its size or -1.
    long Receive(void* buf, size_t capacity, sockaddr_storage& from, socklen_t& fromLen,
                 sockaddr_storage& to) const;

    // Waits up to timeoutMs for any of the sockets, or wakeFd (when not -1), to
    // become readable and marks the sockets in readable (same order). Returns the
    // number of descriptors ready, 0 on time-out, -1 on error (a closed socket too).
    static int WaitReadable(const std::vector<const MulticastUdpSocket*>& sockets, int wakeFd, int timeoutMs,
                            std::vector<bool>& readable);
    // The index of a named interface, 0 when there is none.
    static unsigned InterfaceIndex(const std::string& name);

private:
    // Keeps a configured socket (fd, family, interface, own address without its
    // port) or closes it, keeping errno, when configuring failed.
    bool Adopt(int fd, bool configured, int family, unsigned ifIndex, const void* local, size_t localSize);
    int m_fd = -1;
    int m_family = 0;
    unsigned m_ifIndex = 0;
    sockaddr_storage m_local{};
    int m_prefixLength = 0;
};
