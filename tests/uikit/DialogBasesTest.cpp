// The dialog and window bases: the owner mask (its geometry, following the
// owner, its removal), forwarding of host messages to registered controls,
// a dialog whose window cannot be made, closing from the window manager, the
// focus coming back, and opening at the monitor's scale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "BasesTestSupport.h"
#include "uikit/bases/SDlgBase.h"
#include "uikit/bases/SDlgBaseWnd.h"
#include "uikit/bases/ThemeStyles.h"
#include "uikit/soui/SEditCtrls.h"

using namespace SOUI;

namespace {

// Destroys a host window when the test ends (before the object goes).
struct WindowGuard {
    // Held by reference, so the guard has to be declared after the window it watches. Locals are
    // destroyed in reverse order, and the host window then goes while the SHostWnd is still alive.
    SHostWnd& wnd;
    ~WindowGuard() {
        // A null handle, or one whose window is already gone, is left alone.
        if (wnd.m_hWnd && ::IsWindow(wnd.m_hWnd)) ::DestroyWindow(wnd.m_hWnd);
    }
};

// Width and height are passed as 0 because the layout supplies the size. A failed creation returns
// null without showing anything, so callers can assert on the result.
HWND OpenAt(SHostWnd& wnd, int x, int y) {
    HWND h = wnd.Create(nullptr, 0, 0, x, y, 0, 0);
    if (h) ::ShowWindow(h, SW_SHOW);
    return h;
}

CRect WindowRect(HWND h) {
    // Starts as zeros, so a call that writes nothing gives an empty rectangle and not stack
    // garbage.
    RECT r{};
    ::GetWindowRect(h, &r);
    return CRect(r);
}

class DialogBases : public ::testing::Test {
protected:
    // A new fixture is made for each test and outlives the locals of the test body, so the layouts
    // stay available until the windows have been destroyed.
    tk::BasesResources res;
};

// DoModal blocks until the dialog ends, so the callback is handed to InsideModal first and copies
// what it sees into locals. Those are compared once DoModal has returned.
TEST_F(DialogBases, MaskIsSevenPixelsLargerThanAPlainOwnerAndExactlyALayeredOne) {
    struct Case {
        const wchar_t* layout;
        // Pixels added on every side: with 7, an owner whose left edge is at 100 has a mask
        // starting at 93, and the mask is 14 wider and higher in all.
        int grow;
    };
    for (Case c : {Case{L"LAYOUT:owner", 7}, Case{L"LAYOUT:owner_layered", 0}}) {
        SDlgBaseWnd owner(c.layout);
        WindowGuard g{owner};
        ASSERT_TRUE(OpenAt(owner, 100, 90));
        CRect ownerRect = WindowRect(owner.m_hWnd);
        SDlgBase dlg(L"LAYOUT:dlg");
        CRect maskRect;
        // Starts as true, so the check below also fails if the callback never ran.
        bool ownerEnabledInside = true;
        tk::InsideModal([&] {
            ASSERT_NE(dlg.GetOwnerMask(), nullptr);
            maskRect = WindowRect(dlg.GetOwnerMask()->m_hWnd);
            ownerEnabledInside = ::IsWindowEnabled(owner.m_hWnd);
            dlg.EndDialog(5);
        });
        // The value given to EndDialog comes back as the result of DoModal.
        EXPECT_EQ(dlg.DoModal(owner.m_hWnd), 5);
        CRect want = ownerRect;
        want.InflateRect(c.grow, c.grow);
        EXPECT_EQ(maskRect, want) << "grow " << c.grow;
        EXPECT_FALSE(ownerEnabledInside);
        EXPECT_TRUE(::IsWindowEnabled(owner.m_hWnd));
        EXPECT_EQ(dlg.GetOwnerMask(), nullptr);
        // Searching by title also finds a window that still exists although the dialog no longer
        // points to it.
        EXPECT_EQ(::FindWindowW(nullptr, L"mask"), nullptr) << "the mask window is gone";
        EXPECT_EQ(CMgrModalStack::Instance()->GetCount(), 0);
    }
}

// The owner is moved by code from inside the modal loop. PumpUntil keeps handling events there,
// which the follow timer needs in order to fire.
TEST_F(DialogBases, MaskFollowsTheOwnerWhileTheDialogStaysPut) {
    SDlgBaseWnd owner(L"LAYOUT:owner");
    WindowGuard g{owner};
    ASSERT_TRUE(OpenAt(owner, 50, 60));
    SDlgBase dlg(L"LAYOUT:dlg");
    bool followed = false;
    CRect dlgBefore, dlgAfter;
    tk::InsideModal([&] {
        // Read before the owner moves, for the comparison that shows the dialog itself was not
        // dragged along.
        dlgBefore = WindowRect(dlg.m_hWnd);
        ::SetWindowPos(owner.m_hWnd, nullptr, 170, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Read after the move, so the target is the new place: an owner at 170,120 needs its mask
        // at 163,113.
        CRect want = WindowRect(owner.m_hWnd);
        want.InflateRect(7, 7);
        // The follow timer ticks every 500 ms; this only bounds a hang.
        followed = tk::PumpUntil([&] { return WindowRect(dlg.GetOwnerMask()->m_hWnd) == want; }, 20000);
        dlgAfter = WindowRect(dlg.m_hWnd);
        dlg.EndDialog(1);
    });
    EXPECT_EQ(dlg.DoModal(owner.m_hWnd), 1);
    EXPECT_TRUE(followed);
    EXPECT_EQ(dlgBefore, dlgAfter);
}

TEST_F(DialogBases, AnOwnerShownOnlyWhileTheDialogRunsGetsItsMaskThenAndSwitchedOffNone) {
    SDlgBaseWnd owner(L"LAYOUT:owner");
    WindowGuard g{owner};
    // Creation alone leaves the window hidden; OpenAt would also have shown it.
    ASSERT_TRUE(owner.Create(nullptr, 0, 0, 10, 10, 0, 0));  // not shown
    SDlgBase dlg(L"LAYOUT:dlg");
    // Hidden at the start (as the main window under the first start's
    // question): no mask; shown while the dialog runs: the mask comes at once.
    bool hadMask = true, maskLater = false;
    CRect maskRect, ownerRect;
    tk::InsideModal([&] {
        hadMask = dlg.GetOwnerMask() != nullptr;
        ::ShowWindow(owner.m_hWnd, SW_SHOW);
        maskLater = tk::PumpUntil([&] { return dlg.GetOwnerMask() != nullptr; }, 20000);
        // After a timeout there is still no mask, and its handle must not be read.
        if (maskLater) maskRect = WindowRect(dlg.GetOwnerMask()->m_hWnd);
        ownerRect = WindowRect(owner.m_hWnd);
        dlg.EndDialog(3);
    });
    EXPECT_EQ(dlg.DoModal(owner.m_hWnd), 3);
    // The flag began as true, so this fails too if the callback did not run.
    EXPECT_FALSE(hadMask);
    ASSERT_TRUE(maskLater);
    // The owner uses the plain layout, so the mask is expected to be larger by the frame on each
    // side.
    ownerRect.InflateRect(kMaskFrame, kMaskFrame);
    EXPECT_EQ(maskRect, ownerRect);
    EXPECT_EQ(dlg.GetOwnerMask(), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(owner.m_hWnd));

    ::ShowWindow(owner.m_hWnd, SW_SHOW);
    SDlgBase noMask(L"LAYOUT:dlg");
    // Has to be set before DoModal, since the owner is visible by now and would otherwise get a
    // mask.
    noMask.m_bUseOwnerMask = false;
    // The first half left this false. Without the reset the last check would pass even if the
    // callback were skipped.
    hadMask = true;
    tk::InsideModal([&] {
        hadMask = noMask.GetOwnerMask() != nullptr;
        noMask.EndDialog(4);
    });
    EXPECT_EQ(noMask.DoModal(owner.m_hWnd), 4);
    EXPECT_FALSE(hadMask);
}

TEST_F(DialogBases, AFailedCreationLeavesNothingBlocked) {
    SDlgBaseWnd app(L"LAYOUT:owner");
    WindowGuard g{app};
    ASSERT_TRUE(OpenAt(app, 30, 30));
    CMgrModalStack* stack = CMgrModalStack::Instance();
    // Registering an ordinary window does not raise the count, as the check for 0 further down
    // shows; the window only becomes known to the stack.
    stack->AddWindow(app.m_hWnd, true);
    SDlgBase broken(L"LAYOUT:no_such_layout");
    // No resource has this layout name, so creation fails and DoModal returns -1 without a modal
    // loop.
    EXPECT_EQ(broken.DoModal(app.m_hWnd), -1);
    EXPECT_EQ(stack->GetCount(), 0);
    EXPECT_TRUE(::IsWindowEnabled(app.m_hWnd));
    EXPECT_EQ(::FindWindowW(nullptr, L"mask"), nullptr);
    // The stack is shared by the whole process. An entry left behind would name a destroyed window
    // when a later test looks for a parent.
    stack->RemoveWindow(app.m_hWnd);
}

TEST_F(DialogBases, ClosedFromTheWindowManagerEndsWithEightAndFreesTheOwner) {
    SDlgBaseWnd owner(L"LAYOUT:owner");
    WindowGuard g{owner};
    ASSERT_TRUE(OpenAt(owner, 40, 40));
    SDlgBase dlg(L"LAYOUT:dlg");
    // Posted, not sent, so the callback returns first and the dialog's own loop handles the close.
    tk::InsideModal([&] { ::PostMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0); });
    EXPECT_EQ(dlg.DoModal(owner.m_hWnd), kDialogClosed);
    EXPECT_TRUE(::IsWindowEnabled(owner.m_hWnd));
    EXPECT_EQ(CMgrModalStack::Instance()->GetCount(), 0);
}

TEST_F(DialogBases, RecalledWithTheDialogBelowIt) {
    SDlgBaseWnd owner(L"LAYOUT:owner");
    WindowGuard g{owner};
    ASSERT_TRUE(OpenAt(owner, 40, 40));
    SDlgBase outer(L"LAYOUT:dlg");
    SDlgBase inner(L"LAYOUT:dlg");
    int innerResult = 0;
    // Two modal loops are nested: the outer callback starts the inner dialog, whose own callback
    // then ends the outer one. The inner dialog must come back with the recalled code before the
    // outer DoModal can return its 1.
    tk::InsideModal([&] {
        tk::InsideModal([&] { outer.EndDialog(1); });  // closing the lower one from code
        // Returns only when the inner loop has ended, so the result is stored before control goes
        // back to the outer dialog.
        innerResult = inner.DoModalAuto();
    });
    EXPECT_EQ(outer.DoModal(owner.m_hWnd), 1);
    EXPECT_EQ(innerResult, kDialogRecalled);
    EXPECT_EQ(CMgrModalStack::Instance()->GetCount(), 0);
}

TEST_F(DialogBases, TheFocusedControlGetsTheFocusBack) {
    SDlgBaseWnd owner(L"LAYOUT:owner");
    WindowGuard g{owner};
    ASSERT_TRUE(OpenAt(owner, 40, 40));
    QWidget* top = owner.GetHostWidget();
    // Qt gives a widget the application focus only while its window is active.
    top->activateWindow();
    auto* edit = owner.FindChildByName2<SEdit>(L"edt");
    ASSERT_NE(edit, nullptr);
    edit->GetEditWidget()->setFocus();
    // Activation arrives through events, so the focus is polled. It must be in place before
    // DoModal, or there would be nothing to restore.
    ASSERT_TRUE(tk::PumpUntil([&] { return QApplication::focusWidget() == edit->GetEditWidget(); }, 10000));

    SDlgBase dlg(L"LAYOUT:dlg");
    tk::InsideModal([&] {
        top->setFocus();  // the focus moves while the dialog runs
        dlg.EndDialog(1);
    });
    EXPECT_EQ(dlg.DoModal(owner.m_hWnd), 1);
    // Polled as well, because the focus may return only after further events have been handled.
    EXPECT_TRUE(tk::PumpUntil([&] { return QApplication::focusWidget() == edit->GetEditWidget(); }, 10000));
}

TEST_F(DialogBases, DoModalAutoTakesTheLastRegisteredWindowWhenNothingIsVisible) {
    SDlgBaseWnd main(L"LAYOUT:owner");
    WindowGuard g{main};
    ASSERT_TRUE(main.Create(nullptr, 0, 0, 10, 10, 0, 0));  // registered, not shown
    // This registration is what lets DoModalAuto find a parent, as it is given no owner and no
    // window is visible.
    CMgrModalStack::Instance()->AddWindow(main.m_hWnd, true);
    SDlgBase dlg(L"LAYOUT:dlg");
    HWND parent = nullptr;
    tk::InsideModal([&] {
        // Read while the dialog runs, when its window exists.
        parent = ::GetParent(dlg.m_hWnd);
        dlg.EndDialog(1);
    });
    EXPECT_EQ(dlg.DoModalAuto(), 1);
    EXPECT_EQ(parent, main.m_hWnd);
    // Taken out before the guard destroys the window, so the shared stack keeps no dead handle.
    CMgrModalStack::Instance()->RemoveWindow(main.m_hWnd);
}

// A control that counts what reaches it and handles only one message.
class Receiver : public SWindow {
public:
    // The log is kept by reference, so the vector has to outlive the receiver.
    Receiver(UINT handles, std::vector<UINT>& log) : m_handles(handles), m_log(log) {}
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        // Logged before the decision, so messages this receiver declines are recorded too.
        m_log.push_back(msg);
        if (msg == m_handles) {
            // A recognisable value: the test expects SendMessage to return 0, which shows that
            // this result is not handed on.
            result = 77;
            return TRUE;
        }
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }

private:
    UINT m_handles;
    std::vector<UINT>& m_log;
};

