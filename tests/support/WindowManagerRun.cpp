/*
 * Runs one of three window managers on a given X display, with a home and settings of its own, and
 * waits until the X server shows it in charge. Readiness is read from the display through
 * short-lived connections: the manager's selection and announcement, plus the compositing
 * selection for managers that composite. xfwm4 first gets a private session bus, whose address is
 * passed in its environment. The outcome is left in m_ok and m_error, and Stop ends the manager
 * before the bus it may be using.
 */
#include "support/WindowManagerRun.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/NetnsPair.h"
#include "support/Waits.h"

namespace testsupport {

namespace {
// True once a manager has taken the screen's window-manager selection and
// announced itself on the root window (each sets the announcement after
// taking the selection; the selection alone tells a running manager from one
// that has gone and left its announcement behind).
bool ManagerOwnsScreen(const std::string& display) {
    // Each poll opens its own connection; a failed one counts as "not yet", so the caller keeps
    // polling.
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const bool owned = XGetSelectionOwner(d, XInternAtom(d, "WM_S0", False)) != None;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A missing property also returns Success, with a count of 0, so the call's result alone
    // proves nothing. One item of type WINDOW is asked for, and exactly one must come back.
    const bool announced = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False),
                                              0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                           data && count == 1;
    if (data) XFree(data);
    XCloseDisplay(d);
    return owned && announced;
}

// The first word must match WindowManagerName, because the constructor looks that name up before
// it runs this command.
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

// Must agree with the options in ManagerCommand: true for a manager started without its compositor
// would make the constructor wait out the whole ceiling. A new kind counts as compositing unless
// it is excluded here.
bool WindowManagerComposites(WindowManagerKind kind) { return kind != WindowManagerKind::Openbox; }

// The selection's suffix is the screen number, so this looks at screen 0 only.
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
    // With --nofork the spawned process stays the daemon itself, which is what lets Stop end it
    // through m_bus.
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
    // The bus must be up before the manager starts, since its address goes into the manager's
    // environment.
    if (kind == WindowManagerKind::Xfwm4) {
        if (!StartSessionBus()) return;
        argv.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_busAddress);
    } else {
        // The variable is set rather than left out: unset, D-Bus libraries may look for the user's
        // bus or launch one.
        argv.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    }
    // Must follow every NAME=value entry: env runs the first argument without "=" as the program,
    // as in "env DISPLAY=:300 ... openbox --sm-disable".
    for (const std::string& a : ManagerCommand(kind)) argv.push_back(a);
    // Its output is kept: a manager that ends at start says why there.
    const std::string log = m_home.str() + "/output";
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    platform::SpawnStdio stdio;
    stdio.out = stdio.err = out;
    const int spawnErr = m_process.SpawnTiedToParent(argv, stdio);
    // The spawned manager writes through its own copies, so ours is closed whether or not the
    // spawn succeeded.
    if (out >= 0) ::close(out);
    if (const int err = spawnErr; err != 0) {
        m_error = name + " did not start (errno " + std::to_string(err) + ")";
        return;
    }
    const bool composites = WindowManagerComposites(kind);
    // m_ok is provisional here, as it also becomes true when the manager has ended. Compositing
    // managers must hold both selections, which they may take at different moments.
    m_ok = WaitUntil([&] {
        int status = 0;
        if (m_process.WaitExit(0, &status)) return true;  // ended: stop waiting, reported below
        return ManagerOwnsScreen(display) && (!composites || CompositingManagerOwnsScreen(display));
    });
    int status = 0;
    // Asked again after the wait, which also catches a manager that took the screen and then
    // ended. Its exit overrides m_ok.
    if (m_process.WaitExit(0, &status)) {
        m_ok = false;
        std::ostringstream said;
        said << std::ifstream(log).rdbuf();
        m_error = name + " ended at start (status " + std::to_string(status) + "); it said: " + said.str();
    } else if (!m_ok) {
        m_error = name + " did not take the screen within the time-out";
    }
}

void WindowManagerRun::Stop() {
    int status = 0;
    m_process.Kill();
    m_process.WaitExit(-1, &status);
    // Only xfwm4 runs have a bus. Both processes are waited for here, before m_home, which holds
    // their files, is destroyed.
    if (m_bus.IsStarted()) {
        m_bus.Kill();
        m_bus.WaitExit(-1, &status);
    }
}

WindowManagerRun::~WindowManagerRun() { Stop(); }

}  // namespace testsupport
