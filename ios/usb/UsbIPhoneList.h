#pragma once
// The iPhones attached by USB, with their names, whether their access rule
// for USB capture is in place ("driver") and whether they trust this PC, for
// the device page; and the check of Apple's mobile-device service.
#include <mutex>
#include <string>
#include <vector>

#include "ios/usb/WdiHelper.h"

namespace IOS {

struct UsbIPhoneInfo {
    std::wstring Udid;  // what the USB capture and Kelprep are given
    std::wstring Name;  // the phone's name, else its serial; "(未安装驱动)" appended without the driver
    bool HasDriver = false;
    bool Paired = false;
};

class UsbIPhoneList {
public:
    // Rebuilds the list (always true). Runs on the device page's scan task
    // and may take seconds (it asks usbmuxd for each phone); holds the mutex
    // only for the final swap.
    bool Refresh();
    // A copy of the list, taken under the mutex; the UI thread calls it.
    std::vector<UsbIPhoneInfo> GetDevices();
    // Marks the list as closing when the device page stops.
    void SetExit() { m_exit = true; }
    // 1 when "Apple Mobile Device Service" exists and is not stopped; else, when
    // it does not exist, 2 when "Apple Mobile Device" exists and is not
    // stopped; else 0.
    static int CheckAppleService();

    // The usbmuxd lookup key of a listed serial: a 24-character serial gets a
    // dash after its 8th character; any other is lower-cased, and so is the
    // Udid (`udid` is changed in that case).
    static std::wstring LookupKey(std::wstring& udid);

private:
    std::vector<UsbIPhoneInfo> m_devices;
    std::mutex m_mutex;
    WdiHelper m_wdi;
    bool m_exit = false;
};

}  // namespace IOS
