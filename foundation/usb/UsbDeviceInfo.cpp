/*
 * Turns the USB nodes found in sysfs into Windows-style device records, and detaches matching ones
 * from their drivers. Listing reads the nodes, drops those without ids, class or driver, and
 * converts the rest; the vendor and product ids are written into a hardware id text and parsed
 * back out of it. Removal takes a fresh listing and unbinds each entry equal to the given record,
 * using the node name that the listing stored in SysName.
 */
#include "foundation/usb/UsbDeviceInfo.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <regex>

#include "foundation/text/StringConvert.h"
#include "foundation/text/StringFormat.h"
#include "platform/SystemDirs.h"
#include "platform/UsbSysfs.h"

namespace {

uint16_t ParseId(const std::wstring& hardwareId, const std::wregex& pattern) {
    if (hardwareId.empty()) return 0;
    std::wsmatch match;
    std::wstring text;
    // The first match wins and its four captured digits fit 16 bits, so the cast below loses
    // nothing: "VID_05AC" becomes "0x05AC", which base 16 reads as 1452.
    if (std::regex_search(hardwareId, match, pattern)) text = L"0x" + match[1].str();
    if (text.empty()) return 0;
    return static_cast<uint16_t>(std::wcstoul(text.c_str(), nullptr, 16));
}

UsbDeviceInfo FromNode(const platform::UsbSysfsNode& node) {
    UsbDeviceInfo info;
    info.Class = UsbClassName(node.classCode);
    info.ClassGuid.Data1 = static_cast<uint32_t>(node.classCode);
    info.Service = Utf82UnicodeStr(node.driver);
    // The zero padding matters: the parsers need four hex digits in a row, so 0x5AC printed as
    // "5AC" would read back as 0.
    info.HardwareId = FormatW(L"USB\\VID_%04X&PID_%04X&REV_%04X", static_cast<unsigned>(node.vid),
                              static_cast<unsigned>(node.pid), static_cast<unsigned>(node.bcdDevice));
    if (node.isInterface) info.HardwareId += FormatW(L"&MI_%02X", static_cast<unsigned>(node.interfaceNumber));
    // The ids come from the hardware id, as on every other road into this record.
    info.Vid = ParseUsbVid(info.HardwareId);
    info.Pid = ParseUsbPid(info.HardwareId);
    info.Serial = Utf82UnicodeStr(node.serial);
    info.SysName = node.name;
    info.InterfaceNumber = node.isInterface ? node.interfaceNumber : -1;
    return info;
}

bool Listable(const platform::UsbSysfsNode& node) {
    // Class code 0 passes, since it is a real code that defers to the interfaces; a negative one
    // is refused, so FromNode casts no negative code to unsigned.
    return node.hasIds && node.classCode >= 0 && !node.driver.empty() &&
           (!node.isInterface || node.interfaceNumber >= 0);
}

}  // namespace

bool UsbDeviceInfo::operator==(const UsbDeviceInfo& other) const {
    if (this == &other) return true;
    // Serial, SysName and HardwareId are left out, so two units of the same model on different
    // ports compare equal.
    return Class == other.Class && ClassGuid.Data1 == other.ClassGuid.Data1 &&
           ClassGuid.Data2 == other.ClassGuid.Data2 && ClassGuid.Data3 == other.ClassGuid.Data3 &&
           std::equal(std::begin(ClassGuid.Data4), std::end(ClassGuid.Data4), std::begin(other.ClassGuid.Data4)) &&
           Service == other.Service && Pid == other.Pid && Vid == other.Vid;
}

uint16_t ParseUsbVid(const std::wstring& hardwareId) {
    // Static, so the costly pattern is built once, on the first call; C++ makes that
    // initialization thread-safe, and later searches only read it.
    static const std::wregex pattern(L"[Vv][Ii][Dd][_]{0,1}([a-fA-F\\d]{4})", std::regex::ECMAScript);
    return ParseId(hardwareId, pattern);
}

uint16_t ParseUsbPid(const std::wstring& hardwareId) {
    static const std::wregex pattern(L"[Pp][Ii][Dd][_]{0,1}([a-fA-F\\d]{4})", std::regex::ECMAScript);
    return ParseId(hardwareId, pattern);
}

std::wstring UsbClassName(int classCode) {
    switch (classCode) {
        case 0x00: return L"(Defined at Interface level)";
        case 0x01: return L"Audio";
        case 0x02: return L"Communications";
        case 0x03: return L"Human Interface Device";
        case 0x05: return L"Physical Interface Device";
        case 0x06: return L"Imaging";
        case 0x07: return L"Printer";
        case 0x08: return L"Mass Storage";
        case 0x09: return L"Hub";
        case 0x0a: return L"CDC Data";
        case 0x0b: return L"Chip/SmartCard";
        case 0x0d: return L"Content Security";
        case 0x0e: return L"Video";
        case 0x0f: return L"Personal Healthcare";
        case 0x10: return L"Audio/Video";
        case 0x11: return L"Billboard";
        case 0xdc: return L"Diagnostic";
        case 0xe0: return L"Wireless";
        case 0xef: return L"Miscellaneous Device";
        case 0xfe: return L"Application Specific Interface";
        case 0xff: return L"Vendor Specific Class";
        // The mask keeps the text at two digits: 0x12 gives "Class 12".
        default: return FormatW(L"Class %02x", static_cast<unsigned>(classCode & 0xFF));
    }
}

std::vector<UsbDeviceInfo> ListUsbDevices() { return ListUsbDevices(SystemDirs::UsbSysfsDir()); }

std::vector<UsbDeviceInfo> ListUsbDevices(const std::string& sysfsRoot) {
    std::vector<UsbDeviceInfo> list;
    for (const platform::UsbSysfsNode& node : platform::ReadUsbSysfs(sysfsRoot))
        if (Listable(node)) list.push_back(FromNode(node));
    return list;
}

bool RemoveUsbDevice(const UsbDeviceInfo& info) { return RemoveUsbDevice(info, SystemDirs::UsbSysfsDir()); }

bool RemoveUsbDevice(const UsbDeviceInfo& info, const std::string& sysfsRoot) {
    // Compare against a copy: `info` may itself be an entry of the list.
    const UsbDeviceInfo wanted = info;
    bool all = true;
    // The listing is complete before the first unbind, so detaching a node doesn't disturb the
    // loop. A failure is remembered but the remaining matches are still tried, and one record can
    // detach several identical devices.
    for (const UsbDeviceInfo& entry : ListUsbDevices(sysfsRoot))
        if (entry == wanted && platform::UnbindUsbNode(sysfsRoot, entry.SysName) != 0) all = false;
    return all;
}