TEST_F(DialogBases, ForwardingStopsAtTheFirstReceiverThatHandles) {
    SDlgBaseWnd wnd(L"LAYOUT:owner");
    WindowGuard g{wnd};
    ASSERT_TRUE(OpenAt(wnd, 10, 10));
    std::vector<UINT> first, second;
    Receiver a(WM_USER + 500, first), b(WM_USER + 501, second);
    // The order of registration is the order of asking. Both are added after the window has
    // opened, so messages from its creation are not in the logs.
    wnd.AddMsgReceiver(&a);
    wnd.AddMsgReceiver(&b);

    EXPECT_EQ(::SendMessageW(wnd.m_hWnd, WM_USER + 500, 0, 0), 0) << "a receiver's result is not passed back";
    EXPECT_EQ(first, std::vector<UINT>{WM_USER + 500});
    EXPECT_TRUE(second.empty());

    ::SendMessageW(wnd.m_hWnd, WM_USER + 501, 0, 0);
    // The first receiver saw this message too but declined it, and so it went on to the second.
    EXPECT_EQ(second, std::vector<UINT>{WM_USER + 501});
    ::SendMessageW(wnd.m_hWnd, WM_COMMAND, 42, 0);
    // Neither receiver handles this one, so it passes through both and ends the second log.
    EXPECT_EQ(second.back(), WM_COMMAND);

    // A scale change goes to the root control, never through the receivers.
    first.clear();
    second.clear();
    wnd.OnScaleChanged(150, nullptr);
    EXPECT_EQ(wnd.GetScale(), 150);
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(second.empty());

    // With the first receiver gone, the message it used to stop reaches the second.
    wnd.RemoveMsgReceiver(&a);
    ::SendMessageW(wnd.m_hWnd, WM_USER + 500, 0, 0);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector<UINT>{WM_USER + 500});
    // Both receivers are destroyed before the guard closes the window, so they must be
    // unregistered here or closing messages could reach dead objects.
    wnd.RemoveMsgReceiver(&b);
}

