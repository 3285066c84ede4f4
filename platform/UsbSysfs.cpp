/*
 * Lists USB nodes from sysfs and detaches one from its driver. ReadUsbSysfs gathers the folder
 * names, sorts them with NaturalLess, then fills one UsbSysfsNode per folder through the small
 * readers above it. A missing attribute leaves its default rather than failing the list, so a
 * device unplugged halfway can still give a node with gaps. UnbindUsbNode works on its own from a
 * node's name and reports an errno value. No state is kept between calls.
 */
#include "platform/UsbSysfs.h"

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Trims both ends, which removes the newline sysfs appends, but keeps inner blanks. On failure out
// is untouched, so a node's text field stays empty.
bool ReadLine(const fs::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    out = text.substr(start);
    return true;
}

// A hexadecimal attribute ("05ac", "ff"); false unless the whole text is one.
bool ReadHex(const fs::path& file, unsigned long max, unsigned long& value) {
    std::string text;
    if (!ReadLine(file, text) || text.empty() || text.size() > 8) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    value = std::strtoul(text.c_str(), nullptr, 16);
    // value is already overwritten when this is false, so callers use it only on true.
    return value <= max;
}

int ReadDecimal(const fs::path& file) {
    std::string text;
    if (!ReadLine(file, text)) return 0;
    return std::atoi(text.c_str());
}

std::string DriverOf(const fs::path& node) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(node / "driver", ec);
    if (ec) return std::string();
    return target.filename().string();
}

// "1-10:1.2" after "1-9:1.0": numbers compare as numbers.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            const unsigned long na = std::strtoul(a.substr(i, ie - i).c_str(), nullptr, 10);
            const unsigned long nb = std::strtoul(b.substr(j, je - j).c_str(), nullptr, 10);
            // For "1-10" and "1-9" the runs 1 and 1 tie, "-" ties, then 10 against 9 decides,
            // where plain text order would put "1-10" first.
            if (na != nb) return na < nb;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One name has run out: the one with less text left goes first, so "1-2" precedes "1-2:1.0".
    return a.size() - i < b.size() - j;
}

void ReadIds(const fs::path& device, UsbSysfsNode& node) {
    unsigned long vid = 0, pid = 0, bcd = 0;
    // Both ids or neither: if one fails, vid and pid keep 0 and hasIds is false.
    node.hasIds = ReadHex(device / "idVendor", 0xFFFF, vid) && ReadHex(device / "idProduct", 0xFFFF, pid);
    if (node.hasIds) {
        node.vid = static_cast<uint16_t>(vid);
        node.pid = static_cast<uint16_t>(pid);
    }
    if (ReadHex(device / "bcdDevice", 0xFFFF, bcd)) node.bcdDevice = static_cast<uint16_t>(bcd);
    ReadLine(device / "serial", node.serial);
    ReadLine(device / "manufacturer", node.manufacturer);
    ReadLine(device / "product", node.product);
    node.busnum = ReadDecimal(device / "busnum");
    node.devnum = ReadDecimal(device / "devnum");
}

}  // namespace

std::vector<UsbSysfsNode> ReadUsbSysfs(const std::string& root) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.') names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NaturalLess);

    std::vector<UsbSysfsNode> nodes;
    for (const std::string& name : names) {
        const fs::path path = fs::path(root) / name;
        // The entries may be links, which is_directory follows; one that vanished since the
        // listing is skipped.
        if (!fs::is_directory(path, ec)) continue;
        UsbSysfsNode node;
        node.name = name;
        const size_t colon = name.find(':');
        node.isInterface = colon != std::string::npos;
        node.device = node.isInterface ? name.substr(0, colon) : name;
        unsigned long value = 0;
        if (node.isInterface) {
            if (ReadHex(path / "bInterfaceClass", 0xFF, value)) node.classCode = static_cast<int>(value);
            if (ReadHex(path / "bInterfaceNumber", 0xFF, value)) node.interfaceNumber = static_cast<int>(value);
            // An interface folder has no ids of its own, so "1-2:1.0" takes them, the serial and
            // the rest from "1-2".
            ReadIds(fs::path(root) / node.device, node);
        } else {
            if (ReadHex(path / "bDeviceClass", 0xFF, value)) node.classCode = static_cast<int>(value);
            ReadIds(path, node);
        }
        node.driver = DriverOf(path);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

int UnbindUsbNode(const std::string& root, const std::string& name) {
    if (::geteuid() != 0) return EACCES;
    // The name becomes part of a path, so slashes and leading dots such as ".." are refused to
    // stay below root.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return EINVAL;
    const std::string unbind = root + "/" + name + "/driver/unbind";
    const int fd = ::open(unbind.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return errno;
    const std::string line = name + "\n";
    const ssize_t n = ::write(fd, line.data(), line.size());
    // errno is saved before close, which may change it; a short write sets no errno and becomes
    // EIO.
    const int err = n == static_cast<ssize_t>(line.size()) ? 0 : (n < 0 ? errno : EIO);
    ::close(fd);
    return err;
}

}  // namespace platform
