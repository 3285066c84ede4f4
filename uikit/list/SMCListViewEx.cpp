/*
 * Turns left-button presses, moves and releases over the list into toggle, range, band, hold and
 * drag gestures and reports them to the adapter's select interface, which is asked for the
 * selection state. OnMouseEvent is the state machine: a plain press arms either a drag or a band,
 * moves activate it, and the release reports the outcome after EndGestures has cleared the shared
 * gesture fields. UpdateBand and UpdateDropTarget translate the pointer into rows and scrolling, a
 * timer continues the band while the pointer rests above or below the list, and OnPaint draws what
 * those fields describe.
 */
#include "uikit/list/SMCListViewEx.h"

#include <algorithm>
#include <chrono>

#include "uikit/soui/SApplication.h"

namespace SOUI {

namespace {
constexpr int64_t kGestureDelayMs = 100;  // a press held longer starts a drag or the hold tracking
}  // namespace

// The qualified calls bypass virtual dispatch, so the SListView versions run even where a class
// further down overrides them.
void SMCListViewDataSetObserverEx::onChanged() { m_list->SListView::onChanged(); }
void SMCListViewDataSetObserverEx::onInvalidated() { m_list->SListView::onInvalidated(); }
void SMCListViewDataSetObserverEx::OnItemChanged(int position) { m_list->SListView::OnItemChanged(position); }

SMCListViewEx::SMCListViewEx() { m_selectOnPress = false; }

SMCListViewEx::~SMCListViewEx() {
    // The adapter must not keep the observer that dies with this object.
    if (m_adapter) m_adapter->unregisterDataSetObserver(&m_observerEx);
}

// Only differences between two readings matter, and a steady clock keeps them right when the
// system time is changed. An override must not return 0 at a press, because m_holdPressTime uses 0
// for "no press to track".
int64_t SMCListViewEx::NowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

HRESULT SMCListViewEx::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    SApplication& app = SApplication::getSingleton();
    auto n = [&](const wchar_t* x) { return EqualNoCase(name, x); };
    // The base stores these values, but its result is dropped and S_FALSE is reported instead.
    if (n(L"headerHeight") || n(L"dividerSize")) {
        SMCListView::SetAttribute(name, value, bLoading);
        return S_FALSE;
    }
    if (n(L"hotTrack")) {
        m_hotTrack = ParseInt(value) != 0;
        return S_FALSE;
    }
    if (n(L"wantTab")) {
        m_wantTab = ParseInt(value) != 0;
        return S_FALSE;
    }
    if (n(L"canSwapItem")) {
        m_canSwapItem = ParseInt(value) != 0;
        return S_FALSE;
    }
    if (n(L"dropBkAlpha")) {
        // Kept within one byte because OnPaint shifts it into the top byte of the fill colour; 300
        // becomes 255 and -5 becomes 0.
        m_dropBkAlpha = std::clamp(ParseInt(value), 0, 255);
        return S_FALSE;
    }
    if (n(L"droplineheight")) {
        // A negative height becomes 0, which OnPaint takes as "draw no drop line".
        m_dropLineHeight = std::max(0, ParseInt(value));
        return S_OK;
    }
    if (n(L"colorSwapLine") || n(L"colorDropBk")) {
        // An empty value fails before the assignment, so the earlier colour stays.
        if (value.IsEmpty()) return E_FAIL;
        (n(L"colorSwapLine") ? m_colorSwapLine : m_colorDropBk) = app.GetColor(value);
        return S_FALSE;
    }
    if (n(L"hscrollshow") || n(L"vscrollshow")) {
        ShowScrollBar(n(L"vscrollshow"), ParseBool(value));
        return S_FALSE;
    }
    if (n(L"dividerSkin")) {
        SMCListView::SetAttribute(name, value, bLoading);
        return S_OK;
    }
    return SMCListView::SetAttribute(name, value, bLoading);
}

// Gestures end first because the drop index and the band refer to rows of the old adapter. The
// select interface is found by a cast across the adapter's bases and is null for a null adapter or
// one that lacks it, hence the checks before each use. No reference of its own is taken for it.
BOOL SMCListViewEx::SetAdapter(ILvAdapter* adapter) {
    EndGestures();
    m_selAdapter = dynamic_cast<IMcListSelectAdapter*>(adapter);
    return SMCListView::SetAdapter(adapter);
}

void SMCListViewEx::OnSelectionSet(int i) {
    if (m_selAdapter) m_selAdapter->SetCurrentIndex(i);
}

