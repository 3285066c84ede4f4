#pragma once
// Owned windows on X11 behave as on Windows: a modal dialog stays above the
// grey cover over its owner, the cover above the owner, under any window
// manager and without one, and the user cannot get stuck on a window that a
// modal dialog blocks.
// - The chain owner -> cover -> dialog is told to the manager with
//   WM_TRANSIENT_FOR (Qt writes it for dialog and tool windows only), the
//   dialog is a modal dialog (_NET_WM_WINDOW_TYPE_DIALOG, _NET_WM_STATE_MODAL)
//   and the cover a utility window that takes no focus and is in no task list
//   or window cycle, so that managers neither activate it nor raise it above
//   the window that is transient for it.
// - A click on a disabled top-level window of the program (the cover, the
//   greyed owner, a frame the modal stack disabled), or its activation by the
//   manager (Alt+Tab), brings the modal dialog that blocks it forward and
//   gives it the keyboard, as Windows does for a disabled owner.
// - Where no window manager runs, nobody keeps transient windows above their
//   owners: the program restacks its own windows each time one of them is
//   mapped or restacked.
// UI thread only.
class QWidget;

// Once the QGuiApplication exists; installing twice is harmless; nothing
// happens where the desktop is not X11.
void InstallX11OwnedWindowStacking();

// Before the window is first shown. The cover over a modal dialog's owner:
// a utility window that never takes the focus and is listed nowhere.
void MarkOwnerCover(QWidget* window);
// Before the window is first shown: a modal dialog's window.
void MarkModalDialog(QWidget* window);
// A shown top-level window's owner changed (its transient parent): the
// manager learns it now (Qt writes WM_TRANSIENT_FOR only when it maps a window).
void UpdateShownWindowOwner(QWidget* window);
