#pragma once
// Android debug interfaces (USB class ff, subclass 42, protocol 01) that the
// desktop user cannot open: the phone is attached and asks for debugging,
// but adb cannot reach it (usually a missing udev access rule). The stand-in
// for "a device whose driver has a problem". Any thread.
#include <string>

namespace platform {

// sysfsRoot: /sys/bus/usb/devices; devRoot: /dev/bus/usb (each device's node
// is devRoot/BBB/DDD from its busnum and devnum).
bool HasUnopenableAdbInterface(const std::string& sysfsRoot, const std::string& devRoot);

// The same on the system's own folders (sysfs overridable as for every USB
// list, TOVANEL_USB_SYSFS; the device folder by TOVANEL_USB_DEVFS).
bool HasUnopenableAdbInterface();

}  // namespace platform
