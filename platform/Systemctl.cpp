/*
 * Runs systemctl and turns the text it prints into values the program can use. RunSystemctl starts
 * the client, ParseShowProperties splits text into a map, and ParseTimespanMs can then read a time
 * value taken from that map. The three don't call each other and keep no state between calls.
 */
#include "platform/Systemctl.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace platform {

ProgramOutput RunSystemctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"systemctl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv);
}

std::map<std::string, std::string> ParseShowProperties(const std::string& text) {
    std::map<std::string, std::string> props;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        // Without a final newline end is text.size(), so pos goes one past it and the loop ends.
        pos = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        // A repeated key keeps its last value, and "Key=" is stored with an empty value, so it
        // differs from a key that is absent.
        props[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return props;
}

// Adds up number and unit pairs: "1min 30s" gives 60e6 + 30e6 microseconds, so ms becomes 90000.
// ms is left untouched when the result is false.
bool ParseTimespanMs(const std::string& text, uint64_t& ms) {
    if (text == "infinity") {
        ms = UINT64_MAX;
        return true;
    }
    // Units as systemd writes and reads them, in microseconds.
    struct Unit {
        const char* name;
        double usec;
    };
    static const Unit kUnits[] = {
        {"us", 1},         {"usec", 1},           {"ms", 1e3},          {"msec", 1e3},        {"s", 1e6},
        {"sec", 1e6},      {"min", 60e6},         {"m", 60e6},          {"h", 3600e6},        {"hr", 3600e6},
        {"d", 86400e6},    {"w", 604800e6},       {"month", 2629800e6}, {"y", 31557600e6},
    };
    double total = 0;
    size_t i = 0;
    bool any = false;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i == text.size()) break;
        char* after = nullptr;
        const double value = std::strtod(text.c_str() + i, &after);
        const size_t numEnd = static_cast<size_t>(after - text.c_str());
        // strtod also reads "inf", "nan" and numbers too large for a double.
        if (numEnd == i || !std::isfinite(value) || value < 0) return false;
        i = numEnd;
        size_t unitEnd = i;
        while (unitEnd < text.size() && std::isalpha(static_cast<unsigned char>(text[unitEnd]))) ++unitEnd;
        const std::string unit = text.substr(i, unitEnd - i);
        double factor = 0;
        if (unit.empty()) {
            factor = 1e6;  // a bare number counts in seconds
        } else {
            for (const Unit& u : kUnits)
                if (unit == u.name) factor = u.usec;
            if (factor == 0) return false;
        }
        total += value * factor;
        i = unitEnd;
        any = true;
    }
    if (!any) return false;
    // Only "infinity" stands for no limit; anything past the integer range is refused.
    const double totalMs = total / 1000.0;
    // 18446744073709551616 is 2^64, the first double that no longer fits; casting it to uint64_t
    // would be undefined.
    if (!std::isfinite(totalMs) || totalMs >= 18446744073709551616.0) return false;
    // The fraction is dropped: "1500us" gives 1 and "500us" gives 0.
    ms = static_cast<uint64_t>(totalMs);
    return true;
}

}  // namespace platform
