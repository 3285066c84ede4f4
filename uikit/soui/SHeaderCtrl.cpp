/*
 * Keeps the columns of a list header as a plain vector whose order is the display order, and
 * derives each rectangle on demand from the widths before it and the scroll offset. Painting, hit
 * testing and drop placement share GetItemRect, so a change of width, order or offset needs no
 * cached geometry updated, just a repaint. The mouse handler is a small state machine: a press
 * records the item, the point and the width, moves turn it into a resize or a move, and the
 * release applies the result and fires the event. The public setters fire no events; those come
 * from the mouse path.
 */
#include "uikit/soui/SHeaderCtrl.h"

#include <QCursor>
#include <algorithm>
#include <cstdlib>

#include "uikit/soui/SApplication.h"

namespace SOUI {

namespace {
constexpr int kDividerGrip = 4;  // pixels each side of an item's right edge that resize it
constexpr int kDragStart = 5;    // pixels of movement before a press becomes a move
}  // namespace

SHeaderCtrl::SHeaderCtrl() { m_style.textAlign = DT_CENTER | DT_VCENTER; }

HRESULT SHeaderCtrl::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    auto n = [&](const wchar_t* x) { return EqualNoCase(name, x); };
    if (n(L"itemSkin")) m_itemSkin = value;
    else if (n(L"sortSkin")) m_sortSkin = value;
    else if (n(L"sortHeader")) m_sortHeader = ParseBool(value);
    else if (n(L"fixWidth")) m_fixWidth = ParseBool(value);
    else if (n(L"itemSwapEnable")) m_swapEnable = ParseBool(value);
    else return SWindow::SetAttribute(name, value, bLoading);
    if (!bLoading) Invalidate();
    return S_OK;
}

// The items are read before the base class handles the rest of the node. Items are plain records
// in m_items, not child windows.
BOOL SHeaderCtrl::CreateChildren(pugi::xml_node node) {
    if (pugi::xml_node items = node.child("items")) {
        for (pugi::xml_node item : items.children("item")) InsertItemFromXml(item);
    }
    return SWindow::CreateChildren(node);
}

int SHeaderCtrl::InsertItemFromXml(pugi::xml_node item) {
    SApplication& app = SApplication::getSingleton();
    SStringW text = Utf8ToW(item.child_value());
    text.Trim();
    // The trimmed text goes through the string table first and the result through translation, so
    // an item may name a string resource instead of holding its caption.
    text = TR(app.GetString(text), GetTrCtx());
    int width = item.attribute("width") ? SLayoutSize::FromText(Utf8ToW(item.attribute("width").value())).toPixelSize(m_scale)
                                        : PxInt(50);
    // The number is cast without a range check; an item without the attribute gets 0.
    auto sort = static_cast<SHDSORTFLAG>(item.attribute("sortFlag").as_int(0));
    LPARAM data = static_cast<LPARAM>(ParseInt(Utf8ToW(item.attribute("userData").value())));
    return InsertItem(-1, text, width, sort, data);
}

int SHeaderCtrl::InsertItem(int iItem, const SStringW& text, int width, SHDSORTFLAG stFlag, LPARAM lParam) {
    SHDITEM item;
    item.text = text;
    // Negative widths become 0, because GetItemRect sums widths and a negative one would shift
    // later items to the left.
    item.cx = std::max(0, width);
    item.stFlag = stFlag;
    item.lParam = lParam;
    // A running counter, not the position: it is not reused after a deletion. Three items get 0, 1
    // and 2; delete one and the next insertion gets 3, wherever it is put.
    item.iOrder = m_nextOrder++;
    if (iItem < 0 || iItem > GetItemCount()) iItem = GetItemCount();
    m_items.insert(m_items.begin() + iItem, item);
    Invalidate();
    return iItem;
}

BOOL SHeaderCtrl::DeleteItem(int iItem) {
    if (iItem < 0 || iItem >= GetItemCount()) return FALSE;
    m_items.erase(m_items.begin() + iItem);
    Invalidate();
    return TRUE;
}

// m_nextOrder is left alone, so items added afterwards continue the numbering instead of starting
// again at 0.
void SHeaderCtrl::DeleteAllItems() {
    m_items.clear();
    Invalidate();
}

// Hands out a copy; changing it does not touch the header. On a bad index or a null pointer
// nothing is written.
BOOL SHeaderCtrl::GetItem(int iItem, SHDITEM* item) const {
    if (iItem < 0 || iItem >= GetItemCount() || !item) return FALSE;
    *item = m_items[static_cast<size_t>(iItem)];
    return TRUE;
}

int SHeaderCtrl::GetItemWidth(int iItem) const {
    if (iItem < 0 || iItem >= GetItemCount()) return 0;
    return m_items[static_cast<size_t>(iItem)].cx;
}

