/*
 * Builds the list of network adapters from three sources: the system's interface and address
 * lists, the attribute files under /sys/class/net, and the IPv6 flags in /proc/net/if_inet6.
 * ReadNetAdapterEntries drives it, taking the lists and flags once and then filling one entry per
 * interface. The small mapping functions turn kernel values and texts into the NetIfType,
 * NetTunnel, NetOper and NetDad constants and keep no state. Missing attribute files lead to
 * fallbacks, whereas a failed interface or address list fails the whole call.
 */
#include "platform/NetAdapterSource.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <linux/if_addr.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A missing file and an empty one both give "", which callers treat as "not known".
std::string ReadFirstLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    if (in) s << in.rdbuf();
    return s.str();
}

std::wstring Widen(const std::string& s) {
    // Interface and driver names are ASCII.
    return std::wstring(s.begin(), s.end());
}

// The 16 raw bytes, zeros included, in the same form ParseIfInet6 uses for its keys; the lookup of
// address flags depends on the two agreeing.
std::string AddrKey(const in6_addr& a) {
    return std::string(reinterpret_cast<const char*>(a.s6_addr), 16);
}

// Frees the list on every way out of the reading function, early returns included.
struct IfAddrsOwner {
    ifaddrs* list = nullptr;
    ~IfAddrsOwner() {
        if (list) freeifaddrs(list);
    }
};

struct IfNameIndexOwner {
    struct if_nameindex* list = nullptr;
    ~IfNameIndexOwner() {
        if (list) if_freenameindex(list);
    }
};

// A description in place of the maker's text: the driver of a physical device,
// otherwise the kind of virtual interface.
std::wstring DescribeInterface(const fs::path& node, const std::string& name, bool physical) {
    std::error_code ec;
    if (physical) {
        // The driver entry is a symbolic link whose last part is the driver's name. If it cannot
        // be read, the search goes on with the uevent file.
        fs::path drv = fs::read_symlink(node / "device" / "driver", ec);
        if (!ec && !drv.filename().empty()) return Widen(drv.filename().string());
    }
    std::istringstream uevent(ReadAll(node / "uevent"));
    std::string line;
    while (std::getline(uevent, line)) {
        // 8 is the length of "DEVTYPE=", so "DEVTYPE=bridge" gives "bridge". Without such a line
        // the interface name itself is used.
        if (line.rfind("DEVTYPE=", 0) == 0) return Widen(line.substr(8));
    }
    return Widen(name);
}

}  // namespace

int NetDadStateFromFlags(unsigned flags) {
    // Order matters because flags combine: an address that failed duplicate detection can still
    // carry the tentative flag, and must be reported as a duplicate.
    if (flags & IFA_F_DADFAILED) return NetDadDuplicate;
    if (flags & (IFA_F_TENTATIVE | IFA_F_OPTIMISTIC)) return NetDadTentative;
    if (flags & IFA_F_DEPRECATED) return NetDadDeprecated;
    return NetDadPreferred;
}

// Maps interface index and raw address to the address flags. Lines with too few fields, a wrong
// address length or bad digits are skipped, and the rest of the table still counts.
std::map<std::pair<unsigned, std::string>, unsigned> ParseIfInet6(const std::string& text) {
    std::map<std::pair<unsigned, std::string>, unsigned> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string hex, index, prefix, scope, flags;
        if (!(fields >> hex >> index >> prefix >> scope >> flags) || hex.size() != 32) continue;
        std::string bytes;
        bool ok = true;
        // Two hex digits make one byte, so 32 digits give the 16 bytes of the key: "fe80..."
        // starts with 0xfe, 0x80.
        for (size_t i = 0; i < 32 && ok; i += 2) {
            char* end = nullptr;
            std::string pair = hex.substr(i, 2);
            unsigned long v = std::strtoul(pair.c_str(), &end, 16);
            ok = end && *end == '\0';
            bytes.push_back(static_cast<char>(v));
        }
        if (!ok) continue;
        try {
            // The index is hexadecimal as well: "0a" is interface 10. stoul throws on text that is
            // no number or is out of range, which drops the line.
            unsigned idx = static_cast<unsigned>(std::stoul(index, nullptr, 16));
            unsigned fl = static_cast<unsigned>(std::stoul(flags, nullptr, 16));
            out[{idx, bytes}] = fl;
        } catch (const std::exception&) {
            continue;
        }
    }
    return out;
}

// Returns the interface type and the tunnel type, in that order. The name is checked first because
// a tun device reports ARPHRD_NONE and would otherwise end up as NetTunnelOther. The wireless
// argument matters only for ARPHRD_ETHER, the type Wi-Fi devices normally report too.
std::pair<int, int> NetIfTypeFromHardware(int arphrd, bool wireless, const std::string& name) {
    // miredo, the Linux Teredo client, names its interface "teredo".
    if (name.rfind("teredo", 0) == 0) return {NetIfTypeTunnel, NetTunnelTeredo};
    switch (arphrd) {
        case ARPHRD_ETHER:
            return {wireless ? NetIfTypeWifi : NetIfTypeEthernet, NetTunnelNone};
        case ARPHRD_IEEE80211:
        case ARPHRD_IEEE80211_PRISM:
        case ARPHRD_IEEE80211_RADIOTAP:
            return {NetIfTypeWifi, NetTunnelNone};
        case ARPHRD_LOOPBACK:
            return {NetIfTypeLoopback, NetTunnelNone};
        case ARPHRD_PPP:
            return {NetIfTypePpp, NetTunnelNone};
        case ARPHRD_SIT:
            return {NetIfTypeTunnel, NetTunnel6to4};
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_IPGRE:
            return {NetIfTypeTunnel, NetTunnelDirect};
        case ARPHRD_NONE:  // tun devices: VPNs, WireGuard
            return {NetIfTypeTunnel, NetTunnelOther};
        default:
            return {NetIfTypeOther, NetTunnelNone};
    }
}

