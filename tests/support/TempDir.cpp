#include "support/TempDir.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>
#include <unistd.h>

namespace testsupport {

namespace {

// Folders of TempDirs still alive. Some live in objects kept to the end of
// the process on purpose (toolkits, widgets that may outlive a test) and
// are never destroyed: what is left of them goes at exit, in the process
// that made them (a forked child that exits leaves its parent's alone).
struct LiveFolders {
    std::mutex mutex;
    std::set<std::filesystem::path> paths;
    pid_t owner = getpid();
};

LiveFolders& Live() {
    static LiveFolders* live = [] {
        auto* l = new LiveFolders;  // outlives every static TempDir
        std::atexit([] {
            LiveFolders& all = Live();
            std::lock_guard<std::mutex> lock(all.mutex);
            if (getpid() != all.owner) return;
            std::error_code ec;
            for (const auto& p : all.paths) std::filesystem::remove_all(p, ec);
            all.paths.clear();
        });
        return l;
    }();
    return *live;
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    char* made = mkdtemp(tmpl.data());
    m_path = made ? std::filesystem::path(made) : std::filesystem::path();
    if (!m_path.empty()) {
        LiveFolders& live = Live();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.paths.insert(m_path);
    }
}

TempDir::~TempDir() {
    if (m_path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
    LiveFolders& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.paths.erase(m_path);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name.c_str())) {
        m_old = old;
        m_hadOld = true;
    }
    setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_hadOld) setenv(m_name.c_str(), m_old.c_str(), 1);
    else unsetenv(m_name.c_str());
}

std::filesystem::path BinDir() {
    if (const char* dir = std::getenv("TOVANEL_BIN_DIR")) return dir;
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return std::filesystem::path(buf).parent_path();
}

}  // namespace testsupport
