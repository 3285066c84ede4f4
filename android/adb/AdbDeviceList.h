#pragma once
// The Android phones adb knows, with their readiness and display names, and
// the switch of USB phones to wireless adb. The device page owns one list;
// its background scan task calls Refresh and AutoConnectWifi.
#include <atomic>
#include <mutex>
#include <vector>

#include "android/adb/AdbCommand.h"
#include "android/adb/AdbDevice.h"

namespace Android {

class AdbDeviceList {
public:
    AdbDeviceList() = default;
    AdbDeviceList(const AdbDeviceList&) = delete;
    AdbDeviceList& operator=(const AdbDeviceList&) = delete;

    // Scan task. Reads the listing; when the serials or their readiness
    // changed, reads the names of the ready devices and replaces the list.
    // With reconnect and an unauthorized device, asks adb to reconnect it.
    // True when the list changed.
    bool Refresh(bool reconnect);
    // Scan task: switches every USB device that is not yet listed over Wi-Fi
    // to wireless adb ("tcpip" 5555, then "connect" with its wlan0 address).
    void AutoConnectWifi();
    // Any thread: a copy taken under the mutex.
    std::vector<AdbDevice> GetDevices();
    // UI thread: for good; a running adb command is ended and the list asks
    // adb nothing more (it keeps what it holds).
    void Cancel() { m_cancelled = true; }

    // Before use (tests): the bound of each adb command.
    void SetCommandTimeout(int ms) { m_timeoutMs = ms; }

    // The device lines of an adb listing: states "device" and "unauthorized",
    // serials that are a word or an IPv4 address with a port.
    static std::vector<AdbDevice> ParseListing(const std::string& output);

private:
    // False when the listing was not read to its end because of Cancel; a
    // failed adb gives true with an empty list.
    bool ParseDevices(std::vector<AdbDevice>& devices);
    void ReadName(AdbDevice& device);
    bool Cancelled() const { return m_cancelled.load(); }

    std::vector<AdbDevice> m_devices;
    std::mutex m_mutex;  // guards m_devices
    std::atomic<bool> m_cancelled{false};
    int m_timeoutMs = kAdbCommandTimeoutMs;
};

}  // namespace Android
