// The USB server tests' entry. The tunnel ports are fixed by the protocol, so
// on a shared machine another program (another test run, a normal and a
// sanitizer tree at once) may hold them, or connect to the listener of one of
// these tests. The tests therefore run in a network namespace of their own,
// made before any thread exists: its loopback, and every port on it, belong
// to this process and the simulated phones it starts. Where no namespace can
// be made, they run on the shared loopback and step over held ports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// A new namespace's loopback starts down.
bool BringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        ok = ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    close(fd);
    return ok;
}

bool EnterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) == 0) return BringLoopbackUp();
    // Without the right to make one, a user namespace of our own gives it;
    // the user keeps its own id inside.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    WriteProcFile("/proc/self/setgroups", "deny");
    if (!WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
        return false;
    return BringLoopbackUp();
}

}  // namespace

int main(int argc, char** argv) {
    if (!EnterPrivateNetwork())
        std::fprintf(stderr, "No network namespace of our own (%s): the tunnel ports are shared.\n",
                     std::strerror(errno));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
