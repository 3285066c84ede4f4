/*
 * Ties a native window's lifetime and geometry to a layout control. OnWidgetCreated gets the
 * window from the application's handler or, without one, from CreateNativeChild, embeds its widget
 * and places it; OnRectChanged keeps it in place afterwards. ReleaseReal undoes this from
 * WM_DESTROY or the destructor, whichever comes first.
 */
#include "uikit/soui/SRealWnd.h"

#include <QWidget>

#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"

namespace SOUI {

SRealWnd::~SRealWnd() { ReleaseReal(); }

HRESULT SRealWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"wndclass")) m_wndClass = value;
    else if (EqualNoCase(name, L"wndname")) m_wndName = value;
    else if (EqualNoCase(name, L"init")) m_init = value;
    else return SWindow::SetAttribute(name, value, bLoading);
    return S_FALSE;
}

HWND SRealWnd::CreateNativeChild() {
    // A living child is returned again, so repeated calls do not create a second one.
    if (m_ownChild.m_hWnd && ::IsWindow(m_ownChild.m_hWnd)) return m_ownChild.m_hWnd;
    HWND host = GetHostHwnd();
    if (!host || !GetWidget()) return nullptr;
    auto* native = new QWidget(GetWidget());
    native->setAttribute(Qt::WA_NativeWindow, true);
    // Without this Qt would turn the parent widgets into native windows too.
    native->setAttribute(Qt::WA_DontCreateNativeAncestors, true);
    WindowCreateInfo info;
    info.className = m_wndClass.IsEmpty() ? SStringW(L"realwnd") : m_wndClass;
    info.title = m_wndName;
    info.style = WS_CHILD | WS_VISIBLE;
    info.parent = host;
    info.widget = native;
    HWND hwnd = m_ownChild.Create(info);
    // After a failed Create the new widget is of no use, so it is deleted now and not left until
    // its parent goes.
    if (!hwnd) delete native;
    return hwnd;
}

void SRealWnd::OnWidgetCreated() {
    if (m_realHwnd || !GetHostHwnd()) return;
    IRealWndHandler* handler = SApplication::getSingleton().GetRealWndHandler();
    m_fromHandler = handler != nullptr;
    m_realHwnd = handler ? handler->OnRealWndCreate(this) : CreateNativeChild();
    if (!m_realHwnd) return;
    if (QWidget* w = CQtWindowBackend::Instance().GetWidget(m_realHwnd)) {
        CQtWindowBackend::EmbedWidget(w, GetWidget());
        w->show();
    }
    if (handler) handler->OnRealWndInit(this);
    // The control may have received its rectangle before the window existed, so the window is
    // placed once here.
    OnRectChanged();
}

void SRealWnd::OnRectChanged() {
    if (!m_realHwnd) return;
    IRealWndHandler* handler = SApplication::getSingleton().GetRealWndHandler();
    if (m_fromHandler && handler && handler->OnRealWndSize(this)) return;
    if (QWidget* w = CQtWindowBackend::Instance().GetWidget(m_realHwnd)) {
        CRect rc = GetClientRect();
        w->setGeometry(rc.left - m_rcWindow.left, rc.top - m_rcWindow.top, rc.Width(), rc.Height());
    }
}

void SRealWnd::ReleaseReal() {
    if (!m_realHwnd) return;
    HWND real = m_realHwnd;
    // Cleared before the callbacks, so a second or nested call returns at the top and the handler
    // is told only once.
    m_realHwnd = nullptr;
    if (m_fromHandler) {
        // The pointer form is used because the application object may already be gone when a
        // control is destroyed.
        if (SApplication* app = SApplication::getSingletonPtr())
            if (IRealWndHandler* handler = app->GetRealWndHandler()) handler->OnRealWndDestroy(this);
    }
    // Only the child made by CreateNativeChild is destroyed here, also when a handler returned it;
    // another window stays the handler's business.
    if (real == m_ownChild.m_hWnd && ::IsWindow(real)) ::DestroyWindow(real);
}

BOOL SRealWnd::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_DESTROY) {
        ReleaseReal();
        result = 0;
        return TRUE;
    }
    if (msg == WM_SHOWWINDOW && m_realHwnd) ::ShowWindow(m_realHwnd, wp ? SW_SHOWNOACTIVATE : SW_HIDE);
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

}  // namespace SOUI
