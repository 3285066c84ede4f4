#pragma once
// systemd's command-line client, the stand-in for the Windows service control
// manager. Only the mechanics live here (running systemctl, reading its
// "Key=Value" output and its time spans); what the states mean to the
// program is decided by the callers.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ProgramOutput.h"

namespace platform {

// "systemctl" from PATH with the given arguments (an argument vector; unit
// names never pass through a shell). Any thread.
ProgramOutput RunSystemctl(const std::vector<std::string>& arguments);

// The properties of one unit as "systemctl show" prints them, one "Key=Value"
// a line; the value is everything after the first "=".
std::map<std::string, std::string> ParseShowProperties(const std::string& text);

// A systemd time span such as "1min 30s", "200ms", "5s 300ms" or "infinity"
// in milliseconds (infinity: UINT64_MAX). False when the text is no span.
bool ParseTimespanMs(const std::string& text, uint64_t& ms);

}  // namespace platform
