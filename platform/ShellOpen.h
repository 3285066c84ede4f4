#pragma once
// What "open" of a file means on this desktop, decided without starting
// anything: an executable runs itself with the arguments (through pkexec when
// it asks for administrator rights and we are not root); a document, folder
// or URL is handed to xdg-open.
#include <string>
#include <vector>

namespace platform {

struct ShellStartPlan {
    int error = 0;                  // 0, or ENOENT when the file does not exist
    std::vector<std::string> argv;  // what to spawn
    bool throughHelper = false;     // argv[0] is xdg-open or pkexec, not the file itself
};

ShellStartPlan PlanShellStart(const std::string& file, const std::vector<std::string>& arguments, bool isRoot);

// Programs whose Windows build carries a manifest that demands administrator
// rights: the setup helper (firewall rules, services, drivers).
bool ProgramRequestsAdministrator(const std::string& path);

}  // namespace platform
