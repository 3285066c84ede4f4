#pragma once
// "realwnd": a native window inside a layout (the video window is one). When
// the control's widget exists it asks the application's real-window handler
// for the window (OnRealWndCreate), moves that window's widget into itself,
// keeps it on the client rectangle (unless OnRealWndSize says it did that)
// and gives it back with OnRealWndDestroy when the host goes. Without a
// handler it makes a plain native child window itself. Native windows need
// a real window system (the xcb platform); offscreen they are plain widgets.
// Attributes kept for the handler: "wndclass", "wndname", "init".
#include "platform/qt/CMessageWindow.h"
#include "uikit/soui/SWindow.h"

namespace SOUI {

class SRealWnd : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"realwnd")
public:
    ~SRealWnd() override;
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    HWND GetRealHwnd() const { return m_realHwnd; }
    const SStringW& GetWndClass() const { return m_wndClass; }
    const SStringW& GetWndName() const { return m_wndName; }
    const SStringW& GetInitParam() const { return m_init; }
    void* GetData() const { return m_data; }
    void SetData(void* data) { m_data = data; }
    // A native child window of the host inside this control, owned by the
    // control; handlers may return it from OnRealWndCreate.
    HWND CreateNativeChild();

protected:
    void OnWidgetCreated() override;
    void OnRectChanged() override;
    void ReleaseReal();

    SStringW m_wndClass, m_wndName, m_init;
    void* m_data = nullptr;
    HWND m_realHwnd = nullptr;
    bool m_fromHandler = false;
    CMessageWindow m_ownChild;
};

}  // namespace SOUI
