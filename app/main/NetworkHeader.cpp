/*
 * Builds the header's name and address purely from its arguments, without keeping state.
 */
#include "app/main/NetworkHeader.h"

#include <QString>
#include <cstdio>

#include "platform/NetAdapterSource.h"
#include "platform/WlanSource.h"

std::wstring SsidToText(const std::string& ssid) {
    std::string bytes = ssid.substr(0, kMaxSsidBytes);
    // Cut before decoding, so that a NUL and whatever follows it never become part of the name.
    if (const size_t nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size())).toStdWString();
}

NetworkHeader MakeNetworkHeader(const NetAdapterInfo* adapter, const WinUtil::WlanNetworkList* wlan) {
    NetworkHeader h;
    if (!adapter || (adapter->IfType != NetIfTypeWifi && adapter->IfType != NetIfTypeEthernet)) {
        h.noNetwork = true;
        return h;
    }
    // A Wi-Fi adapter without a list takes the else branch and shows its adapter name; a list
    // without a connected infrastructure network leaves the name unset.
    if (adapter->IfType == NetIfTypeWifi && wlan) {
        for (const WinUtil::WlanNetwork& n : wlan->networks) {
            if (!n.infrastructure || !n.connected) continue;
            h.network = SsidToText(n.ssid);
            break;
        }
    } else {
        h.network = adapter->FriendlyName;
    }
    if (!adapter->IPv4.empty()) {
        // s_addr is kept in network byte order, so the first byte in memory is the first number
        // printed, whatever the host's own order.
        const auto* b = reinterpret_cast<const unsigned char*>(&adapter->IPv4.front().sin_addr.s_addr);
        wchar_t text[32];
        std::swprintf(text, 32, L"%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        h.address = text;
    }
    return h;
}
