/*
 * Works out the user's base folders from environment variables, with fallbacks below the home
 * folder. UserDir tries the variable, then the matching line of user-dirs.dirs in ConfigHome, then
 * the fallback name under Home. Nothing is cached, so each call sees the environment and the file
 * as they are then, and an empty string means that no folder could be found.
 */
#include "platform/XdgDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/AtomicFile.h"

namespace XdgDirs {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// Stops at one character so that the root stays "/": "/data//" becomes "/data".
std::string StripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// An XDG variable counts only when it holds an absolute path.
std::string AbsoluteEnv(const char* name) {
    std::string v = Env(name);
    // A relative value counts as unset, so "data" gives an empty string and the caller moves on to
    // its fallback.
    return (!v.empty() && v[0] == '/') ? StripTrailingSlashes(v) : std::string();
}

std::string UnderHome(const char* rest) {
    std::string home = Home();
    return home.empty() ? std::string() : home + rest;
}

// XDG_<KEY>_DIR="$HOME/Name" or an absolute path in user-dirs.dirs; anything
// else is ignored.
std::string FromUserDirsFile(const std::string& var) {
    std::string config = ConfigHome();
    if (config.empty()) return {};
    // The user's file, read with the bounds of every state file (no FIFO waited for).
    std::string text;
    if (!AtomicFile::ReadAll(config + "/user-dirs.dirs", text)) return {};
    std::istringstream in(text);
    std::string line;
    // With the "=" in the key, a longer variable name that merely starts the same does not match.
    // A commented line fails too, because the comparison starts at its first non-blank character.
    const std::string key = var + "=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // With home "/home/u", "$HOME/Music" becomes "/home/u/Music"; 5 is the length of "$HOME".
        if (value.rfind("$HOME", 0) == 0) {
            std::string home = Home();
            if (home.empty()) return {};
            value = home + value.substr(5);
        }
        // The first line with the key decides. If its value is not absolute, later lines are not
        // tried and UserDir uses its fallback.
        if (value.empty() || value[0] != '/') return {};
        return StripTrailingSlashes(value);
    }
    return {};
}

}  // namespace

std::string Home() {
    std::string home = Env("HOME");
    if (!home.empty()) return StripTrailingSlashes(home);
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    // getpwuid_r returns 0 with a null `found` when the user has no entry, so both are checked.
    // pw_dir points into buf and is copied before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf, sizeof(buf), &found) == 0 && found && found->pw_dir)
        return StripTrailingSlashes(found->pw_dir);
    return {};
}

std::string DataHome() {
    std::string v = AbsoluteEnv("XDG_DATA_HOME");
    return v.empty() ? UnderHome("/.local/share") : v;
}

std::string ConfigHome() {
    std::string v = AbsoluteEnv("XDG_CONFIG_HOME");
    return v.empty() ? UnderHome("/.config") : v;
}

std::string UserDir(const std::string& key, const std::string& fallback) {
    const std::string var = "XDG_" + key + "_DIR";
    std::string v = AbsoluteEnv(var.c_str());
    if (!v.empty()) return v;
    v = FromUserDirsFile(var);
    return v.empty() ? UnderHome(("/" + fallback).c_str()) : v;
}

std::string DesktopDir() { return UserDir("DESKTOP", "Desktop"); }

}  // namespace XdgDirs
