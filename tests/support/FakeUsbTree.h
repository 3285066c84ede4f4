#pragma once
// A fake /sys/bus/usb/devices in a temporary folder, with driver links into a
// fake drivers folder whose "unbind" files record what was detached.
#include <cstdint>
#include <string>

#include "support/TempDir.h"

namespace testsupport {

class FakeUsbTree {
public:
    FakeUsbTree();
    // The folder to read as /sys/bus/usb/devices.
    std::string Root() const;
    // An empty driver leaves the node without a driver link; an empty serial
    // writes no serial file.
    void AddDevice(const std::string& name, uint16_t vid, uint16_t pid, int classCode, const std::string& serial,
                   const std::string& driver = "usb", uint16_t bcdDevice = 0x0100);
    void AddInterface(const std::string& device, int number, int classCode, const std::string& driver);
    // Writes any attribute file of a node as it is (for damaged entries).
    void SetAttribute(const std::string& node, const std::string& attribute, const std::string& text);
    // What was written to the driver's "unbind".
    std::string Unbound(const std::string& driver) const;

private:
    void LinkDriver(const std::string& node, const std::string& driver);

    TempDir m_dir;
};

}  // namespace testsupport
