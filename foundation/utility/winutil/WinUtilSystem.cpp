/*
 * Shows a file in the desktop's file manager, detects an ARM64 machine and parses GUID text.
 * ShowInExplorer first asks the file manager over D-Bus to select the file, and opens the
 * containing folder with xdg-open if that fails.
 */
#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/SpawnUtil.h"

namespace WinUtil {
namespace {

std::string FileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0x0F];
        }
    }
    return uri;
}

}  // namespace

void ShowInExplorer(HWND, const std::wstring& filePath) {
    if (filePath.empty()) return;
    std::string path = PathToNative(filePath);
    // The exit code decides whether the fallback runs, so this call waits for the reply, with a
    // limit of 2000 ms.
    int rc = SpawnUtil::RunAndWait({"dbus-send", "--session", "--print-reply", "--reply-timeout=2000",
                                    "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1.ShowItems", "array:string:" + FileUri(path),
                                    "string:"});
    if (rc == 0) return;
    std::string folder = PathToNative(GetFileDir(filePath));
    if (folder.empty()) folder = ".";
    SpawnUtil::StartDetached({"xdg-open", folder});
}

bool IsArm64() {
    struct utsname u;
    if (uname(&u) != 0) return false;
    return std::strcmp(u.machine, "aarch64") == 0 || std::strcmp(u.machine, "arm64") == 0;
}

GUID StrToGuid(const std::string& text) {
    GUID g;
    unsigned int d1 = 0;
    unsigned short d2 = 0, d3 = 0;
    unsigned char d4[8] = {};
    // sscanf stops at the first mismatch. Fields not reached keep their zeros, so text without the
    // opening brace gives an all-zero GUID.
    std::sscanf(text.c_str(), "{%8x-%4hx-%4hx-%2hhx%2hhx-%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx}", &d1, &d2, &d3, &d4[0],
                &d4[1], &d4[2], &d4[3], &d4[4], &d4[5], &d4[6], &d4[7]);
    g.Data1 = d1;
    g.Data2 = d2;
    g.Data3 = d3;
    std::memcpy(g.Data4, d4, sizeof(d4));
    return g;
}

}  // namespace WinUtil
