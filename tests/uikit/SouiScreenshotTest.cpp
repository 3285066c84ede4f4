// A real window under Xvfb: a small layout with text (Chinese included),
// an image and an edit control is shown by the snapshot helper, and the
// screen's pixels are checked. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "ToolkitTestSupport.h"
#include "support/Waits.h"

namespace {

// An Xvfb server on a display number that was free; stopped with the object.
class XvfbServer {
public:
    // Tries up to eight random display numbers from 200 to 799 and returns true once a server
    // listens on one. A number can be taken between the check and the start, so success is judged
    // by the server's socket, not by the process having started.
    bool Start() {
        QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty()) return false;
        // Seeding from the clock makes test processes running side by side unlikely to try the
        // same numbers in the same order.
        std::mt19937 rng(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < 8; ++attempt) {
            int n = 200 + static_cast<int>(rng() % 600);
            // An X server keeps this lock file while it holds a display, so a number that has one
            // is passed over without starting anything.
            if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            m_proc.start(xvfb, {QString(":%1").arg(n), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"});
            if (!m_proc.waitForStarted(testsupport::CeilingMs())) continue;
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            bool listening = false;
            // The wait also ends when the process exits, as it does when another server holds the
            // display, so a lost race moves on to the next number at once. The flag tells the two
            // endings apart.
            testsupport::WaitUntil([&] {
                listening = std::filesystem::exists(sock);
                return listening || m_proc.state() != QProcess::Running;
            });
            if (listening) {
                m_display = n;
                return true;
            }
            // A QProcess can't be started again while it is running, so a server that never
            // listened must be gone before the next attempt.
            m_proc.kill();
            m_proc.waitForFinished(2000);
        }
        return false;
    }
    ~XvfbServer() {
        if (m_proc.state() != QProcess::NotRunning) {
            // A polite stop comes first because it lets the server remove its lock file and
            // socket; it is killed only if it hasn't ended after three seconds.
            m_proc.terminate();
            if (!m_proc.waitForFinished(3000)) {
                m_proc.kill();
                m_proc.waitForFinished(2000);
            }
        }
    }
    int Display() const { return m_display; }

private:
    QProcess m_proc;
    // Stays -1 until Start() succeeds.
    int m_display = -1;
};

// Counts pixels whose gray value is below 128. Pure red has a gray value of 87 and counts as dark
// too, so areas meant for text must keep clear of the red image. QRect's bottom() and right() are
// the last row and column inside, hence the inclusive loops.
int DarkPixels(const QImage& img, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 128) ++n;
    return n;
}

TEST(SouiScreenshot, LayoutWithChineseTextImageAndEditUnderXvfb) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    std::filesystem::path snap = testsupport::BinDir() / "tovanel-souisnap";
    // A missing Xvfb skips the test, but a missing snapshot helper fails it.
    ASSERT_TRUE(std::filesystem::exists(snap)) << snap;
    // Declared before the helper process, so it is destroyed after it and the display outlives its
    // client.
    XvfbServer x;
    if (!x.Start()) GTEST_SKIP() << "Xvfb did not start on a free display";

    testsupport::TempDir dir("tovanel-snap");
    std::filesystem::create_directories(dir.path() / "layout");
    std::filesystem::create_directories(dir.path() / "png");
    tk::Sprites({Qt::red}, 32, 32).save(QString::fromStdString((dir.path() / "png" / "red").string()), "PNG");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the helper reads it.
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

    QProcess proc;
    // Only the helper gets the xcb platform and the new display; the environment of the test
    // process is left alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", QString(":%1").arg(x.Display()));
    proc.setProcessEnvironment(env);
    proc.start(QString::fromStdString(snap.string()),
               {QString::fromStdString(dir.str()), "snap", QString::fromStdString(out.string())});
    ASSERT_TRUE(proc.waitForFinished(testsupport::CeilingMs(30000)));
    ASSERT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    EXPECT_TRUE(proc.readAllStandardOutput().startsWith("window 0 0 320 200"));

    QImage img(QString::fromStdString(out.string()));
    // The picture has the layout's size, so positions from the layout serve directly as pixel
    // positions below.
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
    // This strip starts at y 140, below the edit, which ends at 110, and the image, which ends at
    // 124, so a single dark pixel means something was drawn out of place.
    EXPECT_EQ(DarkPixels(img, QRect(10, 140, 300, 50)), 0);
    // Real glyphs: two different characters do not draw the same picture (a
    // missing glyph draws the same empty box for both).
    EXPECT_NE(img.copy(cn1), img.copy(cn2));
    // The edit shows its text.
    EXPECT_GT(DarkPixels(img, QRect(100, 80, 200, 30)), 40);
}

}  // namespace
