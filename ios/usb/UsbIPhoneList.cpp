#include "ios/usb/UsbIPhoneList.h"

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <cstdlib>

#include "foundation/system/ServiceControl.h"
#include "foundation/text/StringConvert.h"
#include "platform/CharCase.h"

namespace IOS {
namespace {

constexpr uint16_t kAppleVid = 0x05AC;

// Name and pairing state through usbmuxd; the serial stays the name when the
// phone is unknown there or does not trust this PC.
void ReadNameAndPairing(const std::wstring& key, UsbIPhoneInfo& info) {
    idevice_t device = nullptr;
    if (idevice_new_with_options(&device, Unicode2Utf8Str(key).c_str(), IDEVICE_LOOKUP_USBMUX) != IDEVICE_E_SUCCESS)
        return;
    lockdownd_client_t client = nullptr;
    if (lockdownd_client_new_with_handshake(device, &client, "idevicename") == LOCKDOWN_E_SUCCESS) {
        info.Paired = true;
        char* name = nullptr;
        if (lockdownd_get_device_name(client, &name) == LOCKDOWN_E_SUCCESS && name) {
            info.Name = Utf82UnicodeStr(name);
        }
        std::free(name);
        lockdownd_client_free(client);
    }
    idevice_free(device);
}

bool RunsAndExists(const wchar_t* name, bool& exists) {
    ServiceInfo info;
    QueryServiceInfo(name, info);
    exists = info.StateText != ServiceStateText(0);
    return exists && info.StateText != ServiceStateText(SERVICE_STOPPED);
}

}  // namespace

std::wstring UsbIPhoneList::LookupKey(std::wstring& udid) {
    if (udid.size() == 24) return udid.substr(0, 8) + L"-" + udid.substr(8);
    CharLowerW(udid.data());
    return udid;
}

bool UsbIPhoneList::Refresh() {
    std::vector<UsbIPhoneInfo> list;
    for (const auto& [serial, records] : m_wdi.ListDevices(kAppleVid, 0)) {
        UsbIPhoneInfo info;
        info.Udid = Utf82UnicodeStr(serial);
        // The access rule belongs to the device itself, which is listed before
        // its interfaces (these stay listed on Linux, unlike with a Windows
        // driver that takes the whole phone).
        for (const WdiDeviceRecord& r : records)
            if (!r.IsComposite) info.HasDriver = r.Driver == "libusb0";
        info.Name = info.Udid;
        const std::wstring key = LookupKey(info.Udid);
        ReadNameAndPairing(key, info);
        // No translation is installed: the text shows as written.
        if (!info.HasDriver) info.Name += L"(未安装驱动)";
        list.push_back(std::move(info));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.swap(list);
    return true;
}

std::vector<UsbIPhoneInfo> UsbIPhoneList::GetDevices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}

int UsbIPhoneList::CheckAppleService() {
    bool exists = false;
    if (RunsAndExists(L"Apple Mobile Device Service", exists)) return 1;
    if (exists) return 0;
    bool oldExists = false;
    if (RunsAndExists(L"Apple Mobile Device", oldExists)) return 2;
    return 0;
}

}  // namespace IOS
