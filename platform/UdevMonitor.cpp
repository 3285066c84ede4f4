/*
 * Turns udev events for USB into window messages from a worker thread. Start builds the udev
 * context and the filtered monitor, then launches Run, which sleeps in poll on the monitor and the
 * wake pipe together. For a received event Run asks CodeForEvent for a code and posts it to
 * m_target unless it is 0. Stop wakes the thread and joins it before it frees the udev objects,
 * which Run uses without a lock.
 */
#include "platform/UdevMonitor.h"

#include <libudev.h>
#include <poll.h>

#include <cerrno>

#include "platform/WinMessage.h"

namespace platform {

WPARAM UdevMonitor::CodeForEvent(const std::string& action, const std::string& devtype) {
    if (devtype == "usb_device") {
        if (action == "add") return DBT_DEVICEARRIVAL;
        if (action == "remove") return DBT_DEVICEREMOVECOMPLETE;
        return DBT_DEVNODES_CHANGED;
    }
    // A driver taking or leaving an interface (an adb or capture interface
    // becoming usable) is a change of the device nodes.
    if (devtype == "usb_interface" && (action == "bind" || action == "unbind")) return DBT_DEVNODES_CHANGED;
    return 0;
}

bool UdevMonitor::Start(HWND target) {
    if (IsRunning() || !m_wake.IsOpen()) return false;
    m_udev = udev_new();
    if (!m_udev) return false;
    // "udev" selects events sent after the udev rules have run, not the kernel's raw ones.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        if (m_monitor) udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
        m_monitor = nullptr;
        m_udev = nullptr;
        return false;
    }
    m_target = target;
    // A wake left by an earlier Stop would make the new thread return at once.
    m_wake.Drain();
    m_thread = std::thread([this] { Run(); });
    return true;
}

void UdevMonitor::Stop() {
    if (m_thread.joinable()) {
        m_wake.Signal();
        m_thread.join();
    }
    if (m_monitor) udev_monitor_unref(m_monitor);
    if (m_udev) udev_unref(m_udev);
    m_monitor = nullptr;
    m_udev = nullptr;
}

void UdevMonitor::Run() {
    pollfd fds[2] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_wake.ReadFd(), POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        udev_device* dev = udev_monitor_receive_device(m_monitor);
        if (!dev) continue;
        const char* action = udev_device_get_action(dev);
        const char* devtype = udev_device_get_devtype(dev);
        const WPARAM code = CodeForEvent(action ? action : "", devtype ? devtype : "");
        // action and devtype point into dev, so the code is worked out before dev is released.
        udev_device_unref(dev);
        if (code) ::PostMessageW(m_target, WM_DEVICECHANGE, code, 0);
    }
}

}  // namespace platform
