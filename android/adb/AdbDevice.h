#pragma once
#include <string>

namespace Android {

// One device as adb lists it.
struct AdbDevice {
    static constexpr int kUsb = 0;
    static constexpr int kWireless = 2;  // serial is an IPv4 address, a colon and a port

    std::wstring serial;
    int kind = kUsb;
    // Brand, a blank, model, and "[WIFI]" after the model for a wireless device.
    std::wstring name = L"unkown";
    // False while adb lists the device as "unauthorized".
    bool ready = false;
};

}  // namespace Android
