// The program's tooltips: the popup shows 300 ms after the mouse rests on a
// control with a tip, 24 pixels below the cursor, stays on the monitor at a
// screen corner, hides after its visible time, on a click and when the mouse
// leaves the control, and never takes the focus. Also: tips and mouse points
// of controls inside a scrolled scroll view follow the scroll.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

#include "BasesTestSupport.h"
#include "uikit/bases/SDlgBaseWnd.h"
#include "uikit/bases/SMgrTooltip.h"
#include "uikit/soui/SEditCtrls.h"
#include "uikit/soui/SScrollView.h"

using namespace SOUI;

namespace {

struct WindowGuard {
    SHostWnd& wnd;
    ~WindowGuard() {
        if (wnd.m_hWnd && ::IsWindow(wnd.m_hWnd)) ::DestroyWindow(wnd.m_hWnd);
    }
};

// Installs the program's tooltip factory for the test.
struct TooltipFactoryGuard {
    TooltipFactoryGuard() {
        auto* f = new ToolTipFactory();
        tk::App()->SetToolTipFactory(f);
        f->Release();
    }
    ~TooltipFactoryGuard() { tk::App()->SetToolTipFactory(nullptr); }
};

CRect WindowRect(HWND h) {
    RECT r{};
    ::GetWindowRect(h, &r);
    return CRect(r);
}

void Enter(QWidget* w, QPoint at) {
    QEnterEvent enter(at, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &enter);
}

void MoveMouse(QWidget* w, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// When the popup's window was shown and hidden, on a clock started before the
// test acts: the times come from the window itself, so a test that notices
// the change late (a busy machine) still measures the popup's own delays.
class ShowHideClock : public QObject {
public:
    explicit ShowHideClock(HWND popup) : m_widget(SHostWnd::FromHwnd(popup)->GetHostWidget()) {
        m_clock.start();
        m_widget->installEventFilter(this);
    }
    ~ShowHideClock() override { m_widget->removeEventFilter(this); }
    // Milliseconds from the clock's start; -1 while it has not happened.
    qint64 shownAt = -1;
    qint64 hiddenAt = -1;
    int shows = 0;
    int hides = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_widget && e->type() == QEvent::Show) {
            shownAt = m_clock.elapsed();
            ++shows;
        } else if (watched == m_widget && e->type() == QEvent::Hide) {
            hiddenAt = m_clock.elapsed();
            ++hides;
        }
        return false;
    }

private:
    QWidget* m_widget;
    QElapsedTimer m_clock;
};

class Tooltips : public ::testing::Test {
protected:
    tk::BasesResources res;
    TooltipFactoryGuard factory;
};

TEST_F(Tooltips, ShowsWhenTheMouseRestsBelowTheCursorAndHidesOnAClick) {
    SDlgBaseWnd host(L"LAYOUT:owner");
    WindowGuard g{host};
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 100, 100, 0, 0));
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    auto* mgr = dynamic_cast<SMgrTooltip*>(host.m_pTipCtrl);
    ASSERT_NE(mgr, nullptr);
    STooltipCmn* popup = mgr->GetPopup();
    ASSERT_NE(popup, nullptr);
    HWND tip = popup->m_hWnd;
    wchar_t text[64] = {};
    ::GetWindowTextW(tip, text, 64);
    EXPECT_STREQ(text, L"template_stooltipcmn");
    EXPECT_EQ(popup->m_pTipCtrl, nullptr) << "the popup has no tooltip of its own";
    EXPECT_EQ(popup->m_showDelayMs, 300);
    EXPECT_EQ(popup->m_visibleMs, 5000);

    QWidget* btn = host.FindChildByName(L"btn")->GetWidget();
    ShowHideClock clock(tip);  // started before the mouse comes to rest
    Enter(btn, QPoint(5, 6));
    MoveMouse(btn, QPoint(5, 6));
    ASSERT_TRUE(tk::PumpUntil([&] { return ::IsWindowVisible(tip) != FALSE; }, 20000));
    EXPECT_GE(clock.shownAt, 280) << "not before the mouse rested (coarse timers may be 5 % early)";
    POINT cursor{20 + 5, 80 + 6};  // the button's host position plus the point in it
    ::ClientToScreen(host.m_hWnd, &cursor);
    CRect shown = WindowRect(tip);
    EXPECT_EQ(shown.left, cursor.x);
    EXPECT_EQ(shown.top, cursor.y + 24);
    EXPECT_EQ(popup->GetText(), L"关闭");

    // A double-click leaves it; a press hides it at once.
    MSG dbl;
    dbl.hwnd = host.m_hWnd;
    dbl.message = WM_LBUTTONDBLCLK;
    popup->RelayEvent(&dbl);
    EXPECT_TRUE(::IsWindowVisible(tip));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), btn->mapToGlobal(QPointF(5, 6)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(btn, &press);
    EXPECT_FALSE(::IsWindowVisible(tip));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 6), btn->mapToGlobal(QPointF(5, 6)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(btn, &release);
}

