/*
 * Shows the rows of an adapter in a scrolled view, with filled panels just for the rows in sight.
 * The locator turns row indexes into positions, UpdateVisibleItems turns the scroll offset into a
 * run of panels, and LayoutVisibleItems moves them to their rectangles. Panels that leave go to a
 * pool for their view type and are refilled when taken again. Data changes come in through
 * onChanged, onInvalidated and OnItemChanged; mouse messages go through OnMouseEvent to the
 * capturing or hot panel. m_visible and m_firstVisible belong together: entry k shows row
 * m_firstVisible + k.
 */
#include "uikit/soui/SListView.h"

#include <algorithm>
#include <map>

#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"

namespace SOUI {

SListView::SListView() {
    m_focusable = true;
    // A locator is there from the start and SetItemLocator refuses null, so the other methods use
    // m_locator unchecked.
    m_locator = std::make_unique<SListViewItemLocatorFlex>(SLayoutSize(30.f, SLayoutSize::dp), m_dividerSize);
    m_xmlTemplate.append_child("template");
}

SListView::~SListView() {
    ReleaseAllPanels();
    if (m_adapter) {
        m_adapter->unregisterDataSetObserver(this);
        m_adapter->Release();
        m_adapter = nullptr;
    }
}

BOOL SListView::CreateChildren(pugi::xml_node node) {
    if (pugi::xml_node tpl = node.child("template")) {
        m_xmlTemplate.reset();
        // A deep copy: the template is read again for later rows, when the node's document may be
        // gone.
        m_xmlTemplate.append_copy(tpl);
        // Measured at scale 100 just to choose the locator. "40dp" gives 40 and fixed rows; "0",
        // "-1" or no itemHeight give flexible rows that start from defHeight, or from 30dp.
        int itemHeight = tpl.attribute("itemHeight") ? SLayoutSize::FromText(Utf8ToW(tpl.attribute("itemHeight").value()))
                                                           .toPixelSize(100)
                                                     : 0;
        ILvItemLocator* loc;
        if (itemHeight > 0)
            loc = new SListViewItemLocatorFix(SLayoutSize::FromText(Utf8ToW(tpl.attribute("itemHeight").value())),
                                              m_dividerSize);
        else {
            const char* def = tpl.attribute("defHeight").value();
            loc = new SListViewItemLocatorFlex(SLayoutSize::FromText(*def ? Utf8ToW(def) : SStringW(L"30dp")),
                                               m_dividerSize);
        }
        SetItemLocator(loc);
    }
    return SWindow::CreateChildren(node);
}

HRESULT SListView::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"dividerSize")) {
        m_dividerSize = SLayoutSize::FromText(value);
        // The locator keeps the gap: make it again from the template.
        pugi::xml_node tpl = GetTemplate();
        int itemHeight = tpl.attribute("itemHeight") ? ParseInt(Utf8ToW(tpl.attribute("itemHeight").value())) : 0;
        if (itemHeight > 0 || tpl.attribute("itemHeight"))
            SetItemLocator(new SListViewItemLocatorFix(SLayoutSize::FromText(Utf8ToW(tpl.attribute("itemHeight").value())),
                                                       m_dividerSize));
        else {
            const char* def = tpl.attribute("defHeight").value();
            SetItemLocator(new SListViewItemLocatorFlex(SLayoutSize::FromText(*def ? Utf8ToW(def) : SStringW(L"30dp")),
                                                        m_dividerSize));
        }
        return S_OK;
    }
    if (EqualNoCase(name, L"dividerSkin")) {
        m_dividerSkin = value;
        return S_OK;
    }
    if (EqualNoCase(name, L"wantTab")) {
        m_wantTab = ParseBool(value);
        return S_FALSE;
    }
    return SPanel::SetAttribute(name, value, bLoading);
}

void SListView::SetItemLocator(ILvItemLocator* locator) {
    if (!locator) return;
    // The list owns the locator from here and the old one is deleted. Scale and adapter have to be
    // set before onChanged, which asks it for heights.
    m_locator.reset(locator);
    m_locator->SetScale(m_scale);
    m_locator->SetAdapter(m_adapter);
    if (m_adapter) onChanged();
}

