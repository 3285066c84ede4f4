#pragma once
// SMCListView ("mclistview"): a list view with columns. Its first "header"
// child (placed at "0,0,-0,headerHeight") names the columns; the adapter
// (IMcAdapter) names, per column, the child window of a row that shows it,
// and the list moves those windows under their header items whenever rows are
// laid out, the header's widths change or its items move. A click on a header
// item asks the adapter to sort (OnSort with the columns' sort flags in display
// order); when it accepts, the header shows the new flags and the rows are
// filled again. Rows are as wide as the header (at least the view), and the
// header scrolls sideways with them. Without a header child the list's child
// creation fails. UI thread only.
#include "uikit/soui/SHeaderCtrl.h"
#include "uikit/soui/SListView.h"

namespace SOUI {

class SMCListView : public SListView {
    SOUI_CLASS_NAME(SListView, L"mclistview")
public:
    using SWindow::CreateChildren;
    BOOL CreateChildren(pugi::xml_node node) override;
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    BOOL SetAdapter(ILvAdapter* adapter) override;

    SHeaderCtrl* GetHeaderCtrl() const { return m_header; }
    // The client rectangle with its top moved down by the header's height.
    void GetListRect(RECT* rc) const;
    CRect GetListRect() const;
    int GetHeaderHeight() const;
    CRect GetScrollArea() const override;
    void UpdateChildrenPosition() override;

protected:
    int GetContentWidth() const override;
    void OnItemLaidOut(SItemPanel* panel) override;
    void OnScroll(BOOL vertical, int pos) override;
    // Header events.
    virtual bool OnHeaderClick(EventArgs* e);
    virtual bool OnHeaderColumnsMoved(EventArgs* e);
    void UpdateColumns();

    SHeaderCtrl* m_header = nullptr;
    IMcAdapter* m_mcAdapter = nullptr;
    SLayoutSize m_headerHeight{0.f, SLayoutSize::px};
};

}  // namespace SOUI
