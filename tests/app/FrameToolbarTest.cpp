// The mirror frame's toolbars on the frame's own layout: twins kept in step,
// top-most and screen off with refusals, the drawing board and reverse
// control excluding each other, full screen moving the picture and back, the
// full-screen bar's idle timer, Esc and the middle button, the move tip, the
// visible range of a low toolbar, and the capture buttons with their results.
#include <gtest/gtest.h>

#include <QWidget>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "../media/RecorderTestSupport.h"
#include "../uikit/ToolkitTestSupport.h"
#include "app/frame/FrameToolbar.h"
#include "app/paint/SDlgPaint.h"
#include "app/paint/SPaintBoard.h"
#include "app/startup/CustomClassRegistration.h"
#include "media/recorder/FrameCache.h"
#include "platform/VirtualKeys.h"
#include "support/TempDir.h"
#include "uikit/soui/SScrollView.h"
#include "uikit/soui/STabCtrl.h"
#include "uikit/soui/ThemeLoader.h"

using namespace SOUI;

namespace {

// The frame around the toolbar: the program's frame layout, its events and
// messages handed to the toolbar first, and the outside of the layout
// (sessions, window system, boxes, statistics) answered and written down.
class ToolbarFrame : public SHostWnd, public IFrameToolbarHost {
public:
    ToolbarFrame() : SHostWnd(L"LAYOUT:XML_FRAMEWND") {}

    // Null until SetUp builds it and null again once TearDown resets it. Messages and events that
    // reach the window outside that span skip the toolbar and go to the base class or count as
    // unhandled.
    std::unique_ptr<FrameToolbar> toolbar;
    bool connected = true, started = true, androidUsb = true;
    // The two answers a test can turn into a refusal. The request is written down either way, so a
    // test can tell a refused request from one that was not made.
    bool topMostAllowed = true, screenPowerQueued = true;
    std::vector<bool> topMostCalls;
    std::vector<int> screenPower;
    std::vector<bool> fills;
    // Each entry holds the command and whether it was to be posted rather than sent.
    std::vector<std::pair<WPARAM, bool>> videoCommands;
    std::vector<CRect> paletteAnchors;
    int unplaced = 0;
    std::vector<std::wstring> errorBoxes;
    std::vector<std::wstring> explorer;
    int screenshotReports = 0, recordReports = 0;
    std::vector<bool> boardShown;
    std::vector<WPARAM> sysCommands;
    int rotations = 0, closeRoads = 0;
    MirrorSetting settings;

    void CloseRoad() override { ++closeRoads; }
    bool IsConnected() override { return connected; }
    bool IsSessionStarted() override { return started; }
    bool IsAndroidOverUsb() override { return androidUsb; }
    bool SetTopMost(bool on) override {
        topMostCalls.push_back(on);
        return topMostAllowed;
    }
    void Rotate() override { ++rotations; }
    bool PushScreenPower(int mode) override {
        screenPower.push_back(mode);
        return screenPowerQueued;
    }
    void SetVideoFill(bool fill) override { fills.push_back(fill); }
    void VideoSysCommand(WPARAM command, bool post) override { videoCommands.emplace_back(command, post); }
    bool FullArea() override { return false; }
    void PlacePalette(const CRect& anchor) override { paletteAnchors.push_back(anchor); }
    void UnplacePalette() override { ++unplaced; }
    void ApplyArrangement() override {}
    const MirrorSetting& Settings() override { return settings; }
    // Keeps the headline alone, so tests count boxes and compare headlines; the other two texts
    // are dropped.
    void ShowErrorBox(const std::wstring& headline, const std::wstring&, const std::wstring&) override {
        errorBoxes.push_back(headline);
    }
    void ShowInExplorer(const std::wstring& path) override { explorer.push_back(path); }
    void ReportScreenshot(const MirrorSetting&) override { ++screenshotReports; }
    void ReportRecord(const MirrorSetting&, int64_t) override { ++recordReports; }
    void OnBoardShown(bool shown) override { boardShown.push_back(shown); }
    void SetQuickTimeClose(bool) override {}

