/*
 * Carries Win32-style drawing calls over to a QPainter, either borrowed or made over an own image.
 * Font and text colour are kept here and applied for each text, while measuring uses font metrics
 * alone and needs no painter. Clips are nested painter saves counted in m_clipDepth, so each push
 * needs its pop in reverse order.
 */
#include "uikit/soui/IRenderTarget.h"

#include <QFontMetrics>
#include <QPainterPath>

namespace SOUI {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c), GetAValue(c)); }

namespace {
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Centre wins over right, and left is the default. Vertical centre and bottom count only together
// with DT_SINGLELINE, as in Win32; other text starts at the top.
int QtFlags(UINT fmt) {
    int f = 0;
    if (fmt & DT_CENTER) f |= Qt::AlignHCenter;
    else if (fmt & DT_RIGHT) f |= Qt::AlignRight;
    else f |= Qt::AlignLeft;
    if (fmt & DT_SINGLELINE) {
        f |= Qt::TextSingleLine;
        if (fmt & DT_VCENTER) f |= Qt::AlignVCenter;
        else if (fmt & DT_BOTTOM) f |= Qt::AlignBottom;
        else f |= Qt::AlignTop;
    } else {
        f |= Qt::AlignTop;
        if (fmt & DT_WORDBREAK) f |= Qt::TextWordWrap;
    }
    return f;
}
}  // namespace

IRenderTarget::IRenderTarget(QPainter* painter) : m_painter(painter) {
    if (m_painter) m_font = m_painter->font();
}

// The minimum of 1 avoids a null image, on which a painter cannot work.
IRenderTarget::IRenderTarget(int cx, int cy)
    : m_image(std::max(cx, 1), std::max(cy, 1), QImage::Format_ARGB32_Premultiplied) {
    m_image.fill(Qt::transparent);
    m_painter = new QPainter(&m_image);
    m_ownsPainter = true;
    m_font = m_painter->font();
}

// Clips still open are undone first, so a borrowed painter goes back in the state it had before
// them. An own painter is ended before m_image, which it paints on, is destroyed.
IRenderTarget::~IRenderTarget() {
    while (m_clipDepth > 0) PopClip();
    if (m_ownsPainter) {
        m_painter->end();
        delete m_painter;
    }
}

void IRenderTarget::SelectFont(const QFont& font) {
    m_font = font;
    if (m_painter) m_painter->setFont(font);
}

SIZE IRenderTarget::MeasureText(const SStringW& text) const {
    QFontMetrics fm(m_font);
    QString s = QString::fromStdWString(text);
    return SIZE{fm.horizontalAdvance(s), fm.height()};
}

void IRenderTarget::DrawText(const SStringW& text, RECT& rc, UINT format) {
    QFontMetrics fm(m_font);
    QString s = QString::fromStdWString(text);
    int flags = QtFlags(format);
    if (format & DT_CALCRECT) {
        QRect bounds;
        if (s.isEmpty()) {
            bounds = QRect(0, 0, 0, 0);
        } else if (format & DT_SINGLELINE) {
            bounds = QRect(0, 0, fm.horizontalAdvance(s), fm.height());
        } else {
            // Wrapped text is measured against the width of rc, at least 1; otherwise the width is
            // large enough that practically only line breaks in the text end a line.
            int width = (format & DT_WORDBREAK) ? std::max(1, static_cast<int>(rc.right - rc.left)) : 100000;
            bounds = fm.boundingRect(QRect(0, 0, width, 100000), flags & ~(Qt::AlignHCenter | Qt::AlignRight), s);
            // boundingRect rounds a line's advance up; keep widths additive with MeasureText.
            if (!(format & DT_WORDBREAK) && !s.contains(QLatin1Char('\n'))) bounds.setWidth(fm.horizontalAdvance(s));
        }
        // Only right and bottom change: with left 10 and a measured width of 45, right becomes 55.
        rc.right = rc.left + bounds.width();
        rc.bottom = rc.top + bounds.height();
        return;
    }
    if (!m_painter || s.isEmpty()) return;
    QRect r = ToQRect(rc);
    // A text is cut only when it is wider than the place measured for it: the
    // measure rounds the advance (widths stay additive), while elidedText
    // compares the exact one and would cut a text a fraction of a pixel wider.
    if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE) && fm.horizontalAdvance(s) > r.width())
        s = fm.elidedText(s, Qt::ElideRight, r.width());
    m_painter->save();
    m_painter->setFont(m_font);
    m_painter->setPen(ToQColor(m_textColor));
    m_painter->drawText(r, flags, s);
    m_painter->restore();
}

void IRenderTarget::FillSolidRect(const RECT& rc, COLORREF cr) {
    if (m_painter) m_painter->fillRect(ToQRect(rc), ToQColor(cr));
}

void IRenderTarget::DrawRectangle(const RECT& rc, COLORREF cr, int width) {
    if (!m_painter) return;
    m_painter->save();
    QPen pen(ToQColor(cr));
    pen.setWidth(width);
    m_painter->setPen(pen);
    m_painter->setBrush(Qt::NoBrush);
    // Qt's outline with a pen of width 1 covers one pixel more than the rectangle's size. For a rc
    // from 0 to 10 the reduced size of 9 paints pixels 0 to 9, inside the exclusive right and
    // bottom.
    m_painter->drawRect(ToQRect(rc).adjusted(0, 0, -1, -1));
    m_painter->restore();
}

void IRenderTarget::DrawBitmap(const QImage& img, const RECT& src, const RECT& dst, BYTE alpha, bool smooth) {
    if (!m_painter || img.isNull()) return;
    m_painter->save();
    m_painter->setOpacity(alpha / 255.0);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    m_painter->drawImage(ToQRect(dst), img, ToQRect(src));
    m_painter->restore();
}

// Intersecting means a nested clip can only narrow the outer one. The matching restore also undoes
// other painter changes made in between, such as the font set by SelectFont; DrawText is
// unaffected because it sets m_font itself.
void IRenderTarget::PushClipRect(const RECT& rc) {
    if (!m_painter) return;
    m_painter->save();
    m_painter->setClipRect(ToQRect(rc), Qt::IntersectClip);
    ++m_clipDepth;
}

void IRenderTarget::PushClipEllipse(const RECT& rc) {
    if (!m_painter) return;
    m_painter->save();
    QPainterPath path;
    path.addEllipse(QRectF(ToQRect(rc)));
    m_painter->setClipPath(path, Qt::IntersectClip);
    ++m_clipDepth;
}

void IRenderTarget::PopClip() {
    // A surplus call is ignored, so it cannot restore a state that the painter's owner had saved.
    if (!m_painter || m_clipDepth == 0) return;
    m_painter->restore();
    --m_clipDepth;
}

}  // namespace SOUI
