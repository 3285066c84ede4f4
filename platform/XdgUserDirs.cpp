/*
 * Looks up a user folder in three steps: the XDG_<key>_DIR variable, the line of that name in
 * user-dirs.dirs, then the fallback name below the home folder. The config and home folders come
 * from XdgDirs, and each step runs only when the one before gave no absolute path.
 */
#include "platform/XdgUserDirs.h"

#include <cstdlib>
#include <fstream>

#include "platform/XdgDirs.h"

namespace XdgUserDirs {
namespace {

std::string StripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// XDG_<KEY>_DIR="$HOME/Name" or an absolute path; anything else is ignored.
std::string FromUserDirsFile(const std::string& var) {
    std::string config = XdgDirs::ConfigHome();
    if (config.empty()) return {};
    // A file that cannot be opened needs no check of its own: the first getline fails and the
    // result is empty.
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = var + "=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        // Skips blank lines and other keys. The "=" is part of the key, so a longer name with the
        // same start does not match.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            std::string home = XdgDirs::Home();
            if (home.empty()) return {};
            // With home "/home/u", "$HOME/Videos" becomes "/home/u/Videos".
            value = home + value.substr(5);
        }
        // Ends the search at the first line with this key, even when its value is unusable.
        if (value.empty() || value[0] != '/') return {};
        return StripTrailingSlashes(value);
    }
    return {};
}

}  // namespace

std::string UserDir(const std::string& key, const std::string& fallback) {
    const std::string var = "XDG_" + key + "_DIR";
    if (const char* v = std::getenv(var.c_str()); v && v[0] == '/') return StripTrailingSlashes(v);
    std::string fromFile = FromUserDirsFile(var);
    if (!fromFile.empty()) return fromFile;
    std::string home = XdgDirs::Home();
    return home.empty() ? std::string() : home + "/" + fallback;
}

}  // namespace XdgUserDirs