// Brings every gesture back to idle; used at a new press, at release, on an adapter change and on
// destruction. m_dropAbove is left alone since it means nothing while m_dropIndex is -1. Nothing
// is repainted here, so a caller that had a band or drop line on screen must invalidate.
void SMCListViewEx::EndGestures() {
    if (m_timerRunning) KillTimer(kListAutoScrollTimer);
    m_timerRunning = false;
    m_bandArmed = m_bandActive = m_dragArmed = m_dragging = m_moved = false;
    m_dropIndex = -1;
    m_dragPressTime = m_holdPressTime = 0;
    m_edgeLeft = m_edgeRight = m_edgeAbove = m_edgeBelow = false;
}

// Converts the band from content to window coordinates with the current scroll offsets, so its
// anchor moves with the rows. With view.top 30, a press at y 50 and offset 200 is stored as 220;
// after scrolling to 260 it comes back as -10, above the view, and the band has grown accordingly.
CRect SMCListViewEx::BandRect() const {
    int ox = GetListViewRect().left - m_posH, oy = GetListViewRect().top - m_posV;
    CRect rc(std::min(m_bandAnchor.x, m_bandPoint.x) + ox, std::min(m_bandAnchor.y, m_bandPoint.y) + oy,
             std::max(m_bandAnchor.x, m_bandPoint.x) + ox, std::max(m_bandAnchor.y, m_bandPoint.y) + oy);
    return rc;
}

void SMCListViewEx::UpdateDropTarget(CPoint pt) {
    SItemPanel* p = HitTestPanel(pt);
    m_dropIndex = p ? static_cast<int>(p->GetItemIndex()) : -1;
    m_dropAbove = false;
    if (!p) return;
    CRect rc = p->GetWindowRect();
    // For a row from 40 to 61 the middle is 40 + 10 = 50: y 49 drops above the row, y 50 below it.
    m_dropAbove = pt.y < rc.top + rc.Height() / 2;
    // The target row at an edge scrolls the list a line.
    CRect view = GetListViewRect();
    int line = GetScrollLineSize(TRUE);
    // Scrolling comes last because the half was judged from the row's place before it, and p is
    // not used afterwards as the rows in view may change. This runs only on mouse moves, one line
    // each; the timer serves the band alone. A row reaching past both edges scrolls down.
    if (rc.bottom > view.bottom) SetScrollPos(TRUE, m_posV + line);
    else if (rc.top < view.top) SetScrollPos(TRUE, m_posV - line);
}

void SMCListViewEx::UpdateBand(CPoint pt) {
    CRect view = GetListViewRect();
    m_edgeLeft = pt.x < view.left;
    m_edgeRight = pt.x >= view.right;
    m_edgeAbove = pt.y < view.top;
    m_edgeBelow = pt.y >= view.bottom;
    // The far corner is held inside the view, whose right and bottom are exclusive: with a view
    // from 0 to 300 and offset 40, y 350 becomes 299 and is stored as 339. The inner max keeps the
    // upper limit from falling below the lower one in an empty view, which std::clamp does not
    // allow.
    CPoint clamped(std::clamp<int>(pt.x, view.left, std::max<int>(view.left, view.right - 1)),
                   std::clamp<int>(pt.y, view.top, std::max<int>(view.top, view.bottom - 1)));
    m_bandPoint = CPoint(clamped.x - view.left + m_posH, clamped.y - view.top + m_posV);
    if (!m_edgeAbove && !m_edgeBelow && m_selAdapter) {
        if (SItemPanel* p = HitTestPanel(pt)) m_selAdapter->OnBandOver(static_cast<int>(p->GetItemIndex()));
    }
    bool wantTimer = m_edgeAbove || m_edgeBelow;
    // The flag keeps a stream of moves from starting the timer again each time. If SetTimer fails
    // the flag stays false and the next move tries again. Leaving the list sideways starts no
    // timer.
    if (wantTimer && !m_timerRunning) m_timerRunning = SetTimer(kListAutoScrollTimer, 10) != FALSE;
    else if (!wantTimer && m_timerRunning) {
        KillTimer(kListAutoScrollTimer);
        m_timerRunning = false;
    }
    Invalidate();
}

void SMCListViewEx::OnAutoScroll() {
    // A tick that arrives without an active band only stops the timer.
    if (!m_bandActive) {
        KillTimer(kListAutoScrollTimer);
        m_timerRunning = false;
        return;
    }
    int line = GetScrollLineSize(TRUE);
    if (m_edgeAbove) SetScrollPos(TRUE, m_posV - line);
    else if (m_edgeBelow) SetScrollPos(TRUE, m_posV + line);
    // The band's far corner stays under the pointer, which now sees other rows.
    UpdateBand(m_lastPoint);
}

