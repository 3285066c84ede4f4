#pragma once
// The toolkit's painted controls:
//   "text"    SStatic       a text (multiLines, dotted, align ...)
//   "button"  SButton       a clickable window drawn with its skin's states; fires EVT_CMD
//   "imgbtn"  SImageButton  a button without text
//   "img"     SImageWnd     a picture: skin (its image) with iconIndex, or an image set by code
//   "icon"    SIconWnd      a picture from "src" ("TYPE:name") scaled into the control
//   "link"    SLink         an underlined text that fires EVT_CMD
//   "caption" SCaption      dragging it moves the host window; double-click maximises a host with WS_MAXIMIZEBOX
// UI thread only.
#include "uikit/soui/SWindow.h"

namespace SOUI {

class SStatic : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"text")
};

class SButton : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"button")
public:
    SButton();

protected:
    BOOL IsClickable() const override { return TRUE; }
};

class SImageButton : public SButton {
    SOUI_CLASS_NAME(SButton, L"imgbtn")
};

class SImageWnd : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"img")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    SIZE GetDesiredSize(int wid, int hei) override;
    // The skin shown (from the application's pools), drawn with state/frame iconIndex.
    BOOL SetSkin(ISkinObj* skin, int iconIndex = 0);
    ISkinObj* GetSkin() const { return m_skin; }
    BOOL SetIcon(int iconIndex);
    int GetIcon() const { return m_iconIndex; }
    // A picture set by code; drawn over the skin, stretched.
    void SetImage(const QImage& img);
    const QImage& GetImage() const { return m_image; }
    // "tile": 0 stretch, 1 none (drawn at its size), 2 tile; "filter": none 0,
    // low 1, medium 2, high 3 (smooth scaling from low up).
    int GetTileMode() const { return m_tileMode; }
    int GetFilterQuality() const { return m_filter; }
    void SetFilterQuality(int filter) { m_filter = filter; }

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;

    ISkinObj* m_skin = nullptr;
    SStringW m_skinName;
    int m_iconIndex = 0;
    bool m_keepAspect = false;
    int m_tileMode = 0;
    int m_filter = 0;
    QImage m_image;
};

class SIconWnd : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"icon")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    SIZE GetDesiredSize(int wid, int hei) override;
    void SetIcon(const QImage& img);

protected:
    void OnPaint(IRenderTarget* rt) override;
    QImage m_icon;
};

// A clickable text; a link with a target ("href", also "@string/name")
// opens it through the application's link opener when it is clicked.
class SLink : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"link")
public:
    SLink();
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    const SStringW& GetHref() const { return m_href; }

protected:
    BOOL IsClickable() const override { return TRUE; }
    void OnWidgetCreated() override;
    void BeforePaint(IRenderTarget* rt) override;
    void OnLButtonUp(WPARAM flags, CPoint pt) override;

private:
    SStringW m_href;
};

class SCaption : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"caption")
public:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
};

}  // namespace SOUI
