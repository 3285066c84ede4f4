#pragma once
// SListView ("listview"): a list of rows that an adapter fills. The list keeps
// its own scroll offset and makes item panels (windows without widgets) only
// for the rows in view, from its "template" child; panels of rows that scroll
// out go to a pool per view type and are filled again for the rows that come
// in. Row heights come from the item locator: the template's "itemHeight"
// (fixed) or each filled panel's desired height ("defHeight", 30dp, until
// measured), with "dividerSize" pixels between rows ("dividerSkin" drawn there).
//
// Mouse messages go to the panel under the pointer (the hot panel: 673 when
// the pointer enters it, 675 when it leaves) or to the panel that captured
// the mouse; a press selects the row under it (none over empty space). Keys
// (when focused): Up/Down move the selection, PageUp/PageDown scroll a page
// and select the first/last row in view, Home/End go to the top/bottom; the
// new row is scrolled into view. With "wantTab" the list takes every key and
// the selected row's panel sees it first. The wheel goes to the selected
// row's panel first, then scrolls. Selection events EVT_LV_SELCHANGING (a
// handler can veto) and EVT_LV_SELCHANGED. Without an adapter the list shows
// nothing and ignores keys and the mouse. UI thread only.
#include <memory>
#include <vector>

#include "uikit/soui/SAdapterBase.h"
#include "uikit/soui/SItemPanel.h"
#include "uikit/soui/SListViewItemLocator.h"
#include "uikit/soui/SPanel.h"

namespace SOUI {

class SListView : public SPanel, public IItemContainer, protected ILvDataSetObserver {
    SOUI_CLASS_NAME(SPanel, L"listview")
public:
    SListView();
    ~SListView() override;

    using SWindow::CreateChildren;
    BOOL CreateChildren(pugi::xml_node node) override;
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;

    // The list takes a reference; null removes the adapter.
    virtual BOOL SetAdapter(ILvAdapter* adapter);
    ILvAdapter* GetAdapter() const { return m_adapter; }
    ILvItemLocator* GetItemLocator() const { return m_locator.get(); }
    // The list takes the locator over.
    void SetItemLocator(ILvItemLocator* locator);
    pugi::xml_node GetTemplate() const { return m_xmlTemplate.child("template"); }

    int GetSel() const { return m_sel; }
    // Selects row i (-1 none); with notify the selection events fire.
    void SetSel(int i, BOOL notify = FALSE);
    // Scrolls the least that shows row i whole.
    void EnsureVisible(int i);
    // The row at pt (host client coordinates); -1 over no row.
    int HitTest(CPoint pt);
    SItemPanel* HitTestPanel(CPoint pt);
    // Row i's rectangle in host client coordinates (also for rows out of view).
    CRect GetItemRect(int i);
    // The panel showing row i; null when the row is out of view.
    SItemPanel* GetItemPanel(int i) const;
    int GetFirstVisibleItem() const { return m_visible.empty() ? -1 : m_firstVisible; }
    int GetVisibleItemCount() const { return static_cast<int>(m_visible.size()); }
    SItemPanel* GetHotPanel() const { return m_hot; }
    SItemPanel* GetCapturePanel() const { return m_capture; }
    // Panels made so far (in view and pooled): rows are not one panel each.
    int GetPanelCount() const;
    // Where rows show: the view less what sits above them.
    virtual CRect GetListViewRect() const { return GetViewRect(); }

    UINT OnGetDlgCode() const override;
    BOOL OnSetCursor(const CPoint& pt) override;
    int GetScrollLineSize(BOOL vertical) override;
    void OnScaleChanged(int scale) override;

    // IItemContainer
    void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) override;
    BOOL OnItemGetRect(const SItemPanel* pItem, CRect& rcItem) const override;
    BOOL IsItemRedrawDelay() const override { return TRUE; }
    void OnItemRequestRelayout(SItemPanel* pItem) override;
    BOOL OnItemEvent(SItemPanel* pItem, EventArgs& evt) override;
    void OnItemSetFocus(SItemPanel* pItem, SWindow* who) override;

protected:
    struct ItemInfo {
        SItemPanel* panel = nullptr;
        int type = 0;
    };

    // The observer registered with the adapter (the list itself by default).
    virtual ILvDataSetObserver* DataSetObserver() { return this; }
    // ILvDataSetObserver
    void onChanged() override;
    void onInvalidated() override;
    void OnItemChanged(int position) override;

    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnRectChanged() override;
    void OnScroll(BOOL vertical, int pos) override;
    // Mouse messages over the list; TRUE when used.
    virtual BOOL OnMouseEvent(UINT msg, WPARAM wp, LPARAM lp);
    virtual BOOL OnKeyDown(UINT vk, UINT repeat, UINT flags);
    // The row's panel was filled (or laid out again).
    virtual void OnItemLaidOut(SItemPanel* panel) { (void)panel; }
    // The selection became i (before the changed event).
    virtual void OnSelectionSet(int i) { (void)i; }
    // The width rows take (at least the view's width).
    virtual int GetContentWidth() const;
    // Makes the visible rows match the scroll offset; refill: fill every one again.
    void UpdateVisibleItems(bool refill);
    void LayoutVisibleItems();
    void UpdateViewSize();
    void ReleaseAllPanels();
    void ClearTracking();
    SItemPanel* TakePanel(int type);
    void Recycle(const ItemInfo& info);
    void RedrawItem(SItemPanel* panel);
    // The host's tooltip shows the tip of the row window under pt (the
    // list's own tip where the row has none).
    void UpdateRowTip(CPoint pt);

    ILvAdapter* m_adapter = nullptr;
    std::unique_ptr<ILvItemLocator> m_locator;
    pugi::xml_document m_xmlTemplate;
    std::vector<ItemInfo> m_visible;
    int m_firstVisible = -1;
    std::vector<std::vector<SItemPanel*>> m_pools;
    SItemPanel* m_hot = nullptr;
    SItemPanel* m_capture = nullptr;
    int m_sel = -1;
    SLayoutSize m_dividerSize{0.f, SLayoutSize::px};
    SStringW m_dividerSkin;
    bool m_wantTab = false;
    bool m_selectOnPress = true;  // a press selects the row under it
    bool m_relayoutPending = true;
    bool m_updating = false;
    int m_lastWidth = -1;
    SWindow* m_tipWindow = nullptr;  // whose tip shows (compared only, never used)
};

}  // namespace SOUI
