#pragma once
// One row of the device list, and the record carried by UM_DEVICE_LIST_UPDATE
// (wParam points to it; the sender keeps it alive while the message is sent).
#include <string>

class SDlgFrame;

struct DeviceListItem {
    std::wstring name;
    std::wstring serial;          // adb serial or UDID; empty for sessions
    bool usb = false;             // a row made by a scan
    bool paired = false;          // iPhones: the phone trusts this computer
    bool iPhone = false;
    bool driverMissing = false;   // iPhones: the libusb driver is not bound
    int state = 0;                // 0 idle, 1 running, 2 connecting, 3 failed; 4 remove (request only)
    SDlgFrame* frame = nullptr;
};
