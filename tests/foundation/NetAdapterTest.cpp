/*
 * Checks how network adapters are ranked, described and read from the system. V4, V6 and Entry
 * build records in memory for the selection and record tests, which need no real network. The
 * source test feeds kernel-style text and flags to the parsers. The last test sets up adapters in
 * a private network namespace, runs a helper program there and compares its printed list line by
 * line.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <net/if_arp.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/net/NetAdapterInfo.h"
#include "support/CiPolicy.h"
#include "support/NetnsPair.h"
#include "support/TempDir.h"
#include "support/Waits.h"

namespace {

using namespace std::chrono_literals;

// The text must be a valid dotted address, as the result of inet_pton is not looked at.
sockaddr_in V4(const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

// Addresses are usable by default; a test passes another state to get one that should be left out.
NetAdapterIPv6 V6(const char* text, int state = NetDadPreferred) {
    NetAdapterIPv6 a;
    a.addr.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.addr.sin6_addr);
    a.dadState = state;
    return a;
}

// The defaults make an adapter that qualifies: up, with a MAC and one address outside loopback. A
// test then spoils just the property it is about.
NetAdapterEntry Entry(const std::string& name, int type, bool physical, std::vector<sockaddr_in> v4 = {V4("10.0.0.2")}) {
    NetAdapterEntry e;
    e.name = name;
    e.ifType = type;
    e.operStatus = NetOperUp;
    e.physicalDevice = physical;
    e.physicalAddress = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    e.ipv4 = std::move(v4);
    return e;
}

std::string Best(const std::vector<NetAdapterEntry>& entries) {
    // The selection hands over a heap object that the caller must free, or null when no adapter
    // qualifies; null becomes "none" here.
    std::unique_ptr<NetAdapterInfo> best(SelectBestNetAdapter(entries));
    return best ? best->AdapterName : "none";
}

TEST(NetAdapterSelectTest, Table) {
    auto wifi = Entry("wlan0", NetIfTypeWifi, true);
    auto eth = Entry("eth0", NetIfTypeEthernet, true);
    auto vbox = Entry("vbox0", NetIfTypeEthernet, false);
    auto vbox2 = Entry("vbox1", NetIfTypeEthernet, false);
    auto eth2 = Entry("eth1", NetIfTypeEthernet, true);
    // A copy of the Wi-Fi card, the strongest kind, so it would win if its state were ignored.
    auto down = wifi;
    down.name = "wlan1";
    down.operStatus = NetOperDown;
    auto teredo = Entry("teredo", NetIfTypeTunnel, false);
    teredo.tunnelType = NetTunnelTeredo;
    // Also of Wi-Fi type, so only the missing MAC keeps it from being chosen.
    auto noMac = Entry("tun0", NetIfTypeWifi, false);
    noMac.physicalAddress.clear();
    // Loopback addresses in both families, so neither one may make the adapter count as connected.
    auto loopOnly = Entry("lo", NetIfTypeWifi, false, {V4("127.0.0.1")});
    loopOnly.ipv6 = {V6("::1")};
    auto v6only = Entry("wlan2", NetIfTypeWifi, true, {});
    v6only.ipv6 = {V6("fd00::5")};
    auto tentativeOnly = Entry("wlan3", NetIfTypeWifi, true, {});
    tentativeOnly.ipv6 = {V6("fd00::6", NetDadTentative)};

    // Taken together, the rows fix the ranking: adapters that do not qualify drop out first, then
    // Wi-Fi beats Ethernet, a physical card beats a virtual one, and among equals the earlier
    // entry stays.
    struct Case {
        const char* what;
        std::vector<NetAdapterEntry> entries;
        std::string expected;
    } cases[] = {
        {"Wi-Fi wins after Ethernet", {eth, wifi}, "wlan0"},
        {"Wi-Fi wins before Ethernet", {wifi, eth}, "wlan0"},
        {"physical card wins over earlier virtual", {vbox, eth}, "eth0"},
        {"first of two physical cards", {eth, eth2}, "eth0"},
        {"first of two virtual adapters", {vbox, vbox2}, "vbox0"},
        {"down, Teredo, no MAC never chosen", {down, teredo, noMac}, "none"},
        {"loopback addresses only counts as none", {loopOnly}, "none"},
        {"tentative only counts as none", {tentativeOnly, vbox}, "vbox0"},
        {"IPv6 only qualifies", {vbox, v6only}, "wlan2"},
        {"empty list", {}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Best(c.entries), c.expected);
    }
}

TEST(NetAdapterRecordTest, AddressesAndMac) {
    NetAdapterEntry e = Entry("eth0", NetIfTypeEthernet, true, {V4("127.0.0.1"), V4("127.0.0.2"), V4("10.1.2.3")});
    e.physicalAddress = {0x00, 0x1a, 0x2b, 0x0c};
    e.ipv6 = {V6("::1"), V6("::ffff:127.0.0.1"), V6("fd00::1"), V6("fd00::2", NetDadTentative),
              V6("fd00::3", NetDadDeprecated), V6("fd00::4", NetDadDuplicate), V6("fe80::9")};
    NetAdapterInfo info = MakeNetAdapterInfo(e);
    // Each byte is printed without a leading zero: 00, 1a, 2b, 0c give "0", "1a", "2b", "c". The
    // text can therefore be shorter than two digits a byte and cannot be split back into bytes
    // reliably.
    EXPECT_EQ(info.MAC, L"01a2bc");
    ASSERT_EQ(info.IPv4.size(), 2u);
    char text[64];
    EXPECT_STREQ(inet_ntop(AF_INET, &info.IPv4[0].sin_addr, text, sizeof text), "127.0.0.2");
    // Seven addresses go in. Both loopback forms and the tentative, deprecated and duplicate ones
    // are dropped, and the two that remain keep their order.
    ASSERT_EQ(info.IPv6.size(), 2u);
    EXPECT_STREQ(inet_ntop(AF_INET6, &info.IPv6[0].sin6_addr, text, sizeof text), "fd00::1");
    EXPECT_STREQ(inet_ntop(AF_INET6, &info.IPv6[1].sin6_addr, text, sizeof text), "fe80::9");
}

TEST(NetAdapterSourceTest, ParsesKernelTables) {
    auto flags = ParseIfInet6(
        "fe800000000000000000000000000001 02 40 20 80     eth0\n"
        "fd770000000000000000000000000001 0a 40 00 40     eth1\n"
        "garbage line\n");
    ASSERT_EQ(flags.size(), 2u);
    // The map key holds the address as 16 raw bytes, so the string is made with a length; zero
    // bytes are part of it.
    std::string fd77(16, '\0');
    fd77[0] = char(0xfd);
    fd77[1] = 0x77;
    fd77[15] = 1;
    // The columns are hexadecimal: "0a" is interface 10 and "40" is 0x40. The garbage line was
    // skipped without spoiling the others.
    EXPECT_EQ(flags.at({10, fd77}), 0x40u);
    EXPECT_EQ(NetDadStateFromFlags(IFA_F_PERMANENT | IFA_F_NODAD), NetDadPreferred);
    EXPECT_EQ(NetDadStateFromFlags(IFA_F_TENTATIVE), NetDadTentative);
    EXPECT_EQ(NetDadStateFromFlags(IFA_F_DEPRECATED), NetDadDeprecated);
    // A failed duplicate check outranks the tentative flag that is set along with it.
    EXPECT_EQ(NetDadStateFromFlags(IFA_F_DADFAILED | IFA_F_TENTATIVE), NetDadDuplicate);

    // Wi-Fi and wired cards share the hardware type ARPHRD_ETHER, so it alone cannot tell these
    // two calls apart.
    EXPECT_EQ(NetIfTypeFromHardware(ARPHRD_ETHER, true, "wlp2s0"), std::make_pair(71, 0));
    EXPECT_EQ(NetIfTypeFromHardware(ARPHRD_ETHER, false, "enp3s0"), std::make_pair(6, 0));
    EXPECT_EQ(NetIfTypeFromHardware(ARPHRD_NONE, false, "teredo"), std::make_pair(131, 14));
    EXPECT_EQ(NetIfTypeFromHardware(ARPHRD_LOOPBACK, false, "lo"), std::make_pair(24, 0));
    EXPECT_EQ(NetOperStatusFromText("up", false), NetOperUp);
    EXPECT_EQ(NetOperStatusFromText("unknown", true), NetOperUp);  // loopback, dummy, tun
    EXPECT_EQ(NetOperStatusFromText("unknown", false), NetOperUnknown);
    // The second argument only matters for "unknown"; a definite state is kept even when it is
    // true.
    EXPECT_EQ(NetOperStatusFromText("lowerlayerdown", true), NetOperLowerLayerDown);
}

// The real list inside a private namespace: eth0 (up), a veth pair with one
// end down, extra addresses in states that must be left out.
TEST(NetAdapterNamespaceTest, ListsTheNamespacesAdapters) {
    testsupport::NetnsPair ns;
    if (!ns.Ok()) TOVANEL_SKIP_UNLESS_CI("network namespaces cannot be made here: " << ns.Error());
    const std::string pc = ns.Namespace("pc");
    // With nodad, fd77::9 skips the tentative phase, and a preferred lifetime of 0 makes it
    // deprecated, so that state alone is tested. Only vd0 is set up; vd1 stays down, which leaves
    // vd0 without a carrier.
    for (std::vector<std::string> cmd : {
             std::vector<std::string>{"ip", "-n", pc, "addr", "add", "127.0.0.2/8", "dev", "lo"},
             {"ip", "-n", pc, "-6", "addr", "add", "fd77::9/64", "dev", "eth0", "nodad", "preferred_lft", "0"},
             {"ip", "-n", pc, "link", "add", "vd0", "type", "veth", "peer", "name", "vd1"},
             {"ip", "-n", pc, "addr", "add", "10.80.0.1/24", "dev", "vd0"},
             {"ip", "-n", pc, "-6", "addr", "add", "fd80::1/64", "dev", "vd0"},
             {"ip", "-n", pc, "link", "set", "vd0", "up"},
         }) {
        auto r = testsupport::RunProcess(cmd, testsupport::Ceiling());
        // Stops at the first failed command, since the expected list below needs all of them.
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // The kernel works out vd0's operational state on a worker of its own,
    // a little after the link was set up: wait for it before listing.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        auto r = testsupport::RunProcess({"ip", "-n", pc, "-o", "link", "show", "dev", "vd0"}, testsupport::Ceiling());
        return r.output.find(" state LOWERLAYERDOWN ") != std::string::npos;
    }));
    auto r = testsupport::RunProcess(ns.In("pc", {(testsupport::BinDir() / "tovanel-mdnsctl").string(), "adapters"}), testsupport::Ceiling());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        // The MAC of a veth is random: replace it by its length.
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '|');) f.push_back(x);
        // The MAC is the fifth field. The "best" line has a single field and passes through
        // unchanged.
        if (f.size() >= 5) f[4] = f[4].empty() ? "nomac" : "mac";
        std::string joined;
        for (size_t i = 0; i < f.size(); ++i) joined += (i ? "|" : "") + f[i];
        // Splitting with getline loses an empty field after the last "|". For "vd1|6|2|0|mac||"
        // the six fields join to "vd1|6|2|0|mac|", and this puts the final "|" back.
        if (!line.empty() && line.back() == '|') joined += "|";
        got.push_back(joined);
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "lo|24|1|0|nomac|127.0.0.2|",
                       "eth0|6|1|0|mac|10.77.0.1|fd77::1%0,fe80::1%2",
                       "vd1|6|2|0|mac||",
                       "vd0|6|7|0|mac|10.80.0.1|",  // up, but its peer is down: fd80::1 stays tentative
                       "best eth0",
                   }))
        << r.output;
}

}  // namespace
