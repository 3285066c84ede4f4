#pragma once
// The user folders that xdg-user-dirs names in user-dirs.dirs (documents,
// downloads, music, pictures, videos, ...), read at each call so tests can run
// in a temporary HOME. Native (UTF-8) paths without a trailing "/". Any thread.
#include <string>

namespace XdgUserDirs {

// key such as "DOWNLOAD": $XDG_<key>_DIR, else XDG_<key>_DIR of
// user-dirs.dirs in the config home, else ~/<fallback>; empty without a home.
std::string UserDir(const std::string& key, const std::string& fallback);

}  // namespace XdgUserDirs
