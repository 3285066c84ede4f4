#pragma once
// "realwnd2": the toolkit's real-window host made lazily. The native window
// is asked of the application's real-window handler when the control is first
// shown (or at once with "init" on, or by GetRealWnd(true)), follows the
// control's visibility and rectangle, and the host is told with
// UM_REALWND_CREATED (wParam the control, lParam "setparent"). The native
// window is a child widget of the control, so moving the control to another
// parent (SWindow::MoveToParent) carries it along with its window-system id.
// A "params" child node is kept for the handler. Without a handler, or when
// it makes no window, nothing is shown and nothing is sent. UI thread only.
#include <pugixml.hpp>

#include "uikit/soui/SRealWnd.h"

namespace SOUI {

inline constexpr UINT UM_REALWND_CREATED = WM_USER + 369;

class SCtrlRealWnd : public SRealWnd {
    SOUI_CLASS_NAME(SRealWnd, L"realwnd2")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    BOOL InitFromXml(pugi::xml_node node) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

    // The native window; with create, made now when there is none.
    HWND GetRealWnd(bool create);
    bool GetSetParent() const { return m_setParent; }
    bool IsInit() const;
    // The "params" node of the layout (empty when there was none).
    pugi::xml_node GetParams() const { return m_params.child("params"); }

protected:
    void OnWidgetCreated() override;
    void OnRectChanged() override;
    void OnPaint(IRenderTarget* rt) override;

private:
    bool CreateRealWnd();

    bool m_setParent = false;
    pugi::xml_document m_params;
};

}  // namespace SOUI
