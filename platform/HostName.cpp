#include "platform/HostName.h"

#include <unistd.h>

#include <climits>

bool GetDnsHostName(std::string& out) {
    out.clear();
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') return false;
    out = name;
    // A trailing dot would give "name..local." in the announcement.
    while (!out.empty() && out.back() == '.') out.pop_back();
    return !out.empty();
}
