#pragma once
// Window messages between threads and windows. The engine posts and sends
// messages to window handles without knowing how windows are made; the UI layer
// installs the backend that delivers them (over the Qt event loop). With no
// backend, or for a handle that is not a live window, posting fails as it does
// on Windows for a destroyed window.
#include "platform/WinTypes.h"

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
};

// Installed once at start-up (UI thread) before any worker runs; tests may
// install their own. Passing null removes it.
void SetWindowMessageBackend(IWindowMessageBackend* backend);
IWindowMessageBackend* GetWindowMessageBackend();

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL IsWindow(HWND hwnd);
