/*
 * Turns a name into a command line by trying meanings in order: a program on the search path, an
 * existing path, then a URL. Whatever path is found decides between running it, with or without
 * pkexec, and passing it to xdg-open.
 */
#include "platform/ShellOpen.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>

#include "platform/ProcessSpawn.h"

namespace platform {
namespace {

// The scheme needs two characters or more, so "C:\x" (colon at 1) fails and "mailto:a" (colon at
// 6) passes; no "//" is required.
bool LooksLikeUrl(const std::string& s) {
    const size_t colon = s.find(':');
    if (colon == std::string::npos || colon < 2) return false;  // "C:" style or no scheme
    if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        const char c = s[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string Absolute(const std::string& path) {
    char buf[PATH_MAX];
    // A path that realpath cannot resolve comes back unchanged, so it may still be relative.
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

}  // namespace

bool ProgramRequestsAdministrator(const std::string& path) {
    // Without a slash, npos + 1 wraps to 0 and the whole string is the name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "kelprep" || name == "kelprep.exe";
}

ShellStartPlan PlanShellStart(const std::string& file, const std::vector<std::string>& arguments, bool isRoot) {
    ShellStartPlan plan;
    std::string path;
    if (file.find('/') == std::string::npos) path = FindProgram(file);  // a bare program name
    if (path.empty() && Exists(file)) path = file;
    if (path.empty()) {
        // Tested only after the file lookups, so an existing file whose name resembles a URL wins.
        if (LooksLikeUrl(file)) {
            plan.argv = {"xdg-open", file};
            plan.throughHelper = true;
        } else {
            plan.error = ENOENT;
        }
        return plan;
    }
    if (!IsExecutableFile(path)) {
        // Documents and folders open in their associated program; the
        // arguments belong to a program start and are not passed on.
        plan.argv = {"xdg-open", path};
        plan.throughHelper = true;
        return plan;
    }
    if (!isRoot && ProgramRequestsAdministrator(path)) {
        plan.argv = {"pkexec", Absolute(path)};  // pkexec wants an absolute path
        plan.throughHelper = true;
    } else {
        plan.argv = {path};
    }
    // Arguments go last, after the program even when pkexec comes first.
    plan.argv.insert(plan.argv.end(), arguments.begin(), arguments.end());
    return plan;
}

}  // namespace platform
