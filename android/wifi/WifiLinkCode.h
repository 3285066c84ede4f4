#pragma once
// The two ways a companion app finds the Wi-Fi link besides multicast DNS:
// the eight-digit connection code and the web address in the QR code. Pure
// text building; the Android page shows the results.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/net/NetAdapterInfo.h"

namespace Android {

// "%03d%05d": the last number of the dotted IPv4 address (host byte order),
// then the listener's port; always eight digits.
std::wstring FormatConnectCode(uint32_t ipv4, uint16_t port);

// The IPv4 addresses of all adapters as dotted text, adapter by adapter,
// at most max of them.
std::vector<std::string> CollectQrAddresses(const std::vector<NetAdapterInfo>& adapters, size_t max = 10);

// site (scheme and host, e.g. "https://example.com") + "/Index/Ferrolin/RecordingScreen"
// + "?port=%d&" + "ip=" + each address followed by "," + "&vform=" + channel.
// Not yet percent-encoded; empty when there is no address.
std::string BuildQrAddress(const std::string& site, uint16_t port, const std::vector<std::string>& addresses,
                           const std::string& channel);

}  // namespace Android
