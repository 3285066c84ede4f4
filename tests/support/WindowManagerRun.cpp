#include "support/WindowManagerRun.h"

#include "support/NetnsPair.h"
#include "support/Waits.h"

namespace testsupport {

namespace {
// True once a manager has announced itself on the root window (openbox does
// so after it has taken the screen's window-manager selection).
bool ManagerOwnsScreen(const std::string& display) {
    const auto prop = RunProcess({"xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"},
                                 std::chrono::seconds(10));
    return prop.exitCode == 0 && prop.output.find("window id") != std::string::npos;
}
}  // namespace

WindowManagerRun::WindowManagerRun(const std::string& display) {
    if (platform::FindProgram("openbox").empty()) {
        m_error = "openbox is not installed";
        return;
    }
    // A home of its own: openbox keeps a session cache there.
    const std::vector<std::string> argv = {"env",
                                           "DISPLAY=" + display,
                                           "HOME=" + m_home.str(),
                                           "XDG_CONFIG_HOME=" + m_home.str() + "/config",
                                           "XDG_CACHE_HOME=" + m_home.str() + "/cache",
                                           "openbox",
                                           "--sm-disable"};
    if (const int err = m_process.SpawnTiedToParent(argv, {}); err != 0) {
        m_error = "openbox did not start (errno " + std::to_string(err) + ")";
        return;
    }
    m_ok = WaitUntil([&] {
        int status = 0;
        if (m_process.WaitExit(0, &status)) return true;  // ended: stop waiting, reported below
        return ManagerOwnsScreen(display);
    });
    int status = 0;
    if (m_process.WaitExit(0, &status)) {
        m_ok = false;
        m_error = "openbox ended at start (status " + std::to_string(status) + ")";
    } else if (!m_ok) {
        m_error = "openbox did not take the screen within the time-out";
    }
}

WindowManagerRun::~WindowManagerRun() {
    m_process.Kill();
    int status = 0;
    m_process.WaitExit(-1, &status);
}

}  // namespace testsupport
