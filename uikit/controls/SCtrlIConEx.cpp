/*
 * Loads an icon resource at a pixel size that fits the current scale and draws it centred in the
 * client rectangle. LoadSrc2 splits the attribute into name and size and keeps both, so that
 * OnScaleChanged can load the resource again at the new scale. SetIcon replaces the picture and
 * empties the name, which switches that reloading off. Painting and measuring both work from the
 * one current image, and a null image paints nothing.
 */
#include "uikit/controls/SCtrlIConEx.h"

#include <QBuffer>
#include <QImageReader>

#include "foundation/ui/RectScale.h"
#include "uikit/soui/SApplication.h"

namespace SOUI {

namespace {
constexpr int kDefaultIconSize = 32;  // the system's icon size at 100 %
}

QImage SCtrlIConEx::LoadResourceIcon(const SStringW& name, int size) {
    std::string bytes;
    if (size <= 0 || !SApplication::getSingleton().LoadRawBuffer(L"ICON", name, bytes)) return QImage();
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage best;
    for (;;) {
        QImage img = reader.read();
        if (img.isNull()) break;
        bool bigEnough = img.width() >= size && img.height() >= size;
        bool bestBigEnough = !best.isNull() && best.width() >= size && best.height() >= size;
        // Example for size 32 with images of 16, 48 and 64 pixels: 16 is taken as the first, 48
        // replaces it because it is large enough, and 64 loses because it is not smaller than 48.
        if (best.isNull() || (bigEnough && (!bestBigEnough || img.width() < best.width())) ||
            (!bigEnough && !bestBigEnough && img.width() > best.width()))
            best = img;
        if (!reader.jumpToNextImage()) break;
    }
    if (best.isNull()) return best;
    return best.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

HRESULT SCtrlIConEx::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"src2")) {
        LoadSrc2(value);
        return S_FALSE;
    }
    return SIconWnd::SetAttribute(name, value, bLoading);
}

void SCtrlIConEx::LoadSrc2(const SStringW& value) {
    int colon = value.Find(L':');
    m_src2 = colon >= 0 ? value.Left(colon) : value;
    m_icon = QImage();
    if (colon >= 0) {
        // With "APP:24" at a scale of 150, m_iconSize stays 24 and the image is loaded at 36
        // pixels. Keeping the unscaled number stops repeated scale changes from compounding.
        m_iconSize = static_cast<int>(std::wcstol(value.Mid(colon + 1).c_str(), nullptr, 10));
        m_icon = LoadResourceIcon(m_src2, ScaleByPercent(m_iconSize, GetScale()));
    } else {
        m_icon = LoadResourceIcon(m_src2, kDefaultIconSize);
        m_iconSize = GetDesiredSize(-1, -1).cx * 100 / std::max(1, GetScale()) / 2;
    }
    OnContentChanged();
    Invalidate();
}

void SCtrlIConEx::SetIcon(const QImage& icon) {
    // An equal cache key means the same image data, so layout and repaint are skipped. A null icon
    // always goes through, which lets a caller clear the control.
    if (icon.cacheKey() == m_icon.cacheKey() && !icon.isNull()) return;
    m_icon = icon;
    m_src2.Empty();
    OnContentChanged();
    Invalidate();
}

void SCtrlIConEx::OnScaleChanged(int scale) {
    if (!m_src2.IsEmpty()) m_icon = LoadResourceIcon(m_src2, ScaleByPercent(m_iconSize, scale));
    SIconWnd::OnScaleChanged(scale);
}

SIZE SCtrlIConEx::GetDesiredSize(int wid, int hei) {
    if (m_icon.isNull()) return SWindow::GetDesiredSize(wid, hei);
    return SIZE{m_icon.width(), m_icon.height()};
}

CRect SCtrlIConEx::GetIconDrawRect() const {
    if (m_icon.isNull()) return CRect();
    CRect rc = GetClientRect();
    int w = m_icon.width(), h = m_icon.height();
    if (w <= 0 || h <= 0) return rc;
    float ratio = static_cast<float>(w) / static_cast<float>(h);
    int a = std::min(w, rc.Width()), b = std::min(h, rc.Height());
    int dw, dh;
    // The longer side is limited to the client rectangle and the other follows from the ratio. A
    // 64x32 icon in a 40x40 area gives ratio 2, width 40 and height 20, placed 10 pixels down.
    if (w < h) {
        dw = static_cast<int>(static_cast<float>(b) * ratio);
        dh = b;
    } else {
        dw = a;
        dh = static_cast<int>(static_cast<float>(a) / ratio);
    }
    int x = rc.left + (rc.Width() - dw) / 2, y = rc.top + (rc.Height() - dh) / 2;
    return CRect(x, y, x + dw, y + dh);
}

void SCtrlIConEx::OnPaint(IRenderTarget* rt) {
    if (m_icon.isNull()) return;
    rt->DrawBitmap(m_icon, RECT{0, 0, m_icon.width(), m_icon.height()}, GetIconDrawRect());
}

}  // namespace SOUI