BOOL SListView::SetAdapter(ILvAdapter* adapter) {
    if (adapter == m_adapter) return TRUE;
    ClearTracking();
    // Rows filled by the old adapter are destroyed, not pooled, as the new one may build them
    // differently.
    ReleaseAllPanels();
    if (m_adapter) {
        m_adapter->unregisterDataSetObserver(DataSetObserver());
        m_adapter->Release();
    }
    m_adapter = adapter;
    m_sel = -1;
    if (m_adapter) {
        m_adapter->AddRef();
        m_adapter->registerDataSetObserver(DataSetObserver());
        m_adapter->InitByTemplate(GetTemplate());
        int types = std::max(1, m_adapter->getViewTypeCount());
        // ReleaseAllPanels has emptied the pools, so shrinking from three types to one loses no
        // panel.
        m_pools.resize(static_cast<size_t>(types));
    }
    m_locator->SetAdapter(m_adapter);
    m_posV = m_posH = 0;
    onChanged();
    return TRUE;
}

int SListView::GetPanelCount() const {
    size_t n = m_visible.size();
    for (auto& pool : m_pools) n += pool.size();
    return static_cast<int>(n);
}

// ---------------------------------------------------------------- rows

void SListView::ClearTracking() {
    // Row panels get refilled for other rows: nothing may keep pointing at them.
    m_tipWindow = nullptr;
    if (m_capture) ReleaseCapture();
    m_hot = nullptr;
    m_capture = nullptr;
}

SItemPanel* SListView::TakePanel(int type) {
    // Types below 0 use pool 0, here and in Recycle, so a panel returns to the pool it can be
    // taken from. A pooled panel still has the windows of its last row.
    if (type < 0) type = 0;
    if (static_cast<size_t>(type) >= m_pools.size()) m_pools.resize(static_cast<size_t>(type) + 1);
    auto& pool = m_pools[static_cast<size_t>(type)];
    if (!pool.empty()) {
        SItemPanel* p = pool.back();
        pool.pop_back();
        p->SetVisible(TRUE);
        return p;
    }
    return new SItemPanel(this, this);
}

void SListView::Recycle(const ItemInfo& info) {
    if (!info.panel) return;
    if (m_hot == info.panel) m_hot = nullptr;
    if (m_capture == info.panel) {
        // Cleared before ResetTracking, which reports a held capture through OnItemSetCapture:
        // that call then finds no match and does not release again.
        m_capture = nullptr;
        ReleaseCapture();
    }
    info.panel->ResetTracking();
    info.panel->ModifyState(0, WndState_Check);
    info.panel->SetItemIndex(-1);
    size_t type = static_cast<size_t>(std::max(0, info.type));
    if (type >= m_pools.size()) m_pools.resize(type + 1);
    m_pools[type].push_back(info.panel);
}

void SListView::ReleaseAllPanels() {
    m_hot = m_capture = nullptr;
    for (auto& info : m_visible) {
        info.panel->SSendMessage(WM_DESTROY);
        delete info.panel;
    }
    m_visible.clear();
    m_firstVisible = -1;
    for (auto& pool : m_pools) {
        for (SItemPanel* p : pool) {
            p->SSendMessage(WM_DESTROY);
            delete p;
        }
        pool.clear();
    }
}

// Rows take the view's width: no sideways scrolling.
int SListView::GetContentWidth() const { return 0; }

CRect SListView::GetItemRect(int i) {
    CRect view = GetListViewRect();
    // With the view's top at 10, a row at position 90 and m_posV 60, top is 40. Rows outside the
    // view get rectangles outside it.
    int top = view.top + m_locator->Item2Position(i) - m_posV;
    int left = view.left - m_posH;
    int width = std::max<int>(view.Width(), GetContentWidth());
    return CRect(left, top, left + width, top + m_locator->GetItemHeight(i));
}

SItemPanel* SListView::GetItemPanel(int i) const {
    // With m_firstVisible 5 and three panels, rows 5 to 7 are found; other rows, though they
    // exist, give null.
    if (m_visible.empty() || i < m_firstVisible || i >= m_firstVisible + static_cast<int>(m_visible.size()))
        return nullptr;
    return m_visible[static_cast<size_t>(i - m_firstVisible)].panel;
}

void SListView::UpdateViewSize() {
    int total = m_adapter ? m_locator->GetTotalHeight() : 0;
    int width = m_adapter ? GetContentWidth() : 0;
    // The former value is put back, not false: an adapter that reports a change while
    // UpdateVisibleItems fills a row gets here with the flag already up, and it must stay up.
    bool was = m_updating;
    m_updating = true;  // clamping the offset must not rebuild the rows from inside
    SetViewSize(CSize(width, total));
    m_updating = was;
}

