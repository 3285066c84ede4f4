#pragma once
// The USB devices of one vendor with their drivers, and the "libusb driver"
// for an iPhone's USB capture. On Linux no driver has to replace Apple's: the
// capture opens the phone through libusb, which needs the desktop user to
// have access to the phone's device node. "Installing the libusb0 driver" is
// therefore an access rule for udev, one file per phone (keyed by its
// serial) in the udev rules folder, applied with udevadm; a phone with its
// rule in place lists its device record with the driver "libusb0".
// Devices come from sysfs (SystemDirs::UsbSysfsDir()). No state between
// calls; any thread. Installing needs root.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Results, with the numbers of the Windows driver library the callers know.
inline constexpr int WDI_SUCCESS = 0;
inline constexpr int WDI_ERROR_IO = -1;
inline constexpr int WDI_ERROR_INVALID_PARAM = -2;
inline constexpr int WDI_ERROR_ACCESS = -3;
inline constexpr int WDI_ERROR_NOT_FOUND = -5;
inline constexpr int WDI_ERROR_OTHER = -99;

inline constexpr int WDI_LIBUSB0 = 1;

struct WdiDeviceRecord {
    uint16_t Vid = 0;
    uint16_t Pid = 0;
    bool IsComposite = false;  // an interface of a composite device
    uint8_t Mi = 0;            // its interface number
    std::string Desc;
    std::string Driver;        // the bound driver, "libusb0" for a phone with its access rule, empty when none
    std::string DeviceId;
    std::string HardwareId;
    std::string CompatibleId;
    std::string UpperFilter;
    uint64_t DriverVersion = 0;
    std::string Serial;        // the device's serial number in capitals (an iPhone's UDID without dashes)
};

struct WdiPrepareOptions {
    int driverType = WDI_LIBUSB0;
};

struct WdiInstallOptions {
    unsigned pendingInstallTimeoutMs = 0;
};

class WdiHelper {
public:
    using DeviceMap = std::map<std::string, std::vector<WdiDeviceRecord>>;

    // Every device and interface with that vendor id and, unless pid is 0,
    // that product id, under its device's serial; each device before its
    // interfaces.
    DeviceMap ListDevices(uint16_t vid, uint16_t pid) const;
    // 0 system driver, 1 user-mode USB driver, 2 another driver, 3 none.
    static int ClassifyDriver(const WdiDeviceRecord& record);
    // Puts the access rule for the record's device into `folder` (the udev
    // rules folder) under a name made from `infName` and the serial, and has
    // udev apply it. WDI_ERROR_NOT_FOUND when the device is no longer listed;
    // WDI_ERROR_INVALID_PARAM for a serial that is not plain letters and
    // digits (it comes from the device and ends up in the rule).
    int InstallDriver(const WdiDeviceRecord& record, const std::string& folder, const std::string& infName,
                      const WdiPrepareOptions& prepare, const WdiInstallOptions& install) const;

    // "70-<infName without extension>-<SERIAL>.rules"; 70 puts it before the
    // rule that turns the uaccess tag into access for the desktop user.
    static std::string RuleFileName(const std::string& infName, const std::string& serial);
    // True for 1 to 64 ASCII letters and digits.
    static bool IsPlainSerial(const std::string& serial);
    // Reloads udev's rules and replays the device events of one vendor's
    // devices (one serial's only, unless it is empty). 0 or WDI_ERROR_OTHER.
    static int ApplyUdevRules(uint16_t vid, const std::string& serial);
};

// Kelprep's "install_libusbwin32": the access rule for the Apple device with
// this serial (any letter case). 0 installed; 1 already installed, no such
// device, or the installation failed.
int InstallLibusbDriver(const std::wstring& serial);
