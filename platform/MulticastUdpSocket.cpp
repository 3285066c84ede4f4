/*
 * Opens and runs a multicast UDP socket that speaks for one local address. OpenV4 and OpenV6
 * configure a new descriptor and hand it to Adopt, which stores it with its family, interface,
 * address and prefix length, or closes it. SendTo and IsOnLink work from that stored state, while
 * Receive depends on the packet-info option switched on during opening. WaitReadable polls several
 * sockets at once, after which the owner calls Receive on the ones marked.
 */
#include "platform/MulticastUdpSocket.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

MulticastUdpSocket::~MulticastUdpSocket() { Close(); }

// The members already hold their defaults here, so the Close inside the assignment finds m_fd at
// -1 and does nothing.
MulticastUdpSocket::MulticastUdpSocket(MulticastUdpSocket&& other) noexcept { *this = std::move(other); }

MulticastUdpSocket& MulticastUdpSocket::operator=(MulticastUdpSocket&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_family = other.m_family;
        m_ifIndex = other.m_ifIndex;
        m_local = other.m_local;
        m_prefixLength = other.m_prefixLength;
        // Ownership passes here. Without the reset both objects would close the same descriptor
        // number, and the second close could hit an unrelated file opened since.
        other.m_fd = -1;
    }
    return *this;
}

void MulticastUdpSocket::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

namespace {

bool SetInt(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// SO_BINDTODEVICE wants a name, so the index is translated first. An index without an interface
// fails here and makes the whole open fail.
bool BindToInterface(int fd, unsigned ifIndex) {
    char name[IF_NAMESIZE] = {};
    if (!if_indextoname(ifIndex, name)) return false;
    return setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name, static_cast<socklen_t>(strlen(name))) == 0;
}

int MaskBits(const uint8_t* mask, size_t size) {
    int bits = 0;
    for (size_t i = 0; i < size; ++i)
        for (int b = 7; b >= 0 && (mask[i] >> b) & 1; --b) ++bits;
    return bits;
}

// Points into the given sockaddr, so the result lives only as long as that does. Whatever is not
// AF_INET is read as IPv6; callers must have settled the family before.
const uint8_t* AddressBytes(const sockaddr* a, size_t& size) {
    if (a->sa_family == AF_INET) {
        size = 4;
        return reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr);
    }
    size = 16;
    return reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
}

// The prefix length of a local address on interface ifIndex, from the
// system's address list; 0 when it is not listed.
int LocalPrefixLength(const sockaddr* local, unsigned ifIndex) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int bits = 0;
    size_t size = 0;
    const uint8_t* want = AddressBytes(local, size);
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // Entries may lack an address or a mask. Equal families also mean equal address sizes,
        // which keeps the memcmp below inside both addresses.
        if (!a->ifa_addr || !a->ifa_netmask || a->ifa_addr->sa_family != local->sa_family) continue;
        if (if_nametoindex(a->ifa_name) != ifIndex) continue;
        size_t n = 0;
        if (std::memcmp(AddressBytes(a->ifa_addr, n), want, size) != 0) continue;
        bits = MaskBits(AddressBytes(a->ifa_netmask, n), size);
        break;
    }
    freeifaddrs(list);
    return bits;
}

}  // namespace