// Rows that stay in view keep their panels; getView runs for them only with refill set, but in
// either case for rows that come into view or change type. A call made while one is running
// returns at once, since it would change m_visible under the loop.
void SListView::UpdateVisibleItems(bool refill) {
    if (m_updating) return;
    m_updating = true;
    std::map<int, ItemInfo> old;
    for (size_t k = 0; k < m_visible.size(); ++k) old[m_firstVisible + static_cast<int>(k)] = m_visible[k];
    m_visible.clear();
    int count = m_adapter ? m_adapter->getCount() : 0;
    CRect view = GetListViewRect();
    int first = -1;
    if (count > 0) {
        first = m_locator->Position2Item(m_posV);
        int bottom = m_posV + view.Height();
        int width = std::max<int>(view.Width(), GetContentWidth());
        pugi::xml_node tpl = GetTemplate();
        for (int i = first; i < count; ++i) {
            // The first row is taken whatever its position. With m_posV 95 and a view 100 high,
            // bottom is 195: a row starting at 180 is still taken, one at 210 ends the loop.
            if (i > first && m_locator->Item2Position(i) >= bottom) break;
            int type = m_adapter->getItemViewType(i);
            ItemInfo info;
            bool fill = refill;
            auto it = old.find(i);
            // On a change of type the old panel stays in the map and is recycled below.
            if (it != old.end() && it->second.type == type) {
                info = it->second;
                old.erase(it);
            } else {
                info.panel = TakePanel(type);
                info.type = type;
                fill = true;
            }
            info.panel->SetItemIndex(i);
            if (fill) {
                // Before getView, which may destroy the windows that the hover and capture
                // pointers name.
                info.panel->ResetTracking();
                m_adapter->getView(i, info.panel, tpl);
                // The height is stored before the loop asks where the next row starts, so that
                // start can rest on the measured height.
                if (!m_locator->IsFixHeight())
                    m_locator->SetItemHeight(i, m_adapter->getViewDesiredSize(i, info.panel, width, -1).cy);
            }
            bool selected = i == m_sel;
            info.panel->ModifyState(selected ? DWORD(WndState_Check) : 0u, selected ? 0u : DWORD(WndState_Check));
            m_visible.push_back(info);
            // An adapter may change the data while it fills a row.
            count = m_adapter ? m_adapter->getCount() : 0;
        }
    }
    m_firstVisible = m_visible.empty() ? -1 : first;
    for (auto& [index, info] : old) Recycle(info);
    m_updating = false;
    // New heights change the total and may clamp m_posV, so the rectangles are worked out last.
    UpdateViewSize();
    LayoutVisibleItems();
    Invalidate();
}

void SListView::LayoutVisibleItems() {
    for (size_t k = 0; k < m_visible.size(); ++k) {
        SItemPanel* p = m_visible[k].panel;
        p->Move(GetItemRect(m_firstVisible + static_cast<int>(k)));
        p->ClearRelayoutPending();
        OnItemLaidOut(p);
    }
}

void SListView::RedrawItem(SItemPanel* panel) {
    if (panel) InvalidateRect(panel->GetWindowRect());
}

// ---------------------------------------------------------------- observer

void SListView::onChanged() {
    ClearTracking();
    m_locator->OnDataSetChanged();
    int count = m_adapter ? m_adapter->getCount() : 0;
    // An index past the end is dropped without an event: with 5 rows left, 5 becomes -1. A smaller
    // one stays, even if another row has moved to it.
    if (m_sel >= count) m_sel = -1;
    // Every row in view is filled again: their data may belong to other rows now.
    m_relayoutPending = false;
    UpdateViewSize();
    UpdateVisibleItems(true);
}

void SListView::onInvalidated() {
    // Unlike onChanged, this does not reset the locator: only the rows in view are filled and
    // measured again.
    ClearTracking();
    UpdateVisibleItems(true);
}

