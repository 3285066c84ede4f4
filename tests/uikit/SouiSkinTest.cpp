// Skins: state sprites drawn by a control's state, nine-patch margins (also
// scaled), colour rectangles, animated skins decoded from GIF files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include "ToolkitTestSupport.h"
#include "uikit/soui/SCommonCtrls.h"

using namespace SOUI;

namespace {

// Renders a host widget into an image and reads one pixel, which lets the tests tell by colour
// which sprite, corner or frame a skin drew. The button test goes through a whole window and
// synthetic mouse events, while the others load skins into a pool, or a GIF object directly, and
// draw them on a QImage. Images and layouts come from the fixture's resources, which must be
// written before a window or pool loads them.
QColor PixelOf(SHostWnd& host, int x, int y) {
    QImage img = host.GetHostWidget()->grab().toImage();
    return img.pixelColor(x, y);
}

class SouiSkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk::App();
        // The four sprites stand for the states in order: red normal, green hover, blue pressed,
        // gray disabled.
        res.WriteImage("PNG", "btn4", tk::Sprites({Qt::red, Qt::green, Qt::blue, Qt::gray}));
        res.Write("LAYOUT", "skin_test", R"(<SOUI width="100" height="60">
          <skin>
            <imglist name="btn_skin" src="PNG:btn4" states="4"/>
          </skin>
          <root colorBkgnd="#ffffff">
            <button name="btn" pos="10,10" size="40,20" skin="btn_skin"/>
            <img name="pic" pos="60,10" skin="btn_skin" iconIndex="2"/>
          </root></SOUI>)");
    }
    tk::Resources res;
};

TEST_F(SouiSkinTest, ButtonDrawsTheSpriteOfItsState) {
    SHostWnd host(L"LAYOUT:skin_test");
    ASSERT_NE(host.Create(), nullptr);
    SWindow* btn = host.FindChildByName(L"btn");
    ASSERT_NE(btn, nullptr);
    // Mouse events go to the control's own widget in its local coordinates, while PixelOf() takes
    // host coordinates: 30,20 is the middle of the button at 10,10 with size 40x20.
    QWidget* w = btn->GetWidget();
    ASSERT_NE(w, nullptr);

    EXPECT_EQ(PixelOf(host, 30, 20), QColor(Qt::red));
    // The mouse enters: hover sprite.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &enter);
    EXPECT_EQ(PixelOf(host, 30, 20), QColor(Qt::green));
    // Pressed.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // The state is a set of bits, so only the pressed one is compared; hover may be set along with
    // it.
    EXPECT_EQ(btn->GetState() & WndState_PushDown, DWORD(WndState_PushDown));
    EXPECT_EQ(PixelOf(host, 30, 20), QColor(Qt::blue));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    // The mouse never left the button, so releasing it returns to the hover sprite, not the normal
    // one.
    EXPECT_EQ(PixelOf(host, 30, 20), QColor(Qt::green));
    // Disabled wins over everything.
    btn->EnableWindow(FALSE, TRUE);
    EXPECT_EQ(PixelOf(host, 30, 20), QColor(Qt::gray));
    // The image control shows the sprite of its icon index at the skin's size.
    EXPECT_EQ(host.FindChildByName(L"pic")->GetWindowRect(), CRect(60, 10, 70, 20));
    // The index counts from zero, so 2 is the third sprite, blue.
    EXPECT_EQ(PixelOf(host, 65, 15), QColor(Qt::blue));
    ::DestroyWindow(host.m_hWnd);
}