    // Looks first at messages of map 0 and passes other maps straight on. The toolbar sees a
    // message before the base class and ends it by returning true. The two capture results go to
    // handlers of their own, whose return value becomes the message result. What is left reaches
    // SHostWnd.
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD mapId) override {
        if (mapId == 0) {
            // Recorded before the toolbar can consume it, and without ending the message, so the
            // list holds commands whoever handles them afterwards.
            if (msg == WM_SYSCOMMAND) sysCommands.push_back(wp);
            if (toolbar && toolbar->OnMessage(msg, wp, lp, result)) return TRUE;
            // The capture results, as the frame hands them to the toolbar.
            if (toolbar && msg == UM_SCREENSHOT_DONE) {
                result = toolbar->OnScreenshotDone();
                return TRUE;
            }
            if (toolbar && msg == UM_RECORD_DONE) {
                result = toolbar->OnRecordDone();
                return TRUE;
            }
        }
        return SHostWnd::ProcessWindowMessage(hWnd, msg, wp, lp, result, mapId);
    }

protected:
    // The null check comes first because events can arrive while the frame is being created,
    // before there is a toolbar.
    BOOL _HandleEvent(EventArgs* e) override { return toolbar && toolbar->OnEvent(e); }
};

// Messages the capture posts to the frame (from the recorder's thread).
class Posted {
public:
    // Runs on the poster's thread, so the queue is changed under the lock and the waiting test is
    // woken. The message is only stored here; the test hands it to the window itself.
    void Post(UINT msg) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(msg);
        m_cond.notify_all();
    }
    // Waits up to 60 seconds for one message of this kind and returns false when none came. Other
    // messages stay queued in their order for a later call.
    bool Take(UINT msg) {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto it = m_messages.end();
        // The predicate searches afresh at each wake-up, because a push_back on a deque
        // invalidates iterators found earlier. The lock is held again when the wait returns, so
        // the last iterator is still good for the erase.
        const bool got = m_cond.wait_for(lock, std::chrono::seconds(60), [&] {
            it = std::find(m_messages.begin(), m_messages.end(), msg);
            return it != m_messages.end();
        });
        if (got) m_messages.erase(it);
        return got;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<UINT> m_messages;
};

class FrameToolbarTest : public ::testing::Test {
protected:
    // The order matters: the window classes and the resource provider must be in place before
    // Create loads the frame layout, and the toolbar comes last because it works on the finished
    // frame, the palette and the board. A failed assertion here skips the test body, but TearDown
    // still runs.
    void SetUp() override {
        tk::App();
        RegisterCustomClasses(*tk::App());
        program = CreateExeResProvider();
        tk::App()->AddResProvider(program.get(), L"uidef:xml_init");
        ASSERT_EQ(cache.Reset(), 0);
        // Files made by the capture go to the temporary folder, which is also the configured
        // outdir.
        capture.SetDesktopSource([this] { return out.path().wstring(); });
        frame.settings.outdir = out.path().wstring();
        frame.settings.HwEncoderFlag = false;
        // At a height of 837 all toolbar buttons fit; the low-frame test shrinks the window and
        // returns to this size.
        ASSERT_TRUE(frame.Create(nullptr, 0, 0, 0, 0, 448, 837));
        palette = std::make_unique<SDlgPaint>(frame.m_hWnd);
        ASSERT_TRUE(palette->Create(frame.m_hWnd));
        ::SendMessageW(palette->m_hWnd, WM_INITDIALOG, 0, 0);
        painter = frame.FindChildByName2<SPaintBoard>(L"painter");
        ASSERT_NE(painter, nullptr);
        // Must be set before the first stroke, so that the history pictures land in the temporary
        // folder.
        painter->SetHistoryFolder(history.path().wstring());
        // The frame is passed twice, once for each of its roles: the window that holds the
        // controls and the host that answers for the outside.
        frame.toolbar = std::make_unique<FrameToolbar>(frame, frame, capture, usage);
        bar().Init(palette.get());
    }
    // The toolbar goes first, so messages sent while the windows are being destroyed no longer
    // reach it. The palette may be missing if SetUp stopped early. The provider is taken out of
    // the application while the fixture still owns it.
    void TearDown() override {
        frame.toolbar.reset();
        if (palette) ::DestroyWindow(palette->m_hWnd);
        ::DestroyWindow(frame.m_hWnd);
        tk::App()->RemoveResProvider(program.get());
    }
    FrameToolbar& bar() { return *frame.toolbar; }
    SWindow* Normal(const wchar_t* name) { return bar().Normal(name); }
    SWindow* Max(const wchar_t* name) { return bar().Max(name); }
    SWindow* Find(const wchar_t* name) { return frame.FindChildByName(name); }
    // Fires the button's command directly, without a mouse, so it also works for buttons that are
    // hidden or scrolled out of view. The assertion leaves only this helper; the calling test
    // continues after the failure.
    void Press(SWindow* w) {
        ASSERT_NE(w, nullptr);
        w->FireCommand();
    }
    // SendMessage returns after the message was handled, so a test can check the outcome on the
    // next line.
    void Send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { ::SendMessageW(frame.m_hWnd, msg, wp, lp); }
    // Lays the frame out at once, because later checks compare button rectangles that would
    // otherwise be out of date.
    void SessionStarts() {
        bar().ShowSessionButtons(frame.androidUsb);
        frame.UpdateLayoutNow(true);
    }
    bool PaletteVisible() { return ::IsWindowVisible(palette->m_hWnd) != FALSE; }
    // A missing window gives a marker text, so the comparison fails with a readable message
    // instead of crashing.
    std::wstring Text(SWindow* w) { return w ? std::wstring(w->GetWindowText().c_str()) : L"<none>"; }

