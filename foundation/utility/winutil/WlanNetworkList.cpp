#include "foundation/utility/winutil/WlanNetworkList.h"

#include "platform/WlanSource.h"

namespace WinUtil {

std::unique_ptr<WlanNetworkList> GetWlanNetworkList(const std::string& interfaceName) {
    std::vector<WlanNetworkEntry> entries;
    if (!GetWlanSource().ListNetworks(interfaceName, entries)) return nullptr;
    auto list = std::make_unique<WlanNetworkList>();
    for (const WlanNetworkEntry& e : entries) {
        WlanNetwork n;
        // A network name is at most 32 bytes; a longer one is cut, never trusted.
        n.ssid = e.ssid.substr(0, kMaxSsidBytes);
        n.infrastructure = e.infrastructure;
        n.connected = e.connected;
        list->networks.push_back(std::move(n));
    }
    return list;
}

}  // namespace WinUtil
