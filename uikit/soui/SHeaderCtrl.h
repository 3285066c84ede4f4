#pragma once
// SHeaderCtrl ("header"): the column header of a multi-column list. Items
// (text, width, sort flag, user data, state) from the layout:
//   <header itemSkin="..." sortSkin="..." sortHeader="1" fixWidth="0" itemSwapEnable="1">
//     <items><item width="100" userData="7" sortFlag="1">Name</item>...</items>
//   </header>
// Dragging an item's right edge resizes it (unless fixWidth): EVT_HEADER_ITEMCHANGING
// while dragging, EVT_HEADER_ITEMCHANGED at the end. Dragging an item (with
// itemSwapEnable) moves it among the others: EVT_HEADER_ITEMSWAP. A click
// fires EVT_HEADER_CLICK. Items keep their original index (iOrder) through
// moves. The items are drawn moved left by the scroll offset the list sets.
// UI thread only.
#include <vector>

#include "uikit/soui/SAdapterBase.h"
#include "uikit/soui/SWindow.h"

namespace SOUI {

struct SHDITEM {
    SStringW text;
    int cx = 50;  // pixels at the current scale
    SHDSORTFLAG stFlag = ST_NULL;
    LPARAM lParam = 0;
    DWORD state = 0;  // 0 normal, 1 hover, 2 pushed
    int iOrder = 0;   // index when inserted
};

class SHeaderCtrl : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"header")
public:
    SHeaderCtrl();
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    using SWindow::CreateChildren;
    BOOL CreateChildren(pugi::xml_node node) override;

    // Returns the index of the new item (-1 or past the end appends).
    int InsertItem(int iItem, const SStringW& text, int width, SHDSORTFLAG stFlag = ST_NULL, LPARAM lParam = 0);
    BOOL DeleteItem(int iItem);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    BOOL GetItem(int iItem, SHDITEM* item) const;
    int GetItemWidth(int iItem) const;
    BOOL SetItemWidth(int iItem, int width);
    BOOL SetItemSort(int iItem, SHDSORTFLAG stFlag);
    int GetTotalWidth() const;
    // Item iItem's rectangle in host client coordinates.
    CRect GetItemRect(int iItem) const;
    // The item at pt (-1 none); *onDivider set when pt is on its right edge.
    int HitTest(CPoint pt, bool* onDivider = nullptr) const;
    // Moves item from to index to (the others shift).
    BOOL MoveItem(int from, int to);
    void SetScrollOffset(int x);
    int GetScrollOffset() const { return m_scrollX; }
    BOOL IsFixWidth() const { return m_fixWidth; }
    BOOL IsItemSwapEnable() const { return m_swapEnable; }
    BOOL OnSetCursor(const CPoint& pt) override;

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;
    // Paints item iItem into rc.
    virtual void DrawItem(IRenderTarget* rt, CRect rc, const SHDITEM& item, int iItem);
    // Reads one <item> of the layout; the index it got.
    virtual int InsertItemFromXml(pugi::xml_node item);
    // Where a dragged item would go for the pointer at x.
    int DropIndexAt(int x) const;

    std::vector<SHDITEM> m_items;
    SStringW m_itemSkin, m_sortSkin;
    bool m_sortHeader = true;
    bool m_fixWidth = false;
    bool m_swapEnable = false;
    int m_scrollX = 0;
    int m_nextOrder = 0;
    // Mouse gesture.
    enum class Drag { None, Pressed, Resize, Move } m_drag = Drag::None;
    int m_dragItem = -1;
    CPoint m_dragStart;
    int m_dragStartWidth = 0;
    int m_hover = -1;
};

}  // namespace SOUI
