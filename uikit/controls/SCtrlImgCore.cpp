/*
 * Draws a background and lays a zint barcode picture over it. The symbology is chosen by name from
 * a sorted table, and SetCodeText encodes with whichever symbology is stored at that moment,
 * turning zint's bitmap into the cached code image. OnPaint only combines cached pictures and
 * never encodes. Skin, image and mask colour compete for the background in that order, and the
 * code's placement follows the aspect and tile settings.
 */
#include "uikit/controls/SCtrlImgCore.h"

#include <zint.h>

#include <QPainter>
#include <algorithm>
#include <cwchar>
#include <string>

#include "uikit/soui/SApplication.h"

namespace SOUI {

namespace {

// One table row. The table must stay in wcscmp order, because SymbologyByName searches it by
// halving; a name added out of order could be missed.
struct SymbologyName {
    const wchar_t* name;
    int symbology;
};

// Layout names of zint's symbologies, sorted by name; several share a number.
constexpr SymbologyName kSymbologies[] = {
    {L"auspost", 63}, {L"ausredirect", 68}, {L"ausreply", 66}, {L"ausroute", 67}, {L"azrune", 128},
    {L"aztec", 92}, {L"aztecrune", 128}, {L"aztecrunes", 128}, {L"c25iata", 4}, {L"c25ind", 7},
    {L"c25inter", 3}, {L"c25logic", 6}, {L"c25standard", 2}, {L"channel", 140}, {L"codabar", 18},
    {L"codablockf", 74}, {L"code11", 1}, {L"code128", 20}, {L"code128b", 60}, {L"code16k", 23},
    {L"code32", 129}, {L"code39", 8}, {L"code49", 24}, {L"code93", 25}, {L"codeone", 141},
    {L"daft", 93}, {L"datamatrix", 71}, {L"dbarexp", 31}, {L"dbarexpcc", 134}, {L"dbarexpstk", 81},
    {L"dbarexpstkcc", 139}, {L"dbarltd", 30}, {L"dbarltdcc", 133}, {L"dbaromn", 29}, {L"dbaromncc", 132},
    {L"dbaromnstk", 80}, {L"dbaromnstkcc", 138}, {L"dbarstk", 79}, {L"dbarstkcc", 137}, {L"dotcode", 115},
    {L"dpd", 96}, {L"dpident", 22}, {L"dpleit", 21}, {L"ean", 13}, {L"ean14", 72},
    {L"eancc", 130}, {L"eanchk", 14}, {L"eanx", 13}, {L"eanxcc", 130}, {L"eanxchk", 14},
    {L"excode39", 9}, {L"fim", 49}, {L"flat", 28}, {L"gridmatrix", 142}, {L"gs1128", 16},
    {L"gs1128cc", 131}, {L"hanxin", 116}, {L"hibc128", 98}, {L"hibc39", 99}, {L"hibcaztec", 112},
    {L"hibcblockf", 110}, {L"hibccodablockf", 110}, {L"hibccode128", 98}, {L"hibccode39", 99},
    {L"hibcdatamatrix", 102}, {L"hibcdm", 102}, {L"hibcmicpdf", 108}, {L"hibcmicropdf", 108},
    {L"hibcmicropdf417", 108}, {L"hibcpdf", 106}, {L"hibcpdf417", 106}, {L"hibcqr", 104},
    {L"hibcqrcode", 104}, {L"isbnx", 69}, {L"itf14", 89}, {L"japanpost", 76}, {L"kix", 90},
    {L"koreapost", 77}, {L"logmars", 50}, {L"mailmark", 121}, {L"maxicode", 57}, {L"micropdf417", 84},
    {L"microqr", 97}, {L"msi", 47}, {L"msiplessey", 47}, {L"nve18", 75}, {L"pdf417", 55},
    {L"pdf417comp", 56}, {L"pharma", 51}, {L"pharmatwo", 53}, {L"planet", 82}, {L"plessey", 86},
    {L"postnet", 40}, {L"pzn", 52}, {L"qr", 58}, {L"qrcode", 58}, {L"rm4scc", 70},
    {L"rmqr", 145}, {L"telepen", 32}, {L"telepennum", 87}, {L"ultra", 144}, {L"ultracode", 144},
    {L"upca", 34}, {L"upcacc", 135}, {L"upcachk", 35}, {L"upce", 37}, {L"upcecc", 136},
    {L"upcechk", 38}, {L"upnqr", 143}, {L"upnqrcode", 143}, {L"uspsimail", 85}, {L"vin", 73},
};

// Owns one zint symbol for the length of a scope, so each return path of SetCodeText frees it
// together with its bitmap. p is null when zint could not create the symbol.
struct ZintSymbol {
    zint_symbol* p = ZBarcode_Create();
    ~ZintSymbol() {
        if (p) ZBarcode_Delete(p);
    }
};

}  // namespace

int SCtrlImgCore::SymbologyNameCount() { return static_cast<int>(std::size(kSymbologies)); }

int SCtrlImgCore::SymbologyByName(const SStringW& name) {
    std::wstring key(name.c_str());
    // lower_bound gives the first entry not less than the key, which may be a different name,
    // hence the equality test that follows. "qrcode" gives 58, while "QRCode" gives -1 because the
    // comparison is case-sensitive.
    auto it = std::lower_bound(std::begin(kSymbologies), std::end(kSymbologies), key,
                               [](const SymbologyName& e, const std::wstring& k) { return std::wcscmp(e.name, k.c_str()) < 0; });
    if (it == std::end(kSymbologies) || key != it->name) return -1;
    return it->symbology;
}

// The mask is one flat colour, so its 100x100 size does not matter: OnPaint stretches it over the
// whole client rectangle.
SCtrlImgCore::SCtrlImgCore() : m_mask(100, 100, QImage::Format_ARGB32_Premultiplied) {
    m_mask.fill(QColor(0, 0, 0, 255));
}

HRESULT SCtrlImgCore::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"bkgskin")) {
        m_bkgSkin = SApplication::getSingleton().GetSkin(value, GetScale());
        return S_OK;
    }
    if (EqualNoCase(name, L"tile")) {
        m_tileMode = static_cast<int>(std::wcstol(value.c_str(), nullptr, 0));
        return S_OK;
    }
    if (EqualNoCase(name, L"keepAspect")) {
        m_keepAspect = !(value == L"0" || EqualNoCase(value, L"false"));
        return S_OK;
    }
    // This only stores the symbology and does not redo an existing picture. A layout therefore has
    // to set "codetype" before "codetext" for it to take effect on that text.
    if (EqualNoCase(name, L"codetype")) return SetCodeType(value) == 0 ? S_OK : S_FALSE;
    if (EqualNoCase(name, L"codetext")) return SetCodeText(value, 0, 0, 0) == 0 ? S_OK : S_FALSE;
    if (EqualNoCase(name, L"bkgmask")) {
        SetMaskColor(value);
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, bLoading);
}