    std::unique_ptr<IResProvider> program;
    testsupport::TempDir out{"tovanel-toolbar-out"};
    testsupport::TempDir history{"tovanel-toolbar-board"};
    // Members are destroyed in reverse order. The capture is declared after the cache and the
    // queue it uses, and the frame, which owns the toolbar, after the capture and the usage
    // record, so each user goes before what it refers to.
    MediaCache::FrameCache cache;
    Posted posted;
    SDlgFrameCapture capture{&cache, [this](UINT m) { posted.Post(m); }};
    FrameUsageRecord usage;
    ToolbarFrame frame;
    std::unique_ptr<SDlgPaint> palette;
    SPaintBoard* painter = nullptr;
};

TEST_F(FrameToolbarTest, TopMostTwinsStayInStepAndARefusalChangesNothing) {
    SessionStarts();
    Press(Normal(L"check_fixed"));
    EXPECT_EQ(frame.topMostCalls, std::vector<bool>{true});
    for (SWindow* w : {Normal(L"check_fixed"), Max(L"check_fixed")}) {
        EXPECT_TRUE(w->IsChecked());
        EXPECT_EQ(Text(w), L"取消置顶");
        EXPECT_EQ(std::wstring(w->GetToolTipText().c_str()), L"取消置顶");
    }
    // Counts successful switches to top-most: it is still 1 further down, after one switch off and
    // one refused switch on.
    EXPECT_EQ(usage.topwindow, 1);
    // The full-screen twin turns it off for both.
    Press(Max(L"check_fixed"));
    for (SWindow* w : {Normal(L"check_fixed"), Max(L"check_fixed")}) {
        EXPECT_FALSE(w->IsChecked());
        EXPECT_EQ(Text(w), L"置顶");
    }
    // Refused by the window system: both stay as they were.
    frame.topMostAllowed = false;
    Press(Normal(L"check_fixed"));
    // The refused request leaves the toolbar's own state off too, so the next press asks for on
    // again rather than off.
    EXPECT_FALSE(bar().IsTopMost());
    for (SWindow* w : {Normal(L"check_fixed"), Max(L"check_fixed")}) {
        EXPECT_FALSE(w->IsChecked());
        EXPECT_EQ(Text(w), L"置顶");
    }
    EXPECT_EQ(usage.topwindow, 1);

    // While top-most, a modal dialog (the frame disabled) lets it down and back up.
    frame.topMostAllowed = true;
    Press(Normal(L"check_fixed"));
    // Drops the calls of the presses above, so that the list compared below holds just the two
    // caused by disabling and enabling the frame.
    frame.topMostCalls.clear();
    Send(WM_ENABLE, FALSE);
    Send(WM_ENABLE, TRUE);
    EXPECT_EQ(frame.topMostCalls, (std::vector<bool>{false, true}));
}

TEST_F(FrameToolbarTest, ScreenOffChangesTheButtonsOnlyWhenTheMessageWasQueued) {
    SessionStarts();
    frame.screenPowerQueued = false;
    Press(Normal(L"btn_screenoff"));
    // The request went out with mode 0 although it was refused; the refusal shows in the unchanged
    // buttons.
    EXPECT_EQ(frame.screenPower, std::vector<int>{0});
    EXPECT_FALSE(Normal(L"btn_screenoff")->IsChecked());
    EXPECT_FALSE(Max(L"btn_screenoff")->IsChecked());
    frame.screenPowerQueued = true;
    Press(Max(L"btn_screenoff"));
    EXPECT_TRUE(Normal(L"btn_screenoff")->IsChecked());
    EXPECT_TRUE(Max(L"btn_screenoff")->IsChecked());
    Press(Normal(L"btn_screenoff"));
    // Three presses, three requests. The refused 0 left the state alone, so the second press sends
    // 0 again; that one was queued, so the third press sends 2 to turn the screen back on.
    EXPECT_EQ(frame.screenPower, (std::vector<int>{0, 0, 2}));
    EXPECT_FALSE(Normal(L"btn_screenoff")->IsChecked());
    EXPECT_FALSE(Max(L"btn_screenoff")->IsChecked());
}

