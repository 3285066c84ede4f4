#pragma once
// Window messages and window functions between threads and windows. The
// engine posts and sends messages to window handles without knowing how
// windows are made; the UI layer installs the backend that delivers them (the
// Qt-backed one in platform/qt/CQtWindowBackend.h). With no backend, or for a
// handle that is not a live window, calls fail as they do on Windows for a
// destroyed window (FALSE, 0 or null, and GetLastError 1400).
//
// Semantics every backend keeps:
// - PostMessageW queues the message for the window's thread; FALSE for a dead
//   handle. SendMessageW calls the window procedure directly on the window's
//   thread and waits from any other thread; a thread waiting in a send still
//   handles sends addressed to its own windows, so two threads sending to each
//   other do not dead-lock. Both keep working inside nested modal loops.
// - SetTimer per (window, id); setting an id again restarts it; WM_TIMER with
//   wParam = id arrives on the window's thread.
// - Window functions may be called from any thread; changes are carried out
//   on the window's thread (the caller waits), reads answer from the state the
//   window's thread last published.
// - Moving or resizing a window sends WM_WINDOWPOSCHANGED (a WINDOWPOS with
//   the new place and size) before WM_MOVE / WM_SIZE.
// - Coordinates are the window system's device-independent pixels.
#include <functional>
#include <string>

#include "platform/WinTypes.h"
#include "platform/WinUser.h"

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

class IWindowMessageBackend {
public:
    virtual ~IWindowMessageBackend() = default;
    // Any thread. Queues the message for the window's thread; FALSE when the
    // handle is not a live window.
    virtual BOOL Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) = 0;
    // Any thread. Runs the handler on the window's thread and waits for its
    // result; 0 when the handle is not a live window.
    virtual LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) = 0;
    virtual BOOL IsWindow(HWND hwnd) = 0;

    // The rest have defaults that answer "no window", so small test backends
    // need only the three above. Any thread.
    virtual BOOL SendTimeout(HWND, UINT, WPARAM, LPARAM, UINT /*flags*/, UINT /*timeoutMs*/,
                             LRESULT* /*result*/) { return FALSE; }
    virtual void PostQuit(int /*exitCode*/) {}
    virtual BOOL PostCall(HWND, std::function<void()>) { return FALSE; }
    virtual LRESULT DefProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
    virtual UINT_PTR SetTimer(HWND, UINT_PTR, UINT, TIMERPROC) { return 0; }
    virtual BOOL KillTimer(HWND, UINT_PTR) { return FALSE; }
    virtual BOOL DestroyWindow(HWND) { return FALSE; }
    virtual BOOL IsWindowVisible(HWND) { return FALSE; }
    virtual BOOL IsIconic(HWND) { return FALSE; }
    virtual BOOL IsZoomed(HWND) { return FALSE; }
    virtual BOOL IsWindowEnabled(HWND) { return FALSE; }
    virtual BOOL EnableWindow(HWND, BOOL) { return FALSE; }
    virtual BOOL ShowWindow(HWND, int) { return FALSE; }
    virtual BOOL SetWindowPos(HWND, HWND, int, int, int, int, UINT) { return FALSE; }
    virtual BOOL GetWindowRect(HWND, RECT*) { return FALSE; }
    virtual BOOL GetClientRect(HWND, RECT*) { return FALSE; }
    virtual HWND GetParent(HWND) { return nullptr; }
    virtual HWND SetParent(HWND, HWND) { return nullptr; }
    virtual BOOL SetForegroundWindow(HWND) { return FALSE; }
    virtual HWND GetForegroundWindow() { return nullptr; }
    virtual HWND GetFocus() { return nullptr; }
    virtual HWND SetFocus(HWND) { return nullptr; }
    virtual int GetWindowText(HWND, std::wstring*) { return 0; }
    virtual BOOL SetWindowText(HWND, const std::wstring&) { return FALSE; }
    virtual int GetClassName(HWND, std::wstring*) { return 0; }
    virtual LONG_PTR GetWindowLong(HWND, int) { return 0; }
    // Window's thread for GWL_WNDPROC; the previous value, 0 on failure.
    virtual LONG_PTR SetWindowLong(HWND, int, LONG_PTR) { return 0; }
    // Top-level windows in z-order, topmost first.
    virtual HWND FindWindow(const wchar_t* /*className*/, const wchar_t* /*title*/) { return nullptr; }
    virtual DWORD GetWindowThreadProcessId(HWND, DWORD* /*processId*/) { return 0; }
    virtual HMONITOR MonitorFromWindow(HWND, DWORD) { return nullptr; }
    virtual HMONITOR MonitorFromRect(const RECT&, DWORD) { return nullptr; }
    virtual BOOL ClientToScreen(HWND, POINT*) { return FALSE; }
    virtual BOOL ScreenToClient(HWND, POINT*) { return FALSE; }
    virtual BOOL GetMonitorInfo(HMONITOR, MONITORINFO*) { return FALSE; }
    virtual UINT GetDpiForWindow(HWND) { return 96; }
};