void SListView::OnItemChanged(int position) {
    SItemPanel* p = GetItemPanel(position);
    // A row out of view is left alone here; it is filled when it comes into view.
    if (!p || !m_adapter) return;
    int before = m_locator->GetItemHeight(position);
    p->ResetTracking();
    if (m_hot == p) m_hot = nullptr;
    if (m_capture == p) ClearTracking();
    m_adapter->getView(position, p, GetTemplate());
    if (!m_locator->IsFixHeight()) {
        int width = std::max<int>(GetListViewRect().Width(), GetContentWidth());
        m_locator->SetItemHeight(position, m_adapter->getViewDesiredSize(position, p, width, -1).cy);
    }
    if (m_locator->GetItemHeight(position) != before) {
        // The row is filled already, so no refill: growing from 30 to 45 only shifts the rows
        // below by 15 and may push some out.
        UpdateVisibleItems(false);
    } else {
        p->Move(GetItemRect(position));
        OnItemLaidOut(p);
        RedrawItem(p);
    }
}

// ---------------------------------------------------------------- selection and scrolling

void SListView::SetSel(int i, BOOL notify) {
    if (!m_adapter) return;
    int count = m_adapter->getCount();
    if (i < -1 || i >= count) i = -1;
    if (i == m_sel) return;
    int old = m_sel;
    auto alive = m_alive;
    if (notify) {
        EventLVSelChanging e(this, old, i);
        FireEvent(e);
        // A handler may destroy the list, so alive is tested before a member is touched; a
        // cancelled change leaves m_sel as it was.
        if (!*alive || e.bCancel) return;
    }
    m_sel = i;
    OnSelectionSet(i);
    // There is no panel when the row is out of view; UpdateVisibleItems sets its state when it
    // comes in.
    if (SItemPanel* p = GetItemPanel(old)) {
        p->ModifyState(0, WndState_Check);
        RedrawItem(p);
    }
    if (SItemPanel* p = GetItemPanel(i)) {
        p->ModifyState(WndState_Check, 0);
        RedrawItem(p);
    }
    if (notify) {
        EventLVSelChanged e(this, old, i);
        FireEvent(e);
    }
}

void SListView::EnsureVisible(int i) {
    if (!m_adapter || i < 0 || i >= m_adapter->getCount()) return;
    int top = m_locator->Item2Position(i);
    int h = m_locator->GetItemHeight(i);
    int viewH = GetListViewRect().Height();
    // With a view 100 high at offset 50, a row from 140 to 170 moves the offset to 70, just enough
    // to show its end.
    if (top < m_posV) SetScrollPos(TRUE, top);
    else if (top + h > m_posV + viewH) SetScrollPos(TRUE, top + h - viewH);
}

int SListView::HitTest(CPoint pt) {
    SItemPanel* p = HitTestPanel(pt);
    return p ? static_cast<int>(p->GetItemIndex()) : -1;
}

SItemPanel* SListView::HitTestPanel(CPoint pt) {
    if (!GetListViewRect().PtInRect(pt)) return nullptr;
    for (auto& info : m_visible)
        if (info.panel->GetWindowRect().PtInRect(pt)) return info.panel;
    return nullptr;
}

int SListView::GetScrollLineSize(BOOL vertical) {
    return vertical ? std::max(1, m_locator->GetScrollLineSize()) : SPanel::GetScrollLineSize(vertical);
}

void SListView::OnScroll(BOOL vertical, int) {
    if (vertical) UpdateVisibleItems(false);
    else LayoutVisibleItems();
    Invalidate();
}

void SListView::OnRectChanged() {
    SPanel::OnRectChanged();
    int width = GetListViewRect().Width();
    bool widthChanged = width != m_lastWidth;
    m_lastWidth = width;
    if (!m_adapter) return;
    if (widthChanged && !m_locator->IsFixHeight()) {
        // Rows measured at another width: measure them again.
        m_locator->OnDataSetChanged();
        UpdateViewSize();
        UpdateVisibleItems(true);
    } else {
        UpdateViewSize();
        UpdateVisibleItems(false);
    }
}

void SListView::OnScaleChanged(int scale) {
    SPanel::OnScaleChanged(scale);
    m_locator->SetScale(scale);
    for (auto& info : m_visible) info.panel->OnScaleChanged(scale);
    // Pooled panels too, since TakePanel hands them out without scaling them. The refill itself
    // waits for OnPaint.
    for (auto& pool : m_pools)
        for (SItemPanel* p : pool) p->OnScaleChanged(scale);
    m_relayoutPending = true;
}

// ---------------------------------------------------------------- painting

