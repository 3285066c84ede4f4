/*
 * Exercises the USB listing against a fake sysfs tree built in a temporary place. Each test adds
 * devices and interfaces to a FakeUsbTree, passes its root to ListUsbDevices and checks the
 * entries that come back. Removal takes one entry of such a list and is judged by the names the
 * tree recorded as unbound. Listing works for an ordinary user, but detaching needs root.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/usb/UsbDeviceInfo.h"
#include "platform/UsbSysfs.h"
#include "support/FakeUsbTree.h"

using testsupport::FakeUsbTree;

TEST(UsbDeviceInfo, ParsesIdsFromHardwareIds) {
    struct Case {
        const wchar_t* id;
        uint16_t vid;
        uint16_t pid;
    };
    // The underscore is optional and letter case is ignored. Four hex digits are required, and
    // each id is parsed on its own: a bad VID gives 0 while the PID beside it is still read.
    const Case cases[] = {
        {L"USB\\VID_05AC&PID_12A8&REV_0001", 0x05AC, 0x12A8},
        {L"USB\\vid05ac&pid12a8", 0x05AC, 0x12A8},
        {L"USB\\Vid_18d1&Pid_4EE7&MI_01", 0x18D1, 0x4EE7},
        {L"USB\\ROOT_HUB30", 0, 0},
        {L"USB\\VID_05A&PID_12A8", 0, 0x12A8},  // three digits are no id
        {L"USB\\VID_05ACE", 0x05AC, 0},         // the first four digits count
        {L"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseUsbVid(c.id), c.vid) << c.id;
        EXPECT_EQ(ParseUsbPid(c.id), c.pid) << c.id;
    }
}

TEST(UsbDeviceInfo, ListsDevicesAndInterfacesWithTheirDrivers) {
    FakeUsbTree tree;
    // An iPhone: composite device, tethering interface, one claimed through usbfs, one unbound.
    tree.AddDevice("1-2", 0x05ac, 0x12a8, 0x00, "00008030001A2B3C0E12802E", "usb", 0x1201);
    tree.AddInterface("1-2", 0, 0x06, "");
    tree.AddInterface("1-2", 1, 0xff, "usbfs");
    tree.AddInterface("1-2", 2, 0xff, "ipheth");
    // Added before 1-9 on purpose, so that the expected order cannot come from the order of
    // creation.
    tree.AddDevice("1-10", 0x046d, 0xc52b, 0x00, "", "usb");
    tree.AddInterface("1-10", 0, 0x03, "usbhid");
    tree.AddDevice("1-9", 0x1d6b, 0x0002, 0x09, "", "hub");
    tree.AddDevice("2-1", 0x0781, 0x5581, 0x00, "4C53", "");  // no driver: not listed

    const std::vector<UsbDeviceInfo> list = ListUsbDevices(tree.Root());
    std::vector<std::string> names;
    for (const UsbDeviceInfo& d : list) names.push_back(d.SysName);
    // Ports sort by number, so 1-9 comes before 1-10, and interfaces follow their device. 1-2:1.0
    // is missing because no driver is bound to it.
    EXPECT_EQ(names, (std::vector<std::string>{"1-2", "1-2:1.1", "1-2:1.2", "1-9", "1-10", "1-10:1.0"}));

    const UsbDeviceInfo& phone = list[0];
    EXPECT_EQ(phone.Vid, 0x05AC);
    EXPECT_EQ(phone.Pid, 0x12A8);
    EXPECT_EQ(phone.Service, L"usb");
    EXPECT_EQ(phone.Class, L"(Defined at Interface level)");
    EXPECT_EQ(phone.HardwareId, L"USB\\VID_05AC&PID_12A8&REV_1201");
    EXPECT_EQ(phone.Serial, L"00008030001A2B3C0E12802E");
    // -1 marks the device itself, as opposed to one of its interfaces.
    EXPECT_EQ(phone.InterfaceNumber, -1);

    const UsbDeviceInfo& tether = list[2];
    EXPECT_EQ(tether.Service, L"ipheth");
    EXPECT_EQ(tether.Vid, 0x05AC) << "an interface carries its device's ids";
    EXPECT_EQ(tether.Class, L"Vendor Specific Class");
    // The USB class code is carried in Data1, here 0xff for vendor specific.
    EXPECT_EQ(tether.ClassGuid.Data1, 0xffu);
    EXPECT_EQ(tether.InterfaceNumber, 2);
    // An interface takes its device's hardware id and adds its own number as MI_02.
    EXPECT_EQ(tether.HardwareId, L"USB\\VID_05AC&PID_12A8&REV_1201&MI_02");
    EXPECT_EQ(list[3].Class, L"Hub");
    EXPECT_EQ(list[5].Service, L"usbhid");
}

TEST(UsbDeviceInfo, SkipsEntriesThatCannotBeRead) {
    FakeUsbTree tree;
    tree.AddDevice("1-1", 0x05ac, 0x12a8, 0x00, "A");
    // One attribute that is not hex, or is empty as for 1-3, drops that device without ending the
    // listing.
    tree.SetAttribute("1-1", "idVendor", "zz05\n");
    tree.AddDevice("1-3", 0x05ac, 0x12a8, 0x00, "B");
    tree.SetAttribute("1-3", "bDeviceClass", "");
    tree.AddDevice("1-4", 0x05ac, 0x1234, 0x00, "C");
    const std::vector<UsbDeviceInfo> list = ListUsbDevices(tree.Root());
    // Fatal, because list[0] is read next.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Pid, 0x1234);
    EXPECT_TRUE(ListUsbDevices(tree.Root() + "/missing").empty());
}

TEST(UsbDeviceInfo, EqualityIgnoresPortAndSerial) {
    FakeUsbTree tree;
    tree.AddDevice("1-2", 0x05ac, 0x12a8, 0x00, "AAA", "usb");
    tree.AddDevice("3-4", 0x05ac, 0x12a8, 0x00, "BBB", "usb");
    tree.AddDevice("3-5", 0x05ac, 0x12a9, 0x00, "CCC", "usb");
    const std::vector<UsbDeviceInfo> list = ListUsbDevices(tree.Root());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0] == list[1]);
    EXPECT_FALSE(list[0] == list[2]);
    // A copy that differs in the case of one text, so nothing else can explain the inequality.
    UsbDeviceInfo other = list[0];
    other.Service = L"USB";
    EXPECT_FALSE(list[0] == other) << "texts compare exactly";
}

TEST(UsbDeviceInfo, RemoveDetachesEveryEqualEntry) {
    FakeUsbTree tree;
    tree.AddDevice("1-2", 0x05ac, 0x12a8, 0x00, "AAA");
    tree.AddInterface("1-2", 1, 0xff, "usbfs");
    tree.AddDevice("3-4", 0x05ac, 0x12a8, 0x00, "BBB");
    tree.AddInterface("3-4", 1, 0xff, "usbfs");
    tree.AddDevice("3-5", 0x18d1, 0x4ee7, 0x00, "CCC");
    tree.AddInterface("3-5", 1, 0xff, "usbfs");
    const std::vector<UsbDeviceInfo> list = ListUsbDevices(tree.Root());
    // Guards the index: the call below must receive the interface, not the device.
    ASSERT_EQ(list[1].SysName, "1-2:1.1");

    // One entry is passed, yet 3-4:1.1 has equal ids, driver and class and is detached with it.
    const bool ok = RemoveUsbDevice(list[1], tree.Root());
    if (::geteuid() != 0) {
        EXPECT_FALSE(ok) << "detaching a driver needs root";
        EXPECT_EQ(tree.Unbound("usbfs"), "");
        GTEST_SKIP() << "not root: only the refusal can be checked";
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(tree.Unbound("usbfs"), "1-2:1.1\n3-4:1.1\n") << "both Apple interfaces, not the other vendor's";
    // The devices themselves stay bound, because their entries differ from the interface entry.
    EXPECT_EQ(tree.Unbound("usb"), "");
}
