/*
 * Hosts a native window that the application's handler makes on demand. Creation can start from
 * the widget's creation, from a show message or from GetRealWnd, and all three end in
 * CreateRealWnd, which does nothing when a window exists. After creation the window is embedded,
 * sized and initialised, and then the host is notified. Later rectangle and visibility changes are
 * passed on to it.
 */
#include "uikit/controls/SCtrlRealWnd.h"

#include <QWidget>
#include <cwchar>

#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"

namespace SOUI {

HRESULT SCtrlRealWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"setparent")) {
        m_setParent = std::wcstol(value.c_str(), nullptr, 0) != 0;
        return S_FALSE;
    }
    return SRealWnd::SetAttribute(name, value, bLoading);
}

bool SCtrlRealWnd::IsInit() const {
    const SStringW& init = GetInitParam();
    // Any value other than empty, "0" or "false" counts as on, so "1" and "yes" both do.
    return !init.IsEmpty() && init != L"0" && !EqualNoCase(init, L"false");
}

BOOL SCtrlRealWnd::InitFromXml(pugi::xml_node node) {
    BOOL ok = SRealWnd::InitFromXml(node);
    // Cleared first so that a second initialisation does not pile up nodes. The deep copy keeps
    // the parameters usable after the layout document is gone.
    m_params.reset();
    if (pugi::xml_node params = node.child("params")) m_params.append_copy(params);
    return ok;
}

void SCtrlRealWnd::OnWidgetCreated() {
    // Made when first shown, unless "init" asks for it at once.
    if (IsInit()) CreateRealWnd();
}

HWND SCtrlRealWnd::GetRealWnd(bool create) {
    if (!m_realHwnd && create) CreateRealWnd();
    return m_realHwnd;
}

bool SCtrlRealWnd::CreateRealWnd() {
    // Needs the control's own widget as the parent for embedding; a repeated call just reports the
    // existing window.
    if (m_realHwnd || !GetWidget()) return m_realHwnd != nullptr;
    IRealWndHandler* handler = SApplication::getSingleton().GetRealWndHandler();
    HWND host = GetHostHwnd();
    if (!handler || !host) return false;
    m_fromHandler = true;
    m_realHwnd = handler->OnRealWndCreate(this);
    // A handle that is not a live window is treated like none, and resetting it to null lets a
    // later show try again.
    if (!m_realHwnd || !::IsWindow(m_realHwnd)) {
        m_realHwnd = nullptr;
        return false;
    }
    if (QWidget* w = CQtWindowBackend::Instance().GetWidget(m_realHwnd)) {
        CQtWindowBackend::EmbedWidget(w, GetWidget());
        w->setVisible(IsVisible(TRUE));
    }
    // A true return from OnRealWndSize means the handler did the sizing; otherwise the normal
    // placement runs before OnRealWndInit.
    if (!IsInit() && !handler->OnRealWndSize(this)) OnRectChanged();
    handler->OnRealWndInit(this);
    ::SendMessageW(host, UM_REALWND_CREATED, reinterpret_cast<WPARAM>(this), m_setParent ? 1 : 0);
    return true;
}

void SCtrlRealWnd::OnRectChanged() {
    if (!m_realHwnd || !::IsWindow(m_realHwnd)) return;
    IRealWndHandler* handler = SApplication::getSingleton().GetRealWndHandler();
    if (handler && handler->OnRealWndPosition(this, GetClientRect())) return;
    if (QWidget* w = CQtWindowBackend::Instance().GetWidget(m_realHwnd)) {
        CRect rc = GetClientRect();
        // Geometry is relative to the control's widget: a client area at (102,52) in a window at
        // (100,50) places the child at (2,2).
        w->setGeometry(rc.left - m_rcWindow.left, rc.top - m_rcWindow.top, rc.Width(), rc.Height());
    }
}

void SCtrlRealWnd::OnPaint(IRenderTarget* rt) {
    // Red at alpha 1: what lies under an absent native window stays visible.
    rt->FillSolidRect(GetClientRect(), RGBA(255, 0, 0, 1));
    SRealWnd::OnPaint(rt);
}

BOOL SCtrlRealWnd::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_SHOWWINDOW) {
        // The control processes the message first, so IsVisible is asked after its own state has
        // been updated.
        BOOL handled = SWindow::ProcessSwndMessage(msg, wp, lp, result);
        bool visible = wp && IsVisible(TRUE);
        if (visible && !m_realHwnd) CreateRealWnd();
        if (m_realHwnd) ::ShowWindow(m_realHwnd, visible ? SW_SHOWNOACTIVATE : SW_HIDE);
        return handled;
    }
    return SRealWnd::ProcessSwndMessage(msg, wp, lp, result);
}

}  // namespace SOUI
