#pragma once
// The environment the user started the program with, kept for its children.
// The program sets variables for itself before its toolkit starts (Qt's
// scaling, the web engine's flags, the display platform); a child (adb, the
// user's browser through xdg-open, the helper programs) must see none of
// them, only what the user gave.
namespace platform {

// Start of main, before anything changes the environment: keeps a copy.
void CaptureUserEnvironment();

// Any thread: the environment for a child (a null-terminated NAME=value
// array that stays valid): the copy, or the current environment when none
// was kept (a test program).
char** UserEnvironment();

}  // namespace platform
