/*
 * Builds a folder tree shaped like the kernel's USB device listing, so code that reads sysfs can
 * be run against made-up hardware. Devices and their interfaces are sibling folders of small text
 * files under "devices", and LinkDriver ties each to a folder under "drivers". Code under test
 * writes to a driver's "unbind" file, and Unbound returns that text.
 */
#include "support/FakeUsbTree.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Zero-padded lower-case hex: Hex(0x5ac, 4) gives "05ac" and Hex(9, 2) gives "09". The width is a
// minimum, so larger values are not cut.
std::string Hex(unsigned value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%0*x", width, value);
    return buf;
}

}  // namespace

FakeUsbTree::FakeUsbTree() : m_dir("fake-usb") {
    fs::create_directories(m_dir.path() / "devices");
    fs::create_directories(m_dir.path() / "drivers");
}

std::string FakeUsbTree::Root() const { return (m_dir.path() / "devices").string(); }

void FakeUsbTree::LinkDriver(const std::string& node, const std::string& driver) {
    if (driver.empty()) return;
    const fs::path drv = m_dir.path() / "drivers" / driver;
    fs::create_directories(drv);
    // Several nodes may share a driver; rewriting the file would empty what was already recorded.
    if (!fs::exists(drv / "unbind")) Write(drv / "unbind", "");
    // The relative target is resolved from the node's own folder, two levels below the root. That
    // folder must exist already, so callers create it first.
    fs::create_symlink(fs::path("..") / ".." / "drivers" / driver, m_dir.path() / "devices" / node / "driver");
}

void FakeUsbTree::AddDevice(const std::string& name, uint16_t vid, uint16_t pid, int classCode,
                            const std::string& serial, const std::string& driver, uint16_t bcdDevice) {
    const fs::path dev = m_dir.path() / "devices" / name;
    fs::create_directories(dev);
    Write(dev / "idVendor", Hex(vid, 4) + "\n");
    Write(dev / "idProduct", Hex(pid, 4) + "\n");
    Write(dev / "bcdDevice", Hex(bcdDevice, 4) + "\n");
    Write(dev / "bDeviceClass", Hex(static_cast<unsigned>(classCode), 2) + "\n");
    Write(dev / "busnum", "1\n");
    Write(dev / "devnum", "5\n");
    if (!serial.empty()) Write(dev / "serial", serial + "\n");
    LinkDriver(name, driver);
}

void FakeUsbTree::AddInterface(const std::string& device, int number, int classCode, const std::string& driver) {
    // Interface 0 of device "1-2" becomes "1-2:1.0".
    const std::string name = device + ":1." + std::to_string(number);
    const fs::path itf = m_dir.path() / "devices" / name;
    fs::create_directories(itf);
    Write(itf / "bInterfaceClass", Hex(static_cast<unsigned>(classCode), 2) + "\n");
    Write(itf / "bInterfaceNumber", Hex(static_cast<unsigned>(number), 2) + "\n");
    LinkDriver(name, driver);
}

void FakeUsbTree::SetAttribute(const std::string& node, const std::string& attribute, const std::string& text) {
    Write(m_dir.path() / "devices" / node / attribute, text);
}

std::string FakeUsbTree::Unbound(const std::string& driver) const {
    // A driver that was never linked has no file, which reads as empty text.
    std::ifstream in(m_dir.path() / "drivers" / driver / "unbind", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testsupport
