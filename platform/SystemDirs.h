#pragma once
// System-wide folders that the program reads and its elevated helper writes.
// Each comes from the environment at each call, so tests (and a root shell
// that sets them on purpose) can point them elsewhere; pkexec and sudo clear
// such variables, so an unprivileged user cannot redirect the elevated helper.
// Native paths without a trailing "/". Any thread.
#include <string>

namespace SystemDirs {

// $TOVANEL_STATE_DIR, else /var/lib/tovanel (the firewall rule store).
std::string StateDir();
// $TOVANEL_UDEV_RULES_DIR, else /etc/udev/rules.d.
std::string UdevRulesDir();
// $TOVANEL_USB_SYSFS, else /sys/bus/usb/devices.
std::string UsbSysfsDir();

}  // namespace SystemDirs