TEST_F(FrameToolbarTest, BoardAndReverseControlExcludeEachOther) {
    SessionStarts();
    SWindow* control = Find(L"ctrl_control");
    ASSERT_NE(control, nullptr);
    Press(Normal(L"btn_accused"));
    EXPECT_TRUE(control->IsVisible());
    EXPECT_EQ(Text(Max(L"btn_accused")), L"取消反控");
    EXPECT_TRUE(Max(L"btn_accused")->IsChecked());
    EXPECT_EQ(usage.recriminat, 1);

    // The board turns reverse control off and opens the palette beside the pressed button.
    Press(Max(L"btn_draw"));
    EXPECT_FALSE(control->IsVisible());
    EXPECT_EQ(Text(Normal(L"btn_accused")), L"反控手机");
    EXPECT_FALSE(Normal(L"btn_accused")->IsChecked());
    EXPECT_TRUE(painter->IsVisible());
    EXPECT_TRUE(Normal(L"btn_draw")->IsChecked());
    EXPECT_TRUE(Max(L"btn_draw")->IsChecked());
    EXPECT_TRUE(PaletteVisible());
    EXPECT_TRUE(Normal(L"btn_draw_paint")->IsChecked());
    // The drop-down takes the mouse while the board is on. With the board off the attribute goes
    // back to 1, as checked at the end of this test.
    EXPECT_EQ(std::wstring(Normal(L"btn_draw_paint")->GetAttribute(L"msgTransparent").c_str()), L"0");
    ASSERT_FALSE(frame.paletteAnchors.empty());
    // The anchor is the button of the bar that was pressed, here the full-screen twin, even though
    // the frame is not in full screen.
    EXPECT_EQ(frame.paletteAnchors.back(), Max(L"btn_draw")->GetWindowRect());
    // One entry for the board coming on. Closing and reopening the palette below adds none, so the
    // final list is just true, false.
    EXPECT_EQ(frame.boardShown, std::vector<bool>{true});
    EXPECT_EQ(usage.paint, 1);

    // The drop-down closes and reopens the palette alone.
    Press(Normal(L"btn_draw_paint"));
    EXPECT_FALSE(PaletteVisible());
    EXPECT_FALSE(Max(L"btn_draw_paint")->IsChecked());
    EXPECT_TRUE(painter->IsVisible());
    Press(Normal(L"btn_draw_paint"));
    EXPECT_TRUE(PaletteVisible());

    // Reverse control back on: palette closed, board hidden, input surface shown.
    Press(Max(L"btn_accused"));
    EXPECT_FALSE(PaletteVisible());
    EXPECT_FALSE(painter->IsVisible());
    EXPECT_FALSE(Normal(L"btn_draw")->IsChecked());
    EXPECT_FALSE(Normal(L"btn_draw_paint")->IsChecked());
    EXPECT_EQ(std::wstring(Max(L"btn_draw_paint")->GetAttribute(L"msgTransparent").c_str()), L"1");
    EXPECT_TRUE(control->IsVisible());
    EXPECT_EQ(frame.boardShown, (std::vector<bool>{true, false}));
    // The palette was closed twice, by the drop-down and by reverse control, and each closing has
    // to release its place. More calls than that are accepted.
    EXPECT_GE(frame.unplaced, 2);
}

TEST_F(FrameToolbarTest, PaletteCommandsDriveTheBoard) {
    SessionStarts();
    Press(Normal(L"btn_draw"));
    PaintBoardCanvas& c = painter->Canvas();
    // The canvas takes its size from the laid-out board; without one the strokes below would have
    // nowhere to land.
    ASSERT_GT(c.Width(), 0);
    // Two horizontal strokes from x 10 to x 60, at y 10 and y 40. The checks below read the pixel
    // at x 35, the middle of each line.
    c.Press({10, 10});
    c.Move({60, 10});
    c.Release();
    c.Paint();
    c.Press({10, 40});
    c.Move({60, 40});
    c.Release();
    c.Paint();
    ASSERT_EQ(c.HistoryPaths().size(), 3u);  // the cleared board and two strokes
    Send(UM_PAINT_COMMAND, SDlgPaint::kUndo);
    // A cleared pixel has alpha 1, not 0, so both undo and clear are recognised by exactly that
    // value.
    EXPECT_EQ(c.GetBitmap(true).pixelColor(35, 40).alpha(), 1) << "the second stroke is undone";
    EXPECT_GT(c.GetBitmap(true).pixelColor(35, 10).alpha(), 200);
    Send(UM_PAINT_COMMAND, SDlgPaint::kClear);
    c.Paint();
    EXPECT_EQ(c.GetBitmap(true).pixelColor(35, 10).alpha(), 1);
    palette->SetFullScreenStyle(false);
    // The message carries the command but no colour, so the pen colour has to come from the
    // palette, whose style was set just before.
    Send(UM_PAINT_COMMAND, SDlgPaint::kSetColor);
    EXPECT_EQ(c.PenColor(), QColor("#ED1C24"));
}

