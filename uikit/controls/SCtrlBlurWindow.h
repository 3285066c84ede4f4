#pragma once
// "ctrlblurwindow": a control that shows whatever is painted under it (its
// host's background and the controls below it) blurred with a Gaussian of
// the radius "blur" (pixels, default 10), then its own text. A canvas that
// cannot be read paints without the blur. UI thread only.
#include "uikit/soui/SWindow.h"

namespace SOUI {

class SCtrlBlurWindow : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"ctrlblurwindow")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    float GetBlurRadius() const { return m_blur; }

protected:
    void OnPaint(IRenderTarget* rt) override;

    float m_blur = 10.f;
};

}  // namespace SOUI
