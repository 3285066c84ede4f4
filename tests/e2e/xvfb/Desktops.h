#pragma once
// The desktops the whole-program runs stand on: no window manager, one of the
// managers users have (tests/support/WindowManagerRun.h), or a Wayland session
// whose Xwayland is the X display (tests/support/WaylandSessionRun.h).
#include <optional>
#include <string>

#include "support/WindowManagerRun.h"

enum class Desktop { NoWindowManager, Openbox, Metacity, Xfwm4, Wayland };

inline std::optional<testsupport::WindowManagerKind> ManagerOf(Desktop d) {
    switch (d) {
    case Desktop::NoWindowManager:
    case Desktop::Wayland:
        return std::nullopt;
    case Desktop::Openbox:
        return testsupport::WindowManagerKind::Openbox;
    case Desktop::Metacity:
        return testsupport::WindowManagerKind::Metacity;
    case Desktop::Xfwm4:
        return testsupport::WindowManagerKind::Xfwm4;
    }
    return std::nullopt;
}

// The test name's suffix: "NoWindowManager", "UnderOpenbox", "UnderMetacity", ...
inline std::string DesktopTestName(Desktop d) {
    switch (d) {
    case Desktop::NoWindowManager:
        return "NoWindowManager";
    case Desktop::Openbox:
        return "UnderOpenbox";
    case Desktop::Metacity:
        return "UnderMetacity";
    case Desktop::Xfwm4:
        return "UnderXfwm4";
    case Desktop::Wayland:
        return "InWaylandSession";
    }
    return "Unknown";
}
