#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object dies, or at the latest when the process exits.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tovanel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_hadOld = false;
};

// A temporary HOME for the life of the object, with none of the caller's XDG
// data, config or desktop folders leaking in (an empty value counts as unset).
struct TempHome {
    TempDir dir;
    ScopedEnv home{"HOME", dir.str()};
    ScopedEnv data{"XDG_DATA_HOME", ""};
    ScopedEnv config{"XDG_CONFIG_HOME", ""};
    ScopedEnv desktop{"XDG_DESKTOP_DIR", ""};
    const std::filesystem::path& path() const { return dir.path(); }
    std::string str() const { return dir.str(); }
};

// The folder where the build puts every program (test peers, kelprep, ...).
std::filesystem::path BinDir();

}  // namespace testsupport
