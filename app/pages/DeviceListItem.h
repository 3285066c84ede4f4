#pragma once
// One row of the device list, and the record the Android and iPhone pages
// send with UM_DEVICE_LIST_UPDATE to add, update or remove a session row.
#include <string>

class SDlgFrame;

struct DeviceListItem {
    // Row and session states.
    static constexpr int kIdle = 0;
    static constexpr int kRunning = 1;
    static constexpr int kConnecting = 2;
    static constexpr int kFailed = 3;
    static constexpr int kRemove = 4;  // only as a request: remove the session row

    std::wstring name;    // shown in the row
    std::wstring serial;  // adb serial or iPhone UDID; empty for sessions
    bool usb = false;     // a row made by a scan
    bool paired = false;  // iPhones: the phone trusts this computer
    bool iPhone = false;
    bool driverMissing = false;  // iPhones: the capture cannot open the phone yet
    int state = kIdle;
    SDlgFrame* frame = nullptr;  // the row's mirror frame, null when none
};
