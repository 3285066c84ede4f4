/*
 * Ties a C++ object to a window handle of CQtWindowBackend. Create passes the object as the
 * window's message handler, WindowProc tries the message map before the default handling, and
 * OnFinalMessage drops the handle. CMessageDialog::DoModal builds on this with a nested loop that
 * EndDialog stops, and it leaves the owner enabled again only if it was the one that disabled it.
 */
#include "platform/qt/CMessageWindow.h"

CMessageWindow::~CMessageWindow() {
    if (m_hWnd && ::IsWindow(m_hWnd)) CQtWindowBackend::Instance().DetachWindow(m_hWnd);
}

HWND CMessageWindow::Create(const WindowCreateInfo& info) {
    CQtWindowBackend::Install();
    // The handle must be known to the handlers of WM_CREATE: set it as soon
    // as the layer calls in.
    m_hWnd = nullptr;
    HWND hwnd = CQtWindowBackend::Instance().CreateWindowFor(this, info);
    m_hWnd = hwnd;
    return hwnd;
}

HWND CMessageWindow::CreateMessageOnly(const std::wstring& className, const std::wstring& title) {
    WindowCreateInfo info;
    info.className = className;
    info.title = title;
    info.messageOnly = true;
    return Create(info);
}

BOOL CMessageWindow::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

QWidget* CMessageWindow::GetWidget() const { return m_hWnd ? CQtWindowBackend::Instance().GetWidget(m_hWnd) : nullptr; }

LRESULT CMessageWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The first messages arrive while CreateWindowFor is still running, before Create has a handle
    // to store, so it is taken from the message.
    if (!m_hWnd) m_hWnd = hwnd;
    LRESULT result = 0;
    if (ProcessWindowMessage(hwnd, msg, wp, lp, result, 0)) return result;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void CMessageWindow::OnFinalMessage(HWND) { m_hWnd = nullptr; }

int CMessageDialog::DoModal(HWND owner, const WindowCreateInfo& info) {
    m_ended = false;
    m_result = 0;
    if (!m_hWnd || !::IsWindow(m_hWnd)) {
        WindowCreateInfo withOwner = info;
        withOwner.parent = owner && ::IsWindow(owner) ? owner : nullptr;
        // Created hidden, so WM_INITDIALOG can fill the dialog before the user sees it.
        withOwner.style &= ~WS_VISIBLE;
        if (!Create(withOwner)) return -1;
    }
    HWND self = m_hWnd;
    bool disabledOwner = false;
    // An owner that was already disabled, say by another dialog, is not touched and so stays
    // disabled afterwards.
    if (owner && ::IsWindow(owner) && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    ::SendMessageW(self, WM_INITDIALOG, 0, 0);
    // EndDialog called from WM_INITDIALOG sets m_ended, and the dialog is then neither shown nor
    // run.
    if (!m_ended && ::IsWindow(self)) {
        ::ShowWindow(self, SW_SHOW);
        m_inLoop = true;
        int code = m_loop.Run();
        m_inLoop = false;
        // The loop ended without EndDialog, as on WM_QUIT, so its exit code becomes the result.
        if (!m_ended) m_result = code;
    }
    // The owner is enabled and activated while the dialog still exists. Were the dialog destroyed
    // first, the window system could activate some other window.
    if (disabledOwner && ::IsWindow(owner)) {
        ::EnableWindow(owner, TRUE);
        ::SetForegroundWindow(owner);
    }
    if (::IsWindow(self)) ::DestroyWindow(self);
    return m_result;
}

BOOL CMessageDialog::EndDialog(int code) {
    m_result = code;
    m_ended = true;
    m_loop.Quit(code);
    return TRUE;
}
