#pragma once
// "scrollview": a QScrollArea whose content (the children) has the view size
// viewSize="w,h": a number is fixed, -1 or -2 follow the content but never
// less than the visible area, so the view scrolls only where the content is
// larger. Children lay out inside the view (vbox/hbox/pos as usual); their
// window rectangles are host client coordinates that follow the scroll (a
// child scrolled out of sight lies outside the control's client rectangle),
// so tips and relayed mouse points match what the user sees. The wheel moves
// the view by scrollSpeed pixels a notch (60 unless set), vertically where it
// can; every change of the position fires EVT_SCROLL. sbEnable (bits: 1
// horizontal, 2 vertical; 3 by default) shows the scroll bars where needed.
// UI thread only.
#include "uikit/soui/SWindow.h"

class QScrollArea;

namespace SOUI {

class SScrollView : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"scrollview")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void UpdateChildrenPosition() override;
    // The content's size; with a fixed width narrower than the content, the
    // horizontal scroll bar's height is added so no line hides under it.
    SIZE GetDesiredSize(int wid, int hei) override;
    CRect GetChildrenLayoutRect() override;
    QWidget* GetChildrenWidgetParent() const override;
    // Where the view's point (0, 0) is in host client coordinates.
    CPoint GetChildrenOrigin() const override;
    CSize GetViewSize() const { return m_view; }
    // Scroll position in pixels.
    CPoint GetViewOrigin() const;
    void SetViewOrigin(CPoint pt);
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

protected:
    void OnWidgetCreated() override;
    void OnRectChanged() override;
    void ApplyBarPolicy();

    SLayoutSize m_viewW{SLayoutSize::SIZE_MATCH_PARENT, SLayoutSize::px};
    SLayoutSize m_viewH{SLayoutSize::SIZE_MATCH_PARENT, SLayoutSize::px};
    CSize m_view;
    int m_scrollSpeed = 60;  // pixels a wheel notch moves (at 100 %)
    int m_wheelRest = 0;     // wheel delta short of a notch
    int m_barsEnabled = 3;
    QScrollArea* m_area = nullptr;
    QWidget* m_content = nullptr;
};

}  // namespace SOUI
