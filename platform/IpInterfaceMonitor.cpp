/*
 * A worker thread gathers netlink messages into a burst and, once the socket has been quiet, reads
 * the current state of each interface named in it and calls back once if any change matters. Start
 * binds the socket before it creates the thread. Stop sets a flag, wakes the thread through the
 * pipe and joins it before closing the socket, so the thread never works on a closed descriptor.
 * After Stop, Start can be called again.
 */
#include "platform/IpInterfaceMonitor.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

IpInterfaceMonitor::~IpInterfaceMonitor() { Stop(); }

bool IpInterfaceMonitor::Start(std::function<void()> onChange, int quietMs) {
    // Without an open wake pipe Stop could not interrupt a poll that has no time limit, so nothing
    // is started.
    if (m_thread.joinable() || !m_wake.IsOpen()) return false;
    // Non-blocking because Run reads until nothing is left; a blocking socket would hold the
    // thread in recv, where the wake pipe cannot reach it.
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        ::close(fd);
        return false;
    }
    // Everything Run reads is set before the thread exists. Drain removes the signal of an earlier
    // Stop, which would otherwise make every poll return at once.
    m_fd = fd;
    m_onChange = std::move(onChange);
    m_stop = false;
    m_wake.Drain();
    m_thread = std::thread(&IpInterfaceMonitor::Run, this, quietMs);
    return true;
}

void IpInterfaceMonitor::Stop() {
    // A second caller waits here until the first has joined the thread, so for it too no callback
    // runs after the return. The callback itself must not call Stop, as the thread would then join
    // itself.
    std::lock_guard<std::mutex> lock(m_stopLock);
    if (m_thread.joinable()) {
        m_stop = true;
        m_wake.Signal();
        m_thread.join();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool IpInterfaceMonitor::Matters(const Change& change, const InterfaceState& state) {
    switch (change.kind) {
    case ChangeKind::Deleted:
    case ChangeKind::AddressRemoved:
        // An address that went away changes what the header shows even while
        // the interface stays connected.
        return change.ipv4 || change.kind == ChangeKind::Deleted;
    case ChangeKind::Parameter:
    case ChangeKind::AddressAdded:
        // A connected interface counts only once it has an IPv4 address: a link message that comes
        // while it still waits for one is ignored, and the later address message gives the notice.
        if (!state.connected) return true;
        return change.ipv4 && state.hasIPv4;
    }
    return false;
}

std::vector<IpInterfaceMonitor::Change> IpInterfaceMonitor::ParseMessages(const void* data, size_t size) {
    std::vector<Change> out;
    auto* nh = static_cast<const nlmsghdr*>(data);
    int len = static_cast<int>(size);
    for (; NLMSG_OK(nh, static_cast<unsigned>(len)); nh = NLMSG_NEXT(nh, len)) {
        Change c;
        switch (nh->nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK: {
            // A message too short for its body is skipped before the body is read; continue
            // belongs to the for loop and moves on to the next message.
            if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
            auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(nh));
            c.ifIndex = static_cast<unsigned>(ifi->ifi_index);
            c.kind = nh->nlmsg_type == RTM_DELLINK ? ChangeKind::Deleted : ChangeKind::Parameter;
            c.ipv4 = true;
            out.push_back(c);
            break;
        }
        case RTM_NEWADDR:
        case RTM_DELADDR: {
            if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) continue;
            auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(nh));
            c.ifIndex = ifa->ifa_index;
            c.kind = nh->nlmsg_type == RTM_DELADDR ? ChangeKind::AddressRemoved : ChangeKind::AddressAdded;
            c.ipv4 = ifa->ifa_family == AF_INET;
            out.push_back(c);
            break;
        }
        default:
            break;
        }
    }
    return out;
}

IpInterfaceMonitor::InterfaceState IpInterfaceMonitor::ReadState(unsigned ifIndex) {
    InterfaceState state;
    char name[IF_NAMESIZE] = {};
    // An interface that is gone has no name any more and keeps the default state, not connected
    // and without IPv4.
    if (!::if_indextoname(ifIndex, name)) return state;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return state;
    // An interface can have several entries, one for each address, so both flags are gathered over
    // the whole list. ifa_addr can be null for an entry without an address.
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (std::strcmp(a->ifa_name, name) != 0) continue;
        if ((a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING)) state.connected = true;
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) state.hasIPv4 = true;
    }
    ::freeifaddrs(list);
    return state;
}

void IpInterfaceMonitor::Run(int quietMs) {
    alignas(nlmsghdr) char buffer[16384];
    std::vector<Change> burst;
    while (!m_stop) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake.ReadFd(), POLLIN, 0}};
        // Waiting for the first message of a burst takes as long as it takes;
        // within a burst the quiet time ends it.
        int ready = ::poll(fds, 2, burst.empty() ? -1 : quietMs);
        // Checked before the burst is handled, so a burst still open at Stop is dropped without a
        // callback.
        if (m_stop) break;
        if (ready < 0) continue;
        if (ready == 0) {
            bool notify = false;
            // Each interface is read once, after the burst, so all its messages are judged against
            // the same settled state: three messages about index 2 cost one ReadState.
            std::map<unsigned, InterfaceState> states;
            for (const Change& c : burst) {
                auto it = states.find(c.ifIndex);
                if (it == states.end()) it = states.emplace(c.ifIndex, ReadState(c.ifIndex)).first;
                if (Matters(c, it->second)) notify = true;
            }
            burst.clear();
            if (notify && m_onChange) m_onChange();
            continue;
        }
        if (fds[0].revents & POLLIN) {
            // Takes everything that is queued before polling again. Each arrival restarts the
            // quiet time: with 300 ms, messages at 0, 200 and 400 ms lead to one check at about
            // 700 ms.
            for (;;) {
                ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
                // Deleted passes Matters whatever the state is, so lost messages lead to a notice;
                // index 0 names no interface.
                if (n < 0 && errno == ENOBUFS) {
                    // Messages were lost: count it as an interface that went away.
                    burst.push_back(Change{0, ChangeKind::Deleted, true});
                    continue;
                }
                if (n <= 0) break;
                std::vector<Change> changes = ParseMessages(buffer, static_cast<size_t>(n));
                burst.insert(burst.end(), changes.begin(), changes.end());
            }
        }
    }
}
