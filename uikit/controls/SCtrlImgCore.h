#pragma once
// "ctrlimgcore": a background (a skin, an image or a flat mask colour, black
// by default) with a barcode or QR code over it, encoded by zint from a text.
// The code picture is opaque white where the symbol is light and transparent
// where it is dark, so the background shows through the dark modules.
// Attributes: "bkgskin", "tile" (0 stretch, 1 none, 2 tile), "keepAspect",
// "codetype" (a symbology name, exact case), "codetext" (encodes at once with
// the symbology in force), "bkgmask" (a colour). UI thread only.
#include <QImage>

#include "uikit/soui/SWindow.h"

namespace SOUI {

class SCtrlImgCore : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"ctrlimgcore")
public:
    SCtrlImgCore();
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;

    // 0 when the name is one of the symbology table's, else 1 (nothing changes).
    int SetCodeType(const SStringW& name);
    // Encodes text ("@string/name" resolved) with the current symbology; 0,
    // or 1 when the picture cannot be made. Text the symbology cannot encode
    // leaves an empty code picture.
    int SetCodeText(const SStringW& text, int option1 = 0, int option2 = 0, int option3 = 0);
    int SetMaskColor(const SStringW& color);
    // Background from a file or an image (drops the skin), or a skin (drops
    // the image).
    bool SetImageFile(const SStringW& path, int filter = 0);
    void SetImage(const QImage& image, int filter = 0);
    void SetBkgSkin(ISkinObj* skin);

    int GetSymbology() const { return m_symbology; }
    const QImage& GetCodeImage() const { return m_code; }
    // The zint symbology of a table name, -1 when it is not in the table.
    static int SymbologyByName(const SStringW& name);
    static int SymbologyNameCount();

protected:
    void OnPaint(IRenderTarget* rt) override;

private:
    int m_tileMode = 0;
    ISkinObj* m_bkgSkin = nullptr;
    QImage m_image;
    QImage m_code;
    QImage m_mask;
    int m_imageFilter = 0;
    int m_symbology = 58;  // QR code
    bool m_keepAspect = false;
};

}  // namespace SOUI