TEST_F(DialogBases, OpensAtTheMonitorScaleKeepingItsCentre) {
    struct Case {
        int dpi;
        int scale;
    };
    for (Case c : {Case{144, 150}, Case{120, 125}, Case{110, 100}}) {
        // The override is a percentage: 144 gives 150, 120 gives 125, and 110 gives 114 after
        // integer division, which the window is expected to lower to the 100 step. It is set
        // before the window opens.
        tk::DpiOverride dpi(c.dpi * 100 / 96);
        SDlgBaseWnd wnd(L"LAYOUT:dlg");
        WindowGuard g{wnd};
        ASSERT_TRUE(OpenAt(wnd, 200, 150));
        CRect before = WindowRect(wnd.m_hWnd);
        ::SendMessageW(wnd.m_hWnd, WM_INITDIALOG, 0, 0);
        CRect after = WindowRect(wnd.m_hWnd);
        EXPECT_EQ(wnd.GetScale(), c.scale) << c.dpi;
        // The layout is 120 by 80, so scale 150 gives 180 by 120 and scale 125 gives 150 by 100.
        EXPECT_EQ(after.Width(), 120 * c.scale / 100) << c.dpi;
        EXPECT_EQ(after.Height(), 80 * c.scale / 100) << c.dpi;
        // The sum of two opposite edges is twice the centre, so a difference of 1 allows half a
        // pixel of rounding.
        EXPECT_LE(std::abs((after.left + after.right) - (before.left + before.right)), 1) << c.dpi;
        EXPECT_LE(std::abs((after.top + after.bottom) - (before.top + before.bottom)), 1) << c.dpi;

        // A DPI change to the same step changes nothing.
        RECT suggested{0, 0, 10, 10};
        ::SendMessageW(wnd.m_hWnd, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&suggested));
        // The suggested rectangle is only 10 by 10, so applying it would show at once.
        EXPECT_EQ(WindowRect(wnd.m_hWnd), after) << c.dpi;
    }
}

