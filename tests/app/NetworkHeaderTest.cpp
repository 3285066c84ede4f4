// What the header line says for each kind of adapter and Wi-Fi list.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "app/main/NetworkHeader.h"
#include "platform/NetAdapterSource.h"

namespace {

// Without an address the IPv4 list stays empty. The friendly name is the same for all adapters, so
// a case that expects it shows that the header took the adapter's name and not a network's.
NetAdapterInfo Adapter(int type, const char* ipv4 = nullptr) {
    NetAdapterInfo a;
    a.AdapterName = "if0";
    a.FriendlyName = L"有线网络";
    a.IfType = type;
    if (ipv4) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        inet_pton(AF_INET, ipv4, &in.sin_addr);
        a.IPv4.push_back(in);
    }
    return a;
}

WinUtil::WlanNetwork Net(std::string ssid, bool connected, bool infrastructure = true) {
    WinUtil::WlanNetwork n;
    n.ssid = std::move(ssid);
    n.connected = connected;
    n.infrastructure = infrastructure;
    return n;
}

TEST(NetworkHeaderTest, EachAdapterKindAndWifiList) {
    // The order matters: taking the first entry would give "Neighbour", and taking the first
    // connected one would give "AdHoc". Only a connected infrastructure network is the right
    // answer.
    WinUtil::WlanNetworkList home{{Net("Neighbour", false), Net("AdHoc", true, false), Net("Home 5G", true)}};
    WinUtil::WlanNetworkList none{{Net("Neighbour", false)}};
    const NetAdapterInfo wifi = Adapter(NetIfTypeWifi, "192.168.1.23");
    const NetAdapterInfo wired = Adapter(NetIfTypeEthernet, "10.0.0.5");
    const NetAdapterInfo ppp = Adapter(NetIfTypePpp, "10.1.1.1");
    const NetAdapterInfo noAddress = Adapter(NetIfTypeEthernet);
    // A null wlan stands for a list that could not be read, unlike a list with nothing connected.
    // A missing network likewise differs from an empty one: it leaves the shown text alone.
    const struct {
        const char* what;
        const NetAdapterInfo* adapter;
        const WinUtil::WlanNetworkList* wlan;
        bool noNetwork;
        std::optional<std::wstring> network;
        std::wstring address;
    } cases[] = {
        {"no adapter", nullptr, nullptr, true, std::nullopt, L""},
        {"neither Wi-Fi nor Ethernet", &ppp, nullptr, true, std::nullopt, L""},
        {"Ethernet", &wired, nullptr, false, L"有线网络", L"10.0.0.5"},
        {"Ethernet without an address", &noAddress, nullptr, false, L"有线网络", L""},
        {"Wi-Fi: the connected access point's network", &wifi, &home, false, L"Home 5G", L"192.168.1.23"},
        {"Wi-Fi: none connected keeps the text", &wifi, &none, false, std::nullopt, L"192.168.1.23"},
        {"Wi-Fi: list unreadable gives the adapter's name", &wifi, nullptr, false, L"有线网络", L"192.168.1.23"},
    };
    for (const auto& c : cases) {
        NetworkHeader h = MakeNetworkHeader(c.adapter, c.wlan);
        EXPECT_EQ(h.noNetwork, c.noNetwork) << c.what;
        EXPECT_EQ(h.network, c.network) << c.what;
        EXPECT_EQ(h.address, c.address) << c.what;
    }
}

TEST(NetworkHeaderTest, NetworkNamesAreTextWhateverTheirBytes) {
    // Percent signs must come through as plain characters, not as format directives.
    EXPECT_EQ(SsidToText("%s%n%x"), L"%s%n%x");
    EXPECT_EQ(SsidToText("caf\xc3\xa9"), L"café");
    // Each byte that is not valid UTF-8 becomes one replacement character.
    EXPECT_EQ(SsidToText("bad\xff\xfe"), L"bad\ufffd\ufffd");
    // The explicit length carries the zero byte into the string; the text then ends in front of
    // it.
    EXPECT_EQ(SsidToText(std::string("ab\0cd", 5)), L"ab");
    // An SSID has at most 32 bytes, so longer input is cut there.
    EXPECT_EQ(SsidToText(std::string(40, 'x')), std::wstring(32, L'x'));
}

}  // namespace