// Fires no event, so a caller that reacts to header events can set widths without being called
// back. The mouse path fires its own after calling this.
BOOL SHeaderCtrl::SetItemWidth(int iItem, int width) {
    if (iItem < 0 || iItem >= GetItemCount()) return FALSE;
    m_items[static_cast<size_t>(iItem)].cx = std::max(0, width);
    Invalidate();
    return TRUE;
}

BOOL SHeaderCtrl::SetItemSort(int iItem, SHDSORTFLAG stFlag) {
    if (iItem < 0 || iItem >= GetItemCount()) return FALSE;
    m_items[static_cast<size_t>(iItem)].stFlag = stFlag;
    Invalidate();
    return TRUE;
}

int SHeaderCtrl::GetTotalWidth() const {
    int total = 0;
    for (auto& it : m_items) total += it.cx;
    return total;
}

// With widths 100 and 60, a scroll offset of 30 and a client area starting at 0, item 1 spans 70
// to 130. An index past the end gives an empty-width rectangle after the last item, a negative one
// at the start.
CRect SHeaderCtrl::GetItemRect(int iItem) const {
    CRect client = GetClientRect();
    int x = client.left - m_scrollX;
    for (int i = 0; i < iItem && i < GetItemCount(); ++i) x += m_items[static_cast<size_t>(i)].cx;
    int w = (iItem >= 0 && iItem < GetItemCount()) ? m_items[static_cast<size_t>(iItem)].cx : 0;
    return CRect(x, client.top, x + w, client.bottom);
}

// The grip is tested before the item's body and items are tried left to right, so the first few
// pixels of an item belong to the divider of the one before it. With widths 100 and 60, x = 102 is
// the divider of item 0 and x = 105 is the body of item 1. Without onDivider, or with fixed
// widths, plain bodies are tested.
int SHeaderCtrl::HitTest(CPoint pt, bool* onDivider) const {
    if (onDivider) *onDivider = false;
    CRect client = GetClientRect();
    if (pt.y < client.top || pt.y >= client.bottom) return -1;
    for (int i = 0; i < GetItemCount(); ++i) {
        CRect rc = GetItemRect(i);
        if (onDivider && !m_fixWidth && std::abs(pt.x - rc.right) <= kDividerGrip) {
            *onDivider = true;
            return i;
        }
        if (pt.x >= rc.left && pt.x < rc.right) return i;
    }
    return -1;
}

// The target is the index in the finished order, since the item is taken out before it is put
// back: in A B C D, moving 0 to 2 gives B C A D.
BOOL SHeaderCtrl::MoveItem(int from, int to) {
    int n = GetItemCount();
    if (from < 0 || from >= n || to < 0 || to >= n) return FALSE;
    if (from == to) return TRUE;
    SHDITEM item = m_items[static_cast<size_t>(from)];
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + to, item);
    Invalidate();
    return TRUE;
}

void SHeaderCtrl::SetScrollOffset(int x) {
    if (x == m_scrollX) return;
    m_scrollX = x;
    Invalidate();
}

// Compares x with the middle of each item while the dragged one still sits in its old place. With
// three items of 100, x = 120 gives 1 and x = 170 gives 2; beyond the last middle it is the last
// index. An empty header gives -1, which MoveItem rejects.
int SHeaderCtrl::DropIndexAt(int x) const {
    int n = GetItemCount();
    for (int i = 0; i < n; ++i) {
        CRect rc = GetItemRect(i);
        if (x < rc.left + rc.Width() / 2) return i;
    }
    return n - 1;
}

BOOL SHeaderCtrl::OnSetCursor(const CPoint& pt) {
    bool divider = false;
    // A running resize keeps the shape even when the pointer has left the grip, as it does once
    // the width is clamped at 0.
    if (m_drag == Drag::Resize || (HitTest(pt, &divider) >= 0 && divider)) {
        SetCursorShape(L"sizewe");
        return TRUE;
    }
    return SWindow::OnSetCursor(pt);
}

void SHeaderCtrl::OnScaleChanged(int scale) {
    // Taken before the base call, which may replace m_scale; the widths are pixels at the old
    // scale and need it as divisor. Half the divisor is added to round: 50 at 100 becomes (50 *
    // 125 + 50) / 100 = 63 at 125.
    int old = m_scale;
    SWindow::OnScaleChanged(scale);
    if (old > 0 && old != scale)
        for (auto& it : m_items) it.cx = (it.cx * scale + old / 2) / old;
}

