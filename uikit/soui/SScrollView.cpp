/*
 * Scrolls a control's children by placing them on a content widget inside a QScrollArea.
 * UpdateChildrenPosition works out the content size, resizes that widget and lays the children out
 * in it, while Qt derives the scroll ranges from the widget's size. The offset lives in the Qt
 * scroll bars: the wheel and SetViewOrigin only set their values, and valueChanged then moves the
 * children's rectangles and fires EventScroll. Before OnWidgetCreated there is no area, so the
 * methods that need it return early or report a zero offset.
 */
#include "uikit/soui/SScrollView.h"

#include <QScrollArea>
#include <algorithm>
#include <QScrollBar>

namespace SOUI {

HRESULT SScrollView::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"viewSize")) {
        int comma = value.Find(L',');
        // Without a comma the value is refused and the earlier view size stays in force.
        if (comma < 0) return E_FAIL;
        m_viewW = SLayoutSize::FromText(value.Left(comma));
        m_viewH = SLayoutSize::FromText(value.Mid(comma + 1));
        if (!bLoading) RequestRelayout();
        return S_OK;
    }
    if (EqualNoCase(name, L"scrollSpeed")) {
        m_scrollSpeed = std::max(1, ParseInt(value));
        return S_FALSE;
    }
    if (EqualNoCase(name, L"sbEnable")) {
        // Bits: 1 the horizontal bar, 2 the vertical one; the view scrolls either way.
        m_barsEnabled = ParseInt(value);
        ApplyBarPolicy();
        return S_FALSE;
    }
    if (EqualNoCase(name, L"sbSkin") || EqualNoCase(name, L"sbWid")) return S_FALSE;
    return SWindow::SetAttribute(name, value, bLoading);
}

void SScrollView::OnWidgetCreated() {
    m_area = new QScrollArea(GetWidget());
    m_area->setFrameShape(QFrame::NoFrame);
    // The content keeps the size UpdateChildrenPosition gives it; a resizable widget would be
    // fitted to the viewport by Qt instead.
    m_area->setWidgetResizable(false);
    m_area->viewport()->setAutoFillBackground(false);
    ApplyBarPolicy();
    m_content = new QWidget;
    m_content->setAttribute(Qt::WA_NoSystemBackground, true);
    m_area->setWidget(m_content);
    m_content->setAutoFillBackground(false);  // setWidget turned it on: the control's background shows through
    // Scrolling moves the children's window rectangles with the view.
    auto follow = [this, alive = std::weak_ptr<bool>(m_alive)](int) {
        // The weak pointer makes this a no-op once the control is gone. The base version is called
        // on purpose: the override would measure and resize the content again on each scroll step.
        if (auto a = alive.lock(); a && *a) SWindow::UpdateChildrenPosition();
    };
    // Qt runs slots in the order they were connected, so these two must stay ahead of the tell
    // connections below.
    QObject::connect(m_area->horizontalScrollBar(), &QScrollBar::valueChanged, m_content, follow);
    QObject::connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, m_content, follow);
    // Then the listeners learn the new position (the children already moved).
    auto tell = [this, alive = std::weak_ptr<bool>(m_alive)](bool vertical) {
        return [this, alive, vertical](int pos) {
            if (auto a = alive.lock(); a && *a) {
                EventScroll e(this, pos, vertical);
                FireEvent(e);
            }
        };
    };
    QObject::connect(m_area->horizontalScrollBar(), &QScrollBar::valueChanged, m_content, tell(false));
    QObject::connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, m_content, tell(true));
    m_area->show();
    OnRectChanged();
}

