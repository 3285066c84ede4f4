/*
 * Turns the kernel's mount table into a list of volumes with Windows-style drive types. List reads
 * the table as text and passes it to Parse, which splits each line, drops pseudo file systems,
 * decodes the mount point and asks DriveTypeOf for the type. Apart from a constant set of names no
 * state is kept between calls.
 */
#include "platform/Mounts.h"

#include <fstream>
#include <set>
#include <sstream>

namespace Mounts {
namespace {

// Drive-type numbers of the design (GetDriveTypeW).
constexpr int kRemovable = 2;
constexpr int kFixed = 3;
constexpr int kRemote = 4;
constexpr int kCdRom = 5;
constexpr int kRamDisk = 6;

// Compares the whole type name, so "fuse.portal" is dropped while "fuse.sshfs" passes and becomes
// a remote drive.
bool IsPseudo(const std::string& fs) {
    static const std::set<std::string> pseudo = {
        "proc",     "sysfs",      "devtmpfs",  "devpts",      "cgroup",  "cgroup2", "securityfs", "pstore",
        "bpf",      "debugfs",    "tracefs",   "mqueue",      "hugetlbfs", "configfs", "fusectl", "autofs",
        "binfmt_misc", "efivarfs", "nsfs",     "rpc_pipefs",  "selinuxfs", "ramfs",  "squashfs", "nfsd",
        "fuse.gvfsd-fuse", "fuse.portal", "overlay_internal"};
    return pseudo.count(fs) > 0;
}

// Mount points escape blanks and a few other characters as \ooo.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        auto oct = [&](size_t k) { return s[k] >= '0' && s[k] <= '7'; };
        // A backslash without three octal digits after it is kept as it is. "\040" gives (0 << 6)
        // | (4 << 3) | 0 = 32, a blank.
        if (s[i] == '\\' && i + 3 < s.size() && oct(i + 1) && oct(i + 2) && oct(i + 3)) {
            out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

int DriveTypeOf(const std::string& fs, const std::string& root) {
    // The file system decides before the location: a disc mounted under /media/ is a CD-ROM, not a
    // removable drive.
    if (fs == "iso9660" || fs == "udf") return kCdRom;
    if (fs == "nfs" || fs == "nfs4" || fs == "cifs" || fs == "smb3" || fs == "smbfs" || fs == "9p" ||
        fs == "fuse.sshfs" || fs == "afs" || fs == "ceph" || fs == "glusterfs")
        return kRemote;
    if (fs == "tmpfs") return kRamDisk;
    // Sticks and cards are mounted under /media or /run/media by the desktop.
    if (root.rfind("/media/", 0) == 0 || root.rfind("/run/media/", 0) == 0) return kRemovable;
    return kFixed;
}

std::vector<Volume> Parse(const std::string& table) {
    std::vector<Volume> volumes;
    std::set<std::string> seen;
    std::istringstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, fsType;
        if (!(fields >> device >> mountPoint >> fsType)) continue;
        // Dropped before the duplicate check, so an autofs entry does not claim the root of the
        // real volume mounted over it.
        if (IsPseudo(fsType)) continue;
        // Decoded only after the line is split, since a decoded blank would break the mount point
        // into two fields.
        std::string root = Unescape(mountPoint);
        if (root.empty() || root[0] != '/') continue;
        // The closing slash must be there before the duplicate check and before DriveTypeOf, which
        // looks for prefixes ending in one.
        if (root.back() != '/') root += '/';
        if (!seen.insert(root).second) continue;
        volumes.push_back({root, fsType, DriveTypeOf(fsType, root)});
    }
    return volumes;
}

std::vector<Volume> List() {
    std::ifstream in("/proc/self/mounts");
    std::stringstream buf;
    buf << in.rdbuf();
    // An unreadable table arrives as empty text and yields an empty list.
    return Parse(buf.str());
}

}  // namespace Mounts