void SHeaderCtrl::DrawItem(IRenderTarget* rt, CRect rc, const SHDITEM& item, int) {
    SApplication& app = SApplication::getSingleton();
    // The state picks the skin image, capped at the last one the skin has, so a pushed item (2)
    // with a two-state skin uses image 1.
    if (ISkinObj* skin = m_itemSkin.IsEmpty() ? nullptr : app.GetSkin(m_itemSkin, m_scale))
        skin->Draw(rt, rc, std::min<int>(static_cast<int>(item.state), skin->GetStates() - 1));
    CRect textRc = rc;
    textRc.DeflateRect(GetStylePadding());
    if (!item.text.IsEmpty()) {
        SStringW text = item.text;
        DrawText(rt, text, textRc, m_style.GetTextAlign());
    }
    if (m_sortHeader && item.stFlag != ST_NULL) {
        if (ISkinObj* sort = m_sortSkin.IsEmpty() ? nullptr : app.GetSkin(m_sortSkin, m_scale)) {
            SIZE sz = sort->GetSkinSize();
            // Right-aligned with a small gap and centred vertically: in a 30 pixel high item a 10
            // pixel arrow starts 10 below the top.
            CRect arrow(rc.right - sz.cx - PxInt(4), rc.top + (rc.Height() - sz.cy) / 2, rc.right - PxInt(4),
                        rc.top + (rc.Height() - sz.cy) / 2 + sz.cy);
            sort->Draw(rt, arrow, item.stFlag == ST_UP ? 0 : 1);
        }
    }
}

void SHeaderCtrl::OnPaint(IRenderTarget* rt) {
    BeforePaint(rt);
    CRect client = GetClientRect();
    rt->PushClipRect(client);
    for (int i = 0; i < GetItemCount(); ++i) {
        CRect rc = GetItemRect(i);
        // Items scrolled wholly out of view are skipped.
        if (rc.right <= client.left || rc.left >= client.right) continue;
        DrawItem(rt, rc, m_items[static_cast<size_t>(i)], i);
    }
    rt->PopClip();
}

BOOL SHeaderCtrl::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    // The handlers of the fired events may destroy this control. The local copy of the flag
    // outlives it and tells the release path whether members may still be touched.
    auto alive = m_alive;
    // Ignores -1 and indices that a deletion has made invalid, and repaints just on a real change.
    auto setState = [&](int item, DWORD state) {
        if (item >= 0 && item < GetItemCount() && m_items[static_cast<size_t>(item)].state != state) {
            m_items[static_cast<size_t>(item)].state = state;
            Invalidate();
        }
    };
    switch (msg) {
    case WM_LBUTTONDOWN: {
        bool divider = false;
        int item = HitTest(pt, &divider);
        if (item < 0) break;
        m_dragItem = item;
        m_dragStart = pt;
        // The resize is computed from the width and point of the press, not from the previous
        // move, so clamping does not accumulate: from 100, a move 150 to the left gives 0, and
        // coming back to 30 right of the press gives 130.
        m_dragStartWidth = GetItemWidth(item);
        m_drag = divider ? Drag::Resize : Drag::Pressed;
        if (!divider) setState(item, 2);
        SetCapture();
        result = 0;
        return TRUE;
    }
    case WM_MOUSEMOVE: {
        if (m_drag == Drag::Resize) {
            int width = std::max(0, m_dragStartWidth + pt.x - m_dragStart.x);
            if (width != GetItemWidth(m_dragItem)) {
                // Stored before the event goes out, so a handler that asks for the width or the
                // item rectangles sees the new value.
                SetItemWidth(m_dragItem, width);
                EventHeaderItemChanging e(this, m_dragItem, width);
                FireEvent(e);
            }
        } else if (m_drag == Drag::Pressed && m_swapEnable && std::abs(pt.x - m_dragStart.x) > kDragStart) {
            // Five pixels of movement still count as a click, six start a move. Without
            // itemSwapEnable the gesture stays Pressed.
            m_drag = Drag::Move;
        } else if (m_drag == Drag::None) {
            int item = HitTest(pt);
            if (item != m_hover) {
                setState(m_hover, 0);
                m_hover = item;
                setState(item, 1);
            }
        }
        result = 0;
        return TRUE;
    }
    case WM_LBUTTONUP: {
        // The gesture is copied and reset before the capture is released and events fire, so a
        // nested message or a handler finds the header idle. A release without a press leaves item
        // at -1 and matches no branch below.
        Drag drag = m_drag;
        int item = m_dragItem;
        m_drag = Drag::None;
        m_dragItem = -1;
        ReleaseCapture();
        setState(item, 0);
        if (drag == Drag::Resize) {
            EventHeaderItemChanged e(this, item, GetItemWidth(item));
            FireEvent(e);
        } else if (drag == Drag::Move) {
            int to = DropIndexAt(pt.x);
            if (to != item && MoveItem(item, to)) {
                EventHeaderItemSwap e(this, item, to);
                FireEvent(e);
            }
        } else if (drag == Drag::Pressed && HitTest(pt) == item) {
            // Reached just when the button is released over the item it was pressed on; sliding
            // off cancels the click.
            EventHeaderClick e(this, item);
            FireEvent(e);
        }
        if (!*alive) return TRUE;
        result = 0;
        return TRUE;
    }
    case WM_MOUSELEAVE:
        setState(m_hover, 0);
        m_hover = -1;
        break;
    default:
        break;
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

}  // namespace SOUI
