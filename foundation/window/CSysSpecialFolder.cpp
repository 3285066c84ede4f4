/*
 * Maps a CSIDL number to a folder in two steps: a switch chooses the native path, then the public
 * call converts it to wide text and gives it directory form. An empty native path means there is
 * no such folder and is returned before any formatting. The downloads folder has no number here
 * and skips the formatting step.
 */
#include "foundation/window/CSysSpecialFolder.h"

#include "foundation/utility/PathUtil.h"
#include "platform/XdgDirs.h"

namespace {

std::string NativeFolder(int csidl) {
    // Keeps an unknown root empty. Without the test, an empty config root would become
    // "/autostart", a plausible path at the top of the file system.
    auto under = [](const std::string& root, const char* rest) { return root.empty() ? root : root + rest; };
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
    case CSIDL_COMMON_DESKTOPDIRECTORY:
        return XdgDirs::DesktopDir();
    case CSIDL_PERSONAL:
        return XdgDirs::UserDir("DOCUMENTS", "Documents");
    case CSIDL_MYMUSIC:
        return XdgDirs::UserDir("MUSIC", "Music");
    case CSIDL_MYVIDEO:
        return XdgDirs::UserDir("VIDEOS", "Videos");
    case CSIDL_MYPICTURES:
        return XdgDirs::UserDir("PICTURES", "Pictures");
    case CSIDL_PROFILE:
        return XdgDirs::Home();
    case CSIDL_APPDATA:
        return XdgDirs::ConfigHome();
    case CSIDL_COMMON_APPDATA:
        return XdgDirs::DataHome();
    case CSIDL_STARTUP:
        return under(XdgDirs::ConfigHome(), "/autostart");
    case CSIDL_PROGRAMS:
        return under(XdgDirs::DataHome(), "/applications");
    case CSIDL_COMMON_PROGRAMS:
        return "/usr/share/applications";
    case CSIDL_FONTS:
        return under(XdgDirs::DataHome(), "/fonts");
    case CSIDL_PROGRAM_FILES:
        return "/opt";
    default:
        return {};  // no counterpart here
    }
}

}  // namespace

std::wstring CSysSpecialFolder::GetFolder(int csidl) {
    std::string native = NativeFolder(csidl);
    // Covers both an unmapped number and a root that XdgDirs could not supply.
    if (native.empty()) return {};
    std::wstring path = PathFromNative(native);
    PathFormatDir(path);
    return path;
}

std::wstring CSysSpecialFolder::GetDownloads() {
    return PathFromNative(XdgDirs::UserDir("DOWNLOAD", "Downloads"));
}
