// Top-most on a real X server: switching it keeps the window's native
// window and its native children (a video window drawing into a child's X
// window by id must not lose it).
#include <gtest/gtest.h>

#include <QWidget>
#include <QWindow>

#include "../QtWindowTestSupport.h"
#include "support/Waits.h"
#include "platform/WinMessage.h"

namespace {

TEST(TopMostXvfb, SwitchingKeepsTheNativeWindowsAndTheVisibility) {
    qtwin::SetupQt();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    qtwin::RecordingWindow top;
    WindowCreateInfo info;
    info.className = L"TopMostProbe";
    info.style = WS_VISIBLE;
    info.rect = RECT{10, 10, 330, 250};
    HWND hwnd = top.Create(info);
    ASSERT_NE(hwnd, nullptr);
    testsupport::AtScopeEnd destroy([&] { ::DestroyWindow(hwnd); });
    QWidget* w = top.GetWidget();
    ASSERT_NE(w, nullptr);
    auto* child = new QWidget(w);
    child->setGeometry(20, 20, 100, 80);
    child->setAttribute(Qt::WA_NativeWindow);
    child->show();
    ASSERT_TRUE(qtwin::PumpUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
    const WId topId = w->winId();
    const WId childId = child->winId();

    for (HWND after : {HWND_TOPMOST, HWND_NOTOPMOST, HWND_TOPMOST}) {
        ASSERT_TRUE(::SetWindowPos(hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
        const bool topmost = after == HWND_TOPMOST;
        EXPECT_EQ(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint), topmost);
        EXPECT_EQ(w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), topmost);
        EXPECT_EQ((::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, topmost);
        EXPECT_EQ(w->winId(), topId);
        EXPECT_EQ(child->winId(), childId);
        EXPECT_TRUE(::IsWindowVisible(hwnd));
        EXPECT_TRUE(child->isVisible());
    }
}

}  // namespace
