// The Wi-Fi network list through a replaced source, and the NetworkManager
// source when there is no system bus to ask.
#include <gtest/gtest.h>

#include "foundation/utility/winutil/WlanNetworkList.h"
#include "platform/WlanSource.h"
#include "support/CiPolicy.h"
#include "support/NetnsPair.h"
#include "support/TempDir.h"
#include "support/Waits.h"

namespace {

// Checks the Wi-Fi list at two levels: how WinUtil turns a source's entries into a list, and what
// the NetworkManager source reads from D-Bus. The first test plugs in a source that records which
// interface it was asked about and returns canned entries. The others steer the real source
// through DBUS_SYSTEM_BUS_ADDRESS, first to a socket nobody serves, then to a private bus with a
// fake service on it.
class ListSource : public IWlanSource {
public:
    bool ListNetworks(const std::string& name, std::vector<WlanNetworkEntry>& out) override {
        asked = name;
        // The entries are handed over even when ok is false, so the null list in the test can only
        // come from the return value.
        out = entries;
        return ok;
    }
    std::string asked;
    bool ok = true;
    std::vector<WlanNetworkEntry> entries;
};

TEST(WlanNetworkListTest, ComesFromTheSourceWithNamesCappedAt32Bytes) {
    ListSource source;
    source.entries = {{std::string(40, 'n'), true, true}, {"adhoc", false, false}};
    SetWlanSource(&source);
    auto list = WinUtil::GetWlanNetworkList("wlan7");
    // Taken out before the first ASSERT, which returns on failure and would leave a pointer to a
    // dead local behind.
    SetWlanSource(nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(source.asked, "wlan7");
    ASSERT_EQ(list->networks.size(), 2u);
    EXPECT_EQ(list->networks[0].ssid, std::string(32, 'n'));
    EXPECT_TRUE(list->networks[0].connected);
    EXPECT_FALSE(list->networks[1].infrastructure);

    source.ok = false;
    SetWlanSource(&source);
    EXPECT_EQ(WinUtil::GetWlanNetworkList("wlan7"), nullptr);
    SetWlanSource(nullptr);
}

TEST(WlanNetworkListTest, WithoutTheSystemBusNetworkManagerGivesNoList) {
    testsupport::TempDir dir("tovanel-nobus");
    testsupport::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.str() + "/no-such-socket");
    NetworkManagerWlanSource nm(2000);
    // The stale entry shows that a failed query also empties the caller's vector.
    std::vector<WlanNetworkEntry> out{{"stale", true, true}};
    EXPECT_FALSE(nm.ListNetworks("wlan0", out));
    EXPECT_TRUE(out.empty());
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // With a signed char, 0xff would shift to -1 and index before the digits; unsigned gives 15
    // and 15, so "ff".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// NetworkManager's answers over a real (private) D-Bus: a wireless device
// with four access points, the second one active.
TEST(WlanNetworkListTest, NetworkManagerListsTheDevicesAccessPointsWithRawNames) {
    testsupport::TempDir dir("tovanel-fakenm");
    const std::string address = "unix:path=" + dir.str() + "/bus";
    testsupport::SpawnedProcess bus;
    if (!bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address", "--address=" + address}))
        TOVANEL_SKIP_UNLESS_CI("no dbus-daemon");
    std::string line;
    // The printed address serves only as the sign that the bus is up.
    ASSERT_TRUE(bus.ReadLine(line, testsupport::Ceiling())) << "the bus did not start";
    testsupport::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", address);
    const std::string odd = std::string("%s%n\xff", 5);
    testsupport::SpawnedProcess nm;
    // Each argument is the name in hex, the mode and the active flag, split by colons. Mode 2
    // comes back as infrastructure and mode 1 does not; ":2:0" has an empty name.
    ASSERT_TRUE(nm.Start({(testsupport::BinDir() / "fakenetworkmanager").string(), "wlan0", Hex("Neighbour") + ":2:0",
                          Hex("caf\xc3\xa9 5G") + ":2:1", Hex(odd) + ":1:0", ":2:0"}));
    ASSERT_TRUE(nm.ReadLine(line, testsupport::Ceiling()));
    ASSERT_EQ(line, "ready");

    NetworkManagerWlanSource source(testsupport::CeilingMs());
    std::vector<WlanNetworkEntry> out;
    ASSERT_TRUE(source.ListNetworks("wlan0", out));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].ssid, "Neighbour");
    EXPECT_FALSE(out[0].connected);
    EXPECT_EQ(out[1].ssid, "caf\xc3\xa9 5G");
    EXPECT_TRUE(out[1].connected);
    EXPECT_TRUE(out[1].infrastructure);
    EXPECT_EQ(out[2].ssid, odd);  // bytes as they came, never interpreted
    EXPECT_FALSE(out[2].infrastructure);
    EXPECT_EQ(out[3].ssid, "");  // a hidden network
    // An interface NetworkManager does not know has no list.
    EXPECT_FALSE(source.ListNetworks("eth9", out));
}

}  // namespace
