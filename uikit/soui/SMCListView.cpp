/*
 * Puts a column header above the list's rows and keeps the two aligned. Header events and sideways
 * scrolling lead back here: a width or order change lays the visible rows out again, a scroll
 * moves the header by the same offset, and an accepted sort refills the rows. The rows' area is
 * the client area less the header, and their width follows the header's total width.
 */
#include "uikit/soui/SMCListView.h"

#include <algorithm>

namespace SOUI {

BOOL SMCListView::CreateChildren(pugi::xml_node node) {
    SListView::CreateChildren(node);
    // Cleared first, so that a failed search does not leave the header of an earlier call in
    // place.
    m_header = nullptr;
    // Child indexes start at 1 here, and the first header found wins.
    for (int i = 1; i <= GetChildrenCount(); ++i) {
        if (GetChild(i)->IsClass(L"header")) {
            m_header = static_cast<SHeaderCtrl*>(GetChild(i));
            break;
        }
    }
    if (!m_header) return FALSE;
    m_header->SetAttribute(L"pos", SStringW::Fmt(L"0,0,-0,%d", m_headerHeight.toPixelSize(m_scale)), TRUE);
    m_header->subscribeEvent(EVT_HEADER_CLICK, [this](EventArgs* e) { return OnHeaderClick(e); });
    m_header->subscribeEvent(EVT_HEADER_ITEMCHANGING, [this](EventArgs* e) { return OnHeaderColumnsMoved(e); });
    m_header->subscribeEvent(EVT_HEADER_ITEMCHANGED, [this](EventArgs* e) { return OnHeaderColumnsMoved(e); });
    m_header->subscribeEvent(EVT_HEADER_ITEMSWAP, [this](EventArgs* e) { return OnHeaderColumnsMoved(e); });
    return TRUE;
}

HRESULT SMCListView::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"headerHeight")) {
        m_headerHeight = SLayoutSize::FromText(value);
        if (m_header)
            m_header->SetAttribute(L"pos", SStringW::Fmt(L"0,0,-0,%d", m_headerHeight.toPixelSize(m_scale)), bLoading);
        if (!bLoading) RequestRelayout();
        return S_OK;
    }
    return SListView::SetAttribute(name, value, bLoading);
}

BOOL SMCListView::SetAdapter(ILvAdapter* adapter) {
    // Null when the adapter lacks the column interface; columns are then not placed and header
    // clicks do nothing. It is set before the base call, so a row laid out during that call
    // already uses the new adapter.
    m_mcAdapter = dynamic_cast<IMcAdapter*>(adapter);
    return SListView::SetAdapter(adapter);
}

int SMCListView::GetHeaderHeight() const {
    // A hidden header takes no height, which gives its space to the rows.
    if (!m_header || !m_header->IsVisible(FALSE)) return 0;
    return m_headerHeight.toPixelSize(m_scale);
}

CRect SMCListView::GetListRect() const {
    CRect rc = GetClientRect();
    // The top stops at the bottom edge: a client area 20 high under a header of 30 gives an empty
    // rectangle, not an inverted one.
    rc.top = std::min<LONG>(rc.bottom, rc.top + GetHeaderHeight());
    return rc;
}

void SMCListView::GetListRect(RECT* rc) const {
    if (rc) *rc = GetListRect();
}

CRect SMCListView::GetScrollArea() const { return GetListRect(); }

void SMCListView::UpdateChildrenPosition() {
    SListView::UpdateChildrenPosition();  // the header, by its pos
}

// As wide as the header: wider than the view, the rows scroll sideways.
int SMCListView::GetContentWidth() const { return m_header ? m_header->GetTotalWidth() : 0; }

void SMCListView::OnItemLaidOut(SItemPanel* panel) {
    if (!m_header || !m_mcAdapter || !panel) return;
    CRect rc = panel->GetWindowRect();
    int x = rc.left;
    for (int i = 0; i < m_header->GetItemCount(); ++i) {
        SHDITEM item;
        m_header->GetItem(i, &item);
        // The loop runs over header positions, while iOrder tells which adapter column stands
        // there. That is how moved columns take their row windows along.
        SStringW name = m_mcAdapter->GetColumnName(item.iOrder);
        if (SWindow* col = name.IsEmpty() ? nullptr : panel->FindChildByName(name)) {
            col->Move(CRect(x, rc.top, x + item.cx, rc.bottom));
        }
        // Advances even when the row has no window for the column, so later columns stay under
        // their headers. Widths 100 and 80 put the second column at 100 to 180 from the panel's
        // left edge.
        x += item.cx;
    }
}

void SMCListView::OnScroll(BOOL vertical, int pos) {
    if (!vertical && m_header) m_header->SetScrollOffset(pos);
    SListView::OnScroll(vertical, pos);
}

void SMCListView::UpdateColumns() {
    UpdateViewSize();
    // Read after the view size update, so the header gets the offset that holds for the new width.
    if (m_header) m_header->SetScrollOffset(m_posH);
    LayoutVisibleItems();
    Invalidate();
}

bool SMCListView::OnHeaderColumnsMoved(EventArgs*) {
    UpdateColumns();
    return false;  // others may want the event too
}

bool SMCListView::OnHeaderClick(EventArgs* e) {
    if (!m_mcAdapter || !m_header) return false;
    auto* click = static_cast<EventHeaderClick*>(e);
    int n = m_header->GetItemCount();
    if (click->iItem < 0 || click->iItem >= n) return false;
    std::vector<SHDSORTFLAG> flags(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        SHDITEM item;
        m_header->GetItem(i, &item);
        flags[static_cast<size_t>(i)] = item.stFlag;
    }
    // The adapter gets the current flags in an array it can change. A refusal leaves both the
    // header and the rows as they were.
    if (!m_mcAdapter->OnSort(click->iItem, flags.data(), n)) return false;
    for (int i = 0; i < n; ++i) m_header->SetItemSort(i, flags[static_cast<size_t>(i)]);
    onChanged();
    return false;
}

}  // namespace SOUI