int SCtrlImgCore::SetCodeType(const SStringW& name) {
    int symbology = SymbologyByName(name);
    if (symbology < 0) return 1;
    m_symbology = symbology;
    return 0;
}

int SCtrlImgCore::SetCodeText(const SStringW& text, int option1, int option2, int option3) {
    // The old picture goes first, so no failure further down can leave a code on show that belongs
    // to earlier text.
    m_code = QImage();
    ZintSymbol symbol;
    if (!symbol.p) return 1;
    symbol.p->symbology = m_symbology;
    symbol.p->option_1 = option1;
    symbol.p->option_2 = option2;
    symbol.p->option_3 = option3;
    symbol.p->input_mode = UNICODE_MODE;
    // zint gets the text as UTF-8 to match UNICODE_MODE, and the length passed below is in bytes,
    // not characters.
    std::string utf8 = WToUtf8(SApplication::getSingleton().GetString(text));
    // A failed encoding leaves no bitmap: the code picture stays empty.
    ZBarcode_Encode_and_Buffer(symbol.p, reinterpret_cast<const unsigned char*>(utf8.data()),
                               static_cast<int>(utf8.size()), 0);
    // Without a bitmap both sizes become 0, the conversion is skipped and m_code stays null. The
    // method still returns 0 in that case, so callers that need to know must look at GetCodeImage.
    int w = symbol.p->bitmap ? symbol.p->bitmap_width : 0;
    int h = symbol.p->bitmap ? symbol.p->bitmap_height : 0;
    if (w > 0 && h > 0) {
        QImage code(w, h, QImage::Format_ARGB32_Premultiplied);
        if (code.isNull()) return 1;
        const unsigned char* rgb = symbol.p->bitmap;
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(code.scanLine(y));
            // rgb is never reset per row: zint's buffer holds three bytes per pixel with no
            // padding between rows, whereas the QImage rows are looked up through scanLine.
            for (int x = 0; x < w; ++x, rgb += 3) {
                // Only pure white counts as light. Any other colour becomes fully transparent, so
                // coloured modules would also let the background through.
                bool white = rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255;
                line[x] = white ? 0xFFFFFFFFu : 0u;
            }
        }
        m_code = code;
    }
    // Also reached when encoding gave nothing, so that the previous code disappears from the
    // screen.
    OnContentChanged();
    Invalidate();
    return 0;
}

