#include "platform/qt/X11PlatformChoice.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Set once by ChooseX11Platform, before any other thread exists.
std::string g_chosen;

bool Empty(const char* value) { return !value || !*value; }

// True when the X server that DISPLAY names takes a connection.
bool XDisplayAnswers() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

// The value of Qt's own "-platform NAME" (also "--platform NAME") on the
// command line; null when there is none.
const char* PlatformArgument(char** argv) {
    if (!argv || !argv[0]) return nullptr;
    for (char** arg = argv + 1; *arg; ++arg) {
        const char* name = *arg;
        if (std::strncmp(name, "--", 2) == 0) ++name;
        if (std::strcmp(name, "-platform") == 0) return arg[1];
    }
    return nullptr;
}

}  // namespace

void ChooseX11Platform(char** argv) {
    g_chosen.clear();
    // The program's QApplication does not see the process's arguments: a
    // platform named there reaches Qt through the choice.
    if (const char* named = PlatformArgument(argv)) {
        g_chosen = named;
        return;
    }
    if (!Empty(std::getenv("QT_QPA_PLATFORM"))) return;
    // Qt's xcb plug-in aborts the process when it cannot connect: say why instead.
    const char* display = std::getenv("DISPLAY");
    if (Empty(display) || !XDisplayAnswers()) {
        if (Empty(display))
            std::fputs("Tovanel投屏 needs an X11 display, and none was found (DISPLAY is not set).\n", stderr);
        else
            std::fprintf(stderr, "Tovanel投屏 needs an X11 display, and DISPLAY=%s cannot be reached.\n", display);
        if (!Empty(std::getenv("WAYLAND_DISPLAY")))
            std::fputs("On this Wayland desktop Tovanel投屏 runs through XWayland: turn XWayland on and start it "
                       "again.\n",
                       stderr);
        std::exit(1);
    }
    g_chosen = "xcb";
}

const char* ChosenQtPlatform() { return g_chosen.empty() ? nullptr : g_chosen.c_str(); }

QtApplicationArguments WithChosenQtPlatform(int argc, char** argv) {
    QtApplicationArguments out{argc, argv};
    // A platform the user put on the command line is among the arguments already.
    if (!ChosenQtPlatform() || PlatformArgument(argv)) return out;
    static std::vector<char*> extended;
    static char option[] = "-platform";
    extended.assign(argv, argv + argc);
    extended.push_back(option);
    extended.push_back(g_chosen.data());
    extended.push_back(nullptr);
    out.argc = argc + 2;
    out.argv = extended.data();
    return out;
}
