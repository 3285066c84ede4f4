// The picture helpers: MIME types and encoders, saving with a quality and
// reading back (PNG, JPG, BMP), conversions between straight and
// premultiplied pixels, the ellipse crop, and the blur (also as the
// "ctrlblurwindow" control over a known pattern).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <filesystem>

#include "ToolkitTestSupport.h"
#include "uikit/controls/SCtrlBlurWindow.h"
#include "uikit/image/ImageHelpers.h"

using namespace SOUI;

namespace {

// Each channel follows its own gradient, so swapped channels or a flipped axis would show up. At
// the default size nothing wraps: the peaks are 252, 235 and 110. Alpha is fully opaque, so
// formats without alpha lose nothing.
QImage Pattern(int w = 64, int h = 48) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgba(x * 4 % 256, y * 5 % 256, (x + y) % 256, 255));
    return img;
}

// Returns the largest difference in any channel of any pixel, so one bad pixel is enough to show.
// The loops use the size of the first image; the second must be at least as large.
int MaxDiff(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

TEST(ImageHelpers, MimeTypesAndEncoders) {
    struct Case {
        const wchar_t* path;
        bool ok;
        const wchar_t* mime;
        bool encoder;
    };
    // The extension is matched by case: "jpg" and "jpeg" both become image/jpeg, while "JPG" is
    // copied unchanged into image/JPG, a type that has no encoder. Without an extension the lookup
    // itself fails.
    for (Case c : {Case{L"/a/b.png", true, L"image/png", true}, Case{L"x.jpeg", true, L"image/jpeg", true},
                   Case{L"x.jpg", true, L"image/jpeg", true}, Case{L"x.JPG", true, L"image/JPG", false},
                   Case{L"x.bmp", true, L"image/bmp", true}, Case{L"noext", false, L"", false}}) {
        std::wstring mime;
        EXPECT_EQ(GetImageMimeType(c.path, mime), c.ok) << std::string(c.path, c.path + wcslen(c.path));
        // When the lookup is expected to fail, the type is not looked at and no encoder is asked
        // for.
        if (!c.ok) continue;
        EXPECT_EQ(mime, c.mime);
        std::string format;
        EXPECT_EQ(GetEncoderClsid(mime, format), c.encoder);
    }
}

TEST(ImageHelpers, SaveAndReadBackEachFormatWithItsQuality) {
    tk::App();
    testsupport::TempDir dir("tovanel-img");
    QImage src = Pattern();
    for (const wchar_t* name : {L"a.png", L"b.bmp", L"c.jpg"}) {
        // Saving is told only the path and the quality, so the extension picks the format.
        std::wstring path = (dir.path() / std::filesystem::path(name)).wstring();
        ASSERT_TRUE(SaveImageFile(&src, path, 90)) << path.size();
        QFile f(QString::fromStdWString(path));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        auto back = GdiplusBitmapFromMemory(bytes.constData(), static_cast<size_t>(bytes.size()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->size(), src.size());
        // Whatever the file format, the decoded picture comes back as straight ARGB, which makes
        // the pixel comparison below uniform.
        EXPECT_EQ(back->format(), QImage::Format_ARGB32);
        int diff = MaxDiff(*back, src);
        if (std::wstring(name) == L"c.jpg") EXPECT_LT(diff, 80);  // lossy
        else EXPECT_EQ(diff, 0);
    }
    // Quality changes what a JPEG weighs.
    std::wstring low = (dir.path() / "low.jpg").wstring(), high = (dir.path() / "high.jpg").wstring();
    ASSERT_TRUE(SaveImageFile(&src, low, 5));
    ASSERT_TRUE(SaveImageFile(&src, high, 95));
    // Same picture and format, so the quality setting alone explains the smaller file.
    EXPECT_LT(std::filesystem::file_size(low), std::filesystem::file_size(high));
    EXPECT_FALSE(SaveImageFile(&src, (dir.path() / "x.JPG").wstring(), 90)) << "no encoder for image/JPG";
    EXPECT_FALSE(SaveImageFile(nullptr, high, 90));
    // 13 is the length of the text without its terminator. This loader reports failure with a null
    // pointer, the render variant below with a null image.
    EXPECT_EQ(GdiplusBitmapFromMemory("not a picture", 13), nullptr);
    EXPECT_TRUE(RenderBitmapFromMemory("xx", 2).isNull());
}

TEST(ImageHelpers, ConversionsKeepThePixels) {
    QImage straight(2, 1, QImage::Format_ARGB32);
    // Half transparent on purpose: premultiplying turns red 200 into about 100 (200 * 128 / 255),
    // and dividing back gives about 199. The opaque second pixel has no such loss.
    straight.setPixel(0, 0, qRgba(200, 100, 50, 128));
    straight.setPixel(1, 0, qRgba(10, 20, 30, 255));
    QImage render = RenderBitmapFromGdiplus(&straight);
    EXPECT_EQ(render.format(), QImage::Format_ARGB32_Premultiplied);
    auto back = GdiplusBitmapFromRenderBitmap(&render);
    ASSERT_NE(back, nullptr);
    // Leaves room for the rounding of the trip through premultiplied values.
    EXPECT_LE(MaxDiff(*back, straight), 2);

    // Values are 0xAARRGGBB, row by row: index 1 is the pixel at (1, 0) and index 2 the one at (0,
    // 1).
    const uint32_t px[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80000000u};
    QImage made = RenderBitmapFromPixels(px, 2, 2);
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made.pixel(1, 0), 0xFF00FF00u);
    auto bmp = GdiplusBitmapFromPixels(px, 2, 2, QImage::Format_ARGB32);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->pixel(0, 1), 0xFFFF0000u);
    EXPECT_EQ(GdiplusBitmapFromRenderBitmap(nullptr), nullptr);
    EXPECT_TRUE(RenderBitmapFromGdiplus(nullptr).isNull());
}

