#pragma once
#include <string>
#include <vector>

// The mounted volumes, the stand-in for the drive list of the Windows
// design. Pseudo file systems (proc, sysfs, cgroup, ...) are left out.
// Any thread.
namespace Mounts {

struct Volume {
    std::string root;    // mount point in folder form ("/", "/media/usb/")
    std::string fsType;  // "ext4", "vfat", "nfs", ...
    int driveType;       // the drive-type numbers of the design (DRIVE_FIXED, ...)
};

// From /proc/self/mounts, in mount order, each mount point once.
std::vector<Volume> List();
// The same from a mounts table in that format.
std::vector<Volume> Parse(const std::string& table);
int DriveTypeOf(const std::string& fsType, const std::string& root);

}  // namespace Mounts