void SListView::OnPaint(IRenderTarget* rt) {
    if (m_relayoutPending) {
        m_relayoutPending = false;
        UpdateViewSize();
        UpdateVisibleItems(true);
    }
    CRect view = GetListViewRect();
    rt->PushClipRect(view);
    ISkinObj* divider = m_dividerSkin.IsEmpty() ? nullptr : SApplication::getSingleton().GetSkin(m_dividerSkin, m_scale);
    int gap = m_locator->GetDividerSize();
    for (auto& info : m_visible) {
        CRect rc = info.panel->GetWindowRect();
        if (info.panel->IsRelayoutPending()) OnItemLaidOut(info.panel);
        info.panel->Draw(rt);
        // The divider fills the gap under the row: with the bottom at 70 and a gap of 2 it covers
        // 70 to 72.
        if (divider && gap > 0) divider->Draw(rt, CRect(rc.left, rc.bottom, rc.right, rc.bottom + gap), 0);
    }
    rt->PopClip();
}

// ---------------------------------------------------------------- input

UINT SListView::OnGetDlgCode() const { return m_wantTab ? SC_WANTALLKEYS : (SC_WANTARROWS | SC_WANTSYSKEY); }

BOOL SListView::OnSetCursor(const CPoint& pt) {
    SItemPanel* p = m_capture ? m_capture : m_hot;
    if (p && p->OnSetCursor(pt)) return TRUE;
    return SPanel::OnSetCursor(pt);
}

BOOL SListView::OnMouseEvent(UINT msg, WPARAM wp, LPARAM lp) {
    if (!m_adapter) return FALSE;
    auto alive = m_alive;
    if (msg == WM_MOUSELEAVE) {
        // While a panel has the capture the hot panel stays as it is, and the leave is not passed
        // on.
        if (m_hot && !m_capture) {
            SItemPanel* old = m_hot;
            m_hot = nullptr;
            old->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
        }
        return TRUE;
    }
    if (msg == WM_MOUSEHOVER) return TRUE;
    if (m_capture) {
        m_capture->DoFrameEvent(msg, wp, lp);
        return TRUE;
    }
    CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    SItemPanel* hit = HitTestPanel(pt);
    if (hit != m_hot) {
        SItemPanel* old = m_hot;
        // Set before the messages, whose handlers may refill the rows and clear m_hot; that is why
        // m_hot, not hit, is tested from here on.
        m_hot = hit;
        if (old) old->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
        if (!*alive) return TRUE;
        if (m_hot) m_hot->DoFrameEvent(WM_MOUSEHOVER, 0, 0);
        if (!*alive) return TRUE;
    }
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
        if (m_focusable) SetFocus();
        // A press beside the rows clears the selection. The selection events may destroy the list,
        // hence the test that follows.
        if (m_selectOnPress) SetSel(m_hot ? static_cast<int>(m_hot->GetItemIndex()) : -1, TRUE);
        if (!*alive) return TRUE;
    }
    if (m_hot) m_hot->DoFrameEvent(msg, wp, lp);
    if (!*alive) return TRUE;
    if (msg == WM_MOUSEMOVE) UpdateRowTip(pt);
    return TRUE;
}

void SListView::UpdateRowTip(CPoint pt) {
    IToolTip* tip = m_container ? m_container->m_pTipCtrl : nullptr;
    if (!tip) return;
    SWindow* owner = this;
    SStringW text;
    CRect rc = GetWindowRect();
    if (m_hot) {
        for (SWindow* w = m_hot->HitTest(pt); w; w = w->GetParent()) {
            if (!w->GetToolTipText().IsEmpty()) {
                owner = w;
                text = TR(w->GetToolTipText(), w->GetTrCtx());
                rc = w->GetWindowRect();
                break;
            }
            if (w == m_hot) break;
        }
    }
    if (owner == this) text = GetToolTipText().IsEmpty() ? SStringW() : TR(GetToolTipText(), GetTrCtx());
    // Same owner, same tip: without this each mouse move would set it again. ClearTracking empties
    // m_tipWindow, so a refilled row gets its tip anew.
    if (owner == m_tipWindow) return;
    m_tipWindow = owner;
    if (text.IsEmpty()) return tip->ClearTip();
    TIPID id;
    id.dwHi = static_cast<DWORD>(m_hot ? m_hot->GetItemIndex() : -1);
    id.dwLow = static_cast<DWORD>(reinterpret_cast<uintptr_t>(owner));
    tip->UpdateTip(id, rc, text.c_str(), GetScale());
}

