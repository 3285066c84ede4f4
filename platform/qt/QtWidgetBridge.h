#pragma once
// Turns a window's Qt widget events into the messages windows expect
// (WM_SIZE, WM_MOVE, WM_WINDOWPOSCHANGED, WM_SHOWWINDOW, WM_CLOSE, Esc as
// IDCANCEL in dialogs, WM_DPICHANGED when the window changes screens). One per
// window, living on the window's thread (the UI thread).
#include <QObject>
#include <memory>

#include "platform/WinMessage.h"

class QWindow;

namespace qtwindow {

struct WindowEntry;

class WidgetBridge : public QObject {
public:
    explicit WidgetBridge(HWND hwnd) : m_hwnd(hwnd) {}

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The window's new place in its parent (the screen for a top-level window)
    // and its whole size, as WM_WINDOWPOSCHANGED reports them.
    static void SendPosChanged(const std::shared_ptr<WindowEntry>& e, UINT flags);

    // Called when the native window exists: follow its screen for DPI changes.
    void WatchScreen(QWindow* window);

private:
    HWND m_hwnd;
    bool m_watching = false;
};

}  // namespace qtwindow
