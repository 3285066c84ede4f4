/*
 * Adds weighted column widths and skinned dividers to the plain header. InsertItemFromXml collects
 * one weight per item while the layout is read, and ApplyWeights turns the weights into pixel
 * widths in m_items when the header's size changes. OnRectChanged also fires an event so that
 * listeners can follow the new widths. DrawItem paints the dividers itself and leaves the narrowed
 * rest to the base class.
 */
#include "uikit/list/SHeaderCtrlEx.h"

#include "uikit/soui/SApplication.h"

namespace SOUI {

HRESULT SHeaderCtrlEx::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"matchParent")) {
        m_matchParent = ParseInt(value);
        return S_FALSE;
    }
    if (EqualNoCase(name, L"dividerSkin")) {
        m_dividerSkin = value;
        if (!bLoading) Invalidate();
        return S_OK;
    }
    if (EqualNoCase(name, L"dividerRight")) {
        m_dividerRight = ParseBool(value);
        if (!bLoading) Invalidate();
        return S_OK;
    }
    return SHeaderCtrl::SetAttribute(name, value, bLoading);
}

int SHeaderCtrlEx::InsertItemFromXml(pugi::xml_node node) {
    int index = SHeaderCtrl::InsertItemFromXml(node);
    if (m_matchParent == 1) {
        // matchParent must already be 1 when the items are read, or no weight is stored for them.
        // An item without a "width" weighs 50.
        m_weights.push_back(node.attribute("width") ? ParseInt(Utf8ToW(node.attribute("width").value())) : 50);
        m_fixWidth = true;
    }
    return index;
}

void SHeaderCtrlEx::ApplyWeights() {
    // The shorter length keeps the index valid in both m_items and m_weights.
    int n = std::min<int>(GetItemCount(), static_cast<int>(m_weights.size()));
    long long total = 0;
    for (int i = 0; i < n; ++i) total += m_weights[static_cast<size_t>(i)];
    const int full = GetClientRect().Width();
    int w = full;
    int first = 0;
    while (first < n && m_weights[static_cast<size_t>(first)] == 0) ++first;
    // When all weights are zero, the loop below changes nothing and item 0 receives the full
    // width.
    if (first >= n) first = 0;
    for (int i = n - 1; i > first; --i) {
        // Weights 1, 1, 1 over 100 pixels give the last two items 33 each and leave 34 for the
        // first. A zero weight leaves that item's width as it was.
        int weight = m_weights[static_cast<size_t>(i)];
        if (weight == 0 || total == 0) continue;
        // Shares of the whole width; what they leave goes to the first.
        int width = static_cast<int>(weight * static_cast<long long>(full) / total);
        m_items[static_cast<size_t>(i)].cx = width;
        w -= width;
    }
    if (GetItemCount() > 0) m_items[static_cast<size_t>(first)].cx = std::max(0, w);
    Invalidate();
}

void SHeaderCtrlEx::OnRectChanged() {
    SHeaderCtrl::OnRectChanged();
    if (m_matchParent != 1) return;
    ApplyWeights();
    // The list moves its columns under the new widths.
    EventHeaderItemChanged e(this, -1, 0);
    FireEvent(e);
}

BOOL SHeaderCtrlEx::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_SIZE) {
        if (m_matchParent == 1) ApplyWeights();
        result = 0;
        return TRUE;
    }
    return SHeaderCtrl::ProcessSwndMessage(msg, wp, lp, result);
}

void SHeaderCtrlEx::DrawItem(IRenderTarget* rt, CRect rc, const SHDITEM& item, int iItem) {
    ISkinObj* divider = m_dividerSkin.IsEmpty() ? nullptr : SApplication::getSingleton().GetSkin(m_dividerSkin, m_scale);
    if (!divider) return SHeaderCtrl::DrawItem(rt, rc, item, iItem);
    // A skin may have fewer states than the item uses; with two states, item state 2 is drawn with
    // the last one, 1.
    int state = std::min<int>(static_cast<int>(item.state), divider->GetStates() - 1);
    CRect content = rc;
    if (iItem > 0) {
        divider->Draw(rt, CRect(rc.left, rc.top, rc.left + 1, rc.bottom), state);
        // The content gives up the divider's pixel, so the base drawing that follows does not
        // paint over it: an item starting at 40 has its content from 41.
        content.left += 1;
    }
    if (m_dividerRight && iItem == GetItemCount() - 1) {
        divider->Draw(rt, CRect(rc.right - 1, rc.top, rc.right, rc.bottom), state);
        content.right -= 1;
    }
    SHeaderCtrl::DrawItem(rt, content, item, iItem);
}

}  // namespace SOUI
