#pragma once
// The process's QApplication. The program creates it at start-up; tests and
// helper programs call EnsureQApplication, which makes one (with the
// platform plug-in ChooseX11Platform chose, else the one the environment
// selects) when none exists yet, with the desktop's scale taken around it
// (platform/qt/DesktopScale.h). Call on the
// thread that is to be the UI thread.
class QApplication;

// Switches Qt's own high-DPI scaling off; call before any QApplication exists.
// (Programs with the toolkit's windows take the whole desktop scale instead:
// TakeDesktopScaleWish.)
// The toolkit scales windows itself in steps (100, 125, 150 ...) from the
// screen's logical DPI, and the message layer and SDL work in device pixels:
// with Qt scaling too, a 144-dpi screen would show 225 % instead of 150 %.
void DisableQtHighDpiScaling();

QApplication* EnsureQApplication();

// A Chromium switch for the web engine, handed to it on the QApplication's
// command line (after Qt WebEngine's "--webEngineArgs"), never through the
// environment: the engine's helper processes would inherit a variable the
// user did not set. Call before EnsureQApplication, on the same thread.
void AddWebEngineSwitch(const char* flag);