TEST_F(FrameToolbarTest, FullScreenMovesThePictureAndBackAndEscRestores) {
    SessionStarts();
    SWindow* phone = Find(L"real_phone");
    SWindow* video = Find(L"wnd_video");
    SWindow* top = Find(L"wnd_top");
    ASSERT_TRUE(phone && video && top);
    // Remembered to prove that the picture is moved between parents and not created anew.
    QWidget* phoneWidget = phone->GetWidget();

    // Esc outside full screen does nothing.
    Send(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_TRUE(frame.sysCommands.empty());
    Press(Normal(L"btn_draw"));  // the palette is open

    // The size message is sent by hand: the toolbar enters full screen on the message alone, while
    // the real window keeps its size.
    Send(WM_SIZE, SIZE_MAXIMIZED);
    ASSERT_FALSE(frame.paletteAnchors.empty());
    EXPECT_EQ(frame.paletteAnchors.back(), Max(L"btn_draw")->GetWindowRect()) << "beside the full-screen toolbar";
    EXPECT_TRUE(bar().IsFullScreen());
    EXPECT_EQ(phone->GetParent(), top);
    EXPECT_EQ(phone->GetWidget(), phoneWidget) << "the same widget, so the same native window";
    EXPECT_TRUE(phone->IsVisible(TRUE));
    EXPECT_FALSE(Find(L"wnd_normal")->IsVisible());
    EXPECT_TRUE(Find(L"tab_max_right")->IsVisible());
    EXPECT_TRUE(Find(L"tab_max_bottom")->IsVisible());
    EXPECT_TRUE(palette->IsFullScreenStyle());
    // Entering full screen asks for fill off, and leaving it asks for fill on.
    EXPECT_EQ(frame.fills, std::vector<bool>{false});

    // The middle button collapses the bar; leaving full screen expands it again for next time.
    Send(WM_MBUTTONDOWN);
    EXPECT_FALSE(bar().IsFullScreenBarExpanded());
    EXPECT_TRUE(Find(L"btn_max_show")->IsVisible());
    Send(WM_KEYDOWN, VK_ESCAPE);
    // Exactly one command, from this Esc; the earlier Esc outside full screen left nothing in the
    // list.
    EXPECT_EQ(frame.sysCommands, std::vector<WPARAM>{SC_RESTORE});

    Send(WM_SIZE, SIZE_RESTORED);
    EXPECT_FALSE(bar().IsFullScreen());
    EXPECT_EQ(phone->GetParent(), video);
    EXPECT_EQ(phone->GetWidget(), phoneWidget);
    EXPECT_TRUE(phone->IsVisible(TRUE));
    EXPECT_TRUE(Find(L"wnd_normal")->IsVisible());
    EXPECT_FALSE(Find(L"tab_max_right")->IsVisible());
    EXPECT_TRUE(bar().IsFullScreenBarExpanded());
    EXPECT_FALSE(palette->IsFullScreenStyle());
    EXPECT_EQ(frame.paletteAnchors.back(), Normal(L"btn_draw")->GetWindowRect());
    EXPECT_EQ(frame.fills, (std::vector<bool>{false, true}));
    // The video gets a single posted restore over the whole round trip, and nothing on the way
    // into full screen.
    EXPECT_EQ(frame.videoCommands, (std::vector<std::pair<WPARAM, bool>>{{SC_RESTORE, true}}));

    Press(Normal(L"btn_max"));
    // The count follows the button: the maximize message sent earlier in this test did not raise
    // it.
    EXPECT_EQ(usage.fullscreen, 1);
    EXPECT_EQ(frame.sysCommands.back(), SC_MAXIMIZE);
}

TEST_F(FrameToolbarTest, IdleTicksHideTheShowButtonAtExactlyTheThirdUnlessDrawing) {
    SessionStarts();
    Send(WM_SIZE, SIZE_MAXIMIZED);
    // Collapsing the bar brings up the show button, which is the one the idle timer hides.
    Press(Max(L"btn_max_hide"));
    SWindow* show = Find(L"btn_max_show");
    EXPECT_TRUE(show->IsVisible());
    // Timer messages are sent by hand, so the test does not wait for real time. Two ticks leave
    // the button visible and the third hides it.
    Send(WM_TIMER, FrameToolbar::kFullScreenIdleTimerId);
    Send(WM_TIMER, FrameToolbar::kFullScreenIdleTimerId);
    EXPECT_TRUE(show->IsVisible());
    Send(WM_TIMER, FrameToolbar::kFullScreenIdleTimerId);
    EXPECT_FALSE(show->IsVisible());
    // A move shows it at once and starts the count again; a move to the same point is no move.
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
    EXPECT_TRUE(show->IsVisible());
    EXPECT_EQ(bar().IdleTicks(), 0);
    // Two ticks, then a move to the point already known. If that move reset the count, the next
    // tick would be the first and the button would stay; it is the third, so the button goes.
    for (int i = 0; i < 2; ++i) Send(WM_TIMER, FrameToolbar::kFullScreenIdleTimerId);
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
    Send(WM_TIMER, FrameToolbar::kFullScreenIdleTimerId);
    EXPECT_FALSE(show->IsVisible());
    // With the board on the button stays.
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(120, 100));
    Press(Max(L"btn_draw"));
    // Three ticks, enough to hide the button in the checks above.
    for (int i = 0; i < 3; ++i) Send(WM_TIMER, FrameToolbar::kFullScreenIdleTimerId);
    EXPECT_TRUE(show->IsVisible());
}

