#pragma once
// The program's windows are X11 windows (native child windows that SDL draws
// into, X11 window places, xcb key maps): on a Wayland desktop they go
// through XWayland. Qt itself would pick its Wayland plug-in wherever that is
// installed, so every Qt program of ours chooses before its QApplication
// exists: the platform the user named (QT_QPA_PLATFORM, or -platform NAME on
// the command line), else xcb. The choice is handed to Qt as a -platform
// argument, never through the environment: the programs we start for the
// user (xdg-open and the applications it opens) keep the user's environment.
// Call on the process's first thread, before any QApplication.

// Makes the choice for this process. Without an X display to choose (no
// DISPLAY: a Wayland session without XWayland; or one that cannot be
// reached) it says so on standard error and ends the process with exit code
// 1, where Qt would abort. argv: the
// process's own, ending with a null pointer.
void ChooseX11Platform(char** argv);

// The -platform value the process's QApplication is to get; null when Qt is
// left to itself (the user's QT_QPA_PLATFORM, or no choice was made: tests).
const char* ChosenQtPlatform();

// argc/argv for a QApplication: the given ones with "-platform <chosen>"
// added when a choice was made. Lives as long as the process (QApplication
// keeps references to both).
struct QtApplicationArguments {
    int argc = 0;
    char** argv = nullptr;
};
QtApplicationArguments WithChosenQtPlatform(int argc, char** argv);
