// What the frame hands the video window to lay over the picture: the board's
// strokes alone where they are, or the board, the move tip's dimming layer and
// its arrow blended into one image of the video window's size.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "app/frame/PictureLayers.h"

namespace {

QImage Filled(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// The overlay's pixel as (r, g, b, a), straight alpha.
QColor PixelAt(const OverlayImage& o, int x, int y) {
    const uint8_t* p = o.bgra.data() + (static_cast<size_t>(y) * o.width + x) * 4;
    return QColor(p[2], p[1], p[0], p[3]);
}

TEST(PictureLayers, NothingAboveThePictureHandsAnEmptyOverlay) {
    EXPECT_TRUE(ComposePictureOverlay(QSize(380, 823), {}).Empty());
    EXPECT_TRUE(ComposePictureOverlay(QSize(380, 823), {PictureLayer{QImage(), QPoint(0, 0)}}).Empty());
}

TEST(PictureLayers, TheBoardAloneGoesAtItsPlaceWithStraightAlpha) {
    QImage board = Filled(40, 30, Qt::transparent);
    board.setPixelColor(3, 4, QColor(0xDD, 0x24, 0x21, 128));
    const OverlayImage o = ComposePictureOverlay(QSize(380, 823), {PictureLayer{board, QPoint(1, 2)}});
    ASSERT_FALSE(o.Empty());
    EXPECT_EQ(o.width, 40);
    EXPECT_EQ(o.height, 30);
    EXPECT_EQ(o.dest.x, 1);
    EXPECT_EQ(o.dest.y, 2);
    EXPECT_EQ(o.dest.w, 40);
    EXPECT_EQ(o.dest.h, 30);
    EXPECT_EQ(PixelAt(o, 3, 4), QColor(0xDD, 0x24, 0x21, 128));
    EXPECT_EQ(PixelAt(o, 0, 0).alpha(), 0);
}

TEST(PictureLayers, TheTipsDimmingAndArrowBlendIntoOneImageOfTheWindow) {
    // The dimming layer "#00000099" over the whole area, the arrow over it at its place.
    const QImage dim = Filled(100, 200, QColor(0, 0, 0, 0x99));
    const QImage arrow = Filled(4, 4, QColor(0xFF, 0x6A, 0x3D));
    QImage board = Filled(100, 200, Qt::transparent);
    board.setPixelColor(50, 150, QColor(0xDD, 0x24, 0x21));
    const OverlayImage o = ComposePictureOverlay(
        QSize(100, 200), {PictureLayer{board, QPoint(0, 0)}, PictureLayer{dim, QPoint(0, 0)},
                          PictureLayer{arrow, QPoint(90, 10)}});
    ASSERT_FALSE(o.Empty());
    EXPECT_EQ(o.dest.x, 0);
    EXPECT_EQ(o.dest.y, 0);
    EXPECT_EQ(o.dest.w, 100);
    EXPECT_EQ(o.dest.h, 200);
    // The picture shows through the dimming: black at 0x99 of 255, not opaque.
    EXPECT_EQ(PixelAt(o, 5, 5), QColor(0, 0, 0, 0x99));
    EXPECT_EQ(PixelAt(o, 91, 11), QColor(0xFF, 0x6A, 0x3D));
    // A stroke under the dimming is dimmed with the picture.
    const QColor stroke = PixelAt(o, 50, 150);
    EXPECT_EQ(stroke.alpha(), 255);
    EXPECT_NEAR(stroke.red(), 0xDD * (255 - 0x99) / 255, 2);
}

}  // namespace