bool MulticastUdpSocket::IsOnLink(const sockaddr* from) const {
    if (!from || from->sa_family != m_family) return false;
    size_t size = 0;
    const uint8_t* a = AddressBytes(from, size);
    if (m_family == AF_INET && a[0] == 169 && a[1] == 254) return true;
    // Matches fe80::/10. The mask keeps the top two bits of the second byte, so fe80 to febf pass,
    // while fec0 gives 0xc0 and does not.
    if (m_family == AF_INET6 && a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return true;
    // Tested after the link-local ranges, so those senders are accepted even when the prefix
    // length is unknown.
    if (m_prefixLength <= 0) return false;
    const uint8_t* b = AddressBytes(reinterpret_cast<const sockaddr*>(&m_local), size);
    const int whole = m_prefixLength / 8, rest = m_prefixLength % 8;
    if (std::memcmp(a, b, static_cast<size_t>(whole)) != 0) return false;
    // Needed for full-length prefixes too: with /32 or /128, a[whole] would lie past the end of
    // the address.
    if (rest == 0) return true;
    const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

bool MulticastUdpSocket::Adopt(int fd, bool configured, int family, unsigned ifIndex, const void* local,
                               size_t localSize) {
    if (!configured) {
        // close may overwrite errno, and the caller needs the value from the option that failed.
        int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    m_fd = fd;
    m_family = family;
    m_ifIndex = ifIndex;
    // Cleared first because an IPv4 address fills only part of the storage; bytes of an earlier
    // IPv6 address would otherwise remain.
    m_local = {};
    std::memcpy(&m_local, local, localSize);
    // A length of 0 does not fail the open; IsOnLink then accepts only link-local senders.
    m_prefixLength = LocalPrefixLength(static_cast<const sockaddr*>(local), ifIndex);
    return true;
}

bool MulticastUdpSocket::OpenV4(const sockaddr_in& local, unsigned ifIndex, const in_addr& group, uint16_t port) {
    // The old socket goes first, so a failed reopen leaves the object closed rather than on its
    // previous address.
    Close();
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
    if (fd < 0) return false;
    ip_mreqn mreq{};
    mreq.imr_multiaddr = group;
    mreq.imr_address = local.sin_addr;
    mreq.imr_ifindex = static_cast<int>(ifIndex);
    unsigned char ttl = 1, loop = 1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // The chain stops at the first failure, leaving its errno for Adopt. SO_REUSEADDR must precede
    // bind so that several sockets, one per local address, can share the port. With bind last, the
    // interface and group filters are in place before the first datagram can arrive.
    bool ok = SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1) &&
              BindToInterface(fd, ifIndex) &&
              // Only datagrams for groups joined on this socket's own interface.
              SetInt(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0) &&
              SetInt(fd, IPPROTO_IP, IP_PKTINFO, 1) &&
              setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0 &&
              setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) == 0 &&
              setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) == 0 &&
              setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &mreq, sizeof mreq) == 0 &&
              bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
    sockaddr_in me = local;
    me.sin_port = 0;
    return Adopt(fd, ok, AF_INET, ifIndex, &me, sizeof me);
}

bool MulticastUdpSocket::OpenV6(const sockaddr_in6& local, unsigned ifIndex, const in6_addr& group, uint16_t port) {
    Close();
    int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
    if (fd < 0) return false;
    ipv6_mreq mreq{};
    mreq.ipv6mr_multiaddr = group;
    mreq.ipv6mr_interface = ifIndex;
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(port);
    any.sin6_addr = in6addr_any;
    // Same order as for IPv4. IPV6_V6ONLY has to be set before bind; it also keeps this wildcard
    // socket from clashing with an IPv4 socket on the same port.
    bool ok = SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1) &&
              SetInt(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1) &&
              BindToInterface(fd, ifIndex) &&
              SetInt(fd, IPPROTO_IPV6, IPV6_MULTICAST_ALL, 0) &&
              SetInt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1) &&
              SetInt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 1) &&
              SetInt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 1) &&
              setsockopt(fd, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &mreq, sizeof mreq) == 0 &&
              SetInt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, static_cast<int>(ifIndex)) &&
              bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
    sockaddr_in6 me = local;
    me.sin6_port = 0;
    me.sin6_flowinfo = 0;
    return Adopt(fd, ok, AF_INET6, ifIndex, &me, sizeof me);
}

