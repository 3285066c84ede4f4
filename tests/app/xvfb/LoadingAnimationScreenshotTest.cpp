// The real start-up animation in a real window on the test's Xvfb, driven
// through the channel: a screenshot shows the progress bar filled to the sent
// value.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <string>
#include <thread>

#include "app/startup/CLoadingAnimation.h"
#include "platform/ProcessSpawn.h"
#include "support/TempDir.h"
#include "support/Waits.h"

namespace {

using testsupport::BinDir;
using testsupport::ScopedEnv;
using testsupport::TempDir;

bool Grab(const std::string& png) {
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
    TempDir dir("tovanel-loading-shot");
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.str());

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
    const auto deadline = std::chrono::steady_clock::now() + testsupport::Ceiling(std::chrono::seconds(30));
    while (std::chrono::steady_clock::now() < deadline) {
        if (Grab(png) && img.load(QString::fromStdString(png))) {
            bar = ReadBar(img);
            if (bar.total == 340 && bar.filled == 204) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(bar.total, 340);
    EXPECT_EQ(bar.filled, 204);
    ASSERT_GE(bar.left, 40);
    // The window is centred on the screen: its left edge 40 pixels before the
    // bar, the background white around it, and the status text drawn below
    // the bar.
    const int windowLeft = bar.left - 40;
    EXPECT_EQ(windowLeft, (img.width() - 420) / 2);
    const int windowTop = (img.height() - 260) / 2;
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
