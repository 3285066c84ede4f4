// The interface monitor: which changes deserve a notice, the parsing of the
// kernel's messages, and a real netlink socket in a private namespace giving
// one call per burst.
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "platform/IpInterfaceMonitor.h"
#include "support/CiPolicy.h"
#include "support/NetnsPair.h"
#include "support/TempDir.h"
#include "support/Waits.h"

namespace {

using Kind = IpInterfaceMonitor::ChangeKind;

TEST(IpInterfaceMonitorTest, WhichChangesMatter) {
    const struct {
        Kind kind;
        bool ipv4;
        bool connected;
        bool hasIPv4;
        bool matters;
    } cases[] = {
        {Kind::Deleted, true, false, false, true},           // the interface went away
        {Kind::Parameter, true, false, false, true},         // a change of an interface that is not connected
        {Kind::Parameter, true, true, true, true},           // connected with one of the PC's addresses
        {Kind::Parameter, true, true, false, false},         // connected, but no IPv4 address on it
        {Kind::AddressAdded, true, true, true, true},
        {Kind::AddressAdded, false, true, true, false},      // an IPv6 address of a connected interface
        {Kind::AddressRemoved, true, true, false, true},     // the address shown must go
        {Kind::AddressRemoved, false, true, true, false},
    };
    for (const auto& c : cases) {
        IpInterfaceMonitor::Change change{3, c.kind, c.ipv4};
        IpInterfaceMonitor::InterfaceState state{c.connected, c.hasIPv4};
        EXPECT_EQ(IpInterfaceMonitor::Matters(change, state), c.matters)
            << int(c.kind) << " ipv4 " << c.ipv4 << " connected " << c.connected << " hasIPv4 " << c.hasIPv4;
    }
}

TEST(IpInterfaceMonitorTest, ParsesLinkAndAddressMessagesAndSkipsTheRest) {
    alignas(nlmsghdr) char buf[512] = {};
    size_t used = 0;
    auto add = [&](uint16_t type, const void* body, size_t size) {
        auto* nh = reinterpret_cast<nlmsghdr*>(buf + used);
        nh->nlmsg_type = type;
        nh->nlmsg_len = NLMSG_LENGTH(size);
        std::memcpy(NLMSG_DATA(nh), body, size);
        used += NLMSG_ALIGN(nh->nlmsg_len);
    };
    ifinfomsg link{};
    link.ifi_index = 4;
    ifaddrmsg addr4{};
    addr4.ifa_family = AF_INET;
    addr4.ifa_index = 5;
    ifaddrmsg addr6{};
    addr6.ifa_family = AF_INET6;
    addr6.ifa_index = 6;
    rtmsg route{};
    add(RTM_NEWLINK, &link, sizeof(link));
    add(RTM_NEWROUTE, &route, sizeof(route));
    add(RTM_DELADDR, &addr4, sizeof(addr4));
    add(RTM_NEWADDR, &addr6, sizeof(addr6));
    add(RTM_DELLINK, &link, sizeof(link));
    // A truncated message at the end is not read past.
    auto* cut = reinterpret_cast<nlmsghdr*>(buf + used);
    cut->nlmsg_type = RTM_NEWADDR;
    cut->nlmsg_len = NLMSG_LENGTH(2);
    used += NLMSG_ALIGN(cut->nlmsg_len);

    auto changes = IpInterfaceMonitor::ParseMessages(buf, used);
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].ifIndex, 4u);
    EXPECT_EQ(changes[0].kind, Kind::Parameter);
    EXPECT_EQ(changes[1].ifIndex, 5u);
    EXPECT_EQ(changes[1].kind, Kind::AddressRemoved);
    EXPECT_TRUE(changes[1].ipv4);
    EXPECT_EQ(changes[2].kind, Kind::AddressAdded);
    EXPECT_FALSE(changes[2].ipv4);
    EXPECT_EQ(changes[3].kind, Kind::Deleted);
}

class Counter {
public:
    void Hit() { ++m_count; }
    int Get() const { return m_count.load(); }

private:
    std::atomic<int> m_count{0};
};

// The pc side of a namespace pair: eth0 up with 10.77.0.1.
TEST(IpInterfaceMonitorTest, OneCallPerBurstOfChangesThatMatter) {
    testsupport::NetnsPair ns;
    if (!ns.Ok()) TOVANEL_SKIP_UNLESS_CI("network namespaces cannot be made here: " << ns.Error());
    Counter calls;
    IpInterfaceMonitor monitor;
    bool started = false;
    // The socket belongs to the namespace of the thread that opens it. A burst
    // ends after a second of quiet: the messages of one command, which come
    // together, are never split however slowly the machine lets it run.
    ASSERT_TRUE(ns.RunIn("pc", [&] { started = monitor.Start([&] { calls.Hit(); }, 1000); }));
    ASSERT_TRUE(started);
    testsupport::AtScopeEnd stop([&] { monitor.Stop(); });
    const std::string pc = ns.Namespace("pc");
    auto run = [&](std::vector<std::string> cmd) {
        auto r = testsupport::RunProcess(cmd, testsupport::Ceiling());
        ASSERT_EQ(r.exitCode, 0) << r.output;
    };

    // Three addresses in one go: one call.
    testsupport::TempDir dir("tovanel-ipmon");
    const std::string batch = dir.str() + "/batch";
    std::ofstream(batch) << "addr add 10.77.1.1/24 dev eth0\naddr add 10.77.2.1/24 dev eth0\n"
                            "addr add 10.77.3.1/24 dev eth0\n";
    run({"ip", "-n", pc, "-b", batch});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return calls.Get() >= 1; }));

    // An IPv6 address of the connected interface is no reason to call; the
    // IPv4 removal after it is: the count goes up by exactly one.
    run({"ip", "-n", pc, "-6", "addr", "add", "fd77::42/64", "dev", "eth0", "nodad"});
    run({"ip", "-n", pc, "addr", "del", "10.77.2.1/24", "dev", "eth0"});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return calls.Get() >= 2; }));

    // The interface taken down: one more.
    run({"ip", "-n", pc, "link", "set", "eth0", "down"});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return calls.Get() >= 3; }));
    monitor.Stop();
    EXPECT_EQ(calls.Get(), 3);
}

TEST(IpInterfaceMonitorTest, StopEndsTheThreadAndIsIdempotent) {
    IpInterfaceMonitor monitor;
    ASSERT_TRUE(monitor.Start([] {}));
    EXPECT_TRUE(monitor.IsRunning());
    EXPECT_FALSE(monitor.Start([] {}));  // one thread at a time
    monitor.Stop();
    EXPECT_FALSE(monitor.IsRunning());
    monitor.Stop();
}

}  // namespace
