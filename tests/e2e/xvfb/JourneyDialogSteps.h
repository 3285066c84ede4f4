#pragma once
// What the user sees of a modal dialog over its owner and of the full-screen
// bars, checked through real X input and the screen: shared by the journey
// and the focused dialog and full-screen runs.
#include <string>
#include <vector>

#include "ProgramHarness.h"

namespace e2e {

// A modal dialog of the program on the screen, the grey cover over its owner
// and the owner.
struct ModalWindows {
    XWindowId dialog = 0, cover = 0, owner = 0;
};

// Waits until the dialog the driver names (a request such as "window
// LAYOUTGLOBAL:XML_TIP") and the cover over owner are both shown; false with
// the program's windows in `why` when they do not come.
bool FindModalWindows(XServer& x, DriverClient& driver, pid_t pid, const std::string& dialogRequest, XWindowId owner,
                      ModalWindows& found, std::string& why);

// Empty when the dialog is above its cover, the cover above the owner, the
// dialog's panel is drawn undimmed and the dialog has the keyboard; else
// what is wrong.
std::string DialogOnTopProblem(XServer& x, pid_t pid, const ModalWindows& w);

// Clicks the cover beside the dialog, the greyed owner's middle and each of
// blocked (frames the dialog blocks), as a user looking for the way on does;
// after each the dialog must come (or stay) on top with the keyboard.
void ClickBesideDialog(XServer& x, pid_t pid, const ModalWindows& w, const std::vector<XWindowId>& blocked);

// Alt+Tab as a user does it (a window manager's window cycle): the user is
// never left on the cover or a blocked window, the dialog keeps the keyboard.
void AltTabKeepsDialog(XServer& x, pid_t pid, const ModalWindows& w);

// In full screen, the toolbar on the right and the Esc bar are drawn: their
// own dark panel with their buttons and text, not black, not the picture.
void FullScreenBarsDrawn(XServer& x, DriverClient& driver, pid_t pid, XWindowId frame);

}  // namespace e2e
