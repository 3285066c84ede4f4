// Text measured for a place is drawn whole in it.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "ToolkitTestSupport.h"
#include "uikit/soui/IRenderTarget.h"

using namespace SOUI;

namespace {

QImage Draw(const QFont& font, const SStringW& text, const RECT& rc, UINT format) {
    QImage out(200, 40, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter painter(&out);
    IRenderTarget rt(&painter);
    rt.SelectFont(font);
    rt.SetTextColor(RGBA(0, 0, 0, 255));
    RECT place = rc;
    rt.DrawText(text, place, format);
    painter.end();
    return out;
}

// A wrap-content text control gets the width its text measures (rounded); a
// text whose exact advance lies a fraction above it ("取消(8s)" is 52.03 px
// in WenQuanYi Zen Hei at 14 px) was cut to "取消(…" by the ellipsis.
TEST(RenderTargetText, ATextDrawnInThePlaceMeasuredForItIsNotCut) {
    tk::App();
    for (const char* face : {"WenQuanYi Zen Hei", "DejaVu Sans"}) {
        for (const wchar_t* text : {L"取消(8s)", L"取消(10s)", L"已识别2台设备", L"Tovanel 2.4.1", L"截屏成功!"}) {
            SCOPED_TRACE(std::string(face) + " " + QString::fromWCharArray(text).toStdString());
            QFont font{QString::fromLatin1(face)};
            font.setPixelSize(14);
            IRenderTarget measure(0, 0);
            measure.SelectFont(font);
            RECT rc{10, 10, 10, 10};
            measure.DrawText(text, rc, DT_SINGLELINE | DT_CALCRECT);
            ASSERT_GT(rc.right, rc.left);
            const QImage fitted = Draw(font, text, rc, DT_SINGLELINE | DT_END_ELLIPSIS);
            const QImage roomy = Draw(font, text, RECT{10, 10, 190, rc.bottom}, DT_SINGLELINE);
            EXPECT_EQ(fitted, roomy);
        }
    }
}

TEST(RenderTargetText, ATextWiderThanItsPlaceStillEndsInAnEllipsis) {
    tk::App();
    QFont font{QStringLiteral("DejaVu Sans")};
    font.setPixelSize(14);
    const QImage cut = Draw(font, L"a long line of text", RECT{10, 10, 60, 30}, DT_SINGLELINE | DT_END_ELLIPSIS);
    const QImage whole = Draw(font, L"a long line of text", RECT{10, 10, 60, 30}, DT_SINGLELINE);
    EXPECT_NE(cut, whole);
    // Nothing is drawn past the place when it is cut.
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 61; x < cut.width(); ++x) ASSERT_EQ(cut.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

}  // namespace
