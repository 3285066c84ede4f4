/*
 * Decides whether the machine counts as online by looking for a default route in the kernel's
 * routing tables. InternetGetConnectedState reads the two tables and hands their text to
 * HasDefaultRoute, which splits each line into columns and tests the destination, the mask or
 * prefix length, and the flags. The parsing works on plain strings and keeps no state between
 * calls.
 */
#include "platform/NetState.h"

#include <sstream>

#include "platform/AtomicFile.h"

namespace NetState {
namespace {

constexpr unsigned long kRouteUp = 0x0001;
constexpr unsigned long kRouteReject = 0x0200;

// Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hex columns).
bool Ipv4Default(const std::string& table) {
    std::istringstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        if (!(f >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        // std::stoul throws when the column holds no hex digits; HasDefaultRoute catches that and
        // answers false.
        const unsigned long fl = std::stoul(flags, nullptr, 16);
        // Flags 0003 has 0x0001 set and 0x0200 clear, so a zero destination with a zero mask
        // counts here.
        if (dest == "00000000" && mask == "00000000" && (fl & kRouteUp) && !(fl & kRouteReject)) return true;
    }
    return false;
}

// dest dest_len src src_len next_hop metric refcnt use flags iface.
bool Ipv6Default(const std::string& table) {
    std::istringstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string dest, destLen, src, srcLen, hop, metric, refcnt, use, flags, iface;
        if (!(f >> dest >> destLen >> src >> srcLen >> hop >> metric >> refcnt >> use >> flags >> iface)) continue;
        const unsigned long fl = std::stoul(flags, nullptr, 16);
        if (dest == std::string(32, '0') && destLen == "00" && iface != "lo" && (fl & kRouteUp) &&
            !(fl & kRouteReject)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool HasDefaultRoute(const std::string& ipv4Table, const std::string& ipv6Table) {
    try {
        return Ipv4Default(ipv4Table) || Ipv6Default(ipv6Table);
    } catch (const std::exception&) {
        return false;  // a column that is no hex number
    }
}

}  // namespace NetState

BOOL InternetGetConnectedState(DWORD* flags, DWORD) {
    std::string v4, v6;
    // Both strings start empty, and an empty table simply holds no default route.
    AtomicFile::ReadAll("/proc/net/route", v4);
    AtomicFile::ReadAll("/proc/net/ipv6_route", v6);
    const bool up = NetState::HasDefaultRoute(v4, v6);
    if (flags) *flags = up ? (INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED) : 0;
    return up ? TRUE : FALSE;
}
