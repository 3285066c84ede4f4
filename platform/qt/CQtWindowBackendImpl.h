#pragma once
// The window backend's own records, shared by its files (CQtWindowBackend.cpp,
// QtWidgetBridge.cpp, QtScreenMonitors.cpp); nothing else includes this.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/LastError.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtThreadQueue.h"

namespace qtwindow {

// The layer's record of one window.
struct WindowEntry {
    HWND hwnd = nullptr;
    std::shared_ptr<ThreadQueue> queue;  // the window's thread
    std::wstring className;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool dialogKeys = false;

    // Published state: written on the window's thread, read anywhere, under Impl::lock.
    std::wstring text;
    HWND parent = nullptr;
    bool visible = false;
    bool iconic = false;
    bool zoomed = false;
    bool enabled = true;
    RECT rect;
    uint64_t z = 0;
    bool destroying = false;

    // Window's thread only (read and written under Impl::lock): the first
    // procedure of the chain; OwnWindowProc is the window's own object.
    WNDPROC wndproc = nullptr;

    // Window's thread only.
    IWindowProc* proc = nullptr;
    QPointer<QWidget> widget;
    bool ownsWidget = false;
    QObject* bridge = nullptr;
    std::map<UINT_PTR, std::unique_ptr<QTimer>> timers;
    int depth = 0;
    bool finalPending = false;
    UINT lastDpi = 96;
};

}  // namespace qtwindow

struct CQtWindowBackend::Impl final : qtwindow::ThreadQueueSink {
    using WindowEntry = qtwindow::WindowEntry;
    using ThreadQueue = qtwindow::ThreadQueue;

    std::mutex lock;  // registry and the published window state
    std::unordered_map<HWND, std::shared_ptr<WindowEntry>> windows;
    uintptr_t nextHandle = 0x100000;
    uint64_t nextZ = 0;
    HWND foreground = nullptr;
    std::shared_ptr<ThreadQueue> uiQueue;

    std::shared_ptr<WindowEntry> Find(HWND hwnd);
    void Publish(WindowEntry& e);
    LRESULT Call(const std::shared_ptr<WindowEntry>& e, UINT msg, WPARAM wp, LPARAM lp);
    void DeliverPosted(MSG msg) override;
    void RunPostedCall(HWND hwnd, const std::function<void()>& call) override;
    void FireTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc);
    BOOL DestroyNow(const std::shared_ptr<WindowEntry>& e);
    void Raise(HWND hwnd);
    void BroadcastDisplayChange();
    void SendDpiChanged(HWND hwnd);
    void ForgetThreadWindows(ThreadQueue* queue) override;
    // The window's own procedure as a WNDPROC: the last link of its chain.
    static LRESULT OwnWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    // Runs fn on the window's thread (directly when that is the caller) and
    // returns its result; `none` when the window is gone.
    template <class R>
    R OnWindowThread(HWND hwnd, R none, std::function<R(const std::shared_ptr<WindowEntry>&)> fn);
};

// The backend's records (one backend per process, made on first use).
CQtWindowBackend::Impl* BackendImpl();

template <class R>
R CQtWindowBackend::Impl::OnWindowThread(HWND hwnd, R none,
                                         std::function<R(const std::shared_ptr<WindowEntry>&)> fn) {
    auto e = Find(hwnd);
    if (!e) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return none;
    }
    if (qtwindow::IsCurrent(e->queue)) return fn(e);
    LRESULT out = 0;
    R value = none;
    bool ok = qtwindow::CallOnThread(
        e->queue,
        [this, hwnd, &value, &fn]() -> LRESULT {
            if (auto again = Find(hwnd)) value = fn(again);
            return 0;
        },
        -1, &out);
    return ok ? value : none;
}
