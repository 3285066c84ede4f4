#pragma once
// SItemPanel: one row of a list view, a tree of windows without widgets. The
// list (its IItemContainer) places it in host client coordinates, paints it
// with Draw and feeds it the mouse messages that fall on it (DoFrameEvent);
// the panel passes them on to the window under the pointer, keeps the hover
// window and captures the window a button went down on until the button comes
// up. What its windows ask of a widget (redraw, capture, focus, relayout) and
// the events nobody subscribed to go to the list. Attributes of the template:
// "colorNormal", "colorHover", "colorSelected" (background by state; the
// selected state is WndState_Check). UI thread only.
#include "uikit/soui/SWindow.h"

namespace SOUI {

class SItemPanel;

class IItemContainer {
public:
    virtual ~IItemContainer() = default;
    virtual void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) = 0;
    virtual BOOL OnItemGetRect(const SItemPanel* pItem, CRect& rcItem) const = 0;
    virtual BOOL IsItemRedrawDelay() const = 0;
    virtual void OnItemRequestRelayout(SItemPanel* pItem) = 0;
    // Unhandled events of the panel's windows; TRUE when handled.
    virtual BOOL OnItemEvent(SItemPanel* pItem, EventArgs& evt) = 0;
    // The panel's window asked for the focus.
    virtual void OnItemSetFocus(SItemPanel* pItem, SWindow* who) = 0;
};

// An event of a window in an item panel, fired by the list when the window's
// own subscribers left it.
inline constexpr int EVT_OFPANEL = 9000;
class EventOfPanel : public EventArgs {
public:
    EventOfPanel(SWindow* list, SItemPanel* panel, EventArgs* org)
        : EventArgs(list, EVT_OFPANEL), pPanel(panel), pOrgEvt(org) {}
    SItemPanel* pPanel;
    EventArgs* pOrgEvt;
};

class SItemPanel : public SWindow, public IWindowlessRoot {
    SOUI_CLASS_NAME(SWindow, L"itempanel")
public:
    // frameHost: the list the panel belongs to (its host and scale).
    SItemPanel(SWindow* frameHost, IItemContainer* container);
    ~SItemPanel() override;

    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    IWindowlessRoot* GetWindowlessRoot() override { return this; }

    void SetItemIndex(LPARAM index) { m_index = index; }
    LPARAM GetItemIndex() const { return m_index; }
    SWindow* GetFrameHost() const { return m_frameHost; }

    // A mouse message from the list (point in host client coordinates);
    // WM_MOUSEHOVER / WM_MOUSELEAVE when the pointer enters or leaves the panel.
    LRESULT DoFrameEvent(UINT msg, WPARAM wp, LPARAM lp);
    // Paints the panel and its windows at their rectangles.
    void Draw(IRenderTarget* rt);
    // The deepest visible window under pt that takes the mouse (the panel itself at least).
    SWindow* HitTest(CPoint pt);
    BOOL OnSetCursor(const CPoint& pt) override;
    // The tip of the window under pt (its own or its nearest ancestor's).
    SStringW GetTipAt(CPoint pt);
    // Forgets hover and capture windows (the panel is refilled for another row).
    void ResetTracking();
    SWindow* GetCaptureChild() const { return m_captureChild; }

    // IWindowlessRoot
    void OnWindowlessInvalidate(const RECT& rc) override;
    void OnWindowlessCapture(SWindow* who, BOOL capture) override;
    void OnWindowlessFocus(SWindow* who) override;
    void OnWindowlessRelayout(SWindow* who) override;
    BOOL OnWindowlessEvent(EventArgs& evt) override;

    bool IsRelayoutPending() const { return m_relayoutPending; }
    void ClearRelayoutPending() { m_relayoutPending = false; }

protected:
    void OnDrawBkgnd(IRenderTarget* rt) override;
    static void PaintTree(SWindow* w, IRenderTarget* rt);
    void SetHoverChild(SWindow* w);

    SWindow* m_frameHost;
    IItemContainer* m_itemContainer;
    LPARAM m_index = -1;
    SWindow* m_hoverChild = nullptr;
    SWindow* m_captureChild = nullptr;
    COLORREF m_crNormal = CR_INVALID;
    COLORREF m_crHover = CR_INVALID;
    COLORREF m_crSelected = CR_INVALID;
    bool m_relayoutPending = false;
};

}  // namespace SOUI
