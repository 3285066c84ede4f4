#pragma once
// "scrollview": a QScrollArea whose content (the children) has the view size
// viewSize="w,h": a number is fixed, -1 or -2 follow the content but never
// less than the visible area, so the view scrolls only where the content is
// larger. Children lay out inside the view (vbox/hbox/pos as usual); their
// window rectangles are view positions offset to the control's client origin
// (they do not move while scrolling). UI thread only.
#include "uikit/soui/SWindow.h"

class QScrollArea;

namespace SOUI {

class SScrollView : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"scrollview")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void UpdateChildrenPosition() override;
    CRect GetChildrenLayoutRect() override;
    QWidget* GetChildrenWidgetParent() const override;
    CPoint GetChildrenOrigin() const override { return GetClientRect().TopLeft(); }
    CSize GetViewSize() const { return m_view; }
    // Scroll position in pixels.
    CPoint GetViewOrigin() const;
    void SetViewOrigin(CPoint pt);

protected:
    void OnWidgetCreated() override;
    void OnRectChanged() override;

    SLayoutSize m_viewW{SLayoutSize::SIZE_MATCH_PARENT, SLayoutSize::px};
    SLayoutSize m_viewH{SLayoutSize::SIZE_MATCH_PARENT, SLayoutSize::px};
    CSize m_view;
    QScrollArea* m_area = nullptr;
    QWidget* m_content = nullptr;
};

}  // namespace SOUI
