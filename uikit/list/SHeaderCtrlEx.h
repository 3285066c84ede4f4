#pragma once
// SHeaderCtrlEx ("header2"): the column header with proportional widths and
// divider lines. With matchParent="1" the items read from the layout keep
// their "width" as a weight, and on every size change the client width is
// shared by the weights: from the last weighted item down to the second,
// width = weight x width / total (integer division), and the first weighted
// item takes what the others leave (the rounding leftovers); the
// header's own widths are then fixed (no resizing by the user). A
// "dividerSkin" draws a 1-pixel divider at the left edge of every item but
// the first (its content starts 1 pixel further right), and with
// dividerRight="1" at the right edge of the last. UI thread only.
#include <vector>

#include "uikit/soui/SHeaderCtrl.h"

namespace SOUI {

class SHeaderCtrlEx : public SHeaderCtrl {
    SOUI_CLASS_NAME(SHeaderCtrl, L"header2")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    // The plain window's cursor: no column-resize cursor.
    BOOL OnSetCursor(const CPoint& pt) override { return SWindow::OnSetCursor(pt); }
    const std::vector<int>& GetWeights() const { return m_weights; }
    int GetMatchParent() const { return m_matchParent; }
    // Applies the weights to the client width (what a size change does).
    void ApplyWeights();

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnRectChanged() override;
    int InsertItemFromXml(pugi::xml_node item) override;
    void DrawItem(IRenderTarget* rt, CRect rc, const SHDITEM& item, int iItem) override;

    std::vector<int> m_weights;
    int m_matchParent = 0;
    bool m_dividerRight = false;
    SStringW m_dividerSkin;
};

}  // namespace SOUI