TEST_F(FrameToolbarTest, MoveTipBlinksAndEndsWhite) {
    bar().ShowMoveTip();
    // Gives the tip its final rectangle, which the clicks further down are aimed at.
    frame.UpdateLayoutNow(true);
    SWindow* right = Find(L"wnd_right");
    std::vector<std::wstring> colours;
    // The index equals the tip's tick counter, so colours[4] is the colour after the tick with
    // counter 4.
    for (int i = 0; i < 8; ++i) {
        Send(WM_TIMER, FrameToolbar::kMoveTipTimerId);
        colours.push_back(right->GetAttribute(L"colorBkgnd").c_str());
    }
    // Ticks 0..3 leave it; 4..7 alternate, the even counter pink.
    EXPECT_EQ(colours[4], L"#FEE2DF");
    EXPECT_EQ(colours[5], L"#FFFFFF");
    EXPECT_EQ(colours[6], L"#FEE2DF");
    EXPECT_EQ(colours[7], L"#FFFFFF");
    Send(WM_TIMER, FrameToolbar::kMoveTipTimerId);  // counter 8: no change
    Send(WM_TIMER, FrameToolbar::kMoveTipTimerId);
    Send(WM_TIMER, FrameToolbar::kMoveTipTimerId);
    Send(WM_TIMER, FrameToolbar::kMoveTipTimerId);
    Send(WM_TIMER, FrameToolbar::kMoveTipTimerId);  // counter 12: pink
    // The pattern repeats after eight ticks: 12 falls in the same place as 4. It also leaves the
    // tip pink, so the white found after the closing click must have been set by that click.
    EXPECT_EQ(std::wstring(right->GetAttribute(L"colorBkgnd").c_str()), L"#FEE2DF");

    // A click inside the tip goes on; one outside ends it (and is consumed).
    SWindow* tip = Find(L"wnd_movetip");
    const CRect rc = tip->GetWindowRect();
    Send(WM_LBUTTONDOWN, 0, MAKELPARAM(rc.left + 2, rc.top + 2));
    EXPECT_TRUE(tip->IsVisible());
    Send(WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));
    EXPECT_FALSE(tip->IsVisible());
    EXPECT_FALSE(Find(L"wnd_hide")->IsVisible());
    for (const wchar_t* name : {L"wnd_normal_hide", L"wnd_right", L"wnd_button", L"cap_moveright"})
        EXPECT_EQ(std::wstring(Find(name)->GetAttribute(L"colorBkgnd").c_str()), L"#FFFFFF") << name;
}

