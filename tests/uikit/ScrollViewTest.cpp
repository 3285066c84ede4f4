// The scroll view's wheel, scroll event and scroll bars: a notch moves the
// view by its scroll speed (scaled), the position stays within the view,
// listeners hear every new position, a view that cannot scroll leaves the
// wheel to its parents, and sbEnable="0" shows no bars.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <vector>

#include "ToolkitTestSupport.h"
#include "uikit/soui/SScrollView.h"

using namespace SOUI;

namespace {

struct HostGuard {
    SHostWnd& host;
    ~HostGuard() {
        if (host.m_hWnd && ::IsWindow(host.m_hWnd)) ::DestroyWindow(host.m_hWnd);
    }
};

LRESULT Wheel(SWindow* w, int delta, BOOL* handled) {
    return w->SSendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0u, static_cast<unsigned>(delta & 0xFFFF)), 0, handled);
}

TEST(ScrollViewTest, TheWheelMovesTheViewBySpeedAndTellsTheNewPosition) {
    tk::Resources res;
    res.Write("LAYOUT", "sv", R"(<SOUI width="200" height="200"><root>
      <scrollview name="tall" pos="0,0,@100,@100" viewSize="-2,400" scrollSpeed="45" sbEnable="0"/>
      <scrollview name="short" pos="100,0,@100,@100" viewSize="-2,-2"><window size="50,50"/></scrollview>
      </root></SOUI>)");
    SHostWnd host(L"LAYOUT:sv");
    HostGuard guard{host};
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0, 0, 0));
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    auto* tall = host.FindChildByName2<SScrollView>(L"tall");
    std::vector<int> heard;
    tall->subscribeEvent(EVT_SCROLL, [&](EventArgs* e) {
        auto* s = static_cast<EventScroll*>(e);
        if (s->bVertical) heard.push_back(s->nPos);
        return true;
    });

    const struct {
        int delta;
        int pos;  // the view's position afterwards
    } steps[] = {
        {-120, 45}, {-60, 45}, {-60, 90},  // half notches add up
        {-360, 225}, {-1200, 300},         // the view ends at 400 - 100
        {240, 210}, {1200, 0},
    };
    for (const auto& s : steps) {
        BOOL handled = FALSE;
        Wheel(tall, s.delta, &handled);
        EXPECT_TRUE(handled) << s.delta;
        EXPECT_EQ(tall->GetViewOrigin().y, s.pos) << s.delta;
    }
    EXPECT_EQ(heard, (std::vector<int>{45, 90, 225, 300, 210, 0}));

    // No scroll bars with sbEnable="0", though the view scrolls.
    auto* area = tall->GetWidget()->findChild<QAbstractScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Content that fits: the wheel is left to the parents.
    BOOL handled = TRUE;
    Wheel(host.FindChildByName(L"short"), -120, &handled);
    EXPECT_FALSE(handled);
}

}  // namespace
