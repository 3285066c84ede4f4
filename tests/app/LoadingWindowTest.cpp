// The animation window's line reader and what it draws (offscreen).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <string>

#include "app/loadinganim/LoadingWindow.h"
#include "platform/qt/QtAppHost.h"

namespace {

TEST(LoadingWindowTest, LinesAreAppliedAsTheyCompleteWhateverTheirPieces) {
    EnsureQApplication();
    LoadingWindow window;
    // Lines split anywhere, a UTF-8 character cut in two included.
    const std::string state = "state:加载中...\n";
    EXPECT_FALSE(window.Feed(QByteArray::fromStdString(state.substr(0, 8))));
    EXPECT_EQ(window.State(), QString());
    EXPECT_FALSE(window.Feed(QByteArray::fromStdString(state.substr(8) + "progress:4")));
    EXPECT_EQ(window.State(), QString::fromUtf8("加载中..."));
    EXPECT_EQ(window.Progress(), 0);
    EXPECT_FALSE(window.Feed("2\n"));
    EXPECT_EQ(window.Progress(), 42);

    // Lines that are not ours change nothing; out-of-range values are clamped.
    EXPECT_FALSE(window.Feed("progress:abc\nprogress:\nbogus\nPROGRESS:9\n"));
    EXPECT_EQ(window.Progress(), 42);
    EXPECT_FALSE(window.Feed("progress:150\n"));
    EXPECT_EQ(window.Progress(), 100);
    EXPECT_FALSE(window.Feed("progress:-3\n"));
    EXPECT_EQ(window.Progress(), 0);
    // An overlong line is skipped up to its end, and the next one counts.
    EXPECT_FALSE(window.Feed(QByteArray("state:") + QByteArray(10000, 'x') + "\nprogress:7\n"));
    EXPECT_EQ(window.Progress(), 7);
    EXPECT_EQ(window.State(), QString::fromUtf8("加载中..."));

    // "exit:" ends the reading; what follows is not applied.
    EXPECT_TRUE(window.Feed("progress:8\nexit:\nprogress:9\n"));
    EXPECT_EQ(window.Progress(), 8);
}

TEST(LoadingWindowTest, TheBarIsFilledInProportionToTheProgressAtEveryScale) {
    EnsureQApplication();
    for (int scale : {100, 150}) {
        for (int percent : {0, 25, 60, 100}) {
            SCOPED_TRACE(::testing::Message() << percent << " % at scale " << scale);
            LoadingWindow window(scale);
            window.Feed(QByteArray("progress:") + QByteArray::number(percent) + "\n");
            const QImage img = window.grab().toImage();
            ASSERT_EQ(img.size(), QSize(LoadingWindow::kWidth * scale / 100, LoadingWindow::kHeight * scale / 100));
            const QRect at100 = LoadingWindow::BarRect();
            const QRect bar(at100.x() * scale / 100, at100.y() * scale / 100, at100.width() * scale / 100,
                            at100.height() * scale / 100);
            const int y = bar.center().y();
            int filled = 0, track = 0;
            for (int x = bar.left(); x <= bar.right(); ++x) {
                const QColor c(img.pixel(x, y));
                if (c == LoadingWindow::FillColor()) ++filled;
                else if (c == LoadingWindow::TrackColor()) ++track;
            }
            EXPECT_NEAR(filled, at100.width() * percent / 100 * scale / 100, 1);
            EXPECT_EQ(filled + track, bar.width());
            EXPECT_EQ(QColor(img.pixel(bar.left() - 5, y)), LoadingWindow::BackgroundColor());
        }
    }
}

}  // namespace
