#pragma once
// A Wayland session as a desktop has one, for whole-program runs: weston (its
// headless backend: no screen, no input devices) as the compositor and
// Xwayland as the session's X server, with the variables a desktop gives the
// programs started in it (WAYLAND_DISPLAY, DISPLAY, XDG_SESSION_TYPE).
//
// Xwayland runs full-screen (rooted) as a Wayland client of weston, not
// rootless under weston's X window manager: the headless backend has no seat,
// and rootless Xwayland 22 dies (SIGSEGV) at the first XTEST event there, so
// xdotool could not drive it. Rooted, the X display is a screen of its own
// (the output's size): XTEST input reaches its clients, its root window reads
// back for screenshots, and no X window manager runs on it.
//
// Stopped by the destructor (Xwayland, then weston); should the test process
// die first, the kernel stops both.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ProcessSpawn.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace testsupport {

class WaylandSessionRun {
public:
    explicit WaylandSessionRun(int width = 1600, int height = 1000);
    ~WaylandSessionRun();
    WaylandSessionRun(const WaylandSessionRun&) = delete;
    WaylandSessionRun& operator=(const WaylandSessionRun&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    // ":N", Xwayland's display.
    std::string XDisplay() const { return m_xwayland ? m_xwayland->DisplayName() : std::string(); }
    // The compositor's socket, an absolute path (WAYLAND_DISPLAY takes one).
    std::string WaylandDisplay() const { return m_socket; }

    // Points this process's environment at the session, as a desktop does
    // for the programs it starts: DISPLAY (Xwayland), WAYLAND_DISPLAY,
    // XDG_SESSION_TYPE=wayland, and neither QT_QPA_PLATFORM nor
    // SDL_VIDEODRIVER (the entry of the window tests sets both for X11).
    // The destructor puts the old values back.
    void Enter();

private:
    void Restore();

    TempDir m_runtime{"tovanel-wayland"};
    std::string m_socket;
    platform::SpawnedProcess m_weston;
    std::unique_ptr<XvfbServer> m_xwayland;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    bool m_ok = false;
    std::string m_error;
};

}  // namespace testsupport