int SCtrlImgCore::SetMaskColor(const SStringW& color) {
    // Recolours the mask even while a skin or image hides it; the colour shows once neither of
    // them is set.
    m_mask.fill(ToQColor(SApplication::getSingleton().GetColor(color)));
    Invalidate();
    return 0;
}

bool SCtrlImgCore::SetImageFile(const SStringW& path, int filter) {
    // Decoded into a local image first, so an unreadable file returns false and leaves the current
    // background alone.
    QImage img(QString::fromStdWString(path));
    if (img.isNull()) return false;
    SetImage(img, filter);
    return true;
}

void SCtrlImgCore::SetImage(const QImage& image, int filter) {
    m_image = image;
    m_imageFilter = filter;
    // The skin has to be dropped here because OnPaint prefers it and would keep hiding the new
    // image. A non-zero filter turns on smooth scaling for this image and also for a stretched
    // code.
    m_bkgSkin = nullptr;
    OnContentChanged();
    Invalidate();
}

void SCtrlImgCore::SetBkgSkin(ISkinObj* skin) {
    // Only the pointer is kept and nothing here deletes it, so the skin must outlive its use by
    // the control. Null brings back the mask colour.
    m_bkgSkin = skin;
    m_image = QImage();
    OnContentChanged();
    Invalidate();
}

void SCtrlImgCore::OnPaint(IRenderTarget* rt) {
    CRect rc = GetClientRect();
    // An empty rectangle must leave here, since the aspect calculation below divides by its
    // height.
    if (rc.IsRectEmpty()) return;
    bool smooth = m_imageFilter != 0;
    if (m_bkgSkin) m_bkgSkin->Draw(rt, rc, 0);
    else if (!m_image.isNull()) rt->DrawBitmap(m_image, RECT{0, 0, m_image.width(), m_image.height()}, rc, 255, smooth);
    else rt->DrawBitmap(m_mask, RECT{0, 0, m_mask.width(), m_mask.height()}, rc, 255, false);

    if (m_code.isNull()) return;
    if (m_keepAspect) {
        float rectAspect = static_cast<float>(rc.Width()) / static_cast<float>(rc.Height());
        float codeAspect = static_cast<float>(m_code.width()) / static_cast<float>(m_code.height());
        // Shrinks the wider dimension and centres the result. A 200x100 area with a square code
        // gives aspects 2 and 1, so w is 100, d is 50, and the code gets the middle 100 pixels.
        if (rectAspect > codeAspect) {
            int w = static_cast<int>(static_cast<float>(rc.Height()) * codeAspect);
            int d = (rc.Width() - w) / 2;
            rc.left += d;
            rc.right -= d;
        } else {
            int h = static_cast<int>(static_cast<float>(rc.Width()) / codeAspect);
            int d = (rc.Height() - h) / 2;
            rc.top += d;
            rc.bottom -= d;
        }
    }
    RECT src{0, 0, m_code.width(), m_code.height()};
    switch (m_tileMode) {
    case 0:
        rt->DrawBitmap(m_code, src, rc, 255, smooth);
        break;
    case 1: {  // as it is, from the top-left corner, cut at the rectangle
        int w = std::min(m_code.width(), rc.Width()), h = std::min(m_code.height(), rc.Height());
        rt->DrawBitmap(m_code, RECT{0, 0, w, h}, RECT{rc.left, rc.top, rc.left + w, rc.top + h}, 255, false);
        break;
    }
    case 2: {
        QPainter* p = rt->GetPainter();
        // The clip is set on the shared painter, so it is saved and restored to keep it from
        // cutting off whatever is painted next. Intersecting respects a clip already in force.
        p->save();
        p->setClipRect(QRect(rc.left, rc.top, rc.Width(), rc.Height()), Qt::IntersectClip);
        p->drawTiledPixmap(QRect(rc.left, rc.top, rc.Width(), rc.Height()), QPixmap::fromImage(m_code));
        p->restore();
        break;
    }
    // Any other tile value leaves just the background.
    default:
        break;
    }
}

}  // namespace SOUI