TEST_F(FrameToolbarTest, ALowFrameShowsWhatFitsAndScrolls) {
    SessionStarts();
    // A hidden window is laid out at its new size only once shown.
    ::ShowWindow(frame.m_hWnd, SW_SHOWNOACTIVATE);
    ::SetWindowPos(frame.m_hWnd, nullptr, 0, 0, 448, 400, SWP_NOMOVE | SWP_NOZORDER);
    tk::Pump(10);
    bar().OnWndRightSize();
    // First is the first button in view and Last is one past the final one, so Last equals
    // kButtonCount when the end of the toolbar shows.
    const int first = bar().First(), last = bar().Last();
    EXPECT_EQ(first, 0);
    EXPECT_GT(last, 0);
    EXPECT_LT(last, FrameToolbar::kButtonCount);
    SWindow* up = Normal(L"btn_up");
    SWindow* down = Normal(L"btn_down");
    EXPECT_TRUE(up->IsVisible());
    // The view starts at the top, so there is nothing to scroll up to.
    EXPECT_TRUE(up->IsDisabled());
    EXPECT_EQ(std::wstring(up->GetAttribute(L"msgTransparent").c_str()), L"1") << "the caption behind still drags";
    EXPECT_FALSE(down->IsDisabled());
    EXPECT_EQ(std::wstring(down->GetAttribute(L"msgTransparent").c_str()), L"0");

    // The button just below the visible range scrolls the toolbar down by one.
    SWindow* below = bar().ButtonAt(last, false);
    ASSERT_NE(below, nullptr);
    below->FireCommand();
    // Both ends move by one, so the number of buttons in view stays the same.
    EXPECT_EQ(bar().First(), first + 1);
    EXPECT_EQ(bar().Last(), last + 1);
    EXPECT_FALSE(up->IsDisabled());
    // The arrows step, and stop at the ends.
    Press(up);
    EXPECT_EQ(bar().First(), 0);
    Press(up);
    EXPECT_EQ(bar().First(), 0);
    // More presses than there are steps left; the extra ones must not push the range past the end.
    for (int i = 0; i < FrameToolbar::kButtonCount; ++i) Press(down);
    EXPECT_EQ(bar().Last(), FrameToolbar::kButtonCount);
    EXPECT_TRUE(down->IsDisabled());

    // The user scrolls the view (the wheel): the range follows the buttons in view.
    auto* view = Normal(L"scroll_rightbtn");
    ASSERT_NE(view, nullptr);
    // The distance between the tops of buttons 0 and 2 is two rows. Both tops shift together when
    // the view scrolls, so the difference holds at the present scroll position, and an origin of
    // that height puts button 2 first.
    const int step = bar().ButtonAt(2, false)->GetWindowRect().top - bar().ButtonAt(0, false)->GetWindowRect().top;
    static_cast<SScrollView*>(view)->SetViewOrigin(CPoint(0, step));
    EXPECT_EQ(bar().First(), 2);
    EXPECT_GT(bar().Last(), 2);
    EXPECT_FALSE(up->IsDisabled());

    // Tall again: everything shows, no arrows.
    ::SetWindowPos(frame.m_hWnd, nullptr, 0, 0, 448, 837, SWP_NOMOVE | SWP_NOZORDER);
    tk::Pump(10);
    bar().OnWndRightSize();
    // The range was at 2 before the frame grew; with room for everything it has to return to the
    // start.
    EXPECT_EQ(bar().First(), 0);
    EXPECT_EQ(bar().Last(), FrameToolbar::kButtonCount);
    EXPECT_FALSE(up->IsVisible());
    EXPECT_FALSE(down->IsVisible());
}

TEST_F(FrameToolbarTest, ButtonsBeforeAndAfterTheSessionStarts) {
    const struct {
        bool androidUsb;
        // The visible buttons are a run from index 0: the first 10 with Android over USB, the
        // first 8 otherwise.
        int visible;
    } cases[] = {{true, 10}, {false, 8}};
    for (const auto& c : cases) {
        for (int i = 0; i < FrameToolbar::kButtonCount; ++i)
            EXPECT_EQ(bar().ButtonAt(i, false)->IsVisible(), i < 3) << i;
        frame.started = false;
        // Count asks the host whether the session has started, so changing the flag alone changes
        // the answer.
        EXPECT_EQ(bar().Count(), 3);
        frame.started = true;
        // Must be set before SessionStarts, which passes this flag on to the toolbar.
        frame.androidUsb = c.androidUsb;
        SessionStarts();
        EXPECT_EQ(bar().Count(), c.visible);
        for (bool fullBar : {false, true})
            for (int i = 0; i < FrameToolbar::kButtonCount; ++i)
                EXPECT_EQ(bar().ButtonAt(i, fullBar)->IsVisible(), i < c.visible) << i << " " << fullBar;
        EXPECT_EQ(Text(bar().ButtonAt(FrameToolbar::kMax, true)), L"退出全屏");
        // Rebuilds the windows and the toolbar, so the next case again begins with three buttons.
        // The last SetUp leaves a live set for the framework's own TearDown. The frame object
        // itself stays, with its flags and records.
        TearDown();
        SetUp();
    }
}

