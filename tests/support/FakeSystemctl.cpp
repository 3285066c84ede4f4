#include "support/FakeSystemctl.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace {

void Write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

FakeSystemctl::FakeSystemctl() : m_dir("fake-systemctl"), m_dirText(m_dir.str()) {
    std::filesystem::create_directories(m_dir.path() / "units");
    std::filesystem::create_directories(m_dir.path() / "bin");
    std::filesystem::create_symlink(BinDir() / "fakesystemctl", m_dir.path() / "bin" / "systemctl");
    const char* old = std::getenv("PATH");
    // The new value is joined before PATH is changed, so old is still valid when read. With PATH
    // unset, the usual system folders stand in.
    m_path = std::make_unique<ScopedEnv>("PATH", BinFolder() + ":" + (old ? old : "/usr/bin:/bin"));
    m_env = std::make_unique<ScopedEnv>("FAKE_SYSTEMCTL_DIR", m_dirText);
}

FakeSystemctl::~FakeSystemctl() = default;

std::string FakeSystemctl::BinFolder() const { return (m_dir.path() / "bin").string(); }

void FakeSystemctl::SetUnit(const std::string& unit, const std::string& properties) {
    Write(m_dir.path() / "units" / unit, properties);
    // Drops the file kept beside the unit, so nothing stored there for the old text outlives it.
    // Removing an absent file is no error.
    std::filesystem::remove(m_dir.path() / "units" / (unit + ".pos"));
}

void FakeSystemctl::SetAfter(const std::string& unit, const std::string& verb, const std::string& properties) {
    Write(m_dir.path() / "units" / (unit + ".after-" + verb), properties);
}

void FakeSystemctl::SetError(const std::string& unit, const std::string& verb, int code, const std::string& message) {
    Write(m_dir.path() / "units" / (unit + ".error-" + verb), std::to_string(code) + "\n" + message);
}

std::vector<std::string> FakeSystemctl::Calls() const {
    std::vector<std::string> calls;
    std::ifstream in(m_dir.path() / "calls.log");
    std::string line;
    while (std::getline(in, line)) calls.push_back(line);
    return calls;
}

std::vector<std::string> FakeSystemctl::Changes() const {
    std::vector<std::string> changes;
    for (const std::string& call : Calls()) {
        std::istringstream in(call);
        std::string word, verb, unit;
        while (in >> word) {
            // Options are skipped, the first plain word is the verb and the last one the unit:
            // "--user stop --quiet a.service" gives "stop a.service".
            if (word[0] == '-') continue;
            if (verb.empty()) verb = word;
            else unit = word;
        }
        if (verb == "start" || verb == "stop" || verb == "enable") changes.push_back(verb + " " + unit);
    }
    return changes;
}

}  // namespace testsupport
