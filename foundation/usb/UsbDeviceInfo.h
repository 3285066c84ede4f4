#pragma once
// The USB devices and interfaces the system shows, each with its class, bound
// driver ("service" in the Windows wording) and vendor and product ids.
// Read from sysfs (platform/UsbSysfs.h); the root is overridable so tests use
// a fake tree. Devices and their interfaces are separate entries, as the
// Windows USB enumerator lists a composite device and its interfaces.
// Stateless free functions; any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

struct UsbDeviceInfo {
    std::wstring Class;    // the USB class name of the device or interface ("Vendor Specific Class")
    GUID ClassGuid;        // Data1 holds the USB class code (there are no setup class GUIDs here)
    std::wstring Service;  // the bound driver ("usb", "ipheth", "usbfs", ...)
    uint16_t Pid = 0;
    uint16_t Vid = 0;
    // Not part of the comparison:
    std::wstring HardwareId;  // "USB\VID_05AC&PID_12A8&REV_0001", "...&MI_01" for an interface
    std::wstring Serial;      // the device's serial number, empty when it has none
    std::string SysName;      // "1-2" or "1-2:1.0"
    int InterfaceNumber = -1; // -1 for a device

    // The same object, or the same Class, ClassGuid, Service, Pid and Vid.
    bool operator==(const UsbDeviceInfo& other) const;
};

// Every device and interface that has a class, ids and a bound driver, in
// bus and port order. The first form reads SystemDirs::UsbSysfsDir().
std::vector<UsbDeviceInfo> ListUsbDevices();
std::vector<UsbDeviceInfo> ListUsbDevices(const std::string& sysfsRoot);

// Detaches every listed entry equal to `info` from its driver. Needs root.
// True when each of them was detached (also when none matched).
bool RemoveUsbDevice(const UsbDeviceInfo& info);
bool RemoveUsbDevice(const UsbDeviceInfo& info, const std::string& sysfsRoot);

// The ids in a hardware id such as USB\VID_05AC&PID_12A8&REV_0001 (letters in
// any case, optional "_", exactly four hex digits); 0 when none is found.
uint16_t ParseUsbVid(const std::wstring& hardwareId);
uint16_t ParseUsbPid(const std::wstring& hardwareId);

// The class name for a USB class code as lsusb writes it.
std::wstring UsbClassName(int classCode);
