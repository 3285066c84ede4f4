/*
 * Keeps a content size and two scroll offsets, and mirrors them in a pair of Qt scroll bars. Wheel
 * messages and bar movements both end in SetScrollPos, which clamps, stores the offset, updates
 * the bars and then calls OnScroll. The members are the source of truth and the bars only follow
 * them, with m_updatingBars stopping their signals from coming back as user input. Visibility,
 * view rectangle and scroll range are computed afresh from the content size and scroll area on
 * each request.
 */
#include "uikit/soui/SPanel.h"

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace SOUI {

SPanel::SPanel() = default;

HRESULT SPanel::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"scrollSpeed")) {
        m_scrollSpeed = std::max(1, ParseInt(value));
        return S_FALSE;
    }
    // Accepted without effect: the Qt style decides how wide the bars are and how they look.
    if (EqualNoCase(name, L"sbSkin") || EqualNoCase(name, L"sbWid") || EqualNoCase(name, L"sbEnable") ||
        EqualNoCase(name, L"sbArrowSize"))
        return S_FALSE;
    return SWindow::SetAttribute(name, value, bLoading);
}

int SPanel::BarExtent() const { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

BOOL SPanel::HasScrollBar(BOOL vertical) const {
    CRect client = GetScrollArea();
    int ext = BarExtent();
    // The bars take room from each other: decide the vertical one first.
    bool v = m_allowV && m_viewSize.cy > client.Height();
    int viewW = client.Width() - (v ? ext : 0);
    bool h = m_allowH && m_viewSize.cx > viewW;
    // The horizontal bar may itself make the vertical one necessary. With a 100x100 area, 10 pixel
    // bars and 105x95 content, v starts false, h becomes true, and then 95 > 90 turns v on as
    // well.
    if (h && !v && m_allowV) v = m_viewSize.cy > client.Height() - ext;
    return vertical ? v : h;
}

CRect SPanel::GetViewRect() const {
    CRect rc = GetScrollArea();
    if (HasScrollBar(TRUE)) rc.right -= BarExtent();
    if (HasScrollBar(FALSE)) rc.bottom -= BarExtent();
    // An area narrower than a bar would give a negative width, which would inflate the range in
    // GetScrollMax.
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    return rc;
}

int SPanel::GetScrollMax(BOOL vertical) const {
    CRect view = GetViewRect();
    return vertical ? std::max(0, static_cast<int>(m_viewSize.cy - view.Height()))
                    : std::max(0, static_cast<int>(m_viewSize.cx - view.Width()));
}

void SPanel::SetViewSize(CSize size) {
    // The size is stored first because GetScrollMax, used by the clamps below, reads it.
    m_viewSize = size;
    // Keep the offsets inside the new content.
    int v = std::clamp(m_posV, 0, GetScrollMax(TRUE));
    int h = std::clamp(m_posH, 0, GetScrollMax(FALSE));
    bool movedV = v != m_posV, movedH = h != m_posH;
    // Both offsets and the bars are up to date before the first OnScroll, so a handler that reads
    // the other axis finds its final value.
    m_posV = v;
    m_posH = h;
    UpdateScrollBars();
    if (movedV) OnScroll(TRUE, m_posV);
    if (movedH) OnScroll(FALSE, m_posH);
}

BOOL SPanel::SetScrollPos(BOOL vertical, int pos, BOOL redraw) {
    pos = std::clamp(pos, 0, GetScrollMax(vertical));
    int& cur = vertical ? m_posV : m_posH;
    // An unchanged position ends here without OnScroll or a repaint, for example when scrolling
    // further at the end of the range.
    if (pos == cur) return FALSE;
    cur = pos;
    UpdateScrollBars();
    OnScroll(vertical, pos);
    if (redraw) Invalidate();
    return TRUE;
}

void SPanel::ShowScrollBar(BOOL vertical, BOOL show) {
    (vertical ? m_allowV : m_allowH) = show != FALSE;
    UpdateScrollBars();
}

void SPanel::OnWidgetCreated() {
    m_barV = new QScrollBar(Qt::Vertical, GetWidget());
    m_barH = new QScrollBar(Qt::Horizontal, GetWidget());
    // The bar is also the context object of the connection, so the lambda is disconnected when the
    // bar is destroyed.
    QObject::connect(m_barV, &QScrollBar::valueChanged, m_barV, [this](int v) {
        if (!m_updatingBars) SetScrollPos(TRUE, v);
    });
    QObject::connect(m_barH, &QScrollBar::valueChanged, m_barH, [this](int v) {
        if (!m_updatingBars) SetScrollPos(FALSE, v);
    });
    UpdateScrollBars();
}

void SPanel::OnRectChanged() { UpdateScrollBars(); }

CRect SPanel::GetChildrenLayoutRect() {
    CRect rc = GetClientRect();
    if (HasScrollBar(TRUE)) rc.right -= BarExtent();
    if (HasScrollBar(FALSE)) rc.bottom -= BarExtent();
    rc.DeflateRect(GetStylePadding());
    return rc;
}

void SPanel::UpdateScrollBars() {
    if (!m_barV || !m_barH) return;
    // setRange and setValue below can emit valueChanged, for instance when a smaller range cuts
    // the bar's value. The flag keeps those signals from calling SetScrollPos in the middle of the
    // update.
    m_updatingBars = true;
    CRect client = GetScrollArea();
    CRect view = GetViewRect();
    int ext = BarExtent();
    // The bars are children of the control's widget, so their geometry is relative to the
    // control's top left corner.
    int ox = m_rcWindow.left, oy = m_rcWindow.top;
    bool v = HasScrollBar(TRUE), h = HasScrollBar(FALSE);
    m_barV->setVisible(v);
    m_barH->setVisible(h);
    if (v) {
        m_barV->setGeometry(view.right - ox, client.top - oy, ext, view.Height());
        m_barV->setRange(0, GetScrollMax(TRUE));
        m_barV->setPageStep(std::max(1, view.Height()));
        m_barV->setSingleStep(std::max(1, GetScrollLineSize(TRUE)));
        m_barV->setValue(m_posV);
    }
    if (h) {
        m_barH->setGeometry(client.left - ox, view.bottom - oy, view.Width(), ext);
        m_barH->setRange(0, GetScrollMax(FALSE));
        m_barH->setPageStep(std::max(1, view.Width()));
        m_barH->setSingleStep(std::max(1, GetScrollLineSize(FALSE)));
        m_barH->setValue(m_posH);
    }
    m_updatingBars = false;
    if ((v != m_barsShownV || h != m_barsShownH) && !m_relayingChildren) {
        // A bar came or went: the children get the room that is left.
        m_barsShownV = v;
        m_barsShownH = h;
        // Set before the layout runs, so that if it leads back here a second layout is not started
        // inside the first.
        m_relayingChildren = true;
        UpdateChildrenPosition();
        m_relayingChildren = false;
    }
}

BOOL SPanel::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_MOUSEWHEEL) {
        // Three lines a notch; partial notches add up. Content that does not
        // scroll leaves the wheel to the parents.
        bool vertical = GetScrollMax(TRUE) > 0 || GetScrollMax(FALSE) == 0;
        if (GetScrollMax(vertical) == 0) return FALSE;
        // The cast to short restores the sign of the delta. A rest of 80 plus a delta of 80 makes
        // 160: one notch is used and 40 stays for the next message.
        m_wheelRest += static_cast<short>(HIWORD(static_cast<uintptr_t>(wp)));
        int notches = m_wheelRest / 120;
        m_wheelRest -= notches * 120;
        int line = std::max(1, GetScrollLineSize(vertical));
        // A positive delta lowers the offset: one notch at a line size of 20 moves it by -60. The
        // message counts as handled even when the offset is already at its limit.
        SetScrollPos(vertical, GetScrollPos(vertical) - notches * 3 * line);
        result = 1;
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

}  // namespace SOUI
