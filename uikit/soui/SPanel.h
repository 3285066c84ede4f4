#pragma once
// SPanel: a painted control with its own scroll offsets. Content larger than
// the view (SetViewSize) scrolls: the wheel by lines (GetScrollLineSize, three
// lines a notch), and scroll bars (Qt scroll bars at the right and bottom
// edges) appear where the content is larger, unless switched off
// (ShowScrollBar). Derived controls paint their content moved by the
// offsets and react in OnScroll. UI thread only.
#include "uikit/soui/SWindow.h"

class QScrollBar;

namespace SOUI {

class SPanel : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"panel")
public:
    SPanel();
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;

    // Where the content shows, scroll bars included (the client rectangle;
    // a list takes its header off).
    virtual CRect GetScrollArea() const { return GetClientRect(); }
    // The scroll area less the scroll bars shown.
    CRect GetViewRect() const;
    CSize GetViewSize() const { return m_viewSize; }
    void SetViewSize(CSize size);
    int GetScrollPos(BOOL vertical) const { return vertical ? m_posV : m_posH; }
    // Clamped to the content; TRUE when it moved.
    BOOL SetScrollPos(BOOL vertical, int pos, BOOL redraw = TRUE);
    int GetScrollMax(BOOL vertical) const;
    // Whether a bar may show (it still shows only when the content is larger).
    void ShowScrollBar(BOOL vertical, BOOL show);
    BOOL HasScrollBar(BOOL vertical) const;
    virtual int GetScrollLineSize(BOOL vertical) { return vertical ? m_scrollSpeed : m_scrollSpeed; }
    // Children (a list's header) lay out beside the scroll bars, not under them.
    CRect GetChildrenLayoutRect() override;

protected:
    // The offset changed (after it is stored).
    virtual void OnScroll(BOOL vertical, int pos) {
        (void)vertical, (void)pos;
    }
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnWidgetCreated() override;
    void OnRectChanged() override;
    void UpdateScrollBars();
    int BarExtent() const;

    CSize m_viewSize;
    int m_posV = 0, m_posH = 0;
    int m_scrollSpeed = 20;
    int m_wheelRest = 0;  // wheel delta short of a line
    bool m_allowV = true, m_allowH = true;
    bool m_updatingBars = false;
    bool m_barsShownV = false, m_barsShownH = false;
    bool m_relayingChildren = false;
    QScrollBar* m_barV = nullptr;
    QScrollBar* m_barH = nullptr;
};

}  // namespace SOUI