TEST_F(DialogBases, ThemeStylesOfTheWindowsOwnLayoutFollowTheThemeStyleName) {
    res.Write("LAYOUT", "themed", R"(<SOUI width="100" height="50">
  <themeStyle>
    <style theme="default"><class name="cls_t" colorBkgnd="#FF0000"/></style>
    <style theme="dark"><class name="cls_t" colorBkgnd="#0000FF"/></style>
  </themeStyle>
  <root><window name="w" class="cls_t"/></root></SOUI>)");
    for (auto [theme, color] : {std::pair{L"default", RGBA(255, 0, 0, 255)}, std::pair{L"dark", RGBA(0, 0, 255, 255)}}) {
        SDlgBaseWnd wnd(L"LAYOUT:themed");
        // Set before creation, so the name is known when the layout is built and its classes are
        // looked up.
        wnd.SetThemeStyleName(theme);
        WindowGuard g{wnd};
        ASSERT_TRUE(OpenAt(wnd, 0, 0));
        // The element has no colour of its own, so the value can only come from the class of the
        // chosen theme.
        EXPECT_EQ(wnd.FindChildByName(L"w")->GetStyle().crBkgnd, color);
    }
    EXPECT_EQ(LoadThemeStyles(pugi::xml_node(), L"default", nullptr), -1);
    // Without a <themeStyle> the window still builds.
    SDlgBaseWnd plain(L"LAYOUT:dlg");
    WindowGuard g{plain};
    EXPECT_TRUE(OpenAt(plain, 0, 0));
}

