#pragma once
// What the main window's header line says about the network, decided from
// the best adapter and (for Wi-Fi) the interface's network list. Pure, so that
// every case can be checked on a table.
#include <optional>
#include <string>

#include "foundation/net/NetAdapterInfo.h"
#include "foundation/utility/winutil/WlanNetworkList.h"

struct NetworkHeader {
    bool noNetwork = false;  // "无网络" / "请检查网络设置" in red
    // The network's name; none keeps the text shown (a Wi-Fi adapter whose
    // list names no connected network).
    std::optional<std::wstring> network;
    // The first IPv4 address as "a.b.c.d"; empty when the adapter has none.
    std::wstring address;
};

// adapter: null when there is none. wlan: the Wi-Fi list (null when it could
// not be read); asked for only when the adapter is a Wi-Fi adapter.
NetworkHeader MakeNetworkHeader(const NetAdapterInfo* adapter, const WinUtil::WlanNetworkList* wlan);
// A raw network name as text: up to 32 bytes of UTF-8, invalid bytes shown as
// replacement characters, cut at a NUL byte.
std::wstring SsidToText(const std::string& ssid);
