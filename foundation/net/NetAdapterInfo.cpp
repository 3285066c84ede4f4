/*
 * Turns the raw adapter entries of the platform layer into records with display texts and filtered
 * addresses, and picks one adapter out of them. Both public queries read a new entry list and give
 * up when that read fails; listing converts each entry, while selection skips unsuitable ones and
 * ranks the rest. List order matters, since an earlier adapter keeps its place unless a later one
 * outranks it.
 */
#include "foundation/net/NetAdapterInfo.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

bool IsLoopbackV4(const sockaddr_in& a) {
    return ntohl(a.sin_addr.s_addr) == INADDR_LOOPBACK;  // exactly 127.0.0.1
}

bool IsLoopbackV6(const sockaddr_in6& a) {
    static const unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    // IN6_IS_ADDR_LOOPBACK matches ::1 only, so the IPv4-mapped form is compared byte by byte.
    return IN6_IS_ADDR_LOOPBACK(&a.sin6_addr) || std::equal(mapped, mapped + 16, a.sin6_addr.s6_addr);
}

}  // namespace

NetAdapterInfo MakeNetAdapterInfo(const NetAdapterEntry& entry) {
    NetAdapterInfo info;
    info.AdapterName = entry.name;
    info.Description = entry.description;
    info.FriendlyName = entry.friendlyName;
    // Digits are not padded: the bytes 00 1a 0b give "01ab", so the text cannot be split back into
    // bytes.
    for (uint8_t b : entry.physicalAddress) {
        wchar_t hex[4];
        std::swprintf(hex, 4, L"%x", static_cast<unsigned>(b));
        info.MAC += hex;
    }
    info.IfType = entry.ifType;
    info.OperStatus = entry.operStatus;
    info.TunnelType = entry.tunnelType;
    for (const sockaddr_in& a : entry.ipv4) {
        if (!IsLoopbackV4(a)) info.IPv4.push_back(a);
    }
    for (const NetAdapterIPv6& a : entry.ipv6) {
        if (a.dadState == NetDadPreferred && !IsLoopbackV6(a.addr)) info.IPv6.push_back(a.addr);
    }
    return info;
}

NetAdapterInfo* SelectBestNetAdapter(const std::vector<NetAdapterEntry>& entries) {
    std::unique_ptr<NetAdapterInfo> best;
    bool bestPhysical = false;
    for (const NetAdapterEntry& e : entries) {
        if (e.tunnelType == NetTunnelTeredo || e.operStatus != NetOperUp || e.physicalAddress.empty()) continue;
        NetAdapterInfo info = MakeNetAdapterInfo(e);
        // Tested after the filtering, so an adapter with nothing but loopback or non-preferred
        // addresses is passed over.
        if (info.IPv4.empty() && info.IPv6.empty()) continue;
        if (!best) {
            // Copied, not moved, because the same record may still be moved into *best further
            // down in this pass.
            best = std::make_unique<NetAdapterInfo>(info);
            bestPhysical = e.physicalDevice;
        }
        if (e.ifType == NetIfTypeWifi) {
            // The first usable Wi-Fi adapter always wins.
            *best = std::move(info);
            break;
        }
        // A physical network card wins over virtual adapters listed before it
        // (the Windows build looked for the maker's "Real" in the description).
        if (e.ifType == NetIfTypeEthernet && e.physicalDevice && !bestPhysical) {
            *best = std::move(info);
            // From here on only Wi-Fi can replace the choice; a second physical Ethernet card
            // leaves the first in place.
            bestPhysical = true;
        }
    }
    // Gives up ownership to the caller; null when no entry qualified.
    return best.release();
}

std::vector<NetAdapterInfo> GetNetAdapters() {
    std::vector<NetAdapterEntry> entries;
    std::vector<NetAdapterInfo> out;
    if (!ReadNetAdapterEntries(entries)) return out;
    out.reserve(entries.size());
    for (const NetAdapterEntry& e : entries) out.push_back(MakeNetAdapterInfo(e));
    return out;
}

NetAdapterInfo* GetBestNetAdapter() {
    std::vector<NetAdapterEntry> entries;
    if (!ReadNetAdapterEntries(entries)) return nullptr;
    return SelectBestNetAdapter(entries);
}
