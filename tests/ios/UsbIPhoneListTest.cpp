#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ios/usb/UsbIPhoneList.h"
#include "ios/usb/WdiHelper.h"
#include "support/FakeSystemctl.h"
#include "support/FakeUdevadm.h"
#include "support/FakeUsbTree.h"
#include "support/TempDir.h"

using namespace testsupport;

namespace {

const std::string kNewSerial = "00008030001A2B3C0E12802E";            // 24 characters
// Lower case matters here: the listing keys this serial in capitals while the entry's Udid has it
// in lower case.
const std::string kOldSerial = "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678";  // 40, as an older phone shows it

// A fake sysfs tree and rules folder in place of the system's, and no usbmuxd.
struct IPhoneUsbTest : ::testing::Test {
    // tree and rules must stay above the variables, which take their values from them: members are
    // built in declaration order.
    FakeUsbTree tree;
    TempDir rules{"udev-rules"};
    ScopedEnv sysfsEnv{"TOVANEL_USB_SYSFS", tree.Root()};
    ScopedEnv rulesEnv{"TOVANEL_UDEV_RULES_DIR", rules.str()};
    // No test creates this socket, so phones count as unpaired, and the rules folder stays empty
    // as the install failure test expects.
    ScopedEnv muxEnv{"USBMUXD_SOCKET_ADDRESS", "UNIX:" + rules.str() + "/no-usbmuxd"};

