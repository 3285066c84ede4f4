#pragma once
// The wireless networks a Wi-Fi interface sees, as the header line of the
// main window reads them. The list comes from the system's Wi-Fi source
// (platform/WlanSource.h: NetworkManager over D-Bus where it runs).
// Any thread (the call blocks for at most the source's time-out).
#include <memory>
#include <string>
#include <vector>

namespace WinUtil {

struct WlanNetwork {
    std::string ssid;  // the raw network name: up to 32 bytes, any bytes
    bool infrastructure = true;  // an access point's network (not ad hoc)
    bool connected = false;      // the interface is connected to it
};

struct WlanNetworkList {
    std::vector<WlanNetwork> networks;
};

// The available networks of the interface (its name, e.g. "wlan0"), or null
// when the list cannot be read (no Wi-Fi source, unknown interface).
std::unique_ptr<WlanNetworkList> GetWlanNetworkList(const std::string& interfaceName);

}  // namespace WinUtil
