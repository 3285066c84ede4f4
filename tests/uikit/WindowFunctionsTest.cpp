// Window functions over the real message layer.
#include <gtest/gtest.h>

#include <QWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/window/WindowFunctions.h"
#include "tests/platform/QtWindowTestSupport.h"
#include "support/Waits.h"

using namespace qtwin;

namespace {

class WindowFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override { SetupQt(); }
};

TEST_F(WindowFunctionsTest, FindWindowWaitFindsAWindowCreatedLaterAndGivesUpInTime) {
    RecordingWindow later;
    std::atomic<HWND> found{nullptr};
    std::atomic<bool> done{false};
    // Found before its time limit ran out: a give-up returns no window.
    std::thread finder([&] {
        found = FindWindowWait(L"LateCls", L"late", testsupport::CeilingMs());
        done = true;
    });
    testsupport::AtScopeEnd joinFinder{[&] { finder.join(); }};
    PumpFor(250);
    ASSERT_TRUE(later.Create(TopLevel(L"LateCls", L"late")));
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    EXPECT_EQ(found, later.m_hWnd);

    // Empty texts match any top-level window at once; a time limit of 0 still searches once.
    EXPECT_NE(FindWindowWait(L"", L"", 0), nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FindWindowWait(L"Missing", L"", 250), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST_F(WindowFunctionsTest, ForcingAMinimisedWindowForwardRestoresAndRaisesIt) {
    RecordingWindow a, b;
    ASSERT_TRUE(a.Create(TopLevel(L"A", L"a")));
    ASSERT_TRUE(b.Create(TopLevel(L"B", L"b")));
    ShowWindow(a.m_hWnd, SW_MINIMIZE);
    ShowWindow(b.m_hWnd, SW_SHOW);
    SetForegroundWindow(b.m_hWnd);
    ASSERT_TRUE(IsIconic(a.m_hWnd));

    EXPECT_TRUE(ActivateWindowAfter(a.m_hWnd, nullptr));
    EXPECT_FALSE(IsIconic(a.m_hWnd));
    EXPECT_TRUE(IsWindowVisible(a.m_hWnd));
    EXPECT_EQ(GetForegroundWindow(), a.m_hWnd);
    EXPECT_EQ(FindWindowW(nullptr, nullptr), a.m_hWnd);  // top of the z-order
    EXPECT_TRUE(ActivateWindow(nullptr));                // true whatever happens

    // A set cancel flag ends the wait at once: it returns long before the
    // time limit, which is set far beyond what a busy machine could take.
    char cancel = 1;
    auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(BringWindowToFrontWait(b.m_hWnd, nullptr, 2 * testsupport::CeilingMs(), &cancel));
    EXPECT_LT(std::chrono::steady_clock::now() - before, testsupport::Ceiling());
    EXPECT_TRUE(BringWindowToFrontWait(b.m_hWnd, nullptr, 0, nullptr));
    EXPECT_TRUE(HideWindowMinimized(b.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(b.m_hWnd));
}

TEST_F(WindowFunctionsTest, CenteringMovesOnlyWhenNeededUnlessAlways) {
    RecordingWindow w;
    WindowCreateInfo info = TopLevel();
    info.rect = RECT{0, 0, 100, 50};
    ASSERT_TRUE(w.Create(info));
    EXPECT_TRUE(CenterWindowInRect(w.m_hWnd, RECT{0, 0, 301, 201}, false, false));
    RECT r;
    GetWindowRect(w.m_hWnd, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 75);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_FALSE(CenterWindowInRect(w.m_hWnd, RECT{0, 0, 301, 201}, false, false));
    EXPECT_TRUE(CenterWindowInRect(w.m_hWnd, RECT{0, 0, 301, 201}, true, true));

    RecordingWindow big;
    WindowCreateInfo bigInfo = TopLevel();
    bigInfo.rect = RECT{500, 500, 900, 800};
    ASSERT_TRUE(big.Create(bigInfo));
    EXPECT_TRUE(CenterWindowOnWindow(w.m_hWnd, big.m_hWnd, false, false));
    GetWindowRect(w.m_hWnd, &r);
    EXPECT_EQ(r.left, 650);
    EXPECT_EQ(r.top, 625);

    EXPECT_TRUE(CenterWindowOnMonitor(w.m_hWnd, false, true));
    MONITORINFO mi;
    GetMonitorInfoW(MonitorFromWindow(w.m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
    GetWindowRect(w.m_hWnd, &r);
    EXPECT_EQ(r.left, mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left) / 2 - 50);
}

TEST_F(WindowFunctionsTest, TextsClassNamesAndParents) {
    RecordingWindow p, c;
    ASSERT_TRUE(p.Create(TopLevel(L"ParentCls", L"标题")));
    WindowCreateInfo ci = TopLevel(L"ChildCls", L"child");
    ci.style = WS_CHILD;
    ASSERT_TRUE(c.Create(ci));
    EXPECT_EQ(GetWndText(nullptr), L"");
    EXPECT_EQ(GetWndClassName(nullptr), L"");
    EXPECT_EQ(GetWndText(p.m_hWnd), L"标题");
    EXPECT_EQ(GetWndClassName(p.m_hWnd), L"ParentCls");
    EXPECT_EQ(GetWndClassNameA(p.m_hWnd), "ParentCls");
    EXPECT_EQ(GetWndText(reinterpret_cast<HWND>(0x1234)), L"");

    EXPECT_EQ(SetParentIfChanged(c.m_hWnd, p.m_hWnd), nullptr);  // the previous parent
    EXPECT_EQ(GetParent(c.m_hWnd), p.m_hWnd);
    EXPECT_EQ(c.GetWidget()->parentWidget(), p.GetWidget());
    EXPECT_EQ(SetParentIfChanged(c.m_hWnd, p.m_hWnd), p.m_hWnd);  // unchanged: no re-parenting
    EXPECT_EQ(SetParentWindow(c.m_hWnd, nullptr), p.m_hWnd);

    // The text of a window whose thread answers, and of one whose thread does not.
    std::wstring fromWorker;
    std::atomic<bool> done{false};
    std::jthread reader([&] {  // joined also when an assertion fails
        fromWorker = GetWndTextTimeout(p.m_hWnd, testsupport::CeilingMs());
        done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    reader.join();
    EXPECT_EQ(fromWorker, L"标题");
    std::thread hung([&] { fromWorker = GetWndTextTimeout(p.m_hWnd, 30); });
    hung.join();  // this (the window's) thread does not pump meanwhile
    EXPECT_EQ(fromWorker, L"");
}

}  // namespace
