/*
 * Stateless text builders that turn an IPv4 address and port into a fixed-width digit code, and
 * adapter addresses into a web address listing them.
 */
#include "android/wifi/WifiLinkCode.h"

#include <arpa/inet.h>

#include "foundation/text/StringFormat.h"

namespace Android {

std::wstring FormatConnectCode(uint32_t ipv4, uint16_t port) {
    return FormatW(L"%03d%05d", static_cast<int>(ipv4 & 0xFF), static_cast<int>(port));
}

std::vector<std::string> CollectQrAddresses(const std::vector<NetAdapterInfo>& adapters, size_t max) {
    std::vector<std::string> out;
    for (const NetAdapterInfo& adapter : adapters) {
        for (const sockaddr_in& a : adapter.IPv4) {
            // Tested before each append, so a max of 0 yields an empty list.
            if (out.size() >= max) return out;
            // The shifts below need host order to print the first octet first.
            const uint32_t ip = ntohl(a.sin_addr.s_addr);
            out.push_back(FormatA("%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF));
        }
    }
    return out;
}

std::string BuildQrAddress(const std::string& site, uint16_t port, const std::vector<std::string>& addresses,
                           const std::string& channel) {
    if (addresses.empty()) return std::string();
    std::string url = site + "/Index/Ferrolin/RecordingScreen" + FormatA("?port=%d&", static_cast<int>(port)) + "ip=";
    for (const std::string& a : addresses) url += a + ",";
    url += "&vform=" + channel;
    return url;
}

}  // namespace Android
