#pragma once
// "tabctrl" with "page" children: one page shows at a time, filling the
// control below its tab row (tabHeight, 0 = no tab row: pages are switched by
// code). curSel selects the first page shown. Fires EVT_TAB_SELCHANGED.
// UI thread only.
#include "uikit/soui/SWindow.h"

namespace SOUI {

class STabPage : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"page")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    const SStringW& GetTitle() const { return m_title; }

private:
    SStringW m_title;
};

class STabCtrl : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"tabctrl")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void OnInitFinished(pugi::xml_node node) override;
    int GetPageCount() const;
    STabPage* GetPage(int index) const;
    int GetPageIndex(const SStringW& title, BOOL byTitle = TRUE) const;
    int GetCurSel() const { return m_curSel; }
    BOOL SetCurSel(int index);
    BOOL SetCurSel(const SStringW& titleOrName, BOOL byTitle = TRUE);
    void UpdateChildrenPosition() override;

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(WPARAM flags, CPoint pt) override;
    CRect TabRect(int index) const;

    int m_curSel = 0;
    SLayoutSize m_tabHeight{0.f, SLayoutSize::px};
    SLayoutSize m_tabWidth{80.f, SLayoutSize::px};
};

}  // namespace SOUI
