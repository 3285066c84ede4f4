#pragma once
// The USB devices and interfaces the kernel shows under /sys/bus/usb/devices
// (the stand-in for SetupAPI's device lists). The root is a parameter so that
// tests read a fake tree of the same shape:
//   <root>/1-2/{idVendor,idProduct,bcdDevice,bDeviceClass,serial,busnum,devnum,
//               manufacturer,product,driver -> .../drivers/usb}
//   <root>/1-2:1.0/{bInterfaceClass,bInterfaceNumber,driver -> .../drivers/ipheth}
// A driver link's last name is the bound driver; no link, no driver.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct UsbSysfsNode {
    std::string name;           // "1-2" (device) or "1-2:1.0" (interface)
    bool isInterface = false;
    std::string device;         // the device's name (itself for a device)
    bool hasIds = false;        // vendor and product ids could be read
    uint16_t vid = 0;
    uint16_t pid = 0;
    uint16_t bcdDevice = 0;
    int classCode = -1;         // bDeviceClass or bInterfaceClass; -1 unreadable
    int interfaceNumber = -1;   // interfaces only
    std::string serial;         // the device's serial number text (trimmed)
    std::string manufacturer;
    std::string product;
    std::string driver;         // bound driver, empty when none
    int busnum = 0;
    int devnum = 0;
};

// Every node under root, devices and interfaces, in bus/port order (each
// device followed by its interfaces). Unreadable entries are skipped; a
// missing root gives an empty list. Any thread.
std::vector<UsbSysfsNode> ReadUsbSysfs(const std::string& root);

// Detaches the node from its driver (writes its name to the driver's
// "unbind"). Needs root: 0, or EACCES when not root, ENOENT when the node has
// no driver, another errno when the write fails.
int UnbindUsbNode(const std::string& root, const std::string& name);

}  // namespace platform