int NetOperStatusFromText(const std::string& operstate, bool upAndRunning) {
    if (operstate == "up") return NetOperUp;
    if (operstate == "down") return NetOperDown;
    if (operstate == "testing") return NetOperTesting;
    if (operstate == "dormant") return NetOperDormant;
    if (operstate == "notpresent") return NetOperNotPresent;
    if (operstate == "lowerlayerdown") return NetOperLowerLayerDown;
    // Loopback, dummy and tun devices report no carrier state: running is up for them.
    return upAndRunning ? NetOperUp : NetOperUnknown;
}

bool ReadNetAdapterEntries(std::vector<NetAdapterEntry>& out) {
    // Cleared before anything can fail, so a false return leaves an empty list and not old
    // entries.
    out.clear();
    IfNameIndexOwner names;
    names.list = if_nameindex();
    if (!names.list) return false;
    IfAddrsOwner addrs;
    if (getifaddrs(&addrs.list) != 0) return false;

    const auto inet6Flags = ParseIfInet6(ReadAll("/proc/net/if_inet6"));
    const fs::path sysNet = "/sys/class/net";

    // The array has no count; it ends with an entry whose index is 0 and whose name is null.
    for (struct if_nameindex* n = names.list; n->if_index != 0 || n->if_name != nullptr; ++n) {
        if (!n->if_name) break;
        NetAdapterEntry e;
        e.name = n->if_name;
        e.ifIndex = n->if_index;
        e.friendlyName = Widen(e.name);

        const fs::path node = sysNet / e.name;
        std::error_code ec;
        fs::path real = fs::canonical(node, ec);
        // The class entry is a link into the device tree, where interfaces without hardware sit
        // under /sys/devices/virtual/. If the link cannot be resolved, the device counts as not
        // physical.
        e.physicalDevice = !ec && real.string().rfind("/sys/devices/virtual/", 0) != 0;
        const bool wireless = fs::exists(node / "wireless", ec) || fs::exists(node / "phy80211", ec);
        int arphrd = -1;
        try {
            // stoi throws on the empty text of a missing file; arphrd then stays -1 and is settled
            // from the interface flags below.
            arphrd = std::stoi(ReadFirstLine(node / "type"));
        } catch (const std::exception&) {
        }
        unsigned flags = 0;
        for (ifaddrs* a = addrs.list; a; a = a->ifa_next) {
            // The address list holds a record per address, so an interface can appear several
            // times; the flags of its records are merged.
            if (a->ifa_name && e.name == a->ifa_name) flags |= a->ifa_flags;
        }
        if (arphrd < 0) arphrd = (flags & IFF_LOOPBACK) ? ARPHRD_LOOPBACK : ARPHRD_ETHER;
        // Must come before the address loop, which looks at e.ifType to decide whether to keep a
        // hardware address.
        std::tie(e.ifType, e.tunnelType) = NetIfTypeFromHardware(arphrd, wireless, e.name);
        e.operStatus = NetOperStatusFromText(ReadFirstLine(node / "operstate"),
                                             (flags & IFF_UP) && (flags & IFF_RUNNING));
        e.description = DescribeInterface(node, e.name, e.physicalDevice);

        for (ifaddrs* a = addrs.list; a; a = a->ifa_next) {
            // Interfaces without an address of some kind can have a record with a null ifa_addr.
            if (!a->ifa_addr || !a->ifa_name || e.name != a->ifa_name) continue;
            switch (a->ifa_addr->sa_family) {
                case AF_PACKET: {
                    // An address longer than sll_addr is not copied, which leaves physicalAddress
                    // empty.
                    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
                    // The loopback has no hardware address on Windows either.
                    if (e.ifType != NetIfTypeLoopback && ll->sll_halen <= sizeof(ll->sll_addr))
                        e.physicalAddress.assign(ll->sll_addr, ll->sll_addr + ll->sll_halen);
                    break;
                }
                case AF_INET: {
                    sockaddr_in sin{};
                    std::memcpy(&sin, a->ifa_addr, sizeof sin);
                    e.ipv4.push_back(sin);
                    break;
                }
                case AF_INET6: {
                    NetAdapterIPv6 v6;
                    std::memcpy(&v6.addr, a->ifa_addr, sizeof v6.addr);
                    v6.addr.sin6_port = 0;
                    v6.addr.sin6_flowinfo = 0;
                    // A link-local address is usable only with its interface.
                    v6.addr.sin6_scope_id = IN6_IS_ADDR_LINKLOCAL(&v6.addr.sin6_addr) ? e.ifIndex : 0;
                    auto it = inet6Flags.find({e.ifIndex, AddrKey(v6.addr.sin6_addr)});
                    // The flags were read separately from the address list, so an address may be
                    // missing there, as all are when the file cannot be read. It then counts as
                    // preferred.
                    v6.dadState = it == inet6Flags.end() ? NetDadPreferred : NetDadStateFromFlags(it->second);
                    e.ipv6.push_back(v6);
                    break;
                }
                default:
                    break;
            }
        }
        out.push_back(std::move(e));
    }
    // Orders the result by interface index, whatever order the system listed the names in.
    std::stable_sort(out.begin(), out.end(),
                     [](const NetAdapterEntry& a, const NetAdapterEntry& b) { return a.ifIndex < b.ifIndex; });
    return true;
}
