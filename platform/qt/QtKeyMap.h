#pragma once
// Qt keys to Windows virtual-key codes, and the key-state port fed from Qt key
// events. The input surface calls FeedKeyState for every key press and release
// on the UI thread before it hands the virtual key to the input translator.
#include <Qt>

#include "platform/WinTypes.h"

class QKeyEvent;

// The virtual key Windows reports in its key messages for the Qt key (with the
// event's modifiers: the keypad modifier picks the numeric keypad's codes);
// 0 for a key Windows has no code for. Shifted symbols come back to the key
// that carries them on a US keyboard ('!' is the key '1'), since Windows names
// keys, not characters. Shift, Ctrl and Alt come out as the generic VK_SHIFT,
// VK_CONTROL and VK_MENU, as in Windows key messages.
UINT QtKeyToVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers);

// UI thread. Updates the key-state port from a key press or release: the key's
// own state and that of its left or right variant where the desktop says which
// (Caps Lock and Num Lock toggle on their press), then Shift, Ctrl and Alt from
// the event's modifiers so that a release missed while the window had no focus
// heals with the next event. Returns the event's virtual key (0 for none). On
// X11 every other key also brings Caps Lock and Num Lock in line with the
// desktop (SyncLockKeysFromDesktop).
UINT FeedKeyState(const QKeyEvent& event);

// The lParam of the key message Windows sends for the event: repeat count 1,
// scan code, extended key, context (Alt), previous state and transition. vk is
// the event's virtual key (QtKeyToVirtualKey).
LPARAM KeyMessageLParam(const QKeyEvent& event, UINT vk);

// UI thread: sets the toggle state of Caps Lock and Num Lock from the desktop,
// which also knows lock presses made in other windows. The input surface calls
// it when it gains the focus. False where the desktop does not tell (not X11).
bool SyncLockKeysFromDesktop();
