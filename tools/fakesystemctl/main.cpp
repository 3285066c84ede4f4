// fakesystemctl: answers "show", "start", "stop" and "enable" from files, as systemctl
// would for units in those states, and logs every call.
//
// Folder: $FAKE_SYSTEMCTL_DIR.
//   calls.log             one line per call: the arguments joined by blanks
//   units/<unit>          "Key=Value" lines; several snapshots separated by a
//                         line "---" are handed out one per "show" call, the
//                         last one repeating (a service moving through states)
//   units/<unit>.after-<verb>   replaces units/<unit> when <verb> succeeds;
//                         without it stop ends "inactive/dead" and start
//                         "active/running"
//   units/<unit>.error-<verb>   "code" on the first line, the message on the
//                         rest: the verb (show too) fails with that exit code
//                         and message
// A unit without a file is not loaded, as systemd reports unknown units.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_dir;

std::string ReadFile(const std::string& path, bool* exists = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (exists) *exists = static_cast<bool>(in);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> Snapshots(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "---") {
            parts.push_back(current);
            current.clear();
        } else {
            current += line + "\n";
        }
    }
    parts.push_back(current);
    return parts;
}

std::string UnitPath(const std::string& unit) { return g_dir + "/units/" + unit; }

// The snapshot for this call; moves on to the next one for the next call.
std::string TakeSnapshot(const std::string& unit) {
    const std::vector<std::string> snaps = Snapshots(ReadFile(UnitPath(unit)));
    const std::string posPath = UnitPath(unit) + ".pos";
    size_t pos = std::strtoul(ReadFile(posPath).c_str(), nullptr, 10);
    if (pos >= snaps.size()) pos = snaps.size() - 1;
    WriteFile(posPath, std::to_string(pos + 1));
    return snaps[pos];
}

// The last snapshot with some keys set anew.
std::string WithKeys(const std::string& unit, const std::vector<std::pair<std::string, std::string>>& keys) {
    const std::vector<std::string> snaps = Snapshots(ReadFile(UnitPath(unit)));
    std::istringstream in(snaps.back());
    std::string line, out;
    while (std::getline(in, line)) {
        bool replaced = false;
        for (const auto& kv : keys)
            if (line.rfind(kv.first + "=", 0) == 0) replaced = true;
        if (!replaced && !line.empty()) out += line + "\n";
    }
    for (const auto& kv : keys) out += kv.first + "=" + kv.second + "\n";
    return out;
}

int Show(const std::vector<std::string>& units) {
    for (size_t i = 0; i < units.size(); ++i) {
        if (i) std::printf("\n");
        bool exists = false;
        ReadFile(UnitPath(units[i]), &exists);
        if (!exists) {
            std::printf("Id=%s\nLoadState=not-found\nActiveState=inactive\nSubState=dead\nUnitFileState=\n",
                        units[i].c_str());
            continue;
        }
        std::fputs(TakeSnapshot(units[i]).c_str(), stdout);
    }
    return 0;
}

int Change(const std::string& verb, const std::vector<std::string>& units) {
    for (const std::string& unit : units) {
        bool exists = false;
        ReadFile(UnitPath(unit), &exists);
        if (!exists) {
            std::fprintf(stderr, "Failed to %s %s: Unit %s %s.\n", verb.c_str(), unit.c_str(), unit.c_str(),
                         verb == "stop" ? "not loaded" : "not found");
            return 5;
        }
        bool hasAfter = false;
        std::string after = ReadFile(UnitPath(unit) + ".after-" + verb, &hasAfter);
        if (!hasAfter) {
            after = verb == "stop" ? WithKeys(unit, {{"ActiveState", "inactive"}, {"SubState", "dead"}})
                                   : WithKeys(unit, {{"ActiveState", "active"}, {"SubState", "running"}});
        }
        WriteFile(UnitPath(unit), after);
        std::remove((UnitPath(unit) + ".pos").c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = std::getenv("FAKE_SYSTEMCTL_DIR");
    if (!dir) {
        std::fprintf(stderr, "fakesystemctl: FAKE_SYSTEMCTL_DIR is not set\n");
        return 1;
    }
    g_dir = dir;
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    {
        std::ofstream log(g_dir + "/calls.log", std::ios::app);
        log << line << "\n";
    }

    std::vector<std::string> words;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (a == "-p" || a == "--property")) {
            ++i;  // its value
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            // --no-pager, --no-ask-password, --property=... and the like
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) {
        std::fprintf(stderr, "fakesystemctl: no verb\n");
        return 1;
    }
    const std::string verb = words.front();
    const std::vector<std::string> units(words.begin() + 1, words.end());
    for (const std::string& unit : units) {
        bool hasError = false;
        const std::string error = ReadFile(UnitPath(unit) + ".error-" + verb, &hasError);
        if (hasError) {
            const size_t nl = error.find('\n');
            std::fprintf(stderr, "%s\n", nl == std::string::npos ? "" : error.substr(nl + 1).c_str());
            return std::atoi(error.c_str());
        }
    }
    if (verb == "show") return Show(units);
    if (verb == "start" || verb == "stop") return Change(verb, units);
    if (verb == "enable") {
        for (const std::string& unit : units) {
            bool exists = false;
            ReadFile(UnitPath(unit), &exists);
            if (!exists) {
                std::fprintf(stderr, "Failed to enable unit: Unit file %s does not exist.\n", unit.c_str());
                return 1;
            }
        }
        return 0;
    }
    std::fprintf(stderr, "Unknown command verb %s.\n", verb.c_str());
    return 1;
}
