/*
 * Wraps window calls into finding, activating, centring and reading operations. Activation goes
 * through ForceForegroundWindow, which the other activating functions build on, and all centring
 * ends in CenterWindowInRect. The waiting functions poll against a millisecond tick and sleep
 * between tries, so they block the calling thread.
 */
#include "foundation/window/WindowFunctions.h"

#include <chrono>
#include <thread>

#include "foundation/text/StringConvert.h"

namespace {
// Steady time, so setting the system clock does not disturb a wait. The value wraps at 32 bits, so
// only differences between two readings mean anything.
DWORD GetTickCount() {
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
constexpr int kTextBuffer = 260;
}  // namespace

HWND FindWindowByName(const std::wstring& className, const std::wstring& title) {
    // A null pointer is what makes FindWindowW ignore a criterion; an empty string would be
    // compared as a real name.
    return FindWindowW(className.empty() ? nullptr : className.c_str(), title.empty() ? nullptr : title.c_str());
}

HWND FindWindowWait(const std::wstring& className, const std::wstring& title, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND found = FindWindowByName(className, title)) return found;
        // The unsigned subtraction stays right across a wrap: from 0xFFFFFFF0 to 0x10 is 0x20, or
        // 32 ms. Since the test follows a search, a limit of 250 ms searches at about 0, 100, 200
        // and 300 ms before giving up.
        if (GetTickCount() - start >= timeoutMs) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

BOOL ForceForegroundWindow(HWND hwnd) {
    ShowWindow(hwnd, SW_SHOW);
    if (IsIconic(hwnd) == 1) {
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        ShowWindow(hwnd, SW_SHOW);
    }
    DWORD foreignThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    DWORD ownThread = GetCurrentThreadId();
    if (foreignThread == ownThread) return SetForegroundWindow(hwnd);
    // Sharing input state with the foreground window's thread lets this thread take over the
    // foreground, which the system may otherwise refuse. The attachment is undone right after the
    // activation so the two threads do not stay coupled.
    BOOL attached = AttachThreadInput(foreignThread, ownThread, TRUE);
    BOOL result = SetForegroundWindow(hwnd);
    if (attached == 1) return AttachThreadInput(foreignThread, ownThread, FALSE);
    return result;
}

BOOL ActivateWindowAfter(HWND hwnd, HWND insertAfter) {
    ForceForegroundWindow(hwnd);
    return SetWindowPos(hwnd, insertAfter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

bool ActivateWindow(HWND hwnd) {
    if (IsWindow(hwnd)) ActivateWindowAfter(hwnd, nullptr);
    return true;
}

bool BringWindowToFrontWait(HWND hwnd, HWND insertAfter, DWORD timeoutMs, const char* cancelFlag) {
    ShowWindow(hwnd, SW_RESTORE);
    ShowWindow(hwnd, SW_SHOW);
    ForceForegroundWindow(hwnd);
    SetWindowPos(hwnd, insertAfter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Without a time limit there is a single check, and cancelFlag is not read.
    if (timeoutMs == 0) return GetForegroundWindow() == hwnd;
    DWORD start = GetTickCount();
    // Polled in short steps rather than spinning: the answer comes from the
    // window system's activation, which takes milliseconds anyway.
    while ((!cancelFlag || *cancelFlag != 1) && GetTickCount() - start < timeoutMs) {
        if (GetForegroundWindow() == hwnd) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool FindAndActivateWindow(const std::wstring& className, const std::wstring& title, DWORD timeoutMs) {
    HWND found = FindWindowWait(className, title, timeoutMs);
    if (!found) return false;
    ForceForegroundWindow(found);
    // Reports that the window was found; the outcome of the activation is not part of the answer.
    return true;
}

BOOL HideWindowMinimized(HWND hwnd) {
    ShowWindow(hwnd, SW_MINIMIZE);
    return ShowWindow(hwnd, SW_HIDE);
}

HWND SetParentWindow(HWND child, HWND parent) { return SetParent(child, parent); }

HWND SetParentIfChanged(HWND child, HWND parent) {
    // The result differs by path: the given parent when nothing changes, otherwise what SetParent
    // returns, which is the former parent.
    if (GetParent(child) == parent) return parent;
    return SetParent(child, parent);
}

bool CenterWindowInRect(HWND hwnd, RECT area, bool async, bool always) {
    RECT r;
    GetWindowRect(hwnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    int aw = area.right - area.left, ah = area.bottom - area.top;
    // Each half is rounded by itself: an area 1920 wide from 0 and a window 801 wide give 960 -
    // 400 = 560. A window larger than the area sticks out on both sides: 800 and 1000 give -100.
    int x = area.left + aw / 2 - w / 2;
    int y = area.top + ah / 2 - h / 2;
    // False here means the window already sits in place and was not touched; always forces the
    // move regardless.
    if (!always && x == r.left && y == r.top) return false;
    if (async) {
        // Posts the request, so the caller does not wait for the window's thread. The size passed
        // is ignored because of SWP_NOSIZE.
        SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_ASYNCWINDOWPOS | SWP_NOSIZE | SWP_NOZORDER);
    } else {
        MoveWindow(hwnd, x, y, w, h, TRUE);
    }
    return true;
}

bool CenterWindowOnMonitor(HWND hwnd, bool async, bool always) {
    // A window that lies on no monitor gives null here and is left where it is, rather than pulled
    // to the nearest one.
    HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL);
    if (!monitor) return false;
    MONITORINFO info;
    if (!GetMonitorInfoW(monitor, &info)) return false;
    // The work area leaves out taskbars and docked bars.
    return CenterWindowInRect(hwnd, info.rcWork, async, always);
}

bool CenterWindowOnWindow(HWND hwnd, HWND other, bool async, bool always) {
    RECT area;
    GetWindowRect(other, &area);
    return CenterWindowInRect(hwnd, area, async, always);
}

std::wstring GetWndClassName(HWND hwnd) {
    if (!hwnd) return {};
    // Zeroed so that a failed call yields empty text. Names longer than 259 characters are cut.
    wchar_t buffer[kTextBuffer] = {};
    GetClassNameW(hwnd, buffer, kTextBuffer);
    return buffer;
}

std::string GetWndClassNameA(HWND hwnd) { return WideByte2AcsiStr(GetWndClassName(hwnd)); }

std::wstring GetWndText(HWND hwnd) {
    if (!hwnd) return {};
    wchar_t buffer[kTextBuffer] = {};
    GetWindowTextW(hwnd, buffer, kTextBuffer);
    return buffer;
}

std::string GetWndTextA(HWND hwnd) { return WideByte2AcsiStr(GetWndText(hwnd)); }

std::wstring GetWndTextTimeout(HWND hwnd, UINT timeoutMs) {
    // The outcome of the send is not examined, so this zeroed buffer is what turns a timeout into
    // empty text.
    wchar_t buffer[kTextBuffer] = {};
    LRESULT result = 0;
    // A send that does not start in time is withdrawn, so the buffer is never
    // written after we gave up on it.
    SendMessageTimeoutW(hwnd, WM_GETTEXT, kTextBuffer, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, timeoutMs,
                        &result);
    return buffer;
}
