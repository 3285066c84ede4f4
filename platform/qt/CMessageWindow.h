#pragma once
// A window of our own: a handle in the layer's registry, a message map, and
// (unless message-only) a QWidget. Derive, write a message map (WinMsgMap.h),
// and Create it; unhandled messages go to DefWindowProcW (WM_CLOSE destroys).
//
// Lifetime: DestroyWindow ends the window; OnFinalMessage is the last call and
// may delete the object. Deleting the object while its window lives forgets
// the window without sending it anything (no handler of a half-destroyed
// object can run).
//
// CMessageDialog adds the modal run: DoModal disables the owner, sends
// WM_INITDIALOG, shows the dialog and runs a nested message loop until
// EndDialog, then re-enables and activates the owner and destroys the window.
#include <string>

#include "platform/qt/CMessageLoop.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/IWindowProc.h"
#include "platform/qt/WinMsgMap.h"

class CMessageWindow : public CMessageMap, public IWindowProc {
public:
    CMessageWindow() = default;
    ~CMessageWindow() override;
    CMessageWindow(const CMessageWindow&) = delete;
    CMessageWindow& operator=(const CMessageWindow&) = delete;

    // UI thread (any thread for message-only windows). Null on failure.
    HWND Create(const WindowCreateInfo& info);
    // A window with no widget: it only receives messages and timers.
    HWND CreateMessageOnly(const std::wstring& className, const std::wstring& title = L"");
    BOOL DestroyWindow();

    HWND GetHwnd() const { return m_hWnd; }
    // Window's thread; null for message-only windows.
    QWidget* GetWidget() const;

    BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD = 0) override { return FALSE; }
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
    void OnFinalMessage(HWND hwnd) override;

    HWND m_hWnd = nullptr;
};

class CMessageDialog : public CMessageWindow {
public:
    // Creates the dialog (when it does not exist yet) as a window owned by
    // owner, runs it and returns the code given to EndDialog. A WM_QUIT
    // reaching the dialog's loop ends it too (and is handed on).
    int DoModal(HWND owner, const WindowCreateInfo& info);
    BOOL EndDialog(int code);
    CMessageLoop* GetModalLoop() { return &m_loop; }
    bool IsInModalLoop() const { return m_inLoop; }

private:
    CMessageLoop m_loop;
    int m_result = 0;
    bool m_ended = false;
    bool m_inLoop = false;
};
