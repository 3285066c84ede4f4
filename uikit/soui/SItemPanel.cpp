/*
 * Draws one list row, a tree of windows, and steers the mouse among them. DoFrameEvent takes
 * messages from the list, picks a target by HitTest or the capture window and sends the message
 * on; Draw lays out if asked and then paints the tree. m_hoverChild and m_captureChild are plain
 * pointers into the tree, checked with InTree where a window may have gone since. Handlers may
 * destroy the panel, so a copy of m_alive is tested before going on. Requests from the windows
 * arrive through the OnWindowless methods and go to the list.
 */
#include "uikit/soui/SItemPanel.h"

#include "uikit/soui/SAdapterBase.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"

namespace SOUI {

namespace {
// Whether w is root or one of its descendants (windows of a panel may be
// destroyed by an adapter that rebuilds the row).
bool InTree(SWindow* root, SWindow* w) {
    // w is only compared, never dereferenced, so a pointer to a window already destroyed may be
    // passed. Children are numbered from 1.
    if (!w) return false;
    if (root == w) return true;
    for (int i = 1; i <= root->GetChildrenCount(); ++i)
        if (InTree(root->GetChild(i), w)) return true;
    return false;
}
}  // namespace

// The given width wins over the measured one unless wid is negative, and a height set in the
// layout parameters wins over the measured height. A height of 40dp at scale 150 with wid 200
// gives 200 by 60.
SIZE GetItemPanelDesiredSize(SWindow* pItem, int wid, int hei) {
    if (!pItem) return SIZE{0, 0};
    SLayoutParam& lp = pItem->GetLayoutParam();
    SIZE want = pItem->GetDesiredSize(wid, hei);
    if (lp.height.isSpecified()) want.cy = lp.height.toPixelSize(pItem->GetScale());
    if (wid >= 0) want.cx = wid;
    return want;
}

SItemPanel::SItemPanel(SWindow* frameHost, IItemContainer* container)
    : m_frameHost(frameHost), m_itemContainer(container) {
    if (frameHost) {
        SetContainer(frameHost->GetContainer());
        m_scale = frameHost->GetScale();
        m_trCtx = frameHost->GetTrCtx();
    }
}

SItemPanel::~SItemPanel() {
    m_hoverChild = m_captureChild = nullptr;
}

HRESULT SItemPanel::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    SApplication& app = SApplication::getSingleton();
    if (EqualNoCase(name, L"colorNormal")) {
        m_crNormal = app.GetColor(value);
        return S_OK;
    }
    if (EqualNoCase(name, L"colorHover")) {
        m_crHover = app.GetColor(value);
        return S_OK;
    }
    if (EqualNoCase(name, L"colorSelected")) {
        m_crSelected = app.GetColor(value);
        return S_OK;
    }
    // Sizes of the template are the list's business: kept for the flexible locator.
    return SWindow::SetAttribute(name, value, bLoading);
}

void SItemPanel::OnDrawBkgnd(IRenderTarget* rt) {
    COLORREF cr = m_crNormal;
    // Selected wins over hover, but only if colorSelected is set: a selected row under the pointer
    // without one takes colorHover, and failing that colorNormal.
    if ((m_state & WndState_Check) && m_crSelected != CR_INVALID) cr = m_crSelected;
    else if ((m_state & WndState_Hover) && m_crHover != CR_INVALID) cr = m_crHover;
    if (cr != CR_INVALID && GetAValue(cr) != 0) rt->FillSolidRect(m_rcWindow, cr);
    if (ISkinObj* skin = GetBkgndSkin()) {
        int state = (m_state & WndState_Check) ? 2 : (m_state & WndState_Hover) ? 1 : 0;
        // The state is capped at the skin's last one: a skin with two states shows a selected row
        // with state 1.
        skin->Draw(rt, m_rcWindow, std::min(state, skin->GetStates() - 1), m_style.alpha);
    }
    if (m_style.crBkgnd != CR_INVALID) rt->FillSolidRect(m_rcWindow, m_style.crBkgnd);
    if (m_style.crBorder != CR_INVALID) rt->DrawRectangle(m_rcWindow, m_style.crBorder);
}

void SItemPanel::PaintTree(SWindow* w, IRenderTarget* rt) {
    if (!w->IsVisible(FALSE)) return;
    CRect rc = w->GetWindowRect();
    if (rc.IsRectEmpty()) return;
    // Pushed after both early returns so that each push meets its pop. Children are painted in
    // ascending order, the later over the earlier, which is why HitTest walks them backwards.
    rt->PushClipRect(rc);
    w->SSendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(rt));
    w->SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(rt));
    for (int i = 1; i <= w->GetChildrenCount(); ++i) PaintTree(w->GetChild(i), rt);
    rt->PopClip();
}

void SItemPanel::Draw(IRenderTarget* rt) {
    if (m_relayoutPending) {
        // Cleared before the layout, so a relayout asked for while it runs stays pending for the
        // next Draw.
        m_relayoutPending = false;
        UpdateChildrenPosition();
    }
    PaintTree(this, rt);
}

SWindow* SItemPanel::HitTest(CPoint pt) {
    std::function<SWindow*(SWindow*)> hit = [&](SWindow* w) -> SWindow* {
        // Later children lie on top.
        for (int i = w->GetChildrenCount(); i >= 1; --i) {
            SWindow* c = w->GetChild(i);
            if (!c->IsVisible(FALSE) || !c->GetWindowRect().PtInRect(pt)) continue;
            if (SWindow* deeper = hit(c)) return deeper;
            // A window transparent to messages is passed over, yet its children were tried first
            // and the siblings beneath it come next.
            if (!c->IsMsgTransparent()) return c;
        }
        return nullptr;
    };
    SWindow* w = hit(this);
    return w ? w : this;
}