// Installed once at start-up (UI thread) before any worker runs; tests may
// install their own. Passing null removes it.
void SetWindowMessageBackend(IWindowMessageBackend* backend);
IWindowMessageBackend* GetWindowMessageBackend();

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Non-zero when the window answered within timeoutMs; *result gets its result.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT flags, UINT timeoutMs,
                            LRESULT* result);
BOOL IsWindow(HWND hwnd);
// The default handling of a message a window did not handle: WM_CLOSE
// destroys the window, WM_SETTEXT/WM_GETTEXT/WM_GETTEXTLENGTH keep its text,
// WM_SYSCOMMAND restores, minimises, maximises or closes it. Window's thread.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Runs call on the window's thread later, in order with posted messages, if
// the window still exists then; FALSE when it is gone already. For threads
// that must not wait for the window's thread.
BOOL PostWindowCall(HWND hwnd, std::function<void()> call);
// Ends every message loop of the calling thread, innermost first; the main
// loop returns exitCode.
void PostQuitMessage(int exitCode);

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

BOOL DestroyWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
// Result: non-zero when the window was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
// Result: non-zero when the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// Screen coordinates of the whole window.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// The client area, (0, 0) at its top-left corner.
BOOL GetClientRect(HWND hwnd, RECT* rect);
// The parent of a child window, the owner of an owned top-level window.
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND GetFocus();
HWND SetFocus(HWND hwnd);
// The desktop's handle: a sentinel that is never a window of ours.
HWND GetDesktopWindow();

// Windows-style buffers: the text cut to maxCount - 1 characters and
// terminated; the result is the number of characters copied.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount);
int GetWindowTextLengthW(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount);
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_WNDPROC = -4;
// GWL_STYLE, GWL_EXSTYLE, and GWL_WNDPROC: the procedure every message of the
// window goes through first (a WNDPROC). A window starts with its own
// procedure; code that replaces it keeps the old value and passes messages on
// with CallWindowProcW, so subclasses form a chain that can act before or
// after the window, swallow a message or set its result.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// Sets the value and returns the previous one (0 on failure). GWL_STYLE keeps
// WS_CHILD as created and takes WS_VISIBLE/WS_DISABLED from the window's state.
// GWL_WNDPROC only on the window's thread.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
// Calls a procedure saved from GWL_WNDPROC with the message.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// First top-level window of this process (topmost first) whose class and
// title match; a null text matches anything.
HWND FindWindowW(LPCWSTR className, LPCWSTR title);
// The id of the thread that owns the window; *processId gets this process.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
// The kernel thread id of the calling thread.
DWORD GetCurrentThreadId();
// There is no shared input queue to attach to on this platform: always FALSE,
// so callers take their plain SetForegroundWindow path.
BOOL AttachThreadInput(DWORD attachFrom, DWORD attachTo, BOOL attach);

// Windows' GetMessagePos: the screen point of the mouse message the calling
// thread is handling, or of the last one it handled, x in the low word and y
// in the high word, each signed (GET_X_LPARAM / GET_Y_LPARAM read it).
DWORD GetMessagePos();
// The window layer's side of GetMessagePos: a widget hands over a mouse
// message's screen point, as the window system gave it, for the time the
// message is handled; a message handled inside it (nested) gives the outer
// one's point back when it ends. Calling thread only.
class MessagePosScope {
public:
    explicit MessagePosScope(POINT screenPoint);
    ~MessagePosScope();
    MessagePosScope(const MessagePosScope&) = delete;
    MessagePosScope& operator=(const MessagePosScope&) = delete;

private:
    POINT m_outer;
    bool m_nested;
};

// The monitor a window (or a screen rectangle) is on: the one with the
// largest share of it, else by flags the nearest one, the primary one or
// null. rcMonitor is the whole screen, rcWork the part panels leave free.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
// Client coordinates of a window <-> screen coordinates.
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// The window's effective dots per inch (96 at 100 %), from the screen it is on.
UINT GetDpiForWindow(HWND hwnd);
