#pragma once
// Where the Wi-Fi network list comes from: by default NetworkManager over
// the system D-Bus (its wireless device's access points and the active one).
// Without NetworkManager there is no list. Tests install their own source.
#include <string>
#include <vector>

inline constexpr size_t kMaxSsidBytes = 32;

struct WlanNetworkEntry {
    std::string ssid;  // raw bytes
    bool infrastructure = true;
    bool connected = false;
};

class IWlanSource {
public:
    virtual ~IWlanSource() = default;
    // Any thread. False when the interface's networks cannot be read.
    virtual bool ListNetworks(const std::string& interfaceName, std::vector<WlanNetworkEntry>& out) = 0;
};

// NetworkManager over the system bus; each call is bounded by timeoutMs per request.
class NetworkManagerWlanSource : public IWlanSource {
public:
    explicit NetworkManagerWlanSource(int timeoutMs = 2000) : m_timeoutMs(timeoutMs) {}
    bool ListNetworks(const std::string& interfaceName, std::vector<WlanNetworkEntry>& out) override;

private:
    int m_timeoutMs;
};

// The source in use (NetworkManager unless replaced). Replace before use, on
// one thread; null restores the default.
IWlanSource& GetWlanSource();
void SetWlanSource(IWlanSource* source);
