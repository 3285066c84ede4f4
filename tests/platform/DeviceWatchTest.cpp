// What the device page reads from the system: the owners of a TCP port from
// /proc (a real listener in a child process, and the tables' rows), the
// Android debug interfaces nobody can open (a fake sysfs and device folder),
// and the udev events that become device-change notices.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/TcpPortOwners.h"
#include "platform/UdevMonitor.h"
#include "platform/UsbAdbAccess.h"
#include "support/FakeUsbTree.h"
#include "support/TempDir.h"

namespace {

TEST(TcpPortOwners, RowsOfTheTablesGiveTheSocketsOnThePort) {
    // Local port 27015 is 0x6987; the header and a damaged row are skipped,
    // a row without an inode (TIME_WAIT) names no socket, the remote port does not count.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:6987 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4242 1 0\n"
        "   1: 0100007F:1F90 0100007F:6987 01 00000000:00000000 00:00000000 00000000     0        0 4343 1 0\n"
        "   2: 0100007F:6987 0100007F:D431 06 00000000:00000000 03:00000000 00000000     0        0 0 3 0\n"
        "   3: garbage\n"
        "   4: 00000000000000000000000001000000:6987 00000000000000000000000000000000:0000 0A 0:0 00:0 0 0 0 4444 1\n";
    EXPECT_EQ(platform::TcpSocketInodesOnPort(table, 27015), (std::vector<unsigned long>{4242, 4444}));
    EXPECT_TRUE(platform::TcpSocketInodesOnPort(table, 8081).empty());
    EXPECT_TRUE(platform::TcpSocketInodesOnPort("", 27015).empty());
}

TEST(TcpPortOwners, FindsTheProcessListeningOnThePortAndNoOther) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const uint16_t port = ntohs(a.sin_port);
    EXPECT_EQ(platform::GetTcpPortOwners(port), std::vector<pid_t>{getpid()});

    // Held by a child only.
    const pid_t child = fork();
    if (child == 0) {
        for (;;) pause();
    }
    close(fd);
    EXPECT_EQ(platform::GetTcpPortOwners(port), std::vector<pid_t>{child});
    EXPECT_FALSE(platform::ProcessName(child).empty());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(platform::GetTcpPortOwners(port).empty());
}

TEST(UsbAdbAccess, AnAdbInterfaceCountsOnlyWhileItsDeviceNodeCannotBeOpened) {
    testsupport::FakeUsbTree usb;
    testsupport::TempDir dev("usb-dev");
    // A storage interface and a vendor interface that is not adb never count.
    usb.AddDevice("1-1", 0x0781, 0x5581, 0, "S1", "usb");
    usb.AddInterface("1-1", 0, 0x08, "usb-storage");
    usb.AddDevice("1-2", 0x18d1, 0x4ee7, 0, "P1", "usb");
    usb.AddInterface("1-2", 0, 0xff, "");
    usb.SetAttribute("1-2:1.0", "bInterfaceSubClass", "42\n");
    usb.SetAttribute("1-2:1.0", "bInterfaceProtocol", "03\n");  // fastboot-like, not adb
    EXPECT_FALSE(platform::HasUnopenableAdbInterface(usb.Root(), dev.str()));

    usb.AddInterface("1-2", 1, 0xff, "");
    usb.SetAttribute("1-2:1.1", "bInterfaceSubClass", "42\n");
    usb.SetAttribute("1-2:1.1", "bInterfaceProtocol", "01\n");
    EXPECT_TRUE(platform::HasUnopenableAdbInterface(usb.Root(), dev.str()));
    std::filesystem::create_directories(dev.path() / "001");
    std::ofstream(dev.path() / "001" / "005") << "";
    EXPECT_FALSE(platform::HasUnopenableAdbInterface(usb.Root(), dev.str()));
    EXPECT_FALSE(platform::HasUnopenableAdbInterface(dev.str() + "/missing", dev.str()));
}

TEST(UdevMonitor, DeviceEventsBecomeTheNoticesTheWindowsKnow) {
    const struct {
        const char* action;
        const char* devtype;
        WPARAM code;
    } cases[] = {
        {"add", "usb_device", DBT_DEVICEARRIVAL},
        {"remove", "usb_device", DBT_DEVICEREMOVECOMPLETE},
        {"bind", "usb_device", DBT_DEVNODES_CHANGED},
        {"change", "usb_device", DBT_DEVNODES_CHANGED},
        {"bind", "usb_interface", DBT_DEVNODES_CHANGED},
        {"unbind", "usb_interface", DBT_DEVNODES_CHANGED},
        {"add", "usb_interface", 0},  // comes with its device
        {"remove", "usb_interface", 0},
        {"add", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::UdevMonitor::CodeForEvent(c.action, c.devtype), c.code) << c.action << " " << c.devtype;
}

TEST(UdevMonitor, StartsAndStopsItsThreadAgainAndAgain) {
    platform::UdevMonitor monitor;
    if (!monitor.Start(nullptr)) GTEST_SKIP() << "udev cannot be watched here";
    EXPECT_TRUE(monitor.IsRunning());
    EXPECT_FALSE(monitor.Start(nullptr)) << "one thread at a time";
    monitor.Stop();
    EXPECT_FALSE(monitor.IsRunning());
    ASSERT_TRUE(monitor.Start(nullptr));
    // The destructor stops it.
}

}  // namespace