TEST_F(Tooltips, HidesAfterItsVisibleTimeAndWhenTheMouseLeavesTheControl) {
    SDlgBaseWnd host(L"LAYOUT:owner");
    WindowGuard g{host};
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 100, 100, 0, 0));
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    STooltipCmn* popup = dynamic_cast<SMgrTooltip*>(host.m_pTipCtrl)->GetPopup();
    HWND tip = popup->m_hWnd;
    QWidget* btn = host.FindChildByName(L"btn")->GetWidget();
    // Shown (for its usual five seconds, which no check here waits out):
    // moving within the control keeps it where it is; the mouse leaving the
    // control hides it at once.
    Enter(btn, QPoint(3, 3));
    MoveMouse(btn, QPoint(3, 3));
    ASSERT_TRUE(tk::PumpUntil([&] { return ::IsWindowVisible(tip) != FALSE; }, 20000));
    CRect at = WindowRect(tip);
    MoveMouse(btn, QPoint(40, 10));
    EXPECT_TRUE(::IsWindowVisible(tip));
    EXPECT_EQ(WindowRect(tip), at);
    host.RelayMouseMessage(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(250, 10));
    EXPECT_FALSE(::IsWindowVisible(tip));

    // Shown again with a short visible time: it hides by itself once that has
    // passed. The popup's own show and hide are timed, not the test's noticing.
    popup->m_visibleMs = 600;
    ShowHideClock clock(tip);
    MoveMouse(btn, QPoint(4, 4));
    Enter(btn, QPoint(4, 4));
    MoveMouse(btn, QPoint(4, 4));
    ASSERT_TRUE(tk::PumpUntil([&] { return clock.hides > 0; }, 20000));
    ASSERT_EQ(clock.shows, 1);
    EXPECT_FALSE(::IsWindowVisible(tip));
    EXPECT_GE(clock.hiddenAt - clock.shownAt, 560);
}

TEST_F(Tooltips, StaysOnTheMonitorAtTheBottomRightCorner) {
    SDlgBaseWnd host(L"LAYOUT:owner");
    WindowGuard g{host};
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0, 0, 0));
    MONITORINFO mi;
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(host.m_hWnd, MONITOR_DEFAULTTONEAREST), &mi));
    ::SetWindowPos(host.m_hWnd, nullptr, mi.rcMonitor.right - 120, mi.rcMonitor.bottom - 120, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    HWND tip = dynamic_cast<SMgrTooltip*>(host.m_pTipCtrl)->GetPopup()->m_hWnd;
    QWidget* btn = host.FindChildByName(L"btn")->GetWidget();
    Enter(btn, QPoint(70, 25));
    MoveMouse(btn, QPoint(70, 25));
    ASSERT_TRUE(tk::PumpUntil([&] { return ::IsWindowVisible(tip) != FALSE; }, 20000));
    CRect shown = WindowRect(tip);
    EXPECT_EQ(shown.right, mi.rcMonitor.right);
    EXPECT_EQ(shown.bottom, mi.rcMonitor.bottom);
    EXPECT_GT(shown.Width(), 20);
    EXPECT_GT(shown.Height(), 10);
}