BOOL SListView::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    if (!m_adapter) return FALSE;
    // The selected row's panel has the first say on keys; those it leaves unhandled go on to move
    // the selection.
    if (m_wantTab) {
        if (SItemPanel* p = GetItemPanel(m_sel)) {
            BOOL handled = FALSE;
            p->SSendMessage(WM_KEYDOWN, vk, MAKELPARAM(repeat, flags), &handled);
            if (handled) return TRUE;
        }
    }
    int count = m_adapter->getCount();
    if (count <= 0) return FALSE;
    int viewH = GetListViewRect().Height();
    int next = -1;
    switch (vk) {
    case VK_DOWN:
        // From no selection, -1, Down goes to row 0, as Up does.
        next = std::min(count - 1, m_sel + 1);
        break;
    case VK_UP:
        next = m_sel < 0 ? 0 : std::max(0, m_sel - 1);
        break;
    case VK_NEXT:  // Page Down
        SetScrollPos(TRUE, m_posV + viewH);
        // Read after the scroll, so that it names the last row of the new page: first row 10 with
        // 5 in view gives 14.
        next = m_firstVisible + GetVisibleItemCount() - 1;
        break;
    case VK_PRIOR:  // Page Up
        SetScrollPos(TRUE, m_posV - viewH);
        next = m_firstVisible;
        break;
    case VK_HOME:
        SetScrollPos(TRUE, 0);
        next = m_firstVisible;
        break;
    case VK_END:
        SetScrollPos(TRUE, GetScrollMax(TRUE));
        next = m_firstVisible + GetVisibleItemCount() - 1;
        break;
    default:
        return FALSE;  // Esc, Enter and the rest go on to the window
    }
    if (next < 0 || next >= count) return TRUE;
    // Scrolled in first, so SetSel finds the panel to mark. SetSel comes last because its handlers
    // may destroy the list.
    EnsureVisible(next);
    SetSel(next, TRUE);
    return TRUE;
}

BOOL SListView::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSELEAVE:
    case WM_MOUSEHOVER:
        if (OnMouseEvent(msg, wp, lp)) {
            result = 0;
            return TRUE;
        }
        break;
    case WM_KEYDOWN:
        if (OnKeyDown(static_cast<UINT>(wp), LOWORD(static_cast<uintptr_t>(lp)), HIWORD(static_cast<uintptr_t>(lp)))) {
            result = 0;
            return TRUE;
        }
        return SPanel::ProcessSwndMessage(msg, wp, lp, result);
    case WM_MOUSEWHEEL:
        if (!m_adapter) return FALSE;
        // The selected row may use the wheel itself, provided it is in view; otherwise the message
        // goes on to SPanel.
        if (SItemPanel* p = GetItemPanel(m_sel)) {
            BOOL handled = FALSE;
            p->SSendMessage(WM_MOUSEWHEEL, wp, lp, &handled);
            if (handled) return TRUE;
        }
        break;
    case WM_DESTROY:
        ClearTracking();
        ReleaseAllPanels();
        break;
    default:
        break;
    }
    return SPanel::ProcessSwndMessage(msg, wp, lp, result);
}

// ---------------------------------------------------------------- item container

void SListView::OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) {
    if (bCapture) {
        m_capture = pItem;
        SetCapture();
    } else if (m_capture == pItem) {
        m_capture = nullptr;
        ReleaseCapture();
    }
}

BOOL SListView::OnItemGetRect(const SItemPanel* pItem, CRect& rcItem) const {
    if (!pItem) return FALSE;
    rcItem = pItem->GetWindowRect();
    return TRUE;
}

// Only a repaint: Draw sees the panel's pending flag and lays its windows out. The row keeps its
// height.
void SListView::OnItemRequestRelayout(SItemPanel* pItem) { RedrawItem(pItem); }

BOOL SListView::OnItemEvent(SItemPanel* pItem, EventArgs& evt) {
    // evt is borrowed from the caller, so pOrgEvt is to be used only while the handlers run.
    EventOfPanel e(this, pItem, &evt);
    if (FireEvent(e)) return TRUE;
    return FALSE;
}

void SListView::OnItemSetFocus(SItemPanel*, SWindow*) {
    if (m_focusable) SetFocus();
}

}  // namespace SOUI
