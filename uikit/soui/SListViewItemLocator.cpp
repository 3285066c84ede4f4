/*
 * Converts between row numbers and pixel positions, counted from the top of the content. The fixed
 * locator computes every answer from one row height and the divider. The flexible one keeps a
 * height per row plus running sums of them; changes to heights, scale or data set only mark the
 * sums stale, and the next position query rebuilds them.
 */
#include "uikit/soui/SListViewItemLocator.h"

#include <algorithm>

namespace SOUI {

int SListViewItemLocatorFix::GetTotalHeight() {
    int n = m_adapter ? m_adapter->getCount() : 0;
    if (n <= 0) return 0;
    // Dividers lie only between rows: three rows of 30 with a divider of 2 make 94.
    return n * GetItemHeight(0) + (n - 1) * GetDividerSize();
}

int SListViewItemLocatorFix::Position2Item(int pos) {
    int n = m_adapter ? m_adapter->getCount() : 0;
    if (n <= 0) return -1;
    int line = GetItemHeight(0) + GetDividerSize();
    // Guards the division below against a zero row height.
    if (line <= 0 || pos < 0) return 0;
    // A divider counts to the row above it: with 30 and 2, position 31 gives row 0 and 32 gives
    // row 1.
    return std::min(n - 1, pos / line);
}

void SListViewItemLocatorFlex::SetAdapter(ILvAdapter* adapter) {
    m_adapter = adapter;
    OnDataSetChanged();
}

void SListViewItemLocatorFlex::OnDataSetChanged() {
    int n = m_adapter ? m_adapter->getCount() : 0;
    m_heights.assign(static_cast<size_t>(std::max(0, n)), -1);
    m_dirty = true;
}

int SListViewItemLocatorFlex::GetItemHeight(int index) const {
    if (index < 0 || index >= static_cast<int>(m_heights.size()) || m_heights[static_cast<size_t>(index)] < 0)
        return m_defHeight.toPixelSize(m_scale);
    return m_heights[static_cast<size_t>(index)];
}

void SListViewItemLocatorFlex::SetItemHeight(int index, int height) {
    if (index < 0 || index >= static_cast<int>(m_heights.size())) return;
    // An unchanged height keeps the sums valid, so measuring a row again costs no rebuild.
    if (m_heights[static_cast<size_t>(index)] == height) return;
    m_heights[static_cast<size_t>(index)] = height;
    m_dirty = true;
}

void SListViewItemLocatorFlex::SetScale(int scale) {
    m_scale = scale;
    // Measured heights belong to the old scale: measure again.
    std::fill(m_heights.begin(), m_heights.end(), -1);
    m_dirty = true;
}

void SListViewItemLocatorFlex::Rebuild() {
    if (!m_dirty) return;
    m_dirty = false;
    size_t n = m_heights.size();
    m_tops.resize(n + 1);
    int pos = 0, divider = GetDividerSize();
    for (size_t i = 0; i < n; ++i) {
        m_tops[i] = pos;
        // Heights 30 and 50 with a divider of 2 give tops 0 and 32 and a total of 82.
        pos += GetItemHeight(static_cast<int>(i)) + (i + 1 < n ? divider : 0);
    }
    m_tops[n] = pos;
}

int SListViewItemLocatorFlex::GetTotalHeight() {
    Rebuild();
    return m_tops.empty() ? 0 : m_tops.back();
}

int SListViewItemLocatorFlex::Item2Position(int index) {
    Rebuild();
    if (index <= 0 || m_heights.empty()) return 0;
    return m_tops[static_cast<size_t>(std::min<int>(index, static_cast<int>(m_heights.size())))];
}

int SListViewItemLocatorFlex::Position2Item(int pos) {
    Rebuild();
    int n = static_cast<int>(m_heights.size());
    if (n == 0) return -1;
    if (pos <= 0) return 0;
    // The last row whose top is at or above pos.
    auto it = std::upper_bound(m_tops.begin(), m_tops.begin() + n, pos);
    // The search leaves out the total at the end, so a position below all rows still gives the
    // last one.
    return std::max(0, static_cast<int>(it - m_tops.begin()) - 1);
}

}  // namespace SOUI
