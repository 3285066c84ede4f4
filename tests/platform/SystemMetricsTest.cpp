/*
 * Installs the Qt metrics source, compares the reported size with the primary screen's pixels,
 * then removes the source and expects zero.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "platform/SystemInfo.h"
#include "platform/qt/QtAppHost.h"
#include "platform/qt/QtSystemMetrics.h"

namespace {

TEST(SystemMetricsTest, ScreenSizeComesFromThePrimaryScreen) {
    EnsureQApplication();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr) << "the offscreen platform has one screen";
    InstallQtSystemMetrics();
    // Qt geometry is in device-independent pixels; the ratio turns it into physical ones: 800 at
    // 2.0 gives 1600.
    const QSize size = screen->geometry().size() * screen->devicePixelRatio();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), size.width());
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), size.height());
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(GetSystemMetrics(SM_SERVERR2), 0);
    SystemInfo::SetMetricsSource(nullptr);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
}

}  // namespace
