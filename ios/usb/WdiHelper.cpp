/*
 * Lists USB devices from sysfs and grants access to a phone by writing a udev rule file.
 * ListDevices turns nodes into records grouped by upper-case serial, and RecordOf reports
 * "libusb0" for a device whose rule file exists. InstallLibusbDriver picks one record of a serial
 * and passes it to InstallDriver, which finds the device again, writes the rule and has udev apply
 * it. The rule file is the only lasting state, so listing and installing must agree on its name.
 */
#include "ios/usb/WdiHelper.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

#include "foundation/text/StringConvert.h"
#include "platform/AtomicFile.h"
#include "platform/CharCase.h"
#include "platform/ProgramOutput.h"
#include "platform/SystemDirs.h"
#include "platform/UsbSysfs.h"

namespace {

constexpr uint16_t kAppleVid = 0x05AC;
const char* const kRulesInfName = "iphone_zv.inf";

// Matched with exact case in ClassifyDriver, hence both spellings of WinUSB. "libusb0" here makes
// a phone with its rule in place class 1.
const char* const kUserModeDrivers[] = {"WinUSB", "libusb0", "libusbK", "usbser", "WINUSB",
                                        // Linux: a device claimed through libusb shows this
                                        "usbfs"};

// Matched without regard to case, and only after the list above has failed to match.
const char* const kSystemDrivers[] = {
    "usbccgp",  "usbstor",  "uaspstor", "vusbstor", "etronstor", "hidusb",   "usbhub",    "usbhub3",
    "nusb3hub", "usbhub",   "usbhub3",  "usb3hub",  "nusb3hub",  "rusb3hub", "flxhcih",   "tihub3",
    "etronhub3", "viahub3", "asmthub3", "iusb3hub", "vusb3hub",  "amdhub30", "vhhub",
    // Linux: the generic device driver of every configured device, hubs, storage and HID
    "usb",      "hub",      "usb-storage", "uas",   "usbhid",
};

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The size check comes first because std::equal with three iterators reads as many characters from
// the second text as the first one has.
bool EqualNoCase(const std::string& a, const char* b) {
    const std::string bb(b);
    return a.size() == bb.size() && std::equal(a.begin(), a.end(), bb.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// printf into a short text; formats that take one value ignore the second.
std::string Format(const char* format, unsigned a, unsigned b) {
    char buf[96];
    std::snprintf(buf, sizeof(buf), format, a, b);
    return buf;
}

// Expects the serial in capitals, as InstallDriver names the file that way. An empty serial never
// counts as installed, and neither does a directory of that name.
bool RuleInstalled(const std::string& serial) {
    if (serial.empty()) return false;
    struct stat st {};
    const std::string path = SystemDirs::UdevRulesDir() + "/" + WdiHelper::RuleFileName(kRulesInfName, serial);
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

WdiDeviceRecord RecordOf(const platform::UsbSysfsNode& node, const std::string& serial) {
    WdiDeviceRecord r;
    r.Vid = node.vid;
    r.Pid = node.pid;
    r.IsComposite = node.isInterface;
    // The cast needs a number from 0 up; both callers skip interfaces with a negative one before
    // coming here.
    r.Mi = node.isInterface ? static_cast<uint8_t>(node.interfaceNumber) : 0;
    r.Desc = node.product.empty() ? node.name : node.product;
    if (node.isInterface) r.Desc += " (Interface " + std::to_string(node.interfaceNumber) + ")";
    r.Driver = node.driver;
    // Replaces the driver sysfs reports, for the device's own record only; interface records keep
    // their real driver.
    if (!node.isInterface && RuleInstalled(serial)) r.Driver = "libusb0";
    // Vendor 0x05AC, product 0x12A8 and revision 0x1302 give "USB\VID_05AC&PID_12A8&REV_1302";
    // interface 1 of that device adds "&MI_01".
    r.HardwareId = Format("USB\\VID_%04X&PID_%04X", node.vid, node.pid) + Format("&REV_%04X", node.bcdDevice, 0);
    if (node.isInterface) r.HardwareId += Format("&MI_%02X", static_cast<unsigned>(node.interfaceNumber), 0);
    // Without a serial, the sysfs node name takes its place as the last part, so the id still
    // tells devices apart.
    r.DeviceId = Format("USB\\VID_%04X&PID_%04X", node.vid, node.pid) +
                 (node.isInterface ? Format("&MI_%02X", static_cast<unsigned>(node.interfaceNumber), 0) : "") +
                 "\\" + (serial.empty() ? node.name : serial);
    // A negative class code leaves the id empty.
    r.CompatibleId = node.classCode >= 0 ? Format("USB\\Class_%02X", static_cast<unsigned>(node.classCode), 0) : "";
    r.Serial = serial;
    return r;
}

// The driver is compared too, so a device whose rule file appeared after it was listed no longer
// matches its old record.
bool SameDevice(const WdiDeviceRecord& a, const WdiDeviceRecord& b) {
    return a.Vid == b.Vid && a.Pid == b.Pid && a.HardwareId == b.HardwareId && a.Serial == b.Serial &&
           a.Driver == b.Driver && a.Mi == b.Mi;
}

}  // namespace

std::string WdiHelper::RuleFileName(const std::string& infName, const std::string& serial) {
    // "iphone_zv.inf" with serial "ABC123" gives "70-iphone_zv-ABC123.rules". With no dot, rfind
    // returns npos and substr keeps the whole name.
    const size_t dot = infName.rfind('.');
    return "70-" + infName.substr(0, dot) + "-" + serial + ".rules";
}

bool WdiHelper::IsPlainSerial(const std::string& serial) {
    if (serial.empty() || serial.size() > 64) return false;
    return std::all_of(serial.begin(), serial.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

WdiHelper::DeviceMap WdiHelper::ListDevices(uint16_t vid, uint16_t pid) const {
    DeviceMap map;
    const std::vector<platform::UsbSysfsNode> nodes = platform::ReadUsbSysfs(SystemDirs::UsbSysfsDir());
    for (const platform::UsbSysfsNode& node : nodes) {
        if (!node.hasIds || node.vid != vid || (pid != 0 && node.pid != pid)) continue;
        if (node.isInterface && node.interfaceNumber < 0) continue;
        // Capitals make the map key independent of how the device spells its serial. Devices
        // without a serial all share the empty key.
        const std::string serial = Upper(node.serial);
        map[serial].push_back(RecordOf(node, serial));
    }
    return map;
}

// An empty driver must be handled first, since it would otherwise fall through both lists and come
// out as class 2.
int WdiHelper::ClassifyDriver(const WdiDeviceRecord& record) {
    if (record.Driver.empty()) return 3;
    for (const char* name : kUserModeDrivers)
        if (record.Driver == name) return 1;
    for (const char* name : kSystemDrivers)
        if (EqualNoCase(record.Driver, name)) return 0;
    return 2;
}

int WdiHelper::ApplyUdevRules(uint16_t vid, const std::string& serial) {
    // The reload has to come before the trigger, so that the replayed events are judged by the new
    // rules.
    const platform::ProgramOutput reload = platform::RunProgram({"udevadm", "control", "--reload-rules"});
    if (reload.startError != 0 || reload.exitCode != 0) return WDI_ERROR_OTHER;
    std::vector<std::string> trigger{"udevadm", "trigger", "--action=change", "--subsystem-match=usb",
                                     Format("--attr-match=idVendor=%04x", vid, 0)};
    // Takes the serial in the device's own spelling, because it is matched against the sysfs
    // attribute.
    if (!serial.empty()) trigger.push_back("--attr-match=serial=" + serial);
    const platform::ProgramOutput r = platform::RunProgram(trigger);
    return r.startError == 0 && r.exitCode == 0 ? WDI_SUCCESS : WDI_ERROR_OTHER;
}

int WdiHelper::InstallDriver(const WdiDeviceRecord& record, const std::string& folder, const std::string& infName,
                             const WdiPrepareOptions& prepare, const WdiInstallOptions& /*install*/) const {
    if (prepare.driverType != WDI_LIBUSB0) return WDI_ERROR_INVALID_PARAM;
    // Find the device again: it may have gone, or changed, since it was listed.
    const std::vector<platform::UsbSysfsNode> nodes = platform::ReadUsbSysfs(SystemDirs::UsbSysfsDir());
    const platform::UsbSysfsNode* found = nullptr;
    for (const platform::UsbSysfsNode& node : nodes) {
        if (!node.hasIds || (node.isInterface && node.interfaceNumber < 0)) continue;
        // The record is rebuilt the same way ListDevices built it, capitals included; any other
        // spelling of the serial would make the comparison fail.
        if (SameDevice(RecordOf(node, Upper(node.serial)), record)) {
            found = &node;
            break;
        }
    }
    if (!found) return WDI_ERROR_NOT_FOUND;
    // The rule matches the serial exactly as the kernel shows it; anything
    // but letters and digits could change what the rule does.
    const std::string serial = found->serial;
    if (!IsPlainSerial(serial)) return WDI_ERROR_INVALID_PARAM;

    // Only the file name uses capitals, which RuleInstalled looks for; the rule text below keeps
    // the serial as found. The name check also keeps path separators out of the file name.
    const std::string path = folder + "/" + RuleFileName(infName, Upper(serial));
    // All conditions in the line must hold together, so the access is limited to one phone:
    // vendor, product and serial, and the device node rather than its interfaces. Ids are written
    // as four lower-case hex digits, such as 05ac, the way sysfs shows them.
    const std::string rule =
        "# Lets the desktop user open this phone through libusb for USB capture (written by Kelprep).\n"
        "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", " +
        Format("ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\", ", found->vid, found->pid) + "ATTR{serial}==\"" +
        serial + "\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n";
    // The result is read as an errno value with 0 for success. Missing rights and a read-only file
    // system both become WDI_ERROR_ACCESS, other failures WDI_ERROR_IO.
    const int err = AtomicFile::Replace(path, rule);
    if (err == EACCES || err == EPERM || err == EROFS) return WDI_ERROR_ACCESS;
    if (err != 0) return WDI_ERROR_IO;
    ::chmod(path.c_str(), 0644);
    // The rule stays even when udev cannot be asked now: it applies at the
    // next plug-in. The result still says the phone is not ready yet.
    return ApplyUdevRules(found->vid, serial);
}

int InstallLibusbDriver(const std::wstring& serial) {
    std::wstring upper = serial;
    CharUpperW(upper.data());
    const std::string key = Unicode2Utf8Str(upper);
    WdiHelper helper;
    const WdiHelper::DeviceMap devices = helper.ListDevices(kAppleVid, 0);
    // An empty key could find the devices that have no serial, so the test below refuses it even
    // when the lookup succeeds.
    auto it = devices.find(key);
    // A phone that is not there has nothing installed.
    if (key.empty() || it == devices.end()) return 1;

    // The device itself (system driver) before its interfaces.
    const WdiDeviceRecord* picked = nullptr;
    // Starting at 0 lets the first record win at least provisionally, since weights are 2 or 3.
    int best = 0;
    for (const WdiDeviceRecord& r : it->second) {
        const int weight = WdiHelper::ClassifyDriver(r) == 0 ? 3 : 2;
        // Strictly greater keeps the earlier record on a tie: weights 3, 2, 3 pick the first,
        // while 2, 3, 3 pick the second.
        if (weight > best) {
            best = weight;
            picked = &r;
        }
    }
    if (!picked || picked->Driver == "libusb0") return 1;

    WdiPrepareOptions prepare;
    // InstallDriver accepts this type alone.
    prepare.driverType = WDI_LIBUSB0;
    WdiInstallOptions install;
    install.pendingInstallTimeoutMs = 60;
    return helper.InstallDriver(*picked, SystemDirs::UdevRulesDir(), kRulesInfName, prepare, install) == WDI_SUCCESS
               ? 0
               : 1;
}