BOOL SMCListViewEx::OnMouseEvent(UINT msg, WPARAM wp, LPARAM lp) {
    if (!m_adapter) return FALSE;
    CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    // Own copy of the handle: callbacks below may destroy this object, and the flag must still be
    // readable then. Once it reads false, no member may be touched.
    auto alive = m_alive;
    SItemPanel* hit = HitTestPanel(pt);
    int index = hit ? static_cast<int>(hit->GetItemIndex()) : -1;
    switch (msg) {
    case WM_LBUTTONDOWN: {
        if (m_capture) break;  // a window of a row holds the mouse
        if (m_focusable) SetFocus();
        // Drops whatever an earlier gesture left behind, for instance when its release never
        // arrived here.
        EndGestures();
        m_lastPoint = pt;
        m_pressFlags = wp;
        // Tested before Shift, so Ctrl wins when both are held. Over empty space neither branch
        // applies and the press is handled as a plain one.
        if ((wp & MK_CONTROL) && hit) {
            if (m_selAdapter) {
                m_selAdapter->OnItemToggle(index);
                // Asks the adapter again after the toggle, since it decides whether the row really
                // changed, and mirrors the answer in the row's check state.
                bool on = m_selAdapter->IsItemSelected(index);
                hit->ModifyState(on ? DWORD(WndState_Check) : 0u, on ? 0u : DWORD(WndState_Check));
                InvalidateRect(hit->GetWindowRect());
                m_selAdapter->OnGestureEnd();
            }
            return TRUE;
        }
        if ((wp & MK_SHIFT) && hit) {
            if (m_selAdapter) {
                m_selAdapter->OnItemRange(index);
                m_selAdapter->OnGestureEnd();
            }
            Invalidate();
            return TRUE;
        }
        if (hit && m_canSwapItem && m_selAdapter && m_selAdapter->IsItemSelected(index)) {
            // Maybe a drag: the row sees the press only if none starts.
            m_dragArmed = true;
            m_dragPressTime = NowMs();
            return TRUE;
        }
        SetSel(-1, TRUE);
        if (!*alive) return TRUE;
        m_bandArmed = true;
        CRect view = GetListViewRect();
        // Stored in content coordinates so that later scrolling does not shift the starting
        // corner.
        m_bandAnchor = m_bandPoint = CPoint(pt.x - view.left + m_posH, pt.y - view.top + m_posV);
        if (m_selAdapter) m_selAdapter->OnItemPress(index);
        if (!*alive) return TRUE;
        if (hit) m_holdPressTime = NowMs();
        break;  // the row gets the press too
    }
    case WM_MOUSEMOVE: {
        if (!(wp & MK_LBUTTON)) break;
        m_lastPoint = pt;
        int64_t now = NowMs();
        // Time is compared only when a move arrives, so holding still starts nothing. For a press
        // at 1000, a move at 1100 is still too early and one at 1101 starts the drag.
        if (m_dragArmed && !m_dragging && m_canSwapItem && now - m_dragPressTime > kGestureDelayMs) m_dragging = true;
        if (m_dragArmed) {
            if (m_dragging) {
                m_moved = true;
                UpdateDropTarget(pt);
                Invalidate();
            }
            return TRUE;  // no row messages while a drag may run
        }
        if (m_holdPressTime && now - m_holdPressTime > kGestureDelayMs && m_selAdapter && index >= 0)
            m_selAdapter->OnHoldOver(index);
        // The band has no delay: the first move with the button down activates it.
        if (m_bandArmed) {
            m_bandActive = true;
            UpdateBand(pt);
        }
        break;
    }
    case WM_LBUTTONUP: {
        if (m_dragArmed) {
            bool dragged = m_dragging && m_moved;
            // Worked out before EndGestures resets m_dropIndex. The result is an insertion
            // position: over row 4 the upper half gives 4, the lower half 5, and empty space gives
            // -1.
            int target = m_dropIndex < 0 ? -1 : (m_dropAbove ? m_dropIndex : m_dropIndex + 1);
            EndGestures();
            Invalidate();
            if (!dragged) {
                // A plain click on the row after all.
                if (hit) {
                    // The press was withheld from the row, so it is replayed with its saved flags,
                    // followed by the release. Both go to the row now under the pointer and carry
                    // the release position. The row may destroy the list in between, hence the
                    // check.
                    hit->DoFrameEvent(WM_LBUTTONDOWN, m_pressFlags, lp);
                    if (!*alive) return TRUE;
                    hit->DoFrameEvent(WM_LBUTTONUP, wp, lp);
                }
            } else if (m_selAdapter) {
                m_selAdapter->OnMoveSelectedTo(target);
            }
            return TRUE;
        }
        // Tests armed, not active, so a press released without any move also sends OnGestureEnd
        // after its OnItemPress.
        if (m_bandArmed) {
            bool hadBand = true;
            EndGestures();
            if (hadBand && m_selAdapter) m_selAdapter->OnGestureEnd();
            if (!*alive) return TRUE;
            Invalidate();
        }
        m_holdPressTime = 0;
        break;
    }
    default:
        break;
    }
    if (!*alive) return TRUE;
    return SMCListView::OnMouseEvent(msg, wp, lp);
}

