#pragma once
// Window functions over window handles: find a top-level window by class and
// title with a time limit, bring a window to the foreground, raise, hide,
// re-parent and centre it, read its class name and text. Any thread; the
// window's own work happens on its thread (platform/WinMessage.h). Windows of
// other processes are not reachable here (see CSingleExe for the one
// cross-process case, raising the running instance).
#include <string>

#include "platform/WinMessage.h"

// An empty text matches any class or title.
HWND FindWindowByName(const std::wstring& className, const std::wstring& title);
// Searches every 100 ms until found or timeoutMs passed; at least once.
HWND FindWindowWait(const std::wstring& className, const std::wstring& title, DWORD timeoutMs);
// Shows (restoring a minimised window) and activates; the BOOL of the last call.
BOOL ForceForegroundWindow(HWND hwnd);
BOOL ActivateWindowAfter(HWND hwnd, HWND insertAfter);
bool ActivateWindow(HWND hwnd);
// True once the window is the foreground window; checks every 10 ms until
// timeoutMs passed or *cancelFlag became 1.
bool BringWindowToFrontWait(HWND hwnd, HWND insertAfter, DWORD timeoutMs, const char* cancelFlag);
bool FindAndActivateWindow(const std::wstring& className, const std::wstring& title, DWORD timeoutMs);
BOOL HideWindowMinimized(HWND hwnd);
HWND SetParentWindow(HWND child, HWND parent);
HWND SetParentIfChanged(HWND child, HWND parent);
bool CenterWindowInRect(HWND hwnd, RECT area, bool async, bool always);
bool CenterWindowOnMonitor(HWND hwnd, bool async, bool always);
bool CenterWindowOnWindow(HWND hwnd, HWND other, bool async, bool always);
std::wstring GetWndClassName(HWND hwnd);
std::string GetWndClassNameA(HWND hwnd);
std::wstring GetWndText(HWND hwnd);
std::string GetWndTextA(HWND hwnd);
// WM_GETTEXT with a time limit: empty when the window did not answer in time.
std::wstring GetWndTextTimeout(HWND hwnd, UINT timeoutMs);
