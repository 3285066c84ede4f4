// The Wi-Fi network list through a replaced source, and the NetworkManager
// source when there is no system bus to ask.
#include <gtest/gtest.h>

#include "foundation/utility/winutil/WlanNetworkList.h"
#include "platform/WlanSource.h"
#include "support/TempDir.h"

namespace {

class ListSource : public IWlanSource {
public:
    bool ListNetworks(const std::string& name, std::vector<WlanNetworkEntry>& out) override {
        asked = name;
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
    std::vector<WlanNetworkEntry> out{{"stale", true, true}};
    EXPECT_FALSE(nm.ListNetworks("wlan0", out));
    EXPECT_TRUE(out.empty());
}

}  // namespace
