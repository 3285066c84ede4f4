// The real start-up animation in a real window under Xvfb, driven through the
// channel: a screenshot shows the progress bar filled to the sent value.
// Skipped when Xvfb is not installed (failed when CI=true).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "app/startup/CLoadingAnimation.h"
#include "platform/ProcessSpawn.h"
#include "support/TempDir.h"

namespace {

using testsupport::BinDir;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// An Xvfb server on a display number it picks itself (-displayfd): the number
// arrives on our pipe once the server accepts clients. Stopped with the object.
class XvfbDisplay {
public:
    bool Start() {
        const std::string xvfb = platform::FindProgram("Xvfb");
        if (xvfb.empty()) return false;
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        platform::SpawnStdio stdio;
        stdio.out = out[1];
        const int err = m_server.Spawn({xvfb, "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp",
                                        "-noreset"},
                                       stdio);
        close(out[1]);
        std::string number;
        char c;
        while (err == 0 && read(out[0], &c, 1) == 1 && c != '\n') number += c;
        close(out[0]);
        if (number.empty()) return false;
        m_display = ":" + number;
        return true;
    }
    ~XvfbDisplay() {
        if (m_server.IsStarted()) {
            m_server.Kill();
            m_server.WaitExit(30000, nullptr);
        }
    }
    const std::string& Name() const { return m_display; }

private:
    platform::SpawnedProcess m_server;
    std::string m_display;
};

bool Grab(const std::string& display, const std::string& png) {
    ScopedEnv env("DISPLAY", display);
    platform::SpawnedProcess grab;
    int status = -1;
    return grab.Spawn({(BinDir() / "tovanel-screengrab").string(), png}, {}) == 0 && grab.WaitExit(30000, &status) &&
           status == 0;
}

// The progress bar's row: the longest run of track and fill colours, and how
// much of it is filled.
struct BarReading {
    int total = 0;
    int filled = 0;
    int left = -1;
};

BarReading ReadBar(const QImage& img) {
    const QColor fill(0x2B, 0x7C, 0xFF), track(0xE6, 0xEB, 0xF2);
    BarReading best;
    for (int y = 0; y < img.height(); ++y) {
        BarReading row;
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            if (c == fill || c == track) {
                if (row.left < 0) row.left = x;
                ++row.total;
                if (c == fill) ++row.filled;
            }
        }
        if (row.total > best.total) best = row;
    }
    return best;
}

TEST(LoadingAnimationScreenshot, TheBarShowsTheSentProgressUnderXvfb) {
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    XvfbDisplay x;
    if (!x.Start()) {
        if (ci) FAIL() << "Xvfb is needed in CI";
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    }
    TempDir dir("tovanel-loading-shot");
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.str());
    ScopedEnv display("DISPLAY", x.Name());
    ScopedEnv platformEnv("QT_QPA_PLATFORM", "xcb");

    CLoadingAnimation channel;
    channel.SetGreetingTimeout(60000);
    channel.SetExitTimeout(60000);
    ASSERT_EQ(channel.Start(L"loading_uires"), CHILD_START_OK);
    ASSERT_TRUE(channel.IsGreeted());
    channel.SendState("加载中...");
    channel.SendProgress(30);
    channel.SendProgress(60);

    // 60 % of the 340-pixel track; waits until the window shows it.
    const std::string png = (dir.path() / "shot.png").string();
    BarReading bar;
    QImage img;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Grab(x.Name(), png) && img.load(QString::fromStdString(png))) {
            bar = ReadBar(img);
            if (bar.total == 340 && bar.filled == 204) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(bar.total, 340);
    EXPECT_EQ(bar.filled, 204);
    ASSERT_GE(bar.left, 40);
    // The window is centred on the 800x600 screen: its left edge 40 pixels
    // before the bar, the background white around it, and the status text
    // drawn below the bar.
    const int windowLeft = bar.left - 40;
    EXPECT_EQ(windowLeft, (800 - 420) / 2);
    const int windowTop = (600 - 260) / 2;
    EXPECT_EQ(QColor(img.pixel(windowLeft + 10, windowTop + 150)), QColor(Qt::white));
    int dark = 0;
    for (int y = windowTop + 194; y < windowTop + 218; ++y)
        for (int x2 = windowLeft + 20; x2 < windowLeft + 400; ++x2)
            if (qGray(img.pixel(x2, y)) < 200) ++dark;
    EXPECT_GT(dark, 20) << "no status text under the bar";
    // Filled from the left: the fill starts where the bar starts.
    EXPECT_EQ(QColor(img.pixel(bar.left, windowTop + 175)), QColor(0x2B, 0x7C, 0xFF));
    EXPECT_EQ(QColor(img.pixel(bar.left + 339, windowTop + 175)), QColor(0xE6, 0xEB, 0xF2));

    channel.SendProgress(100);
    channel.SendExit();
}

}  // namespace
