#pragma once
// USB arrival and removal for a window, the stand-in for the system's
// device-change broadcasts: a libudev monitor on the "usb" subsystem whose
// events are posted to the window as WM_DEVICECHANGE with the Windows codes
// (a device added: DBT_DEVICEARRIVAL, removed: DBT_DEVICEREMOVECOMPLETE, a
// driver bound or unbound and any other change: DBT_DEVNODES_CHANGED).
// One thread, owned here: Start creates it, Stop (and the destructor) wakes
// and joins it. Start and Stop on one thread (the UI thread).
#include <string>
#include <thread>

#include "platform/WakePipe.h"
#include "platform/WinTypes.h"
#include "platform/WinUser.h"  // WM_DEVICECHANGE

struct udev;
struct udev_monitor;

inline constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
inline constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

namespace platform {

class UdevMonitor {
public:
    UdevMonitor() = default;
    ~UdevMonitor() { Stop(); }
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    // Begins posting to target. False when udev cannot be monitored here (no
    // udev, no netlink in a container): the caller then has no notices.
    bool Start(HWND target);
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    // The code posted for a udev action on a node of the given device type
    // ("usb_device" or "usb_interface"); 0: nothing is posted (interfaces
    // come and go with their device, which is reported once).
    static WPARAM CodeForEvent(const std::string& action, const std::string& devtype);

private:
    void Run();

    ::udev* m_udev = nullptr;
    ::udev_monitor* m_monitor = nullptr;
    HWND m_target = nullptr;
    WakePipe m_wake;
    std::thread m_thread;
};

}  // namespace platform
