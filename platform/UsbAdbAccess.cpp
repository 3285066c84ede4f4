/*
 * Searches sysfs for a USB interface of the Android debug class whose device node this process
 * can't open for reading and writing. The form with two arguments walks the interface entries,
 * reads their attributes through ReadNumber and tests the node with access; the form without
 * arguments supplies the system's folders. The first such interface ends the search.
 */
#include "platform/UsbAdbAccess.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/SystemDirs.h"

namespace platform {
namespace {

// A sysfs attribute as a number in the given base; -1 when unreadable.
long ReadNumber(const std::string& path, int base) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text)) return -1;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, base);
    // The whole word must be a number: in base 16 "ff" gives 255 and "ffx" gives -1.
    return *end == '\0' ? v : -1;
}

}  // namespace

bool HasUnopenableAdbInterface(const std::string& sysfsRoot, const std::string& devRoot) {
    DIR* dir = opendir(sysfsRoot.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        const size_t colon = name.find(':');
        if (colon == std::string::npos) continue;  // devices; the interfaces carry the adb class
        const std::string itf = sysfsRoot + "/" + name + "/";
        if (ReadNumber(itf + "bInterfaceClass", 16) != 0xff || ReadNumber(itf + "bInterfaceSubClass", 16) != 0x42 ||
            ReadNumber(itf + "bInterfaceProtocol", 16) != 0x01)
            continue;
        const std::string device = sysfsRoot + "/" + name.substr(0, colon) + "/";
        const long bus = ReadNumber(device + "busnum", 10);
        const long dev = ReadNumber(device + "devnum", 10);
        if (bus <= 0 || dev <= 0) continue;
        char node[48];
        // Bus 1 and device 7 give "/001/007", the zero-padded names used under the device folder.
        std::snprintf(node, sizeof(node), "/%03ld/%03ld", bus, dev);
        // A node that doesn't exist counts as unopenable too.
        if (access((devRoot + node).c_str(), R_OK | W_OK) != 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool HasUnopenableAdbInterface() {
    const char* devfs = std::getenv("TOVANEL_USB_DEVFS");
    return HasUnopenableAdbInterface(SystemDirs::UsbSysfsDir(), devfs && *devfs ? devfs : "/dev/bus/usb");
}

}  // namespace platform
