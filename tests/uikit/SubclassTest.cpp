// Subclassing a window through its GWL_WNDPROC chain, over the real message
// layer: callbacks before and after the window's own procedure, swallowing and
// results, several objects on one window, and moves reported as
// WM_WINDOWPOSCHANGED.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/QtWindowTestSupport.h"
#include "uikit/subclass/CSubclassWnd.h"

using namespace qtwin;

namespace {

// Sends a private message, and sometimes WM_CLOSE, to a real window and compares the order in
// which subclass callbacks and the window's own handler ran. Both write their names into one
// shared trace, and the return value tells who answered. A callback's return value steers the
// message: 1 lets it through, anything else stops it before the window. The fixture notes the
// original window procedure before anything attaches, so tests can check that the last detach puts
// it back.
constexpr UINT kProbe = WM_USER + 7;

class SubclassTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetupQt();
        ASSERT_TRUE(window.Create(TopLevel(L"SubCls", L"sub")));
        // 42 marks an answer from the window itself; no callback in these tests returns it.
        window.handlers[kProbe] = [this](WPARAM, LPARAM, BOOL&) -> LRESULT {
            trace.push_back("window");
            return 42;
        };
        original = GetWindowLongPtrW(window.m_hWnd, GWL_WNDPROC);
        ASSERT_NE(original, 0);
    }
    void TearDown() override {
        // Some tests close the window themselves. Subclass objects local to a test are gone by
        // now, so they detach while the window still exists.
        if (IsWindow(window.m_hWnd)) DestroyWindow(window.m_hWnd);
    }

    // Makes a callback that records its name and returns the given result, but only for the probe
    // and WM_CLOSE; everything else gets 1 so the window keeps working and the trace stays free of
    // unrelated messages. Name and result are captured by value because the callback outlives this
    // call.
    CSubclassWnd::Callback Step(const std::string& name, long result) {
        return [this, name, result](HWND, UINT msg, WPARAM, LPARAM) -> long {
            if (msg == kProbe || msg == WM_CLOSE) trace.push_back(name);
            return msg == kProbe || msg == WM_CLOSE ? result : 1;
        };
    }

    RecordingWindow window;
    std::vector<std::string> trace;
    LONG_PTR original = 0;
};

TEST_F(SubclassTest, BeforeCallbacksDecideWhetherTheWindowSeesTheMessageAndWhatTheSenderGets) {
    struct Case {
        long before;
        LRESULT result;
        std::vector<std::string> trace;
    };
    // 1 passes the message on; 0 swallows it; any other value is the result.
    const Case cases[] = {
        {1, 42, {"before", "window", "after"}},
        {0, 0, {"before", "after"}},
        {7, 7, {"before", "after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // Created inside the loop so that its destructor detaches after each case and the next one
        // starts from the bare window.
        CSubclassWnd sub;
        // The after callback returns 99, a value no case expects, so it would show up if it leaked
        // into the result.
        ASSERT_EQ(sub.Attach(window.m_hWnd, Step("before", c.before), Step("after", 99)), 0);
        EXPECT_NE(GetWindowLongPtrW(window.m_hWnd, GWL_WNDPROC), original);
        trace.clear();
        EXPECT_EQ(SendMessageW(window.m_hWnd, kProbe, 0, 0), c.result);  // after callbacks never change it
        EXPECT_EQ(trace, c.trace);
    }
    EXPECT_EQ(GetWindowLongPtrW(window.m_hWnd, GWL_WNDPROC), original);
    trace.clear();
    EXPECT_EQ(SendMessageW(window.m_hWnd, kProbe, 0, 0), 42);
    EXPECT_EQ(trace, std::vector<std::string>{"window"});
}

TEST_F(SubclassTest, SwallowedCloseKeepsTheWindowOpenAndAfterCallbacksStillRun) {
    CSubclassWnd sub;
    ASSERT_EQ(sub.Attach(window.m_hWnd, Step("before", 0), Step("after", 1)), 0);
    SendMessageW(window.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window.m_hWnd));
    // The window's own record confirms that it never received the message, beyond merely staying
    // open.
    EXPECT_EQ(window.Count(WM_CLOSE), 0u);
    EXPECT_EQ(trace, (std::vector<std::string>{"before", "after"}));

    // Posted messages go through the chain too.
    trace.clear();
    PostMessageW(window.m_hWnd, WM_CLOSE, 0, 0);
    // PostMessageW only queues the message, so the test pumps until both callbacks have run.
    ASSERT_TRUE(PumpUntil([&] { return trace.size() == 2; }, 20000));
    EXPECT_TRUE(IsWindow(window.m_hWnd));

    sub.Detach();
    SendMessageW(window.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window.m_hWnd));  // unhandled, the default procedure destroys it
}

