#pragma once
// "iconex": an icon from the program's resources at a size that follows the
// scale ("src2": "NAME:size", size in pixels at 100 %; "NAME" alone loads the
// default 32-pixel size), drawn centred and keeping its aspect ratio. The best
// image of the resource (an .ico may hold several) is scaled to the size. An
// icon given by code (SetIcon) stays as given and is not reloaded on a scale
// change. UI thread only.
#include "uikit/soui/SCommonCtrls.h"

namespace SOUI {

class SCtrlIConEx : public SIconWnd {
    SOUI_CLASS_NAME(SIconWnd, L"iconex")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    void OnScaleChanged(int scale) override;
    // The icon's own size: it is loaded at the control's scale already.
    SIZE GetDesiredSize(int wid, int hei) override;

    void LoadSrc2(const SStringW& value);
    void SetIcon(const QImage& icon);
    const QImage& GetIcon() const { return m_icon; }
    const SStringW& GetSrc2() const { return m_src2; }
    int GetIconSize() const { return m_iconSize; }
    // The rectangle the icon is drawn into (host coordinates); empty without an icon.
    CRect GetIconDrawRect() const;

    // The resource's image closest to size x size (the smallest at least that
    // large, else the largest), scaled to size x size; null when missing.
    static QImage LoadResourceIcon(const SStringW& name, int size);

protected:
    void OnPaint(IRenderTarget* rt) override;

private:
    int m_iconSize = 0;
    SStringW m_src2;
};

}  // namespace SOUI
