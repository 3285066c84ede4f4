/*
 * Forwards Win32-style window calls to one process-wide backend, held in an atomic pointer. Most
 * functions go through WithBackend, which supplies the failure value and last error when none is
 * installed; DefWindowProcW, IsWindow and PostQuitMessage test the pointer themselves and leave
 * the last error alone. Text comes back from the backend as a wstring and is then cut to the
 * caller's buffer. The mouse position is kept here per thread instead: MessagePosScope sets it
 * around a message and GetMessagePos packs it.
 */
#include "platform/WinMessage.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/LastError.h"

namespace {
// Not owned: installing another backend does not delete the old one, so the installer must keep it
// alive until no thread can still be inside a call to it.
std::atomic<IWindowMessageBackend*> g_backend{nullptr};

// Calls through the installed backend; with none, the "no window" answer and
// the Windows error for an invalid handle.
template <class R, class F>
R WithBackend(R none, F&& call) {
    // Loaded once, so the null test and the call use the same backend even if another thread
    // replaces it in between.
    IWindowMessageBackend* b = g_backend.load();
    if (!b) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return none;
    }
    return call(b);
}

// Room for the terminator is taken out of maxCount first. A 5-character text with maxCount 4
// copies 3 characters, puts the terminator at index 3 and returns 3; maxCount 1 gives an empty
// string and 0.
int CopyOut(const std::wstring& text, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    int n = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
    std::wmemcpy(buffer, text.data(), static_cast<size_t>(n));
    buffer[n] = L'\0';
    return n;
}

// Never a window of ours: handles from the registry are aligned addresses of
// its own counter space, far above this value.
HWND const kDesktopWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
}  // namespace

void SetWindowMessageBackend(IWindowMessageBackend* backend) { g_backend.store(backend); }
IWindowMessageBackend* GetWindowMessageBackend() { return g_backend.load(); }

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->Post(hwnd, msg, wp, lp); });
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return WithBackend<LRESULT>(0, [&](auto* b) { return b->Send(hwnd, msg, wp, lp); });
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT flags, UINT timeoutMs,
                            LRESULT* result) {
    // The return value tells whether the window answered; the message's own result travels through
    // the pointer, so an answer of 0 can be told from a timeout.
    return WithBackend<LRESULT>(0, [&](auto* b) {
        return static_cast<LRESULT>(b->SendTimeout(hwnd, msg, wp, lp, flags, timeoutMs, result));
    });
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    IWindowMessageBackend* b = g_backend.load();
    return b ? b->DefProc(hwnd, msg, wp, lp) : 0;
}

// With no backend there are no windows, so this is a plain "no" and not an error.
BOOL IsWindow(HWND hwnd) {
    IWindowMessageBackend* b = g_backend.load();
    return b ? b->IsWindow(hwnd) : FALSE;
}

void PostQuitMessage(int exitCode) {
    if (IWindowMessageBackend* b = g_backend.load()) b->PostQuit(exitCode);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    return WithBackend<UINT_PTR>(0, [&](auto* b) { return b->SetTimer(hwnd, id, elapseMs, proc); });
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->KillTimer(hwnd, id); });
}

BOOL DestroyWindow(HWND hwnd) {
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->DestroyWindow(hwnd); });
}

BOOL IsWindowVisible(HWND hwnd) {
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->IsWindowVisible(hwnd); });
}

BOOL IsIconic(HWND hwnd) {
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->IsIconic(hwnd); });
}

BOOL IsZoomed(HWND hwnd) {
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->IsZoomed(hwnd); });
}

BOOL IsWindowEnabled(HWND hwnd) {
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->IsWindowEnabled(hwnd); });
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->EnableWindow(hwnd, enable); });
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->ShowWindow(hwnd, cmd); });
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags); });
}

// SWP_NOZORDER makes the null insertAfter ignored; without it null would mean HWND_TOP and raise
// the window. The repaint argument has no effect.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL /*repaint*/) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    // Refused before the backend is asked, and without setting the last error. The other functions
    // here that test their pointer argument first do the same.
    if (!rect) return FALSE;
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->GetWindowRect(hwnd, rect); });
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!rect) return FALSE;
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->GetClientRect(hwnd, rect); });
}

HWND GetParent(HWND hwnd) {
    return WithBackend<HWND>(nullptr, [&](auto* b) { return b->GetParent(hwnd); });
}

HWND SetParent(HWND child, HWND newParent) {
    return WithBackend<HWND>(nullptr, [&](auto* b) { return b->SetParent(child, newParent); });
}

BOOL SetForegroundWindow(HWND hwnd) {
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->SetForegroundWindow(hwnd); });
}

HWND GetForegroundWindow() {
    return WithBackend<HWND>(nullptr, [&](auto* b) { return b->GetForegroundWindow(); });
}

