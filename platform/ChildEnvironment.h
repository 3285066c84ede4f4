#pragma once
// The environment the programs we start get: the user's. A few variables are
// kept from this process's own toolkit (Qt's scale variables, read by the
// program itself, and Qt's own high-DPI switch, which the program turns off);
// every child still gets them as the user had them, since a program of the
// desktop (a file manager opened on the output folder, the browser) must scale
// as the user asked, and our own windowed helpers take the scale from them the
// way the program does.
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Start of main, before anything changes the environment: keeps a copy of
// the environment the user started the program with. Children then get that
// copy, so nothing the program sets for itself (Qt's scaling and platform,
// the web engine's flags) reaches adb, the helpers or the user's browser.
void CaptureUserEnvironment();

// Gives this process `ourValue` for the variable (nullopt: removes it) and
// remembers the user's value (or its absence) for children. Only the first
// call for a name remembers. Call before other threads run (it changes the
// process environment).
void KeepFromToolkit(const std::string& name, const std::optional<std::string>& ourValue);

// The user's value of a variable handed to KeepFromToolkit; for any other
// name, the process's current value.
std::optional<std::string> UsersValue(const std::string& name);

// The environment for a child, for execve and posix_spawn: the copy made at
// the start of main; without one (test programs), the process environment
// with the kept variables as the user had them. Make it before a fork. Any
// thread.
class ChildEnvironment {
public:
    ChildEnvironment();
    char** Get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

}  // namespace platform
