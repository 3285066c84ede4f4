/*
 * Draws a row of stars in two layers: m_nums base stars, then m_chooseNums highlighted ones over
 * them from the left. Mouse movement sets the highlighted count and repaints. Skin names are kept
 * beside the pointers so that a scale change can look the skins up again.
 */
#include "uikit/controls/SStarsRating.h"

#include <cwchar>

#include "uikit/soui/SApplication.h"

namespace SOUI {

HRESULT SStarsRating::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    SApplication& app = SApplication::getSingleton();
    if (EqualNoCase(name, L"starfore")) {
        m_foreName = value;
        m_starFore = app.GetSkin(value, GetScale());
    } else if (EqualNoCase(name, L"starchoose")) {
        m_chooseName = value;
        m_starChoose = app.GetSkin(value, GetScale());
    } else if (EqualNoCase(name, L"stargap")) {
        // Base 0 accepts prefixes, so "0x10" means 16 and "010" means 8; the two star counts below
        // are read as plain decimal.
        m_gap = static_cast<int>(std::wcstol(value.c_str(), nullptr, 0));
    } else if (EqualNoCase(name, L"starnums")) {
        m_nums = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
    } else if (EqualNoCase(name, L"starchoosenums")) {
        m_chooseNums = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
    } else {
        return SWindow::SetAttribute(name, value, bLoading);
    }
    return S_OK;
}

void SStarsRating::OnScaleChanged(int scale) {
    SApplication& app = SApplication::getSingleton();
    // The skins are renewed before the base class handles the change, so anything measured there
    // already sees the new star size. An empty name leaves its pointer alone.
    if (!m_foreName.IsEmpty()) m_starFore = app.GetSkin(m_foreName, scale);
    if (!m_chooseName.IsEmpty()) m_starChoose = app.GetSkin(m_chooseName, scale);
    SWindow::OnScaleChanged(scale);
}

SIZE SStarsRating::GetDesiredSize(int wid, int hei) {
    if (!m_starFore) return SWindow::GetDesiredSize(wid, hei);
    SIZE star = m_starFore->GetSkinSize();
    CRect margin = GetStyleMargin();
    // Five stars 16 wide with a gap of 4 need 4 * 4 + 5 * 16 = 96 pixels, plus the margins.
    return SIZE{(m_nums - 1) * m_gap + m_nums * star.cx + margin.left + margin.right,
                star.cy + margin.top + margin.bottom};
}

BOOL SStarsRating::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_MOUSEMOVE) OnMouseMove(CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

void SStarsRating::OnMouseMove(CPoint pt) {
    if (!m_starFore) return;
    int w = m_starFore->GetSkinSize().cx;
    int left = GetClientRect().left;
    for (int i = 1; i <= m_nums; ++i) {
        // A gap belongs to the star on its left: with width 16 and gap 4, offsets below 20 choose
        // star 1 and offset 20 chooses star 2. Positions left of the row also give 1.
        if (pt.x < left + i * (w + m_gap)) {
            m_chooseNums = i;
            Invalidate();
            return;
        }
    }
}

void SStarsRating::DrawStars(IRenderTarget* rt, ISkinObj* skin, int n) {
    if (!skin) return;
    SIZE sz = skin->GetSkinSize();
    CRect rc = GetWindowRect();
    for (int i = 0; i < n; ++i) {
        int x = rc.left + i * (sz.cx + m_gap);
        skin->Draw(rt, RECT{x, rc.top, x + sz.cx, rc.top + sz.cy}, 0);
    }
}

void SStarsRating::OnPaint(IRenderTarget* rt) {
    BeforePaint(rt);
    DrawStars(rt, m_starFore, m_nums);
    // Drawn second so that the highlighted stars cover the base ones.
    DrawStars(rt, m_starChoose, m_chooseNums);
    SWindow::OnPaint(rt);
}

}  // namespace SOUI