BOOL SMCListViewEx::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_TIMER:
        // Only this timer is consumed; other ids go on to the base.
        if (wp == kListAutoScrollTimer) {
            OnAutoScroll();
            result = 0;
            return TRUE;
        }
        break;
    case WM_DESTROY:
        EndGestures();
        break;
    case 2026:  // colourise: every row in view takes the colour
        for (auto& info : m_visible) info.panel->SSendMessage(msg, wp, lp);
        break;
    default:
        break;
    }
    return SMCListView::ProcessSwndMessage(msg, wp, lp, result);
}

void SMCListViewEx::OnPaint(IRenderTarget* rt) {
    // The rows are painted first so that the translucent band and the drop line lie over them.
    SMCListView::OnPaint(rt);
    CRect view = GetListViewRect();
    rt->PushClipRect(view);
    if (m_bandActive) {
        CRect band = BandRect();
        // The colour's own top byte is replaced by the alpha: 0x00FF0000 with alpha 88 (0x58)
        // fills with 0x58FF0000, while the outline uses the opaque 0xFFFF0000.
        COLORREF fill = (m_colorDropBk & 0x00FFFFFF) | (static_cast<COLORREF>(m_dropBkAlpha & 0xFF) << 24);
        rt->FillSolidRect(band, fill);
        COLORREF line = m_colorDropBk | 0xFF000000;
        // Outline only the sides that lie inside the list area.
        if (band.left > view.left) rt->FillSolidRect(CRect(band.left, band.top, band.left + 1, band.bottom), line);
        if (band.right < view.right) rt->FillSolidRect(CRect(band.right - 1, band.top, band.right, band.bottom), line);
        if (band.top > view.top) rt->FillSolidRect(CRect(band.left, band.top, band.right, band.top + 1), line);
        if (band.bottom < view.bottom)
            rt->FillSolidRect(CRect(band.left, band.bottom - 1, band.right, band.bottom), line);
    }
    if (m_dragging && m_dropIndex >= 0 && m_dropLineHeight > 0) {
        CRect rc = GetItemRect(m_dropIndex);
        // The line stays within the target row: with height 2 and a row ending at 80, a drop below
        // is drawn from 78 to 80.
        int y = m_dropAbove ? rc.top : rc.bottom - m_dropLineHeight;
        rt->FillSolidRect(CRect(rc.left, y, rc.right, y + m_dropLineHeight), m_colorSwapLine);
    }
    rt->PopClip();
}

// The caller must keep index below the row count, as only negative values are turned away here.
BOOL EnsureListItemVisible(SMCListViewEx* list, int index, int vertical, bool alignTop) {
    if (!list || index < 0) return FALSE;
    CRect view;
    list->GetListRect(&view);
    int size = vertical ? view.Height() : view.Width();
    ILvItemLocator* locator = list->GetItemLocator();
    int top = locator->Item2Position(index);
    int h = locator->GetItemHeight(index);
    BOOL v = vertical ? TRUE : FALSE;
    int pos = list->GetScrollPos(v);
    // A row already wholly in view causes no scrolling, even with alignTop.
    if (pos + size >= top + h && top >= pos) return TRUE;
    // For a view of 100, a row at 120 of height 20 and a divider of 1, the position becomes 120 +
    // 20 + 1 - 100 = 41. Without alignTop, a row above the view goes through the same sum and so
    // also lands at the bottom, unless the result is cut to 0.
    int newPos = alignTop ? top : std::max(0, top + h + locator->GetDividerSize() - size);
    list->SetScrollPos(v, newPos, TRUE);
    return TRUE;
}

}  // namespace SOUI
