#pragma once
// The window-message layer over Qt: a registry of window handles, each backed
// by a QWidget (or by nothing, for message-only windows), and the backend of
// platform/WinMessage.h that delivers messages to them.
//
// - A window belongs to the thread that created it (widget windows: the UI
//   thread). Its IWindowProc is only ever called on that thread.
// - Posted messages travel as Qt events to a per-thread receiver, so they are
//   delivered by any Qt event loop of that thread, nested ones included, in
//   the order posted; a message to a window destroyed meanwhile is dropped.
// - A send from another thread is queued for the window's thread and the
//   sender waits; while it waits it serves sends addressed to its own thread.
// - Qt events of the widget become messages: WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
//   WM_CLOSE (the close button; DefWindowProcW then destroys the window),
//   WM_DPICHANGED (moved to a screen with another DPI), WM_DISPLAYCHANGE (to
//   every top-level window when a screen's geometry changes), and, for
//   windows created with dialog keys, WM_COMMAND IDCANCEL on Esc.
// - GWL_WNDPROC: every message goes through the window's first procedure;
//   the window's own object is reached through Impl::OwnWindowProc.
// - DestroyWindow (window's thread only): WM_DESTROY, then the child and
//   owned windows, then WM_NCDESTROY, then the handle is gone, then
//   OnFinalMessage once no WindowProc frame of the window is active.
//
// Install() once on the UI thread after the QApplication exists.
#include <QtGlobal>
#include <string>

#include "platform/WinMessage.h"
#include "platform/qt/IWindowProc.h"

class QWidget;

struct WindowCreateInfo {
    std::wstring className;
    std::wstring title;
    DWORD style = 0;    // WS_CHILD, WS_VISIBLE, WS_DISABLED
    DWORD exStyle = 0;  // WS_EX_TOPMOST, WS_EX_LAYERED (kept for GetWindowLongPtrW)
    HWND parent = nullptr;  // the parent of a child window, the owner of a top-level one
    RECT rect;              // used when it is not empty
    void* createParam = nullptr;  // CREATESTRUCTW::lpCreateParams of WM_CREATE
    bool messageOnly = false;     // no widget at all
    QWidget* widget = nullptr;    // an existing widget to adopt (not deleted by the layer)
    bool dialogKeys = false;      // Esc sends WM_COMMAND IDCANCEL
};

class CQtWindowBackend : public IWindowMessageBackend {
public:
    static CQtWindowBackend& Instance();
    // UI thread, after the QApplication exists. Installs the backend and
    // remembers the UI thread. Idempotent.
    static void Install();

    // Calling thread becomes the window's thread. WM_CREATE is sent before it
    // returns; a WM_CREATE result of -1 destroys the window and gives null.
    HWND CreateWindowFor(IWindowProc* proc, const WindowCreateInfo& info);
    // Window's thread: forgets the window without sending anything (its object
    // is going away); its widget is deleted when the layer made it.
    void DetachWindow(HWND hwnd);
    // Window's thread.
    QWidget* GetWidget(HWND hwnd);
    // UI thread. Puts a window's widget into parent as a child (a native
    // window embedded in a control). Windows it owned that are now its
    // ancestors lose that owner link: a window owned by its own descendant
    // makes Qt's ancestor walks loop forever.
    static void EmbedWidget(QWidget* w, QWidget* parent);
    // UI thread: the window of a widget or of its nearest registered ancestor.
    HWND FromWidget(const QWidget* widget);

    BOOL Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
    LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL IsWindow(HWND hwnd) override;
    BOOL SendTimeout(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT flags, UINT timeoutMs,
                     LRESULT* result) override;
    void PostQuit(int exitCode) override;
    BOOL PostCall(HWND hwnd, std::function<void()> call) override;
    LRESULT DefProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
    UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) override;
    BOOL KillTimer(HWND hwnd, UINT_PTR id) override;
    BOOL DestroyWindow(HWND hwnd) override;
    BOOL IsWindowVisible(HWND hwnd) override;
    BOOL IsIconic(HWND hwnd) override;
    BOOL IsZoomed(HWND hwnd) override;
    BOOL IsWindowEnabled(HWND hwnd) override;
    BOOL EnableWindow(HWND hwnd, BOOL enable) override;
    BOOL ShowWindow(HWND hwnd, int cmd) override;
    BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) override;
    BOOL GetWindowRect(HWND hwnd, RECT* rect) override;
    BOOL GetClientRect(HWND hwnd, RECT* rect) override;
    HWND GetParent(HWND hwnd) override;
    HWND SetParent(HWND child, HWND newParent) override;
    BOOL SetForegroundWindow(HWND hwnd) override;
    HWND GetForegroundWindow() override;
    HWND GetFocus() override;
    HWND SetFocus(HWND hwnd) override;
    int GetWindowText(HWND hwnd, std::wstring* text) override;
    BOOL SetWindowText(HWND hwnd, const std::wstring& text) override;
    int GetClassName(HWND hwnd, std::wstring* name) override;
    LONG_PTR GetWindowLong(HWND hwnd, int index) override;
    LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value) override;
    HWND FindWindow(const wchar_t* className, const wchar_t* title) override;
    DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) override;
    HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) override;
    HMONITOR MonitorFromRect(const RECT& rect, DWORD flags) override;
    BOOL ClientToScreen(HWND hwnd, POINT* point) override;
    BOOL ScreenToClient(HWND hwnd, POINT* point) override;
    BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) override;
    UINT GetDpiForWindow(HWND hwnd) override;

    // Implementation details shared with the bridge objects of the .cpp.
    struct Impl;

private:
    CQtWindowBackend();
    Impl* m_impl;
};
