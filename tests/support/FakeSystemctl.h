#pragma once
// Puts the fake systemctl (tools/fakesystemctl) first on PATH for the life of
// the object, with its unit files in a temporary folder.
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace testsupport {

class FakeSystemctl {
public:
    FakeSystemctl();
    ~FakeSystemctl();

    // The unit's properties; several snapshots are separated by "---" lines
    // and handed out one per "show" call.
    void SetUnit(const std::string& unit, const std::string& properties);
    // What the unit becomes after a successful stop or start.
    void SetAfter(const std::string& unit, const std::string& verb, const std::string& properties);
    // Makes stop or start fail with this exit code and message.
    void SetError(const std::string& unit, const std::string& verb, int code, const std::string& message);
    // Every call so far, the arguments joined by blanks.
    std::vector<std::string> Calls() const;
    // The calls whose verb changes something (start/stop/enable), as "verb unit".
    std::vector<std::string> Changes() const;
    const std::string& Dir() const { return m_dirText; }
    // The folder that holds "systemctl" (to put on PATH of a child).
    std::string BinFolder() const;

private:
    TempDir m_dir;
    std::string m_dirText;
    std::unique_ptr<ScopedEnv> m_path;
    std::unique_ptr<ScopedEnv> m_env;
};

}  // namespace testsupport