HWND GetFocus() {
    return WithBackend<HWND>(nullptr, [&](auto* b) { return b->GetFocus(); });
}

HWND SetFocus(HWND hwnd) {
    return WithBackend<HWND>(nullptr, [&](auto* b) { return b->SetFocus(hwnd); });
}

HWND GetDesktopWindow() { return kDesktopWindow; }

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
    if (buffer && maxCount > 0) buffer[0] = L'\0';
    std::wstring text;
    // The backend's return value is dropped: the result is counted from what it put in text, so a
    // call that leaves text empty yields an empty buffer and 0.
    WithBackend<int>(0, [&](auto* b) { return b->GetWindowText(hwnd, &text); });
    return CopyOut(text, buffer, maxCount);
}

// The terminator is not counted, so a 5-character title needs maxCount 6 in GetWindowTextW.
int GetWindowTextLengthW(HWND hwnd) {
    std::wstring text;
    WithBackend<int>(0, [&](auto* b) { return b->GetWindowText(hwnd, &text); });
    return static_cast<int>(text.size());
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    // Null is taken as an empty text, because a wstring must not be built from a null pointer.
    std::wstring value = text ? text : L"";
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->SetWindowText(hwnd, value); });
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount) {
    if (buffer && maxCount > 0) buffer[0] = L'\0';
    std::wstring name;
    WithBackend<int>(0, [&](auto* b) { return b->GetClassName(hwnd, &name); });
    return CopyOut(name, buffer, maxCount);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    return WithBackend<LONG_PTR>(0, [&](auto* b) { return b->GetWindowLong(hwnd, index); });
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    return WithBackend<LONG_PTR>(0, [&](auto* b) { return b->SetWindowLong(hwnd, index, value); });
}

// Calls the procedure directly on the calling thread, with no backend involved.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return proc ? proc(hwnd, msg, wp, lp) : 0;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR title) {
    return WithBackend<HWND>(nullptr, [&](auto* b) { return b->FindWindow(className, title); });
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    return WithBackend<DWORD>(0, [&](auto* b) { return b->GetWindowThreadProcessId(hwnd, processId); });
}

// The kernel id fits a DWORD, which a pthread_t on 64-bit Linux need not.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return FALSE; }

namespace {
thread_local POINT t_messagePos{0, 0};
// Number of MessagePosScope objects now alive on this thread.
thread_local int t_messagePosDepth = 0;
}  // namespace

// Each coordinate is cut to 16 bits so that a negative one cannot spill into the other half: (-5,
// 10) packs to 0x000AFFFB, and the low word read as signed is -5 again. Values outside -32768 to
// 32767 do not survive.
DWORD GetMessagePos() {
    return static_cast<DWORD>(MAKELPARAM(static_cast<unsigned>(t_messagePos.x) & 0xFFFFu,
                                         static_cast<unsigned>(t_messagePos.y) & 0xFFFFu));
}

// The outer point is saved in the initialiser list, before the body overwrites it. Scopes must end
// in reverse order on the thread that made them.
MessagePosScope::MessagePosScope(POINT screenPoint) : m_outer(t_messagePos), m_nested(t_messagePosDepth > 0) {
    t_messagePos = screenPoint;
    ++t_messagePosDepth;
}

MessagePosScope::~MessagePosScope() {
    --t_messagePosDepth;
    // The outermost scope leaves its point in place, so GetMessagePos still reports the last
    // message after handling ends. With (50, 60) nested in (10, 10), the inner end restores (10,
    // 10) and the outer end keeps it.
    if (m_nested) t_messagePos = m_outer;
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    return WithBackend<HMONITOR>(nullptr, [&](auto* b) { return b->MonitorFromWindow(hwnd, flags); });
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect) return nullptr;
    return WithBackend<HMONITOR>(nullptr, [&](auto* b) { return b->MonitorFromRect(*rect, flags); });
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    if (!point) return FALSE;
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->ClientToScreen(hwnd, point); });
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    if (!point) return FALSE;
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->ScreenToClient(hwnd, point); });
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
    if (!info) return FALSE;
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->GetMonitorInfo(monitor, info); });
}

// Without a backend the answer is 96, not 0, so scaling by dpi / 96 stays at 1.
UINT GetDpiForWindow(HWND hwnd) {
    return WithBackend<UINT>(96, [&](auto* b) { return b->GetDpiForWindow(hwnd); });
}

// With no backend the callable is destroyed without being run, and FALSE is the caller's sign of
// that.
BOOL PostWindowCall(HWND hwnd, std::function<void()> call) {
    return WithBackend<BOOL>(FALSE, [&](auto* b) { return b->PostCall(hwnd, std::move(call)); });
}
