#pragma once
#include <string>

// The shell folders of the Windows design, taken from the XDG base-directory
// conventions. Every root comes from the environment at each call, so tests
// can run in a temporary HOME. Results are native (UTF-8) paths without a
// trailing "/"; empty when nothing usable is set. Any thread.
namespace XdgDirs {

std::string Home();        // $HOME, else the password database
std::string DataHome();    // $XDG_DATA_HOME, else ~/.local/share
std::string ConfigHome();  // $XDG_CONFIG_HOME, else ~/.config
// A user folder that xdg-user-dirs names in user-dirs.dirs; key such as
// "DOWNLOAD": $XDG_<key>_DIR, else XDG_<key>_DIR of user-dirs.dirs in the
// config home (what xdg-user-dir reads), else ~/<fallback>; empty without a
// home.
std::string UserDir(const std::string& key, const std::string& fallback);
// UserDir("DESKTOP", "Desktop").
std::string DesktopDir();

}  // namespace XdgDirs