long MulticastUdpSocket::SendTo(const void* data, size_t size, const sockaddr* to, socklen_t toLen) const {
    if (m_fd < 0) return -1;
    iovec iov{const_cast<void*>(data), size};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr*>(to);
    msg.msg_namelen = toLen;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Sized for the larger IPv6 structure and aligned for cmsghdr; msg_controllen below is then
    // set to the part really used.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    msg.msg_control = control;
    cmsghdr* c = reinterpret_cast<cmsghdr*>(control);
    if (m_family == AF_INET) {
        // The source address of the reply is the address this socket stands for,
        // not whatever address routing would pick on the interface.
        in_pktinfo pi{};
        pi.ipi_ifindex = static_cast<int>(m_ifIndex);
        pi.ipi_spec_dst = reinterpret_cast<const sockaddr_in*>(&m_local)->sin_addr;
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof pi);
        std::memcpy(CMSG_DATA(c), &pi, sizeof pi);
        msg.msg_controllen = CMSG_SPACE(sizeof pi);
    } else {
        in6_pktinfo pi{};
        pi.ipi6_ifindex = m_ifIndex;
        // As in the IPv4 branch, this fixes the source address. The stored family picks the
        // branch, so the destination must be of the same family as the socket.
        pi.ipi6_addr = reinterpret_cast<const sockaddr_in6*>(&m_local)->sin6_addr;
        c->cmsg_level = IPPROTO_IPV6;
        c->cmsg_type = IPV6_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof pi);
        std::memcpy(CMSG_DATA(c), &pi, sizeof pi);
        msg.msg_controllen = CMSG_SPACE(sizeof pi);
    }
    return sendmsg(m_fd, &msg, MSG_NOSIGNAL);
}

long MulticastUdpSocket::Receive(void* buf, size_t capacity, sockaddr_storage& from, socklen_t& fromLen,
                                 sockaddr_storage& to) const {
    if (m_fd < 0) return -1;
    iovec iov{buf, capacity};
    msghdr msg{};
    from = {};
    // Stays zeroed, with family AF_UNSPEC, when no packet info comes with the datagram. The port
    // in it is never filled in.
    to = {};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) unsigned char control[256];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Returns at once with -1 and EAGAIN when nothing is queued. A datagram longer than the buffer
    // is cut to capacity, and the shortened size is returned.
    ssize_t n = recvmsg(m_fd, &msg, MSG_DONTWAIT);
    if (n < 0) return -1;
    fromLen = msg.msg_namelen;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo pi;
            std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
            auto* sin = reinterpret_cast<sockaddr_in*>(&to);
            sin->sin_family = AF_INET;
            sin->sin_addr = pi.ipi_addr;
        } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo pi;
            std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(&to);
            sin6->sin6_family = AF_INET6;
            sin6->sin6_addr = pi.ipi6_addr;
            // The scope is the interface the datagram came in on, without which a link-local
            // destination would be ambiguous.
            sin6->sin6_scope_id = pi.ipi6_ifindex;
        }
    }
    return static_cast<long>(n);
}

unsigned MulticastUdpSocket::InterfaceIndex(const std::string& name) { return if_nametoindex(name.c_str()); }

int MulticastUdpSocket::WaitReadable(const std::vector<const MulticastUdpSocket*>& sockets, int wakeFd,
                                     int timeoutMs, std::vector<bool>& readable) {
    std::vector<pollfd> fds(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i) fds[i] = pollfd{sockets[i]->Fd(), POLLIN, 0};
    // Goes last, so indexes below sockets.size() still match the caller's list. It is counted in
    // the result: a positive return with no socket marked means only wakeFd fired.
    if (wakeFd >= 0) fds.push_back(pollfd{wakeFd, POLLIN, 0});
    readable.assign(sockets.size(), false);
    int n;
    do {
        n = poll(fds.data(), fds.size(), timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents & POLLNVAL) return -1;
        // POLLERR counts as readable so that the owner calls Receive, which collects the pending
        // error; left alone, it would make the next poll return immediately.
        if (i < sockets.size()) readable[i] = (fds[i].revents & (POLLIN | POLLERR)) != 0;
    }
    return n;
}
