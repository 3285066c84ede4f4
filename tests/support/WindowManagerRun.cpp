#include "support/WindowManagerRun.h"

#include <X11/Xlib.h>
#include <sys/stat.h>

#include "support/NetnsPair.h"
#include "support/Waits.h"

namespace testsupport {

namespace {
// True once a manager has announced itself on the root window (each does so
// after it has taken the screen's window-manager selection).
bool ManagerOwnsScreen(const std::string& display) {
    const auto prop = RunProcess({"xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"},
                                 std::chrono::seconds(10));
    return prop.exitCode == 0 && prop.output.find("window id") != std::string::npos;
}

std::vector<std::string> ManagerCommand(WindowManagerKind kind) {
    switch (kind) {
    case WindowManagerKind::Openbox:
        return {"openbox", "--sm-disable"};
    case WindowManagerKind::Metacity:
        // Its own default leaves compositing to a setting; name the compositor.
        return {"metacity", "--sm-disable", "--compositor=xrender"};
    case WindowManagerKind::Xfwm4:
        return {"xfwm4", "--compositor=on", "--sm-client-disable"};
    }
    return {};
}
}  // namespace

const char* WindowManagerName(WindowManagerKind kind) {
    switch (kind) {
    case WindowManagerKind::Openbox:
        return "openbox";
    case WindowManagerKind::Metacity:
        return "metacity";
    case WindowManagerKind::Xfwm4:
        return "xfwm4";
    }
    return "?";
}

bool WindowManagerComposites(WindowManagerKind kind) { return kind != WindowManagerKind::Openbox; }

bool CompositingManagerOwnsScreen(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const Atom selection = XInternAtom(d, "_NET_WM_CM_S0", False);
    const bool owned = XGetSelectionOwner(d, selection) != None;
    XCloseDisplay(d);
    return owned;
}

bool WindowManagerRun::StartSessionBus() {
    m_busAddress = "unix:path=" + m_home.str() + "/bus";
    if (m_bus.SpawnTiedToParent({"dbus-daemon", "--session", "--nofork", "--address=" + m_busAddress}, {}) != 0) {
        m_error = "the session bus for " + std::string(WindowManagerName(m_kind)) + " did not start";
        return false;
    }
    const std::string socket = m_home.str() + "/bus";
    if (!WaitUntil([&] {
            struct stat st{};
            return ::stat(socket.c_str(), &st) == 0;
        })) {
        m_error = "the session bus did not open its socket";
        return false;
    }
    return true;
}

WindowManagerRun::WindowManagerRun(const std::string& display, WindowManagerKind kind) : m_kind(kind) {
    const std::string name = WindowManagerName(kind);
    if (platform::FindProgram(name).empty()) {
        m_error = name + " is not installed";
        return;
    }
    // A home of its own: managers keep session caches and settings there.
    std::vector<std::string> argv = {"env",
                                     "DISPLAY=" + display,
                                     "HOME=" + m_home.str(),
                                     "XDG_CONFIG_HOME=" + m_home.str() + "/config",
                                     "XDG_CACHE_HOME=" + m_home.str() + "/cache",
                                     // No accessibility bus: it would outlive the manager.
                                     "NO_AT_BRIDGE=1",
                                     // metacity keeps its settings in dconf; in memory only.
                                     "GSETTINGS_BACKEND=memory"};
    if (kind == WindowManagerKind::Xfwm4) {
        if (!StartSessionBus()) return;
        argv.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_busAddress);
    } else {
        argv.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    }
    for (const std::string& a : ManagerCommand(kind)) argv.push_back(a);
    if (const int err = m_process.SpawnTiedToParent(argv, {}); err != 0) {
        m_error = name + " did not start (errno " + std::to_string(err) + ")";
        return;
    }
    const bool composites = WindowManagerComposites(kind);
    m_ok = WaitUntil([&] {
        int status = 0;
        if (m_process.WaitExit(0, &status)) return true;  // ended: stop waiting, reported below
        return ManagerOwnsScreen(display) && (!composites || CompositingManagerOwnsScreen(display));
    });
    int status = 0;
    if (m_process.WaitExit(0, &status)) {
        m_ok = false;
        m_error = name + " ended at start (status " + std::to_string(status) + ")";
    } else if (!m_ok) {
        m_error = name + " did not take the screen within the time-out";
    }
}

void WindowManagerRun::Stop() {
    int status = 0;
    m_process.Kill();
    m_process.WaitExit(-1, &status);
    if (m_bus.IsStarted()) {
        m_bus.Kill();
        m_bus.WaitExit(-1, &status);
    }
}

WindowManagerRun::~WindowManagerRun() { Stop(); }

}  // namespace testsupport