void SScrollView::ApplyBarPolicy() {
    // sbEnable may be set before the area exists; the bits are kept in m_barsEnabled and
    // OnWidgetCreated applies them.
    if (!m_area) return;
    m_area->setHorizontalScrollBarPolicy((m_barsEnabled & 1) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy((m_barsEnabled & 2) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

CPoint SScrollView::GetChildrenOrigin() const {
    CPoint origin = GetClientRect().TopLeft();
    CPoint scrolled = GetViewOrigin();
    // With the client area at (10, 20) and the view scrolled down by 50, the children start at
    // (10, -30).
    return CPoint(origin.x - scrolled.x, origin.y - scrolled.y);
}

// Children belong on the content widget so that Qt clips and moves them with it; the control's own
// widget serves only until that exists.
QWidget* SScrollView::GetChildrenWidgetParent() const { return m_content ? m_content : GetWidget(); }

void SScrollView::OnRectChanged() {
    if (!m_area) return;
    CRect rc = GetClientRect();
    // The area is a child of the control's widget, so its position is relative to the control's
    // corner.
    m_area->setGeometry(rc.left - m_rcWindow.left, rc.top - m_rcWindow.top, rc.Width(), rc.Height());
}

CRect SScrollView::GetChildrenLayoutRect() {
    CPoint o = GetChildrenOrigin();
    // Spans the whole content, not just the visible part, and moves with the scroll offset. It
    // depends on m_view, which UpdateChildrenPosition sets.
    CRect rc(o.x, o.y, o.x + m_view.cx, o.y + m_view.cy);
    rc.DeflateRect(GetStylePadding());
    return rc;
}

void SScrollView::UpdateChildrenPosition() {
    CRect client = GetClientRect();
    CRect pad = GetStylePadding();
    int vw = client.Width(), vh = client.Height();
    if (m_viewW.isSpecified()) vw = Px(m_viewW);
    if (m_viewH.isSpecified()) vh = Px(m_viewH);
    if (!m_viewW.isSpecified() || !m_viewH.isSpecified()) {
        // A side without a fixed size is passed as -1 and measured from the children, but never
        // ends up smaller than the client area. With a client height of 200, children wanting 340
        // and 10 of padding above and below, vh becomes 360.
        SIZE want = DesiredOfChildren(m_viewW.isSpecified() ? vw : -1, m_viewH.isSpecified() ? vh : -1);
        if (!m_viewW.isSpecified()) vw = std::max<int>(vw, want.cx + pad.left + pad.right);
        if (!m_viewH.isSpecified()) vh = std::max<int>(vh, want.cy + pad.top + pad.bottom);
    }
    // m_view has to be set before the base call, since the layout rectangle for the children is
    // built from it.
    m_view = CSize(vw, vh);
    if (m_content) m_content->resize(vw, vh);
    SWindow::UpdateChildrenPosition();
}

SIZE SScrollView::GetDesiredSize(int wid, int hei) {
    SIZE sz = SWindow::GetDesiredSize(wid, hei);
    // When the width is fixed and the desired width exceeds it, a horizontal bar takes room at the
    // bottom. Its height is added so that it does not cut into the height meant for the content.
    if (m_area && m_layout.width.isSpecified() && !m_viewW.isSpecified() && sz.cx > Px(m_layout.width))
        sz.cy += m_area->horizontalScrollBar()->sizeHint().height();
    return sz;
}

CPoint SScrollView::GetViewOrigin() const {
    if (!m_area) return CPoint();
    return CPoint(m_area->horizontalScrollBar()->value(), m_area->verticalScrollBar()->value());
}

BOOL SScrollView::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_MOUSEWHEEL && m_area) {
        // Vertically when the view scrolls that way, else sideways; a view
        // that does not scroll leaves the wheel to its parents.
        QScrollBar* bar = m_area->verticalScrollBar();
        // A maximum of 0 means the content fits along that axis.
        if (bar->maximum() <= 0) bar = m_area->horizontalScrollBar();
        if (bar->maximum() <= 0) return FALSE;
        m_wheelRest += static_cast<short>(HIWORD(static_cast<uintptr_t>(wp)));
        const int notches = m_wheelRest / 120;
        // Keeps the part short of a notch with its sign: a delta of -180 scrolls one notch down
        // and leaves -60.
        m_wheelRest -= notches * 120;
        // One notch moves by scrollSpeed once, converted by PxInt. setValue limits the result to
        // the bar's range, and its signal moves the children, so nothing else is needed here.
        bar->setValue(bar->value() - notches * PxInt(m_scrollSpeed));
        result = 1;
        return TRUE;
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

void SScrollView::SetViewOrigin(CPoint pt) {
    if (!m_area) return;
    // Out-of-range values are clamped by the bars. Each axis signals for itself, so a move along
    // both fires two EventScroll events, the horizontal one first, and an unchanged axis fires
    // none.
    m_area->horizontalScrollBar()->setValue(pt.x);
    m_area->verticalScrollBar()->setValue(pt.y);
}

}  // namespace SOUI
