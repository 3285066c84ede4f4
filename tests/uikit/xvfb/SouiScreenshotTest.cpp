// A real window under the test's Xvfb: a small layout with text (Chinese
// included), an image and an edit control is shown by the snapshot helper,
// and the screen's pixels are checked.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>

#include "../ToolkitTestSupport.h"
#include "support/NetnsPair.h"

namespace {

int DarkPixels(const QImage& img, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 128) ++n;
    return n;
}

TEST(SouiScreenshot, LayoutWithChineseTextImageAndEditUnderXvfb) {
    std::filesystem::path snap = testsupport::BinDir() / "tovanel-souisnap";
    ASSERT_TRUE(std::filesystem::exists(snap)) << snap;

    testsupport::TempDir dir("tovanel-snap");
    std::filesystem::create_directories(dir.path() / "layout");
    std::filesystem::create_directories(dir.path() / "png");
    tk::Sprites({Qt::red}, 32, 32).save(QString::fromStdString((dir.path() / "png" / "red").string()), "PNG");
    std::ofstream(dir.path() / "layout" / "snap") << R"(<?xml version="1.0" encoding="utf-8"?>
<SOUI title="snap" width="320" height="200">
  <skin><imglist name="red_skin" src="PNG:red"/></skin>
  <root colorBkgnd="#ffffff">
    <text name="cn1" pos="10,10" size="40,40" font="size:32" colorText="#000000">投</text>
    <text name="cn2" pos="60,10" size="40,40" font="size:32" colorText="#000000">屏</text>
    <text name="latin" pos="110,10" size="200,40" font="size:28" colorText="#000000" text="Tovanel"/>
    <img name="pic" pos="10,60" size="64,64" skin="red_skin"/>
    <edit name="ed" pos="100,80" size="200,30" font="size:20" colorText="#000000" text="编辑 edit"/>
  </root>
</SOUI>)";
    std::filesystem::path out = dir.path() / "shot.png";

    testsupport::ProcessResult r =
        testsupport::RunProcess({snap.string(), "--res", dir.str(), "snap", out.string()},
                                testsupport::Ceiling(std::chrono::milliseconds(60000)));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("window 0 0 320 200"), std::string::npos) << r.output;

    QImage img(QString::fromStdString(out.string()));
    ASSERT_EQ(img.size(), QSize(320, 200));
    // Background, image.
    EXPECT_EQ(QColor(img.pixel(300, 180)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(40, 90)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(12, 62)), QColor(Qt::red));
    // Text was drawn where the controls are, and nowhere else nearby.
    QRect cn1(10, 10, 40, 40), cn2(60, 10, 40, 40);
    int d1 = DarkPixels(img, cn1), d2 = DarkPixels(img, cn2);
    EXPECT_GT(d1, 40);
    EXPECT_GT(d2, 40);
    EXPECT_GT(DarkPixels(img, QRect(110, 10, 200, 40)), 60);
    EXPECT_EQ(DarkPixels(img, QRect(10, 140, 300, 50)), 0);
    // Real glyphs: two different characters do not draw the same picture (a
    // missing glyph draws the same empty box for both).
    EXPECT_NE(img.copy(cn1), img.copy(cn2));
    // The edit shows its text.
    EXPECT_GT(DarkPixels(img, QRect(100, 80, 200, 30)), 40);
}

}  // namespace