TEST_F(SouiSkinTest, NinePatchKeepsItsMarginsAndScalesThem) {
    // The source is a 3x3 grid of 10 pixel cells: blue corners, green edges and a red centre, so a
    // pixel's colour names the part it came from.
    QImage src(30, 30, QImage::Format_ARGB32);
    src.fill(Qt::red);  // centre
    QPainter p(&src);
    p.fillRect(10, 0, 10, 30, Qt::green);  // top and bottom edges
    p.fillRect(0, 10, 30, 10, Qt::green);  // left and right edges
    for (QPoint c : {QPoint(0, 0), QPoint(20, 0), QPoint(0, 20), QPoint(20, 20)}) p.fillRect(QRect(c, QSize(10, 10)), Qt::blue);
    // The two green bars crossed in the centre, so it has to be painted red again after them.
    p.fillRect(10, 10, 10, 10, Qt::red);
    // Painting must end before the image is written out as a resource.
    p.end();
    res.WriteImage("PNG", "frame9", src);
    pugi::xml_document doc;
    doc.load_string(R"(<skin><imgframe name="frame9" src="PNG:frame9" margin="10,10,10,10"/>
                       <colorrect name="cr" normalColor="#102030" hoverColor="#405060"/></skin>)");
    SSkinPool pool;
    ASSERT_EQ(pool.LoadSkins(doc.child("skin")), 2);

    // Draws the frame skin for the given scale over the same 100x60 area each time, so only the
    // corner size should differ between results.
    auto draw = [&](int scale) {
        QImage out(100, 60, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::white);
        QPainter painter(&out);
        IRenderTarget rt(&painter);
        pool.GetSkin(L"frame9", scale)->Draw(&rt, RECT{0, 0, 100, 60}, 0);
        painter.end();
        return out;
    };
    QImage at100 = draw(100);
    // Stretching the whole image to 100 pixels would make the corners 33 wide and turn 12,5 blue;
    // the margins keep them at 10.
    EXPECT_EQ(at100.pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(at100.pixelColor(12, 5), QColor(Qt::green));  // the edge starts right after the corner
    EXPECT_EQ(at100.pixelColor(50, 5), QColor(Qt::green));
    EXPECT_EQ(at100.pixelColor(50, 30), QColor(Qt::red));
    EXPECT_EQ(at100.pixelColor(95, 55), QColor(Qt::blue));
    QImage at200 = draw(200);
    // At 100% this pixel would lie in the red centre, since the corners end at 10; at 200% they
    // reach 20.
    EXPECT_EQ(at200.pixelColor(15, 15), QColor(Qt::blue));  // corners twice as large
    EXPECT_EQ(at200.pixelColor(50, 30), QColor(Qt::red));
    EXPECT_EQ(pool.GetSkin(L"frame9", 200)->GetScale(), 200);
    // The pointers are equal, so one skin object is shared by all lookups of the same name and
    // scale.
    EXPECT_EQ(pool.GetSkin(L"FRAME9", 100), pool.GetSkin(L"frame9", 100));  // names ignore case

    QImage flat(4, 4, QImage::Format_ARGB32_Premultiplied);
    QPainter fp(&flat);
    IRenderTarget frt(&fp);
    // State 1 selects the hover colour.
    pool.GetSkin(L"cr", 100)->Draw(&frt, RECT{0, 0, 4, 4}, 1);
    fp.end();
    EXPECT_EQ(flat.pixelColor(1, 1), QColor(0x40, 0x50, 0x60));
    EXPECT_EQ(pool.GetSkin(L"missing", 100), nullptr);
}

TEST_F(SouiSkinTest, GifSkinDecodesFramesAndDelays) {
    QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed; it makes the GIF fixture";
    QString two = QString::fromStdString((res.Dir() / "two.gif").string());
    QString one = QString::fromStdString((res.Dir() / "one.gif").string());
    // 5 frames per second: 20 hundredths of a second each.
    int rc = QProcess::execute(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=s=16x16:r=5:d=0.4", "-y", two});
    ASSERT_EQ(rc, 0);
    // At 5 frames per second, 0.2 seconds is a single frame, while the 0.4 seconds above made two.
    rc = QProcess::execute(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=8x8:r=5:d=0.2", "-y", one});
    ASSERT_EQ(rc, 0);

    SSkinGif gif;
    ASSERT_EQ(gif.LoadFromFile(two.toStdWString()), 2);
    EXPECT_EQ(gif.GetFrameDelay(), 20);
    // A frame index past the end gives -1 instead of a delay.
    EXPECT_EQ(gif.GetFrameDelay(5), -1);
    EXPECT_EQ(gif.GetSkinSize().cx, 16);
    QImage out(16, 16, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    IRenderTarget rt(&p);
    // The state argument selects the frame, and the drawn frame becomes the active one.
    gif.Draw(&rt, RECT{0, 0, 16, 16}, 1);
    p.end();
    EXPECT_EQ(gif.GetActiveFrame(), 1);

    // Through a layout skin list, from a resource.
    std::ifstream in(one.toStdString(), std::ios::binary);
    res.Write("GIF", "one", std::string(std::istreambuf_iterator<char>(in), {}));
    pugi::xml_document doc;
    doc.load_string(R"(<skin><gif name="g1" src="GIF:one"/><gif name="g2" src="no_such_gif"/></skin>)");
    SSkinPool pool;
    // Both entries count although the second has no source; it becomes a skin with zero frames, so
    // a lookup still finds an object.
    ASSERT_EQ(pool.LoadSkins(doc.child("skin")), 2);
    auto* g1 = dynamic_cast<SSkinAni*>(pool.GetSkin(L"g1", 100));
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(g1->GetFrameCount(), 1);
    EXPECT_EQ(g1->GetFrameDelay(), -1);  // one frame never ticks
    EXPECT_TRUE(g1->IsClass(L"skinani"));
    EXPECT_EQ(dynamic_cast<SSkinAni*>(pool.GetSkin(L"g2", 100))->GetFrameCount(), 0);

    SSkinGif junk;
    // Data that isn't a GIF reports zero frames.
    EXPECT_EQ(junk.LoadFromMemory("not a gif", 9), 0);
}

}  // namespace