void SItemPanel::SetHoverChild(SWindow* w) {
    if (w == m_hoverChild) return;
    SWindow* old = InTree(this, m_hoverChild) ? m_hoverChild : nullptr;
    m_hoverChild = w;
    auto alive = m_alive;
    if (old && old != this) old->SSendMessage(WM_MOUSELEAVE);
    if (!*alive) return;
    if (w && w != this && !w->IsDisabled(TRUE)) w->SSendMessage(WM_MOUSEHOVER);
}

void SItemPanel::ResetTracking() {
    if (m_captureChild && m_itemContainer) m_itemContainer->OnItemSetCapture(this, FALSE);
    m_hoverChild = m_captureChild = nullptr;
    ModifyState(0, WndState_Hover | WndState_PushDown);
}

LRESULT SItemPanel::DoFrameEvent(UINT msg, WPARAM wp, LPARAM lp) {
    auto alive = m_alive;
    if (!InTree(this, m_captureChild)) m_captureChild = nullptr;
    if (!InTree(this, m_hoverChild)) m_hoverChild = nullptr;
    if (msg == WM_MOUSEHOVER) {
        ModifyState(WndState_Hover, 0);
        m_frameHost->InvalidateRect(m_rcWindow);
        return 0;
    }
    if (msg == WM_MOUSELEAVE) {
        SetHoverChild(nullptr);
        if (!*alive) return 0;
        ModifyState(0, WndState_Hover | WndState_PushDown);
        m_frameHost->InvalidateRect(m_rcWindow);
        return 0;
    }
    CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    // While a window holds the capture it is the target wherever the pointer is, and the hover
    // window stays as it was.
    SWindow* target = m_captureChild ? m_captureChild : HitTest(pt);
    if (!m_captureChild) {
        SetHoverChild(target);
        if (!*alive) return 0;
    }
    if (target->IsDisabled(TRUE)) return 0;
    const bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_LBUTTONDBLCLK;
    const bool up = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP;
    if (down && target != this && !m_captureChild) {
        // As a widget's implicit grab does: the release goes to the pressed window.
        m_captureChild = target;
        if (m_itemContainer) m_itemContainer->OnItemSetCapture(this, TRUE);
    }
    LRESULT r = 0;
    if (target != this) r = target->SSendMessage(msg, wp, lp);
    if (!*alive) return r;
    // Released after the target has had its button-up message. If the handler gave up the capture
    // itself, m_captureChild is already null and the list is not told twice. The pointer may have
    // moved off meanwhile, so the hover window is found anew.
    if (up && m_captureChild) {
        m_captureChild = nullptr;
        if (m_itemContainer) m_itemContainer->OnItemSetCapture(this, FALSE);
        SWindow* now = HitTest(pt);
        SetHoverChild(now);
    }
    return r;
}

BOOL SItemPanel::OnSetCursor(const CPoint& pt) {
    SWindow* w = m_captureChild && InTree(this, m_captureChild) ? m_captureChild : HitTest(pt);
    for (; w && w != this; w = w->GetParent())
        if (w->OnSetCursor(pt)) return TRUE;
    return SWindow::OnSetCursor(pt);
}

SStringW SItemPanel::GetTipAt(CPoint pt) {
    for (SWindow* w = HitTest(pt); w; w = w->GetParent()) {
        if (!w->GetToolTipText().IsEmpty()) return TR(w->GetToolTipText(), w->GetTrCtx());
        if (w == this) break;
    }
    return SStringW();
}

void SItemPanel::OnWindowlessInvalidate(const RECT& rc) {
    CRect r(rc);
    CRect mine = m_rcWindow;
    CRect both(std::max(r.left, mine.left), std::max(r.top, mine.top), std::min(r.right, mine.right),
               std::min(r.bottom, mine.bottom));
    // Windows may reach past the panel; only the shared part is redrawn. If y 0 to 100 is asked
    // for and the panel spans 80 to 120, that is 80 to 100.
    if (!both.IsRectEmpty() && m_frameHost) m_frameHost->InvalidateRect(both);
}

void SItemPanel::OnWindowlessCapture(SWindow* who, BOOL capture) {
    if (capture) {
        m_captureChild = who;
        if (m_itemContainer) m_itemContainer->OnItemSetCapture(this, TRUE);
    } else if (m_captureChild == who) {
        // Only the holder can give the capture up; a late release from another window changes
        // nothing.
        m_captureChild = nullptr;
        if (m_itemContainer) m_itemContainer->OnItemSetCapture(this, FALSE);
    }
}

void SItemPanel::OnWindowlessFocus(SWindow* who) {
    if (m_itemContainer) m_itemContainer->OnItemSetFocus(this, who);
}

void SItemPanel::OnWindowlessRelayout(SWindow*) {
    // The layout itself waits for Draw, so several requests before a paint cost one layout.
    m_relayoutPending = true;
    if (m_itemContainer) m_itemContainer->OnItemRequestRelayout(this);
}

BOOL SItemPanel::OnWindowlessEvent(EventArgs& evt) {
    return m_itemContainer ? m_itemContainer->OnItemEvent(this, evt) : FALSE;
}

}  // namespace SOUI
