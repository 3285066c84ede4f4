#pragma once
// Puts the fake udevadm (tools/fakeudevadm) first on PATH for the life of the
// object, logging into a temporary folder.
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace testsupport {

class FakeUdevadm {
public:
    FakeUdevadm();
    ~FakeUdevadm();
    // Every call so far, the arguments joined by blanks.
    std::vector<std::string> Calls() const;
    // Makes calls whose first argument is `verb` ("control", "trigger") fail.
    void Fail(const std::string& verb);

private:
    TempDir m_dir;
    std::unique_ptr<ScopedEnv> m_path;
    std::unique_ptr<ScopedEnv> m_env;
};

}  // namespace testsupport
