/*
 * Paints a blurred copy of what lies beneath the control. OnPaint has the widgets under it
 * rendered into an off-screen canvas the size of the window rectangle, blurs that canvas with the
 * current radius and draws it back in place. The base class then paints on top, so its output
 * stays sharp.
 */
#include "uikit/controls/SCtrlBlurWindow.h"

#include <QWidget>
#include <cwchar>
#include <vector>

#include "uikit/image/ImageHelpers.h"
#include "uikit/soui/SHostWnd.h"

namespace SOUI {

HRESULT SCtrlBlurWindow::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"blur")) {
        float radius = 0;
        // Text without a leading number fails here, before m_blur is touched, so the previous
        // radius stays.
        if (std::swscanf(value.c_str(), L"%f", &radius) != 1) return E_FAIL;
        m_blur = radius;
        if (!bLoading) Invalidate();
        return S_OK;
    }
    return SWindow::SetAttribute(name, value, bLoading);
}

namespace {
// Draws into canvas what lies under `self` in the rectangle area (top's
// coordinates): each ancestor's own painting and the sibling widgets stacked
// below the chain that leads to self, never self (no recursive paint).
void RenderUnder(QWidget* top, QWidget* self, const QRect& area, QImage& canvas) {
    std::vector<QWidget*> chain;  // top ... self
    // Walks up from self and inserts at the front, so the chain ends up outermost first. If top is
    // not an ancestor, the walk runs to the root and the check below draws nothing.
    for (QWidget* w = self; w; w = w == top ? nullptr : w->parentWidget()) chain.insert(chain.begin(), w);
    if (chain.empty() || chain.front() != top) return;
    auto draw = [&](QWidget* w, QWidget::RenderFlags flags) {
        QPoint at = w == top ? QPoint(0, 0) : w->mapTo(top, QPoint(0, 0));
        // Example: area at (10,10) sized 100x100 and a widget at (50,40) sized 30x30 give src
        // (0,0,30,30), drawn at canvas point (40,30).
        QRect src = area.translated(-at).intersected(w->rect());
        if (src.isEmpty()) return;
        w->render(&canvas, src.topLeft() + at - area.topLeft(), QRegion(src), flags);
    };
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        QWidget* ancestor = chain[i];
        // Ancestors are rendered without DrawChildren, because that flag would bring in self and
        // the widgets above it.
        draw(ancestor, ancestor == top ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
        for (QObject* o : ancestor->children()) {
            // Qt keeps children in stacking order, lowest first, so the loop can stop at the
            // chain's next link.
            if (o == chain[i + 1]) break;  // stacked above from here on
            auto* sibling = qobject_cast<QWidget*>(o);
            if (sibling && !sibling->isHidden() && !sibling->isWindow()) draw(sibling, QWidget::DrawChildren);
        }
    }
}
}  // namespace

void SCtrlBlurWindow::OnPaint(IRenderTarget* rt) {
    QWidget* top = m_container ? m_container->GetHostWidget() : nullptr;
    QPainter* p = rt->GetPainter();
    CRect rc = GetWindowRect();
    if (top && p && GetWidget() && !rc.IsRectEmpty()) {
        QImage canvas(rc.Width(), rc.Height(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        RenderUnder(top, GetWidget(), QRect(rc.left, rc.top, rc.Width(), rc.Height()), canvas);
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
