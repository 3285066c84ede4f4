// The program's toolkit set-up in a real X11 window (the test's own Xvfb):
// tovanel-souisnap renders a test layout over the program's resources (its
// UI definition, values and images) at 100 % and 150 %, and the screen's
// pixels are checked at both scales. At 144 dpi the window must come out at
// the toolkit's 150 %, not at 225 % (Qt scaling again on top of the toolkit).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <regex>

#include "support/NetnsPair.h"
#include "support/TempDir.h"

namespace {

using testsupport::BinDir;

// A layout drawn only from the program's own resources: a box in the named
// colour "blue", the logo image through the values skin "skin_logo" (which
// reads "ICON:ICON_LOGO"), a window with the global skin "gs_btn_strong" and
// Chinese text in the default font.
constexpr const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<SOUI title="snap" width="240" height="120">
  <root colorBkgnd="#ffffff">
    <window name="box" pos="20,20" size="100,50" colorBkgnd="@color/blue"/>
    <img name="logo" pos="140,20" size="64,64" skin="skin_logo"/>
    <window name="strong" pos="140,90" size="80,24" skin="gs_btn_strong"/>
    <text name="cn" pos="20,80" size="100,30" font="size:24" colorText="#000000">投屏</text>
  </root>
</SOUI>)";

struct Snap {
    int exitCode = -1;
    std::string output;
    QImage image;
    int dpi = 0, scale = 0, w = 0, h = 0;
    double ratio = 0;
};

class LayoutSnapTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "layout");
        std::ofstream(dir.path() / "layout" / "snap_test") << kLayout;
    }

    Snap Run(const std::vector<std::string>& options) {
        Snap s;
        std::vector<std::string> argv = {(BinDir() / "tovanel-souisnap").string(), "--res", dir.str()};
        argv.insert(argv.end(), options.begin(), options.end());
        std::string out = (dir.path() / ("shot" + std::to_string(++runs) + ".png")).string();
        argv.insert(argv.end(), {"snap_test", out});
        testsupport::ProcessResult r = testsupport::RunProcess(argv, std::chrono::seconds(60));
        s.exitCode = r.exitCode;
        s.output = r.output;
        std::smatch m;
        if (std::regex_search(r.output, m, std::regex(R"(screen dpi (\d+) ratio ([0-9.]+))"))) {
            s.dpi = std::stoi(m[1]);
            s.ratio = std::stod(m[2]);
        }
        if (std::regex_search(r.output, m, std::regex(R"(scale (\d+))"))) s.scale = std::stoi(m[1]);
        if (std::regex_search(r.output, m, std::regex(R"(window -?\d+ -?\d+ (\d+) (\d+))"))) {
            s.w = std::stoi(m[1]);
            s.h = std::stoi(m[2]);
        }
        s.image.load(QString::fromStdString(out));
        return s;
    }

    // The picture at scale: positions of the layout (in dp) times scale / 100.
    static void ExpectLayoutAt(const Snap& s, int scale) {
        auto at = [&](int x, int y) { return QColor(s.image.pixel(x * scale / 100, y * scale / 100)); };
        ASSERT_EQ(s.image.size(), QSize(240 * scale / 100, 120 * scale / 100)) << s.output;
        const QColor blue(0x2f, 0x80, 0xed), white(Qt::white);
        // The box covers its rectangle and no more.
        EXPECT_EQ(at(22, 22), blue);
        EXPECT_EQ(at(118, 68), blue);
        EXPECT_EQ(at(70, 45), blue);
        EXPECT_EQ(at(18, 45), white);
        EXPECT_EQ(at(122, 45), white);
        EXPECT_EQ(at(70, 72), white);
        // The logo: blue left of its white phone outline, white on the outline.
        EXPECT_EQ(at(148, 52), blue);
        EXPECT_EQ(at(160 + 1, 52), white);
        EXPECT_EQ(at(230, 100), white);
        // The global skin (a blue button face) fills its window.
        EXPECT_EQ(at(180, 102), blue);
        EXPECT_EQ(at(136, 102), white);
        // The text drew dark pixels in its own box only.
        int dark = 0;
        for (int y = 80 * scale / 100; y < 110 * scale / 100; ++y)
            for (int x = 20 * scale / 100; x < 120 * scale / 100; ++x)
                if (qGray(s.image.pixel(x, y)) < 100) ++dark;
        EXPECT_GT(dark, 40 * scale / 100);
    }

    testsupport::TempDir dir{"tovanel-layoutsnap"};
    int runs = 0;
};

TEST_F(LayoutSnapTest, RendersAtOneHundredAndOneHundredFiftyPercent) {
    Snap s100 = Run({"--scale", "100"});
    ASSERT_EQ(s100.exitCode, 0) << s100.output;
    EXPECT_EQ(s100.scale, 100);
    ExpectLayoutAt(s100, 100);

    Snap s150 = Run({"--scale", "150"});
    ASSERT_EQ(s150.exitCode, 0) << s150.output;
    EXPECT_EQ(s150.scale, 150);
    EXPECT_EQ(s150.w, 360);
    EXPECT_EQ(s150.h, 180);
    ExpectLayoutAt(s150, 150);
}

TEST_F(LayoutSnapTest, At144DpiTheToolkitScalesOnceTo150Percent) {
    Snap plain = Run({"--scale", "auto"});
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_EQ(plain.dpi, 96);
    EXPECT_EQ(plain.scale, 100);
    ExpectLayoutAt(plain, 100);

    testsupport::ScopedEnv dpi("QT_FONT_DPI", "144");
    Snap s = Run({"--scale", "auto"});
    ASSERT_EQ(s.exitCode, 0) << s.output;
    // Qt's own scaling is off: the screen reports its real DPI, one device
    // pixel per pixel, and the toolkit's step for it.
    EXPECT_EQ(s.dpi, 144) << s.output;
    EXPECT_EQ(s.ratio, 1.0) << s.output;
    EXPECT_EQ(s.scale, 150) << s.output;
    // 360 x 180 device pixels on the screen: 150 %, not 225 % (540 x 270).
    EXPECT_EQ(s.w, 360);
    EXPECT_EQ(s.h, 180);
    ExpectLayoutAt(s, 150);
}

}  // namespace