TEST_F(DialogBases, ADisplayChangeGrowsAWindowLowerThanItsMinimumSize) {
    res.Write("LAYOUT", "minsized", R"(<SOUI width="100" height="100" minsize="200,150"><root/></SOUI>)");
    res.Write("LAYOUT", "tall", R"(<SOUI width="100" height="180" minsize="200,150"><root/></SOUI>)");
    struct Case {
        const wchar_t* layout;
        // The size announced in the message, independent of the real screen.
        int screenW, screenH;
        CSize want;
    };
    // Height decides: 100 is below 150, so the first window grows to 200 by 150, and the second is
    // cut to the 180 by 120 screen. At height 180 nothing changes, although width 100 is below
    // 200.
    for (Case c : {Case{L"LAYOUT:minsized", 1600, 1000, CSize(200, 150)},  // too low and too narrow
                   Case{L"LAYOUT:minsized", 180, 120, CSize(180, 120)},    // never beyond the screen
                   Case{L"LAYOUT:tall", 1600, 1000, CSize(100, 180)}}) {   // only too narrow: kept
        SDlgBaseWnd wnd(c.layout);
        WindowGuard g{wnd};
        ASSERT_TRUE(OpenAt(wnd, 30, 40));
        ::SendMessageW(wnd.m_hWnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(c.screenW, c.screenH));
        CRect rc = WindowRect(wnd.m_hWnd);
        EXPECT_EQ(rc.Width(), c.want.cx);
        EXPECT_EQ(rc.Height(), c.want.cy);
        // Growing keeps the top left corner and moves only the right and bottom edges.
        EXPECT_EQ(rc.TopLeft().x, 30);
        EXPECT_EQ(rc.TopLeft().y, 40);
    }
}

TEST_F(DialogBases, TranslucentHostsReportLayeredAndNoCompositorDrawsThemOpaque) {
    SDlgBaseWnd layered(L"LAYOUT:owner_layered");
    WindowGuard g{layered};
    ASSERT_TRUE(OpenAt(layered, 0, 0));
    EXPECT_TRUE(::GetWindowLongPtrW(layered.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
    // The offscreen platform has no compositing manager.
    EXPECT_FALSE(layered.GetHostWidget()->testAttribute(Qt::WA_TranslucentBackground));
    SDlgBaseWnd plain(L"LAYOUT:owner");
    WindowGuard g2{plain};
    ASSERT_TRUE(OpenAt(plain, 0, 0));
    // The counterpart to the check above: the style bit depends on the layout and is not set on
    // every host.
    EXPECT_FALSE(::GetWindowLongPtrW(plain.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
}

}  // namespace