TEST_F(Tooltips, NeverTakesTheFocusFromAnEdit) {
    SDlgBaseWnd host(L"LAYOUT:owner");
    WindowGuard g{host};
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 60, 60, 0, 0));
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    host.GetHostWidget()->activateWindow();
    QWidget* edit = host.FindChildByName2<SEdit>(L"edt")->GetEditWidget();
    edit->setFocus();
    ASSERT_TRUE(tk::PumpUntil([&] { return QApplication::focusWidget() == edit; }, 10000));
    HWND tip = dynamic_cast<SMgrTooltip*>(host.m_pTipCtrl)->GetPopup()->m_hWnd;
    QWidget* btn = host.FindChildByName(L"btn")->GetWidget();
    Enter(btn, QPoint(3, 3));
    MoveMouse(btn, QPoint(3, 3));
    ASSERT_TRUE(tk::PumpUntil([&] { return ::IsWindowVisible(tip) != FALSE; }, 20000));
    tk::Pump(50);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(QApplication::activeWindow(), host.GetHostWidget());
}

TEST_F(Tooltips, TheFactoryGivesNoManagerToThePopupItself) {
    ToolTipFactory f;
    SDlgBaseWnd host(L"LAYOUT:owner");
    WindowGuard g{host};
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0, 0, 0));
    IToolTip* made = f.CreateToolTip(host.m_hWnd);
    ASSERT_NE(dynamic_cast<SMgrTooltip*>(made), nullptr);
    f.DestroyToolTip(made);
    HWND popup = dynamic_cast<SMgrTooltip*>(host.m_pTipCtrl)->GetPopup()->m_hWnd;
    EXPECT_EQ(f.CreateToolTip(popup), nullptr);
}

// Records what a host tells its tooltip.
struct RecordingTip : IToolTip {
    CRect rect;
    std::vector<CPoint> moves;
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }
    void UpdateTip(const TIPID&, CRect rc, const wchar_t*, int) override { rect = rc; }
    void ClearTip() override {}
    void RelayEvent(const MSG* msg) override {
        if (msg->message == WM_MOUSEMOVE) moves.emplace_back(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
    }
};

TEST_F(Tooltips, ControlsInAScrolledScrollViewFollowTheScroll) {
    res.Write("LAYOUT", "scrolled", R"(<SOUI width="200" height="100"><root>
      <scrollview name="sv" pos="10,10,@120,@60" viewSize="-1,-1" layout="vbox">
        <button name="b1" size="100,30" tip="一"/><button name="b2" size="100,30" tip="二"/>
        <button name="b3" size="100,30" tip="三"/><button name="b4" size="100,30" tip="四"/>
      </scrollview></root></SOUI>)");
    SHostWnd host(L"LAYOUT:scrolled");
    WindowGuard g{host};
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0, 0, 0));
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    RecordingTip rec;
    IToolTip* old = host.m_pTipCtrl;
    host.m_pTipCtrl = &rec;
    auto* sv = host.FindChildByName2<SScrollView>(L"sv");
    SWindow* b3 = host.FindChildByName(L"b3");
    EXPECT_EQ(b3->GetWindowRect(), CRect(10, 70, 110, 100));
    sv->SetViewOrigin(CPoint(0, 40));
    EXPECT_EQ(b3->GetWindowRect(), CRect(10, 30, 110, 60)) << "the window rectangle follows the scroll";
    Enter(b3->GetWidget(), QPoint(5, 5));
    EXPECT_EQ(rec.rect, CRect(10, 30, 110, 60));
    MoveMouse(b3->GetWidget(), QPoint(5, 5));
    ASSERT_FALSE(rec.moves.empty());
    EXPECT_EQ(rec.moves.back().x, 15);
    EXPECT_EQ(rec.moves.back().y, 35) << "relayed points are where the user sees the control";
    host.m_pTipCtrl = old;
}

}  // namespace
