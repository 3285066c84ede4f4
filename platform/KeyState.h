#pragma once
// The keyboard state as Windows' GetKeyState reports it: for each virtual key
// whether it is down and whether it is toggled (Caps Lock and Num Lock on).
// The UI's input surface feeds it from the key events it receives (and may
// sync the lock keys from the desktop); tests set it directly. One state for
// the process, as the thread's keyboard state is on Windows for the one UI thread.
#include "platform/VirtualKeys.h"
#include "platform/WinTypes.h"

using SHORT = int16_t;

// Any thread (the UI thread in the program). Bit 15 (the sign bit) set when the
// key is down, bit 0 set when it is toggled. VK_SHIFT, VK_CONTROL and VK_MENU
// are down when either of their left or right keys is down, as on Windows.
// Keys outside 0 to 255 are never down.
SHORT GetKeyState(int nVirtKey);

namespace platform {

// A key went down or up. A press of a key that was up flips its toggle state
// (what makes Caps Lock and Num Lock toggle); an auto-repeated press does not.
void KeyStateSetDown(UINT vk, bool down);
// Sets the toggle state without a key press (syncing the lock keys with the desktop).
void KeyStateSetToggled(UINT vk, bool toggled);
// Every key up and untoggled: the state at start-up, and between tests.
void KeyStateReset();

}  // namespace platform
