#pragma once
// A real window manager (openbox) on a test's X display, for the runs that
// must behave as on a user's desktop: windows placed, decorated, activated
// and raised by the manager, not by the program alone. Stopped by the
// destructor; should the test process die first, the kernel stops it too.
#include <string>

#include "platform/ProcessSpawn.h"
#include "support/TempDir.h"

namespace testsupport {

class WindowManagerRun {
public:
    // Starts openbox on display (":N") and waits until it manages the screen.
    explicit WindowManagerRun(const std::string& display);
    ~WindowManagerRun();
    WindowManagerRun(const WindowManagerRun&) = delete;
    WindowManagerRun& operator=(const WindowManagerRun&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }

private:
    TempDir m_home{"tovanel-openbox"};
    platform::SpawnedProcess m_process;
    bool m_ok = false;
    std::string m_error;
};

}  // namespace testsupport
