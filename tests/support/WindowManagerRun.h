#pragma once
// A real window manager on a test's X display, for the runs that must behave
// as on a user's desktop: windows placed, decorated, activated and raised by
// the manager, not by the program alone. openbox (no compositor), metacity
// with its compositor (as GNOME Flashback has it) and xfwm4 with its
// compositor on (Xfce's default). Stopped by the destructor; should the test
// process die first, the kernel stops it too.
#include <memory>
#include <string>

#include "platform/ProcessSpawn.h"
#include "support/TempDir.h"

namespace testsupport {

enum class WindowManagerKind { Openbox, Metacity, Xfwm4 };

// "openbox", "metacity", "xfwm4".
const char* WindowManagerName(WindowManagerKind kind);
// Whether that manager composites the screen in the runs started here.
bool WindowManagerComposites(WindowManagerKind kind);

class WindowManagerRun {
public:
    // Starts the manager on display (":N") and waits until it manages the
    // screen (and, for a compositing one, until it owns the compositing
    // selection _NET_WM_CM_S0).
    explicit WindowManagerRun(const std::string& display, WindowManagerKind kind = WindowManagerKind::Openbox);
    ~WindowManagerRun();
    WindowManagerRun(const WindowManagerRun&) = delete;
    WindowManagerRun& operator=(const WindowManagerRun&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    WindowManagerKind Kind() const { return m_kind; }

private:
    bool StartSessionBus();
    void Stop();

    WindowManagerKind m_kind;
    TempDir m_home{"tovanel-wm"};
    // xfwm4 keeps its settings in xfconf, reached over a session bus: a
    // private bus of its own (its services end with it).
    platform::SpawnedProcess m_bus;
    std::string m_busAddress;
    platform::SpawnedProcess m_process;
    bool m_ok = false;
    std::string m_error;
};

// True when some client owns _NET_WM_CM_S0 on display (a compositing manager runs).
bool CompositingManagerOwnsScreen(const std::string& display);

}  // namespace testsupport
