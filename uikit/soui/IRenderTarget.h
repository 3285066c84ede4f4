#pragma once
// The render target controls paint on: a QPainter with the toolkit's notions
// of a selected font and text colour, DrawText with DT_* flags (DT_CALCRECT
// measures without drawing), rectangles and images in host client
// coordinates. A target made without a painter (SApplication's render
// factory) only measures.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <memory>
#include <vector>

#include "uikit/soui/SouiDefs.h"

namespace SOUI {

QColor ToQColor(COLORREF c);

class IRenderTarget {
public:
    // Draws with painter (not owned).
    explicit IRenderTarget(QPainter* painter);
    // A measuring target over an image of cx x cy (at least 1 x 1).
    IRenderTarget(int cx, int cy);
    ~IRenderTarget();
    IRenderTarget(const IRenderTarget&) = delete;
    IRenderTarget& operator=(const IRenderTarget&) = delete;

    QPainter* GetPainter() { return m_painter; }

    void SelectFont(const QFont& font);
    const QFont& GetCurrentFont() const { return m_font; }
    void SetTextColor(COLORREF cr) { m_textColor = cr; }
    COLORREF GetTextColor() const { return m_textColor; }

    // Width and height of one line of text in the selected font.
    SIZE MeasureText(const SStringW& text) const;
    // Draws (or with DT_CALCRECT measures: rc's right and bottom are set to
    // the laid-out text's extent from its left and top).
    void DrawText(const SStringW& text, RECT& rc, UINT format);

    void FillSolidRect(const RECT& rc, COLORREF cr);
    void DrawRectangle(const RECT& rc, COLORREF cr, int width = 1);
    // Draws the src part of img into dst (stretched), with alpha 0..255.
    void DrawBitmap(const QImage& img, const RECT& src, const RECT& dst, BYTE alpha = 255, bool smooth = true);
    void PushClipRect(const RECT& rc);
    void PushClipEllipse(const RECT& rc);
    void PopClip();

private:
    QImage m_image;  // measuring targets only
    QPainter* m_painter = nullptr;
    bool m_ownsPainter = false;
    QFont m_font;
    COLORREF m_textColor = RGBA(0, 0, 0, 255);
    int m_clipDepth = 0;
};

}  // namespace SOUI
