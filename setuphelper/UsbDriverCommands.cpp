/*
 * Collects the matching rule files first and deletes them afterwards, so the directory does not
 * change under the iterator. The rules are applied once, after the deletions, and only if a file
 * was removed.
 */
#include "setuphelper/UsbDriverCommands.h"

#include <cstdio>
#include <filesystem>

#include "ios/usb/WdiHelper.h"
#include "platform/SystemDirs.h"

int UninstallLibusbDriver() {
    namespace fs = std::filesystem;
    // Only the rule files Kelprep writes: "70-iphone_zv-<SERIAL>.rules".
    const std::string prefix = "70-iphone_zv-";
    const std::string suffix = ".rules";
    std::vector<fs::path> ours;
    std::error_code ec;
    for (fs::directory_iterator it(SystemDirs::UdevRulesDir(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The strict size test leaves at least one character for the serial and keeps the substr
        // length from wrapping: "70-iphone_zv-A1.rules" has 21 characters, less 13 and 6 leaves
        // "A1". symlink_status does not follow links, so a link is skipped.
        if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            WdiHelper::IsPlainSerial(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())) &&
            it->symlink_status(ec).type() == fs::file_type::regular)
            ours.push_back(it->path());
    }
    bool removed = false;
    for (const fs::path& p : ours) {
        if (fs::remove(p, ec)) removed = true;
        else std::printf("cannot remove %s\n", p.c_str());
    }
    if (removed && WdiHelper::ApplyUdevRules(0x05AC, std::string()) != WDI_SUCCESS)
        std::printf("udevadm could not apply the change; it takes effect when the phone is plugged in again\n");
    return 1;
}