TEST_F(SubclassTest, TwoObjectsShareTheWindowUntilTheLastDetaches) {
    // Held by pointer so it can be destroyed in the middle of the test while the second object
    // stays attached.
    auto first = std::make_unique<CSubclassWnd>();
    CSubclassWnd second;
    ASSERT_EQ(first->Attach(window.m_hWnd, Step("first", 1), nullptr), 0);
    LONG_PTR shared = GetWindowLongPtrW(window.m_hWnd, GWL_WNDPROC);
    ASSERT_EQ(second.Attach(window.m_hWnd, Step("second", 1), nullptr), 0);
    EXPECT_EQ(GetWindowLongPtrW(window.m_hWnd, GWL_WNDPROC), shared);  // subclassed once

    // Refusals change nothing.
    EXPECT_EQ(second.Attach(window.m_hWnd, nullptr, nullptr), -1);
    CSubclassWnd stray;
    EXPECT_EQ(stray.Attach(reinterpret_cast<HWND>(0x7), nullptr, nullptr), -1);
    EXPECT_EQ(stray.Attach(nullptr, nullptr, nullptr), -1);
    // Detaching an object that never attached is no error.
    EXPECT_EQ(stray.Detach(), 0);

    SendMessageW(window.m_hWnd, kProbe, 0, 0);
    // Two callbacks and the window. Which callback runs first is left open; only the window coming
    // last is required.
    EXPECT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace.back(), "window");

    first.reset();  // the destructor detaches
    // One object is still attached, so the shared procedure has to stay in place.
    EXPECT_EQ(GetWindowLongPtrW(window.m_hWnd, GWL_WNDPROC), shared);
    trace.clear();
    SendMessageW(window.m_hWnd, kProbe, 0, 0);
    EXPECT_EQ(trace, (std::vector<std::string>{"second", "window"}));

    second.Detach();
    EXPECT_EQ(GetWindowLongPtrW(window.m_hWnd, GWL_WNDPROC), original);
    CSubclassWnd again;
    // After a full restore the window can be subclassed afresh.
    ASSERT_EQ(again.Attach(window.m_hWnd, Step("again", 0), nullptr), 0);
    trace.clear();
    EXPECT_EQ(SendMessageW(window.m_hWnd, kProbe, 0, 0), 0);
    EXPECT_EQ(trace, std::vector<std::string>{"again"});
}

// Swallows every WM_CLOSE and counts it, using the same return values as the callbacks: 1 passes a
// message on, 0 stops it with result 0.
class CloseBlocker : public CjHookWndProc {
public:
    int closes = 0;

protected:
    long OnWndProc(HWND, UINT msg, WPARAM, LPARAM) override {
        if (msg != WM_CLOSE) return 1;
        ++closes;
        return 0;
    }
};

TEST_F(SubclassTest, HookObjectWithAVirtualHandlerStacksWithCallbackSubclasses) {
    CSubclassWnd sub;
    ASSERT_EQ(sub.Attach(window.m_hWnd, Step("sub", 1), Step("after", 1)), 0);
    {
        // The inner block destroys the hook before the subclass beneath it, so the chain is taken
        // down newest first.
        CloseBlocker hook;
        ASSERT_EQ(hook.Attach(window.m_hWnd), 0);
        EXPECT_EQ(hook.Attach(window.m_hWnd), -1);
        SendMessageW(window.m_hWnd, WM_CLOSE, 0, 0);
        EXPECT_EQ(hook.closes, 1);
        EXPECT_TRUE(IsWindow(window.m_hWnd));
        EXPECT_TRUE(trace.empty());  // the hook sits in front and swallowed it
        trace.clear();
        // The hook returns 1 for the probe, so the message travels on through the callbacks and
        // the window's 42 comes back through both layers.
        EXPECT_EQ(SendMessageW(window.m_hWnd, kProbe, 0, 0), 42);
        EXPECT_EQ(trace, (std::vector<std::string>{"sub", "window", "after"}));
    }
    // The hook put back the callback subclass it found.
    trace.clear();
    EXPECT_EQ(SendMessageW(window.m_hWnd, kProbe, 0, 0), 42);
    EXPECT_EQ(trace, (std::vector<std::string>{"sub", "window", "after"}));
}

