#include "uikit/controls/SCtrlBlurWindow.h"

#include <QWidget>
#include <cwchar>

#include "uikit/image/ImageHelpers.h"
#include "uikit/soui/SHostWnd.h"

namespace SOUI {

HRESULT SCtrlBlurWindow::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"blur")) {
        float radius = 0;
        if (std::swscanf(value.c_str(), L"%f", &radius) != 1) return E_FAIL;
        m_blur = radius;
        if (!bLoading) Invalidate();
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, bLoading);
}

void SCtrlBlurWindow::OnWidgetPaint(QPainter* painter) {
    if (m_grabbing) return;  // drawn into the canvas of our own paint
    SWindow::OnWidgetPaint(painter);
}

void SCtrlBlurWindow::OnPaint(IRenderTarget* rt) {
    QWidget* top = m_container ? m_container->GetHostWidget() : nullptr;
    QPainter* p = rt->GetPainter();
    CRect rc = GetWindowRect();
    if (top && p && !rc.IsRectEmpty()) {
        // The canvas under the control: the host drawn without this control.
        QImage canvas(rc.Width(), rc.Height(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        m_grabbing = true;
        top->render(&canvas, QPoint(), QRegion(rc.left, rc.top, rc.Width(), rc.Height()),
                    QWidget::DrawWindowBackground | QWidget::DrawChildren);
        m_grabbing = false;
        auto bitmap = GdiplusBitmapFromRenderBitmap(&canvas);
        if (bitmap) {
            QImage blurred = RenderBitmapFromGdiplus(bitmap.get());
            BlurImageArea(blurred, m_blur, blurred.rect());
            p->drawImage(QPoint(rc.left, rc.top), blurred);
        }
    }
    SWindow::OnPaint(rt);
}

}  // namespace SOUI
