// The USB server tests bind the tunnel's fixed port range (43490 on). On the
// machine's own loopback any other process, the other test programs included,
// may hold one of those ports for a moment, often as the kernel's pick for an
// outgoing connection, and a test that takes a port on purpose would then see
// the server move on for a reason of its own. Each test program therefore runs
// in a network namespace of its own with only a loopback, whose automatic port
// picks stay out of the tunnel range. Where namespaces cannot be made (not
// root) the tests share the machine's loopback, as a user's program would.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "support/CiPolicy.h"

namespace {

bool BringLoopbackUp(std::string& why) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return why = std::string("socket: ") + std::strerror(errno), false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!ok) why = std::string("loopback up: ") + std::strerror(errno);
    close(fd);
    return ok;
}

class PrivateLoopbackEnvironment : public testing::Environment {
public:
    // Main thread, before any test starts a thread or a child: all of them
    // inherit the namespace.
    void SetUp() override {
        if (geteuid() != 0) return;
        std::string why;
        if (unshare(CLONE_NEWNET) != 0) {
            why = std::string("unshare: ") + std::strerror(errno);
        } else if (BringLoopbackUp(why)) {
            std::ofstream range("/proc/sys/net/ipv4/ip_local_port_range");
            range << "50000 60999\n";
            range.close();
            if (!range) why = "the namespace's automatic port range could not be set";
        }
        if (!why.empty() && testsupport::InCi()) GTEST_FAIL() << "no private loopback for the tunnel tests: " << why;
    }
};

testing::Environment* const g_privateLoopback = testing::AddGlobalTestEnvironment(new PrivateLoopbackEnvironment);

}  // namespace
