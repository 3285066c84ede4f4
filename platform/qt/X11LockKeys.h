#pragma once
// The lock keys of an X server's core keyboard. Key events tell only of lock
// key presses made while our window has the focus; the server knows the state
// set anywhere (before the program started, or in another window).
typedef struct _XDisplay Display;

// Any thread that owns display. False when the server has no keyboard
// extension or does not answer; the outputs are then untouched.
bool ReadX11LockKeys(Display* display, bool* capsLock, bool* numLock);
