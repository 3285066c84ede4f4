#pragma once
// Seeing the messages of a window that the code does not own, before and after
// the window's own procedure. Attaching puts one shared procedure at the head
// of the window's GWL_WNDPROC chain (once per window, however many objects
// attach); it calls the before callbacks, then the saved procedure, then the
// after callbacks. The saved procedure goes back when the last object detaches.
//
// Shared procedure, for a message to a subclassed window:
// - result = 1; each before callback runs in turn and its return value becomes
//   the result; a 0 stops the loop (the message is swallowed);
// - result still 1: the saved procedure runs and gives the result;
// - each after callback runs in turn (a 0 stops the loop); their values are
//   not used.
// So a before callback returning a value other than 1 sets the result and
// keeps the message from the window.
//
// UI thread only (the window's thread); the tables are not locked.
#include <functional>

#include "platform/WinMessage.h"

class CSubclassWnd {
public:
    using Callback = std::function<long(HWND, UINT, WPARAM, LPARAM)>;

    CSubclassWnd() = default;
    ~CSubclassWnd();
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;

    // -1 when hwnd is not a window or this object is attached already; else 0.
    int Attach(HWND hwnd, Callback before, Callback after);
    // Always 0; a detached object does nothing.
    int Detach();
    HWND GetHwnd() const { return m_hwnd; }

private:
    static LRESULT SharedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND m_hwnd = nullptr;
};

// The same with a virtual handler in place of callbacks: OnWndProc is a
// before callback (1 passes the message on, 0 swallows it, any other value is
// the result); there is no after step.
class CjHookWndProc {
public:
    explicit CjHookWndProc(HWND hwnd = nullptr);
    virtual ~CjHookWndProc();
    CjHookWndProc(const CjHookWndProc&) = delete;
    CjHookWndProc& operator=(const CjHookWndProc&) = delete;

    int Attach(HWND hwnd);
    int Detach();
    HWND GetHwnd() const { return m_hwnd; }

protected:
    virtual long OnWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

private:
    static LRESULT SharedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND m_hwnd = nullptr;
};