TEST(ImageHelpers, EllipseCropLeavesTheCornersTransparentAndTheCentreUnchanged) {
    QImage square(100, 100, QImage::Format_ARGB32);
    square.fill(qRgba(30, 160, 90, 255));
    auto round = EllipseCropImage(&square);
    ASSERT_NE(round, nullptr);
    // The point (10, 10) lies about 57 pixels from the centre, outside the radius of 50, so the
    // cut has to be round and not just trim the outermost corners.
    for (QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 99), QPoint(99, 99), QPoint(10, 10)})
        EXPECT_EQ(qAlpha(round->pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(round->pixel(50, 50), square.pixel(50, 50));
    // About 47 pixels above the centre, so still inside the circle and left unchanged.
    EXPECT_EQ(round->pixel(50, 3), square.pixel(50, 3));
    EXPECT_EQ(EllipseCropImage(nullptr), nullptr);
}

// Left half black, right half white.
QImage Edge(int w, int h) {
    // Premultiplied, the same format the render conversions produce. With opaque black and white
    // the stored values equal the straight ones.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, x < w / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return img;
}

TEST(ImageHelpers, BlurSoftensAnEdgeAndKeepsFlatAreasAndBorders) {
    // At width 80 the last black column is 39 and the first white one is 40.
    QImage img = Edge(80, 20);
    BlurImageArea(img, 10.f, img.rect());
    int row = 10;
    // Flat areas and the image's borders keep their colour (edges are not darkened).
    EXPECT_EQ(qRed(img.pixel(0, row)), 0);
    EXPECT_EQ(qRed(img.pixel(79, row)), 255);
    EXPECT_EQ(qRed(img.pixel(79, 0)), 255);
    // The edge becomes a ramp: rising, about half way at the edge, spread over the radius.
    EXPECT_NEAR(qRed(img.pixel(39, row)) + qRed(img.pixel(40, row)), 255, 12);
    // Column 36 was pure black and column 43 pure white, so these two show that the blur reaches
    // several pixels to each side.
    EXPECT_GT(qRed(img.pixel(36, row)), 10);
    EXPECT_LT(qRed(img.pixel(43, row)), 245);
    // Never falling from left to right: the ramp has no ringing or overshoot.
    for (int x = 1; x < 80; ++x) EXPECT_GE(qRed(img.pixel(x, row)), qRed(img.pixel(x - 1, row)));
    // Only the area is touched.
    QImage part = Edge(80, 20);
    BlurImageArea(part, 10.f, QRect(0, 0, 80, 10));
    // Row 15 lies below the blurred rows 0 to 9, so a column right beside the edge must still be
    // pure white. Row 5 at the same column must have darkened.
    EXPECT_EQ(qRed(part.pixel(41, 15)), 255);
    EXPECT_LT(qRed(part.pixel(41, 5)), 250);
}

TEST(ImageHelpers, BlurControlBlursWhatIsPaintedUnderIt) {
    tk::Resources res;
    // Black and white meet at x = 60. The control covers x from 20 to 100, so a strip on each side
    // stays outside it. The windows before it in the layout are painted first and become its
    // input.
    res.Write("LAYOUT", "blur", R"(<SOUI width="120" height="60"><root>
      <window pos="0,0,@60,@60" colorBkgnd="#000000"/><window pos="60,0,@60,@60" colorBkgnd="#FFFFFF"/>
      <ctrlblurwindow name="blur" pos="20,0,@80,@60" blur="8"/>
      <window pos="0,0,@2,@2"/>
    </root></SOUI>)");
    // The class has to be known before the layout is built, or the tag could not become a control.
    tk::App()->RegisterWindowClass<SCtrlBlurWindow>();
    SHostWnd host(L"LAYOUT:blur");
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0, 0, 0));
    auto* blur = host.FindChildByName2<SCtrlBlurWindow>(L"blur");
    ASSERT_NE(blur, nullptr);
    EXPECT_FLOAT_EQ(blur->GetBlurRadius(), 8.f);
    // Grabbing renders the widget into a picture, so no visible window is needed.
    QImage shot = host.GetHostWidget()->grab().toImage();
    ASSERT_EQ(shot.width(), 120);
    int row = 30;
    EXPECT_EQ(qRed(shot.pixel(5, row)), 0) << "left of the control: untouched";
    EXPECT_EQ(qRed(shot.pixel(115, row)), 255) << "right of the control: untouched";
    // Columns 59 and 60 mirror each other across the edge, so an even blur keeps their sum near
    // 255.
    int atEdge = qRed(shot.pixel(59, row)) + qRed(shot.pixel(60, row));
    EXPECT_NEAR(atEdge, 255, 20) << "the edge under the control is blurred";
    // A sharp edge would give the same sum (0 + 255), so these two checks are what prove the
    // softening.
    EXPECT_GT(qRed(shot.pixel(56, row)), 10);
    EXPECT_LT(qRed(shot.pixel(63, row)), 245);
    ::DestroyWindow(host.m_hWnd);
}

}  // namespace
