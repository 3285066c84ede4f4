#include "android/adb/AdbDeviceList.h"

#include <boost/regex.hpp>

#include "foundation/text/TextUtil.h"
#include "foundation/utility/winutil/WinUtil.h"

namespace Android {

namespace {

// An IPv4 address, a colon, a port, a tab and the state.
const boost::regex& WirelessLine() {
    static const boost::regex re(
        R"(((2(5[0-5]|[0-4]\d))|[0-1]?\d{1,2})(\.((2(5[0-5]|[0-4]\d))|[0-1]?\d{1,2})){3}:([0-9]){1,5}\t(\w)+)",
        boost::regex::ECMAScript);
    return re;
}

// A word (letters, digits, underscore), a tab and the state.
const boost::regex& UsbLine() {
    static const boost::regex re(R"((\w)+\t(\w)+)", boost::regex::ECMAScript);
    return re;
}

// Dotted decimal IPv4, each part 0..255 without a sign. The address comes
// from the phone; only such a text goes on to "connect".
bool IsIpv4Address(const std::string& text) {
    static const boost::regex re(R"(((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d))");
    return boost::regex_match(text, re);
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<AdbDevice> AdbDeviceList::ParseListing(const std::string& output) {
    std::vector<AdbDevice> devices;
    for (const std::string& line : AdbOutputLines(output)) {
        const bool unauthorized = line.find("unauthorized") != std::string::npos;
        // Other states ("offline", "no permissions", ...) are left out; the
        // header line holds "device" but matches neither pattern.
        if (!unauthorized && line.find("device") == std::string::npos) continue;
        AdbDevice device;
        if (boost::regex_match(line, WirelessLine()))
            device.kind = AdbDevice::kWireless;
        else if (boost::regex_match(line, UsbLine()))
            device.kind = AdbDevice::kUsb;
        else
            continue;
        device.serial = WinUtil::AnsiToUnicode(line.substr(0, line.find('\t')));
        device.ready = !unauthorized;
        devices.push_back(std::move(device));
    }
    return devices;
}

bool AdbDeviceList::ParseDevices(std::vector<AdbDevice>& devices) {
    devices.clear();
    const AdbResult r = AdbExec(L"", {L"devices"}, m_timeoutMs, &m_cancelled);
    if (r.end == AdbEnd::Stopped) return false;
    if (r.Succeeded()) devices = ParseListing(r.output);
    return true;
}

void AdbDeviceList::ReadName(AdbDevice& device) {
    // The phone chooses these texts: shown with direction overrides they
    // could read as another name.
    const auto shown = [](const std::string& line) { return NeutraliseBidiControls(WinUtil::AnsiToUnicode(line)); };
    const AdbResult brand = AdbExec(device.serial, AdbShellGetpropArgs(L"ro.product.brand"), m_timeoutMs, &m_cancelled);
    if (brand.Succeeded())
        for (const std::string& line : AdbOutputLines(brand.output)) device.name = shown(line);
    if (Cancelled()) return;
    const AdbResult model = AdbExec(device.serial, AdbShellGetpropArgs(L"ro.product.model"), m_timeoutMs, &m_cancelled);
    if (model.Succeeded()) {
        for (const std::string& line : AdbOutputLines(model.output)) {
            device.name += L" " + shown(line);
            if (device.kind == AdbDevice::kWireless) device.name += L"[WIFI]";
        }
    }
}

bool AdbDeviceList::Refresh(bool reconnect) {
    if (Cancelled()) return false;
    std::vector<AdbDevice> fresh;
    if (!ParseDevices(fresh)) return false;

    bool changed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        changed = fresh.size() != m_devices.size();
        for (size_t i = 0; !changed && i < fresh.size(); ++i)
            changed = fresh[i].serial != m_devices[i].serial || fresh[i].ready != m_devices[i].ready;
    }

    bool someUnauthorized = false;
    for (const AdbDevice& d : fresh) someUnauthorized = someUnauthorized || !d.ready;
    if (someUnauthorized && reconnect && !Cancelled())
        AdbExec(L"", {L"reconnect", L"offline"}, m_timeoutMs, &m_cancelled);

    if (!changed) return false;
    for (AdbDevice& d : fresh) {
        if (Cancelled()) break;
        if (d.ready) ReadName(d);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices = std::move(fresh);
    return true;
}

std::vector<AdbDevice> AdbDeviceList::GetDevices() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}

void AdbDeviceList::AutoConnectWifi() {
    const std::vector<AdbDevice> devices = GetDevices();
    for (const AdbDevice& d : devices) {
        if (Cancelled()) return;
        if (d.kind != AdbDevice::kUsb) continue;
        const AdbResult wlan = AdbExec(d.serial, {L"shell", kAdbWlan0Command}, m_timeoutMs, &m_cancelled);
        if (!wlan.Succeeded()) continue;
        const std::vector<std::string> lines = AdbOutputLines(wlan.output);
        const std::string addressText = lines.empty() ? std::string() : lines.front();
        const std::wstring address = WinUtil::AnsiToUnicode(addressText);
        // A phone without a wlan0 address has nothing to switch to; one whose
        // address is listed with a port is connected over Wi-Fi already.
        if (address.empty()) continue;
        bool listed = false;
        for (const AdbDevice& other : devices) listed = listed || StartsWith(other.serial, address + L":");
        if (listed) continue;
        const AdbResult tcpip = AdbExec(d.serial, {L"tcpip", L"5555"}, m_timeoutMs, &m_cancelled);
        if (tcpip.Succeeded() && IsIpv4Address(addressText)) AdbConnect(address + L":5555", m_timeoutMs, &m_cancelled);
    }
}

}  // namespace Android