TEST_F(FrameToolbarTest, ScreenshotAndRecordingFromTheToolbar) {
    SessionStarts();
    // No picture yet: the recorder cannot start.
    Press(Normal(L"btn_screenshot"));
    // The failure is reported at once by a box, and the button stays usable for another try.
    EXPECT_EQ(frame.errorBoxes, std::vector<std::wstring>{L"初始化失败"});
    EXPECT_FALSE(Normal(L"btn_screenshot")->IsDisabled());

    auto picture = rectest::MakePicture(96, 160, 40, 120, 200);
    cache.GetVideoSink()->PushFrame(picture.get());
    Press(Max(L"btn_screenshot"));
    EXPECT_TRUE(Normal(L"btn_screenshot")->IsDisabled());
    EXPECT_TRUE(Max(L"btn_screenshot")->IsDisabled());
    // The capture posts to the queue, not to the window. The test waits for the message and then
    // sends it to the frame itself, so the buttons stay disabled until that moment.
    ASSERT_TRUE(posted.Take(UM_SCREENSHOT_DONE));
    Send(UM_SCREENSHOT_DONE);
    EXPECT_FALSE(Normal(L"btn_screenshot")->IsDisabled());
    SWindow* tip = Find(L"wnd_showsucces");
    EXPECT_TRUE(tip->IsVisible());
    EXPECT_EQ(Text(Find(L"txt_showsucces")), L"截屏成功!");
    EXPECT_EQ(Text(Find(L"wnd_showpath")), L"查看");
    EXPECT_EQ(frame.screenshotReports, 1);
    EXPECT_EQ(usage.screenshot, 1);
    const std::wstring shot = capture.LastFile();
    ASSERT_FALSE(shot.empty());
    // The file has to decode to a picture, not merely exist.
    EXPECT_EQ(rectest::DecodePictures(QString::fromStdWString(shot).toStdString(), 1).size(), 1u);
    Send(WM_TIMER, FrameToolbar::kResultTipTimerId);
    EXPECT_FALSE(tip->IsVisible());
    // The click goes straight to the control, so it works although the tip has just been hidden.
    Find(L"wnd_showpath")->SSendMessage(WM_LBUTTONDOWN, 0, 0);
    Find(L"wnd_showpath")->SSendMessage(WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(frame.explorer, std::vector<std::wstring>{shot});

    // A result without a job is nothing.
    Send(UM_RECORD_DONE);
    // No recording was started, so the stray result must not be reported.
    EXPECT_EQ(frame.recordReports, 0);

    Press(Normal(L"btn_screenrecord"));
    EXPECT_EQ(Text(Normal(L"btn_screenrecord")), L"00:00:00");
    EXPECT_EQ(Text(Max(L"btn_screenrecord")), L"00:00:00");
    EXPECT_EQ(std::wstring(Normal(L"btn_screenrecord")->GetAttribute(L"colorText").c_str()), L"#FF8057");
    EXPECT_EQ(std::wstring(Max(L"btn_screenrecord")->GetAttribute(L"skin").c_str()), L"btn_max_recording");
    Send(WM_TIMER, FrameToolbar::kRecordTimeTimerId);
    // Checks only the length of the hh:mm:ss text, because a second may have passed since the
    // start.
    EXPECT_EQ(Text(Normal(L"btn_screenrecord")).size(), 8u);
    EXPECT_EQ(usage.record, 1);
    // Gives the running recording pictures to write before it is stopped.
    for (int i = 0; i < 5; ++i) cache.GetVideoSink()->PushFrame(picture.get());
    // The second press stops; the buttons wait for the result.
    Press(Max(L"btn_screenrecord"));
    EXPECT_TRUE(Normal(L"btn_screenrecord")->IsDisabled());
    ASSERT_TRUE(posted.Take(UM_RECORD_DONE));
    Send(UM_RECORD_DONE);
    EXPECT_FALSE(Normal(L"btn_screenrecord")->IsDisabled());
    EXPECT_EQ(Text(Normal(L"btn_screenrecord")), L"录制");
    EXPECT_EQ(std::wstring(Normal(L"btn_screenrecord")->GetAttribute(L"skin").c_str()), L"btn_normal_screenrecord");
    EXPECT_EQ(Text(Find(L"txt_showsucces")), L"录制完成!");
    EXPECT_EQ(frame.recordReports, 1);
    EXPECT_NE(capture.LastFile(), shot);
    // Still the one box from the first screenshot, so the recording raised no error.
    EXPECT_EQ(frame.errorBoxes.size(), 1u);
}

}  // namespace
