/*
 * Reads each folder from its environment variable, with a built-in path when that is unset, empty
 * or relative.
 */
#include "platform/SystemDirs.h"

#include <cstdlib>

namespace SystemDirs {
namespace {

// Only an absolute path counts; trailing "/" are dropped.
std::string FromEnv(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    std::string path = (v && v[0] == '/') ? std::string(v) : std::string(fallback);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Here "/srv/state//" has become "/srv/state", while "/" alone is kept by the size check.
    return path;
}

}  // namespace

std::string StateDir() { return FromEnv("TOVANEL_STATE_DIR", "/var/lib/tovanel"); }
std::string UdevRulesDir() { return FromEnv("TOVANEL_UDEV_RULES_DIR", "/etc/udev/rules.d"); }
std::string UsbSysfsDir() { return FromEnv("TOVANEL_USB_SYSFS", "/sys/bus/usb/devices"); }

}  // namespace SystemDirs
