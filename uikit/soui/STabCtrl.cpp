/*
 * Shows one page child at a time below an optional row of tabs. The current index is kept in
 * m_curSel and counts page children only, in child order. While loading, the index is just stored,
 * since the pages are created after the attributes; OnInitFinished then checks it and hides the
 * other pages. Later changes, by click or by code, go through SetCurSel, which switches
 * visibility, asks for a new layout and fires the change event.
 */
#include "uikit/soui/STabCtrl.h"

namespace SOUI {

HRESULT STabPage::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"title")) {
        m_title = value;
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, bLoading);
}

HRESULT STabCtrl::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"curSel")) {
        if (bLoading) m_curSel = ParseInt(value);
        else SetCurSel(ParseInt(value));
        return S_OK;
    }
    if (EqualNoCase(name, L"tabHeight")) {
        m_tabHeight = SLayoutSize::FromText(value);
        if (!bLoading) RequestRelayout();
        return S_OK;
    }
    if (EqualNoCase(name, L"tabWidth")) {
        m_tabWidth = SLayoutSize::FromText(value);
        return S_OK;
    }
    if (EqualNoCase(name, L"tabSkin") || EqualNoCase(name, L"tabAlign") || EqualNoCase(name, L"animateSteps") ||
        EqualNoCase(name, L"tabInterSize") || EqualNoCase(name, L"tabPos")) {
        return S_FALSE;
    }
    return SWindow::SetAttribute(name, value, bLoading);
}

int STabCtrl::GetPageCount() const {
    int n = 0;
    for (SWindow* c : m_children)
        if (dynamic_cast<STabPage*>(c)) ++n;
    return n;
}

// Children of other classes are skipped in the count: with a label, page A and page B as children,
// index 1 is page B.
STabPage* STabCtrl::GetPage(int index) const {
    int n = 0;
    for (SWindow* c : m_children) {
        if (auto* p = dynamic_cast<STabPage*>(c)) {
            if (n++ == index) return p;
        }
    }
    return nullptr;
}

int STabCtrl::GetPageIndex(const SStringW& key, BOOL byTitle) const {
    for (int i = 0; i < GetPageCount(); ++i) {
        STabPage* p = GetPage(i);
        if ((byTitle ? p->GetTitle() : p->GetName()) == key) return i;
    }
    return -1;
}

void STabCtrl::OnInitFinished(pugi::xml_node) {
    // An index that fits no page selects the first one. A control without pages also ends up with
    // 0, so GetCurSel can name a page that does not exist.
    if (m_curSel < 0 || m_curSel >= GetPageCount()) m_curSel = 0;
    for (int i = 0; i < GetPageCount(); ++i) GetPage(i)->SetVisible(i == m_curSel);
}

BOOL STabCtrl::SetCurSel(int index) {
    // This also catches the -1 that GetPageIndex returns for an unknown title or name.
    if (index < 0 || index >= GetPageCount()) return FALSE;
    // Selecting the page already shown succeeds without firing an event.
    if (index == m_curSel && GetPage(index)->IsVisible()) return TRUE;
    int old = m_curSel;
    m_curSel = index;
    for (int i = 0; i < GetPageCount(); ++i) GetPage(i)->SetVisible(i == index);
    RequestRelayout();
    Invalidate();
    EventTabSelChanged e(this, old, index);
    FireEvent(e);
    return TRUE;
}

BOOL STabCtrl::SetCurSel(const SStringW& key, BOOL byTitle) { return SetCurSel(GetPageIndex(key, byTitle)); }

// Tabs sit edge to edge from the left: with tabs 80 pixels wide and the client area starting at
// 10, index 2 covers 170 to 250. Painting and hit testing share this rectangle.
CRect STabCtrl::TabRect(int index) const {
    CRect rc = GetClientRect();
    int w = m_tabWidth.toPixelSize(m_scale), h = m_tabHeight.toPixelSize(m_scale);
    return CRect(rc.left + index * w, rc.top, rc.left + (index + 1) * w, rc.top + h);
}

void STabCtrl::UpdateChildrenPosition() {
    CRect area = GetChildrenLayoutRect();
    area.top += m_tabHeight.toPixelSize(m_scale);
    for (SWindow* c : m_children) {
        // Hidden pages keep their old rectangle, which is why SetCurSel requests a layout when it
        // shows another page.
        if (!c->IsVisible()) continue;
        if (dynamic_cast<STabPage*>(c)) c->Move(area);
    }
}

void STabCtrl::OnPaint(IRenderTarget* rt) {
    if (m_tabHeight.toPixelSize(m_scale) <= 0) return;
    BeforePaint(rt);
    for (int i = 0; i < GetPageCount(); ++i) {
        CRect rc = TabRect(i);
        if (i == m_curSel) rt->FillSolidRect(rc, RGBA(0, 0, 0, 32));
        DrawText(rt, GetPage(i)->GetTitle(), rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

void STabCtrl::OnLButtonDown(WPARAM flags, CPoint pt) {
    SWindow::OnLButtonDown(flags, pt);
    for (int i = 0; i < GetPageCount(); ++i) {
        if (TabRect(i).PtInRect(pt)) {
            SetCurSel(i);
            return;
        }
    }
}

}  // namespace SOUI