TEST_F(SubclassTest, MovesAndResizesArriveAsWindowPosChangedBeforeMoveAndSize) {
    std::vector<WINDOWPOS> seen;
    std::vector<UINT> order;
    CSubclassWnd sub;
    ASSERT_EQ(sub.Attach(
                  window.m_hWnd,
                  [&](HWND, UINT msg, WPARAM, LPARAM lp) -> long {
                      // The structure is copied because the pointer is valid only while the
                      // message is being handled.
                      if (msg == WM_WINDOWPOSCHANGED) seen.push_back(*reinterpret_cast<WINDOWPOS*>(lp));
                      if (msg == WM_WINDOWPOSCHANGED || msg == WM_MOVE || msg == WM_SIZE) order.push_back(msg);
                      return 1;
                  },
                  nullptr),
              0);
    ShowWindow(window.m_hWnd, SW_SHOW);
    // Showing the window can bring position messages of its own, so the records start empty before
    // the resize.
    order.clear();
    seen.clear();
    // SWP_NOMOVE makes the zero position meaningless; only the size is applied.
    SetWindowPos(window.m_hWnd, nullptr, 0, 0, 300, 160, SWP_NOMOVE | SWP_NOZORDER);
    // The resize may arrive in steps, so the wait looks for the final size rather than the first
    // message.
    ASSERT_TRUE(PumpUntil([&] { return !seen.empty() && seen.back().cx == 300 && seen.back().cy == 160; }, 20000));
    EXPECT_TRUE(seen.back().flags & SWP_NOMOVE);
    EXPECT_EQ(seen.back().hwnd, window.m_hWnd);
    auto posAt = std::find(order.begin(), order.end(), WM_WINDOWPOSCHANGED);
    auto sizeAt = std::find(order.begin(), order.end(), WM_SIZE);
    ASSERT_NE(sizeAt, order.end());
    // Compares the first of each. A missing WM_WINDOWPOSCHANGED would leave posAt at the end and
    // fail here too.
    EXPECT_LT(posAt, sizeAt);

    seen.clear();
    SetWindowPos(window.m_hWnd, nullptr, 70, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(PumpUntil([&] { return !seen.empty() && seen.back().x == 70 && seen.back().y == 90; }, 20000));
    EXPECT_TRUE(seen.back().flags & SWP_NOSIZE);
    // The message carries the window's real width, 300, although the call passed 0 with
    // SWP_NOSIZE.
    EXPECT_EQ(seen.back().cx, 300);
}

TEST_F(SubclassTest, StyleCanBeChangedButChildVisibleAndDisabledStayTheWindowsState) {
    LONG_PTR style = GetWindowLongPtrW(window.m_hWnd, GWL_STYLE);
    // The previous style is returned, even though some of the requested bits won't be kept.
    EXPECT_EQ(SetWindowLongPtrW(window.m_hWnd, GWL_STYLE, style | WS_MAXIMIZEBOX | WS_CHILD | WS_DISABLED), style);
    LONG_PTR now = GetWindowLongPtrW(window.m_hWnd, GWL_STYLE);
    EXPECT_TRUE(now & WS_MAXIMIZEBOX);
    // These two bits were part of the request but don't show up when the style is read back.
    EXPECT_FALSE(now & (WS_CHILD | WS_DISABLED));
    SetWindowLongPtrW(window.m_hWnd, GWL_STYLE, now & ~WS_MAXIMIZEBOX);
    EXPECT_FALSE(GetWindowLongPtrW(window.m_hWnd, GWL_STYLE) & WS_MAXIMIZEBOX);
    // An invalid handle gives 0 instead of a previous style.
    EXPECT_EQ(SetWindowLongPtrW(reinterpret_cast<HWND>(0x7), GWL_STYLE, 0), 0);
}

}  // namespace