    // One device with three interfaces, which the listing returns as four records.
    void AddIPhone(const std::string& port, const std::string& serial, uint16_t pid = 0x12a8) {
        tree.AddDevice(port, 0x05ac, pid, 0x00, serial, "usb");
        tree.AddInterface(port, 0, 0x06, "");
        tree.AddInterface(port, 1, 0xff, "usbfs");
        tree.AddInterface(port, 2, 0xff, "ipheth");
    }
    std::string RulePath(const std::string& serial) const {
        return rules.str() + "/" + WdiHelper::RuleFileName("iphone_zv.inf", serial);
    }
    std::string Read(const std::string& path) const {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace

TEST(WdiHelperTest, ClassifiesDrivers) {
    struct Case {
        const char* driver;
        int cls;
    };
    // Letter case counts: "WinUSB" and "WINUSB" give 1, but "winusb" and "LIBUSB0" fall to 2, as
    // "ipheth" does.
    const Case cases[] = {
        {"", 3},         {"libusb0", 1},  {"WinUSB", 1}, {"WINUSB", 1}, {"winusb", 2}, {"usbfs", 1},
        {"usbccgp", 0},  {"USBCCGP", 0},  {"vhhub", 0},  {"usb", 0},    {"hub", 0},    {"ipheth", 2},
        {"LIBUSB0", 2},
    };
    for (const Case& c : cases) {
        WdiDeviceRecord r;
        r.Driver = c.driver;
        EXPECT_EQ(WdiHelper::ClassifyDriver(r), c.cls) << c.driver;
    }
}

TEST_F(IPhoneUsbTest, ListsAppleDevicesBySerial) {
    AddIPhone("1-2", kNewSerial);
    AddIPhone("1-3", kOldSerial, 0x12ab);
    tree.AddDevice("1-4", 0x18d1, 0x4ee7, 0x00, "ANDROID1");
    // Product id 0 matches any product, so both phones come back; the device on 1-4 has another
    // vendor id and is left out.
    const WdiHelper::DeviceMap all = WdiHelper().ListDevices(0x05AC, 0);
    ASSERT_EQ(all.size(), 2u);
    const std::vector<WdiDeviceRecord>& phone = all.at(kNewSerial);
    // Index 0 is the device itself and its interfaces follow, so phone[2] is interface 1.
    ASSERT_EQ(phone.size(), 4u);
    EXPECT_FALSE(phone[0].IsComposite);
    EXPECT_EQ(phone[0].Driver, "usb");
    EXPECT_EQ(phone[0].HardwareId, "USB\\VID_05AC&PID_12A8&REV_0100");
    EXPECT_TRUE(phone[2].IsComposite);
    EXPECT_EQ(phone[2].Mi, 1);
    EXPECT_EQ(phone[2].Driver, "usbfs");
    EXPECT_TRUE(phone[1].Driver.empty());
    EXPECT_TRUE(all.count("A1B2C3D4E5F60718293A4B5C6D7E8F9012345678")) << "serials in capitals";

    const WdiHelper::DeviceMap one = WdiHelper().ListDevices(0x05AC, 0x12ab);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.begin()->second.front().Pid, 0x12AB);
}

TEST_F(IPhoneUsbTest, RefreshBuildsEntriesWithKeysAndDriverState) {
    AddIPhone("1-2", kNewSerial);
    AddIPhone("1-3", kOldSerial);
    IOS::UsbIPhoneList list;
    EXPECT_TRUE(list.Refresh());
    std::vector<IOS::UsbIPhoneInfo> devices = list.GetDevices();
    ASSERT_EQ(devices.size(), 2u);
    // Map order: "00008030..." before "A1B2...".
    EXPECT_EQ(devices[0].Udid, L"00008030001A2B3C0E12802E") << "the 24-character form keeps no dash";
    // The suffix is Chinese for "driver not installed" and goes away once the phone's rule file
    // exists.
    EXPECT_EQ(devices[0].Name, L"00008030001A2B3C0E12802E(未安装驱动)");
    EXPECT_FALSE(devices[0].HasDriver);
    EXPECT_FALSE(devices[0].Paired) << "no usbmuxd: not paired";
    // Udid has this form in lower case, while Name keeps the capitals of the map key.
    EXPECT_EQ(devices[1].Udid, L"a1b2c3d4e5f60718293a4b5c6d7e8f9012345678");
    EXPECT_EQ(devices[1].Name, L"A1B2C3D4E5F60718293A4B5C6D7E8F9012345678(未安装驱动)");

    // With its access rule in place the phone shows as having the driver.
    std::ofstream(RulePath(kNewSerial)) << "# rule\n";
    // The rule file holds just a comment line, so its presence counts and not its text. devices is
    // a copy and has to be fetched again after the Refresh.
    list.Refresh();
    devices = list.GetDevices();
    EXPECT_TRUE(devices[0].HasDriver);
    EXPECT_EQ(devices[0].Name, L"00008030001A2B3C0E12802E");
    EXPECT_FALSE(devices[1].HasDriver);
    list.SetExit();
}

TEST(UsbIPhoneListKeys, LookupKeys) {
    struct Case {
        const wchar_t* udid;
        const wchar_t* key;
        const wchar_t* udidAfter;
    };
    // A 24-character udid gets a dash after its eighth character in the key and is itself left
    // alone. The others go to lower case, both in the key and in the caller's string.
    const Case cases[] = {
        {L"00008030001A2B3C0E12802E", L"00008030-001A2B3C0E12802E", L"00008030001A2B3C0E12802E"},
        {L"A1B2C3D4E5F60718293A4B5C6D7E8F9012345678", L"a1b2c3d4e5f60718293a4b5c6d7e8f9012345678",
         L"a1b2c3d4e5f60718293a4b5c6d7e8f9012345678"},
        {L"SHORT", L"short", L"short"},
    };
    for (const Case& c : cases) {
        std::wstring udid = c.udid;
        EXPECT_EQ(IOS::UsbIPhoneList::LookupKey(udid), c.key);
        EXPECT_EQ(udid, c.udidAfter);
    }
}

TEST_F(IPhoneUsbTest, InstallWritesTheAccessRuleOnce) {
    FakeUdevadm udevadm;
    AddIPhone("1-2", kNewSerial);
    // Found whatever the letter case the serial is given in.
    EXPECT_EQ(InstallLibusbDriver(L"00008030001a2b3c0e12802e"), 0);
    const std::string rule = Read(RulePath(kNewSerial));
    // udev compares text with regard to case, so the rule needs the vendor id in the lower-case
    // hex of sysfs, and the serial in capitals although the caller gave it in lower case.
    EXPECT_NE(rule.find("ATTR{idVendor}==\"05ac\""), std::string::npos) << rule;
    EXPECT_NE(rule.find("ATTR{serial}==\"00008030001A2B3C0E12802E\""), std::string::npos) << rule;
    EXPECT_NE(rule.find("TAG+=\"uaccess\""), std::string::npos) << rule;
    EXPECT_EQ(std::filesystem::status(RulePath(kNewSerial)).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    // The reload has to come first, or the triggered event would be handled under the old rules.
    // The trigger is narrowed to this phone's vendor and serial.
    EXPECT_EQ(udevadm.Calls(),
              (std::vector<std::string>{"control --reload-rules",
                                        "trigger --action=change --subsystem-match=usb --attr-match=idVendor=05ac "
                                        "--attr-match=serial=00008030001A2B3C0E12802E"}));

    // Already in place: 1, and nothing is done again.
    EXPECT_EQ(InstallLibusbDriver(L"00008030001A2B3C0E12802E"), 1);
    EXPECT_EQ(udevadm.Calls().size(), 2u);
}

// 0 means the rule was written and udev told; 1 also stands for "already in place", so the folder
// and the udevadm calls are checked as well.
TEST_F(IPhoneUsbTest, InstallFailuresAreNotReportedAsInstalled) {
    FakeUdevadm udevadm;
    AddIPhone("1-2", kNewSerial);
    // Copied into a rule as it is, this serial would close the quoted value and add a command to
    // run. The device is in the tree, so the third call below is not just another unknown serial.
    tree.AddDevice("1-5", 0x05ac, 0x12a8, 0x00, "EVIL\", RUN+=\"/bin/sh");
    EXPECT_EQ(InstallLibusbDriver(L"0000FFFF0000000000000000"), 1) << "no such phone";
    EXPECT_EQ(InstallLibusbDriver(L""), 1);
    EXPECT_EQ(InstallLibusbDriver(L"EVIL\", RUN+=\"/bin/sh"), 1) << "a serial that is no plain text";
    EXPECT_TRUE(std::filesystem::is_empty(rules.path()));
    EXPECT_TRUE(udevadm.Calls().empty());

    // udev cannot be asked: not ready now, but the rule waits for the next plug-in.
    udevadm.Fail("control");
    EXPECT_EQ(InstallLibusbDriver(L"00008030001A2B3C0E12802E"), 1);
    EXPECT_TRUE(std::filesystem::exists(RulePath(kNewSerial)));
}

TEST(UsbIPhoneListService, ChecksAppleService) {
    FakeSystemctl fake;
    EXPECT_EQ(IOS::UsbIPhoneList::CheckAppleService(), 0) << "not installed";
    // LoadState is the same in both replies, so ActiveState alone decides between 0 and 1.
    fake.SetUnit("usbmuxd.service", "LoadState=loaded\nActiveState=inactive\n");
    EXPECT_EQ(IOS::UsbIPhoneList::CheckAppleService(), 0) << "present but stopped";
    fake.SetUnit("usbmuxd.service", "LoadState=loaded\nActiveState=active\n");
    EXPECT_EQ(IOS::UsbIPhoneList::CheckAppleService(), 1);
}
