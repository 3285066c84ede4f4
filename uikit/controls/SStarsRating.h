#pragma once
// "starsrating": a row of "starnums" star skins ("starfore") with the first
// "starchoosenums" drawn again highlighted ("starchoose"), "stargap" pixels
// apart. Moving the mouse over star i highlights stars 1..i; right of the last
// star, or after leaving, the count stays. UI thread only.
#include "uikit/soui/SWindow.h"

namespace SOUI {

class SStarsRating : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"starsrating")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    SIZE GetDesiredSize(int wid, int hei) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnScaleChanged(int scale) override;

    int GetChooseNums() const { return m_chooseNums; }

protected:
    void OnPaint(IRenderTarget* rt) override;

private:
    void OnMouseMove(CPoint pt);
    void DrawStars(IRenderTarget* rt, ISkinObj* skin, int n);

    SStringW m_foreName, m_chooseName;
    ISkinObj* m_starFore = nullptr;
    ISkinObj* m_starChoose = nullptr;
    int m_gap = 0;
    int m_nums = 1;
    int m_chooseNums = 1;
};

}  // namespace SOUI
