#include "foundation/hooks/CSrvProduct.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "platform/CodePage.h"

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buf(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

// XDG: a relative XDG_DATA_HOME is invalid and ignored.
std::string DataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    std::string home = HomeFolder();
    if (home.empty() || home.back() != '/') home += '/';
    return home + ".local/share";
}

}  // namespace

std::wstring CSrvProduct::GetConfigPath() {
    std::string folder = DataHome();
    if (folder.back() != '/') folder += '/';
    return CodePage::Utf8ToWide(folder + "Tovanel/config.ini");
}

// A failed allocation leaves the pointer null rather than ending the program.
CSrvProduct* g_pSrvProduct = new (std::nothrow) CSrvProduct();
