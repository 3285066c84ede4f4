#include "support/FakeUdevadm.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace testsupport {

FakeUdevadm::FakeUdevadm() : m_dir("fake-udevadm") {
    std::filesystem::create_directories(m_dir.path() / "bin");
    std::filesystem::create_symlink(BinDir() / "fakeudevadm", m_dir.path() / "bin" / "udevadm");
    const char* old = std::getenv("PATH");
    m_path = std::make_unique<ScopedEnv>("PATH", (m_dir.path() / "bin").string() + ":" + (old ? old : "/usr/bin:/bin"));
    m_env = std::make_unique<ScopedEnv>("FAKE_UDEVADM_DIR", m_dir.str());
}

FakeUdevadm::~FakeUdevadm() = default;

std::vector<std::string> FakeUdevadm::Calls() const {
    std::vector<std::string> calls;
    std::ifstream in(m_dir.path() / "calls.log");
    std::string line;
    while (std::getline(in, line)) calls.push_back(line);
    return calls;
}

// The unnamed stream closes with the statement, so the marker is written before Fail returns.
void FakeUdevadm::Fail(const std::string& verb) { std::ofstream(m_dir.path() / ("fail-" + verb)) << "1"; }

}  // namespace testsupport
