/*
 * Runs the two button columns of the mirror frame, the windowed one and the full-screen one, as a
 * single toolbar. Button presses come in through OnEvent, while window messages and timers come in
 * through OnMessage, which an application-wide event filter also feeds with mouse moves, presses
 * and Esc; both ignore everything until Init has looked up the controls. State lives in the
 * toolbar's own flags and is written to both columns together, so a switch to or from full screen
 * has nothing to copy. The visible buttons are the half-open range m_first to m_last, which the
 * resizing and scrolling code keeps and the palette's placement reads.
 */
#include "app/frame/FrameToolbar.h"
#include "app/frame/FullScreenOverlay.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <optional>

#include "app/paint/SDlgPaint.h"
#include "app/paint/SPaintBoard.h"
#include "foundation/ui/UserMessages.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/VirtualKeys.h"
#include "platform/WinMessage.h"
#include "uikit/soui/SScrollView.h"
#include "uikit/soui/STabCtrl.h"

using namespace SOUI;

namespace {

// A button's position here is its index throughout: ButtonAt looks names up by it, and m_first and
// m_last are positions in this order. Count shortens the list from the end, so the first three
// must stay the ones usable without a session and the last two the ones that need Android over
// USB.
constexpr const wchar_t* kNormalNames[FrameToolbar::kButtonCount] = {
    L"btn_close", L"btn_min", L"check_fixed", L"btn_max", L"btn_rotate",
    L"btn_screenshot", L"btn_screenrecord", L"btn_draw", L"btn_accused", L"btn_screenoff"};

// The regions by which the frame can be dragged, which the move tip makes blink.
constexpr const wchar_t* kBlinkRegions[] = {L"wnd_normal_hide", L"wnd_right", L"wnd_button", L"cap_moveright"};

SStringW Tr(const wchar_t* text) { return TR(text, L"text"); }

// Rounds to the nearest integer for values of 0 and above: 8 at 110 percent gives (880 + 50) / 100
// = 9, where plain division would give 8.
int MulDivRound(int v, int num, int den) { return (v * num + den / 2) / den; }

// Uses the height from the last layout, or the control's own measured height when it has none yet,
// so that room for the arrows can be reckoned before they have ever been shown. A missing control
// takes no room.
int DesiredHeight(SWindow* w) {
    if (!w) return 0;
    const int h = w->GetWindowRect().Height();
    return h > 0 ? h : w->GetDesiredSize(-1, -1).cy;
}

}  // namespace

// Sees the toolbar's own resizes, and the mouse anywhere in the frame's
// window (the picture's native window included): the toolkit hands mouse
// input to its controls, while full screen and the move tip need to see
// every move and press of the window, as a window's own mouse messages.
class FrameToolbarWatcher : public QObject {
public:
    FrameToolbarWatcher(FrameToolbar* bar, QWidget* frameWidget) : m_bar(bar), m_frameWidget(frameWidget) {}
    // Returning true swallows the event before its receiver sees it. Resizes, moves and releases
    // are passed on in every case; a press or an Esc is swallowed only when OnMessage reports it
    // as handled.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize) {
            if (m_resizeTarget && watched == m_resizeTarget) m_bar->OnWndRightSize();
            return false;
        }
        const bool isKey = type == QEvent::KeyPress;
        if (!isKey && type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
            type != QEvent::MouseButtonRelease)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !m_frameWidget) return false;
        // In full screen the bar, its show button and the Esc hint sit in
        // windows of their own: the mouse and Esc there are the frame's.
        const bool lifted = m_bar->IsOverlayWindow(w->window());
        if (w->window() != m_frameWidget && !lifted) return false;
        if (isKey) {
            // Esc reaches the frame by itself; in a lifted window (which has
            // the keyboard when the pointer is over it and no window manager
            // keeps the frame active) it is handed on.
            if (!lifted || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
            LRESULT result = 0;
            return m_bar->OnMessage(WM_KEYDOWN, VK_ESCAPE, 0, result);
        }
        auto* me = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonRelease) {
            // A release closes the press, so the next press is judged afresh instead of getting
            // the remembered answer.
            m_lastPress = {};
            return false;
        }
        // A press the receiver ignores travels up to its parents: it counts once.
        const PressKey key{me->timestamp(), me->globalPosition().toPoint(), static_cast<int>(me->button())};
        if (type == QEvent::MouseButtonPress) {
            // The repeat gets the same answer as the first delivery without a second call of
            // OnMessage; otherwise one middle click could switch the full-screen bar twice.
            if (m_lastPress && *m_lastPress == key) return m_lastConsumed;
            m_lastPress = key;
        }
        // Global coordinates are mapped to the frame's even when the event came from a lifted
        // window, so OnMessage works in one coordinate system. The 16-bit halves of the LPARAM
        // keep positions left of or above the frame: -5 is packed as 0xFFFB and read back as -5 by
        // GET_X_LPARAM.
        const QPoint at = m_frameWidget->mapFromGlobal(me->globalPosition().toPoint());
        const LPARAM lp = MAKELPARAM(static_cast<unsigned>(at.x()), static_cast<unsigned>(at.y()));
        LRESULT result = 0;
        if (type == QEvent::MouseMove) {
            m_bar->OnMessage(WM_MOUSEMOVE, 0, lp, result);
            return false;
        }
        // Buttons other than left and middle leave msg at 0, so they are neither sent to the
        // toolbar nor swallowed.
        UINT msg = 0;
        if (me->button() == Qt::LeftButton) msg = WM_LBUTTONDOWN;
        else if (me->button() == Qt::MiddleButton) msg = WM_MBUTTONDOWN;
        m_lastConsumed = msg && m_bar->OnMessage(msg, 0, lp, result);
        return m_lastConsumed;
    }
    // The application's filter sees its resizes too.
    void WatchResize(QWidget* w) { m_resizeTarget = w; }

private:
    // Time, place and button together identify one physical press, whichever widget it is
    // delivered to.
    struct PressKey {
        quint64 time;
        QPoint at;
        int button;
        bool operator==(const PressKey& o) const { return time == o.time && at == o.at && button == o.button; }
    };
    // A plain pointer is enough here because the toolbar owns this watcher through m_watcher. The
    // widgets below belong to others and use QPointer, which turns null when they are destroyed.
    FrameToolbar* m_bar;
    QPointer<QWidget> m_frameWidget;
    QPointer<QWidget> m_resizeTarget;
    std::optional<PressKey> m_lastPress;
    bool m_lastConsumed = false;
};

FrameToolbar::FrameToolbar(SHostWnd& frame, IFrameToolbarHost& host, SDlgFrameCapture& capture,
                           FrameUsageRecord& usage)
    : m_frame(frame), m_host(host), m_capture(capture), m_usage(usage) {}

FrameToolbar::~FrameToolbar() = default;  // the overlay first puts the bar's widgets back

// Expects the frame's controls to exist already. A control that is not found stays null, and the
// methods below check for that before they use it.
void FrameToolbar::Init(SDlgPaint* palette) {
    m_palette = palette;
    m_normalBar = m_frame.FindChildByName(L"tab_normal_right");
    m_maxBar = m_frame.FindChildByName(L"tab_max_right");
    m_normalRight = dynamic_cast<STabCtrl*>(m_normalBar);
    m_maxRight = dynamic_cast<STabCtrl*>(m_maxBar);
    m_maxBottom = m_frame.FindChildByName2<STabCtrl>(L"tab_max_bottom");
    m_wndNormal = m_frame.FindChildByName(L"wnd_normal");
    m_wndRight = m_frame.FindChildByName(L"wnd_right");
    m_wndTop = m_frame.FindChildByName(L"wnd_top");
    m_wndVideo = m_frame.FindChildByName(L"wnd_video");
    m_realPhone = m_frame.FindChildByName(L"real_phone");
    m_maxShow = m_frame.FindChildByName(L"btn_max_show");
    m_painter = m_frame.FindChildByName2<SPaintBoard>(L"painter");
    m_control = m_frame.FindChildByName(L"ctrl_control");
    m_resultTip = m_frame.FindChildByName(L"wnd_showsucces");
    // Both columns contain a view of this name, so each is searched for inside its own bar. Index
    // 0 is the windowed column and 1 the full-screen one, the order in which m_scroll is read
    // later.
    m_scroll[0] = m_normalBar ? m_normalBar->FindChildByName2<SScrollView>(L"scroll_rightbtn") : nullptr;
    m_scroll[1] = m_maxBar ? m_maxBar->FindChildByName2<SScrollView>(L"scroll_rightbtn") : nullptr;

    auto watcher = std::make_unique<FrameToolbarWatcher>(this, m_frame.GetHostWidget());
    watcher->WatchResize(m_wndRight ? m_wndRight->GetWidget() : nullptr);
    if (qApp) qApp->installEventFilter(watcher.get());
    m_watcher = std::move(watcher);
    // The range from 0 to kButtonCount stands for "everything shows", even while Count is lower.
    // ScrollTo stores the same pair when all buttons fit and recognises it on its next call.
    m_first = 0;
    m_last = kButtonCount;
    // Has to be set before the calls below: OnWndRightSize does no fitting while the flag is
    // false.
    m_initialised = true;
    Relayout();
    OnWndRightSize();
    UpdateMoveRightFiller();
}

bool FrameToolbar::IsOverlayWindow(const QWidget* window) const {
    if (!m_overlay || !window) return false;
    for (SWindow* lifted : {m_maxBar, m_maxShow, static_cast<SWindow*>(m_maxBottom)})
        if (lifted && m_overlay->WindowOf(lifted) == window) return true;
    return false;
}

SWindow* FrameToolbar::Normal(const wchar_t* name) const {
    return m_normalBar ? m_normalBar->FindChildByName(name) : nullptr;
}

SWindow* FrameToolbar::Max(const wchar_t* name) const { return m_maxBar ? m_maxBar->FindChildByName(name) : nullptr; }

// The two columns differ in one slot: at kMax the full-screen column has btn_restore where the
// windowed one has btn_max. An index outside the list gives null, as does a button that the column
// lacks.
SWindow* FrameToolbar::ButtonAt(int index, bool fullScreenBar) const {
    if (index < 0 || index >= kButtonCount) return nullptr;
    if (!fullScreenBar) return Normal(kNormalNames[index]);
    return Max(index == kMax ? L"btn_restore" : kNormalNames[index]);
}

bool FrameToolbar::IsInMaxBar(SWindow* w) const {
    for (SWindow* p = w; p; p = p->GetParent())
        if (p == m_maxBar) return true;
    return false;
}

SWindow* FrameToolbar::DrawPaintOf(SWindow* drawButton) const {
    return drawButton ? drawButton->FindChildByName(L"btn_draw_paint") : nullptr;
}

// Gives how many buttons, counted from the start of kNormalNames, are in use now. Without a
// session these are close, minimise and pin; with one, the last two count only for Android over
// USB. ShowSessionButtons has to show the same set, since the fitting and scrolling code reckons
// with this number.
int FrameToolbar::Count() const {
    if (!m_host.IsSessionStarted()) return 3;
    return m_host.IsAndroidOverUsb() ? kButtonCount : kButtonCount - 2;
}

// Page 1 of the tab is the expanded bar and page 0 the collapsed one. A missing tab counts as
// collapsed.
bool FrameToolbar::IsFullScreenBarExpanded() const { return m_maxRight && m_maxRight->GetCurSel() == 1; }

void FrameToolbar::SetPairText(const wchar_t* name, const std::wstring& text, bool tipToo) {
    for (SWindow* w : {Normal(name), Max(name)}) {
        if (!w) continue;
        w->SetWindowText(text.c_str());
        if (tipToo) w->SetToolTipText(text.c_str());
    }
}

// Sets the check mark in both columns, so the hidden one is already right when full screen is
// entered or left.
void FrameToolbar::SetPairCheck(const wchar_t* name, bool checked) {
    for (SWindow* w : {Normal(name), Max(name)})
        if (w) w->SetCheck(checked);
}

void FrameToolbar::SetPairEnabled(const wchar_t* name, bool enabled) {
    for (SWindow* w : {Normal(name), Max(name)})
        if (w) w->EnableWindow(enabled, TRUE);
}

void FrameToolbar::SetPairAttribute(const wchar_t* name, const wchar_t* attr, const wchar_t* value) {
    for (SWindow* w : {Normal(name), Max(name)})
        if (w) w->SetAttribute(attr, value);
}

void FrameToolbar::Relayout() {
    // Not forced: a forced pass would also size the window back to its layout's size.
    m_frame.ScheduleRelayout();
    m_frame.UpdateLayoutNow(false);
}

// ---------------------------------------------------------------- events

bool FrameToolbar::OnEvent(EventArgs* e) {
    // The result says whether the toolbar took the event; a command with a name not listed below
    // gives false and is left to the caller.
    if (!m_initialised || !e) return false;
    const SStringW& name = e->nameFrom;
    SWindow* sender = e->Sender();
    if (e->GetID() == EVT_CMD) {
        if (name == L"btn_close") m_host.CloseRoad();
        else if (name == L"btn_min") OnBtnMin();
        else if (name == L"check_fixed") OnCheckFixed(sender);
        else if (name == L"btn_max") OnBtnMax();
        else if (name == L"btn_restore") OnBtnRestore();
        else if (name == L"btn_rotate") OnBtnRotate();
        else if (name == L"btn_screenshot") OnBtnScreenshot();
        else if (name == L"btn_screenrecord") OnBtnScreenRecord();
        else if (name == L"btn_draw") OnBtnDraw(sender);
        else if (name == L"btn_draw_paint") OnBtnDrawPaint(sender);
        else if (name == L"btn_accused") OnBtnAccused();
        else if (name == L"btn_screenoff") OnBtnScreenOff();
        else if (name == L"btn_max_show" || name == L"btn_max_hide") OnFullScreenBarSwitch();
        else if (name == L"btn_normal_show") OnBtnNormalShow(true);
        else if (name == L"btn_normal_hide") OnBtnNormalShow(false);
        else if (name == L"btn_up") OnBtnUp();
        else if (name == L"btn_down") OnBtnDown();
        else if (name == L"btn_quicktimetipok") OnQuickTimeTipOk();
        else if (name == L"wnd_iknow") EndMoveTip();
        else return false;
        return true;
    }
    // m_laying tells the two sources of scroll events apart: while ScrollTo moves the view itself,
    // the event is taken but the range is not worked out again.
    if (e->GetID() == EVT_SCROLL && name == L"scroll_rightbtn") {
        // The user scrolled the toolbar (the wheel); the toolbar's own scrolling sets the range itself.
        if (!m_laying) OnScrollRightBtn();
        return true;
    }
    if (e->GetID() == EVT_LBUTTONDOWN && name == L"wnd_showpath") {
        OnShowPath();
        return true;
    }
    return false;
}

bool FrameToolbar::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (!m_initialised) return false;
    switch (msg) {
    case WM_SIZE:
        // SIZE_RESTORED also comes with ordinary windowed resizes, so it leaves full screen only
        // when m_fullScreen says it was entered. The message goes on to the frame in each case, as
        // the toolbar only reacts to it.
        if (wp == SIZE_MAXIMIZED) EnterFullScreen();
        else if (wp == SIZE_RESTORED && m_fullScreen) LeaveFullScreen();
        else if (wp == SIZE_MINIMIZED && m_host.IsConnected()) m_host.VideoSysCommand(SC_MINIMIZE, false);
        m_host.ApplyArrangement();
        return false;
    case WM_KEYDOWN:
        // Esc acts only while the full-screen bar is visible. It just asks the window to restore;
        // LeaveFullScreen then runs from the WM_SIZE that follows, the same way as for
        // btn_restore.
        if (wp == VK_ESCAPE && m_maxBar && m_maxBar->IsVisible()) {
            ::SendMessageW(m_frame.m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
            result = 0;
            return true;
        }
        return false;
    case WM_MOUSEMOVE: {
        const CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        // A hidden wnd_normal means full screen. The position is compared because Windows also
        // sends WM_MOUSEMOVE when the pointer has not moved, and such a message would keep
        // restarting the idle count and the show button would never hide.
        if (m_wndNormal && !m_wndNormal->IsVisible() && (pt.x != m_lastMouse.x || pt.y != m_lastMouse.y)) {
            m_lastMouse = pt;
            m_idleTicks = 0;
            if (!IsFullScreenBarExpanded() && m_maxShow) m_maxShow->SetVisible(TRUE, TRUE);
            SyncOverlay();
        }
        return false;
    }
    case WM_MBUTTONDOWN:
        if (m_maxBar && m_maxBar->IsVisible()) {
            OnFullScreenBarSwitch();
            result = 0;
            return true;
        }
        return false;
    case WM_LBUTTONDOWN: {
        SWindow* tip = m_frame.FindChildByName(L"wnd_movetip");
        // While the move tip shows, a press outside it closes the tip and is swallowed, so it does
        // not also act on what lies under the pointer. A press inside goes on to the tip's own
        // button.
        if (!tip || !tip->IsVisible()) return false;
        const CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        if (tip->GetWindowRect().PtInRect(pt)) return false;
        EndMoveTip();
        result = 0;
        return true;
    }
    // m_topMost itself does not change here, so when the frame is enabled again the window returns
    // to being topmost.
    case WM_ENABLE:
        // A modal dialog of the program disables the frame: it must be able to come in front.
        if (m_topMost) m_host.SetTopMost(wp != 0);
        return false;
    case WM_TIMER:
        // Timer ids that the toolbar does not know give false and stay with the frame.
        if (OnTimer(static_cast<UINT_PTR>(wp))) {
            result = 0;
            return true;
        }
        return false;
    case UM_PAINT_COMMAND:
        result = OnPaintCommand(wp);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- simple buttons

void FrameToolbar::OnBtnMin() {
    // SendMessage returns only after the command has been carried out, so the flag is true for
    // just as long as a minimise started from this button is running.
    m_minimising = true;
    ::SendMessageW(m_frame.m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    m_minimising = false;
}

void FrameToolbar::OnBtnMax() {
    ++m_usage.fullscreen;
    ::SendMessageW(m_frame.m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
}

void FrameToolbar::OnBtnRestore() { ::SendMessageW(m_frame.m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0); }

void FrameToolbar::OnBtnRotate() {
    m_host.Rotate();
    ScrollIntoView(kRotate);
}

void FrameToolbar::OnCheckFixed(SWindow* pressed) {
    if (!pressed) return;
    // The pair is kept in step by the toolbar itself (a check box may already
    // have toggled on the press): its state before the press is m_topMost.
    if (m_topMost) {
        pressed->SetCheck(FALSE);
        // The host may refuse. m_topMost, text and tooltip change only on success; on a refusal
        // both boxes return to the state that m_topMost still holds. The branch for pinning works
        // the same way.
        if (m_host.SetTopMost(false)) {
            m_topMost = false;
            SetPairText(L"check_fixed", Tr(L"置顶").c_str(), true);
            SetPairCheck(L"check_fixed", false);
        } else {
            SetPairCheck(L"check_fixed", true);
        }
    } else {
        pressed->SetCheck(TRUE);
        if (m_host.SetTopMost(true)) {
            m_topMost = true;
            ++m_usage.topwindow;
            SetPairText(L"check_fixed", Tr(L"取消置顶").c_str(), true);
            SetPairCheck(L"check_fixed", true);
        } else {
            SetPairCheck(L"check_fixed", false);
        }
    }
}

void FrameToolbar::OnBtnScreenOff() {
    ScrollIntoView(kScreenOff);
    // The mode is the opposite of the present state: a push of 0 that is accepted sets
    // m_screenOff, one of 2 clears it. A refused push leaves the flag, so the next press tries the
    // same mode again.
    const int mode = m_screenOff ? 2 : 0;
    if (m_host.PushScreenPower(mode)) m_screenOff = mode == 0;
    // Not queued: the pair shows what it showed before the press.
    SetPairCheck(L"btn_screenoff", m_screenOff);
}

// Goes through the button's own handler, so text, check mark, control layer and drawing board
// follow just as after a press. Asking for the present state does nothing, because the handler is
// a toggle.
void FrameToolbar::SetReverseControl(bool on) {
    if (on != m_reverse) OnBtnAccused();
}

void FrameToolbar::OnBtnAccused() {
    // Drawing and reverse control exclude each other. Each handler first switches the other off
    // through that one's toggle, and this ends after one step only because the two are never on
    // together. Code that shows the board or sets m_reverse by another way must keep to that.
    if (BoardVisible()) OnBtnDraw(Normal(L"btn_draw"));
    ScrollIntoView(kAccused);
    if (m_reverse) {
        m_reverse = false;
        SetPairText(L"btn_accused", Tr(L"反控手机").c_str(), true);
        SetPairCheck(L"btn_accused", false);
        if (m_control) m_control->SetVisible(FALSE, TRUE);
    } else {
        m_reverse = true;
        SetPairText(L"btn_accused", Tr(L"取消反控").c_str(), true);
        SetPairCheck(L"btn_accused", true);
        if (m_control) m_control->SetVisible(TRUE, TRUE);
        ++m_usage.recriminat;
    }
}

// ---------------------------------------------------------------- drawing board and palette

bool FrameToolbar::BoardVisible() const { return m_painter && m_painter->IsVisible(); }

// Hands the capture the board's visibility, rotation and bitmap. It has to be called after each
// change that a screenshot or recording should show; during a recording the timer tick does it as
// well.
void FrameToolbar::PushOverlay() {
    if (!m_painter) return;
    m_capture.PushPaintOverlay(BoardVisible(), m_painter->GetRotation(), m_painter->GetBitmap(false));
}

void FrameToolbar::OnBtnDraw(SWindow* pressed) {
    if (m_reverse) OnBtnAccused();
    ScrollIntoView(kDraw);
    // A call without a button uses the windowed column's. It matters for the palette, which is
    // placed beside the draw button of the column that was pressed.
    if (!pressed) pressed = Normal(L"btn_draw");
    if (BoardVisible()) {
        // The palette follows the board: it closes before the board hides and opens before the
        // board shows. The checks of m_paletteOpen are needed because OnBtnDrawPaint toggles, and
        // a palette the user has already closed would open again.
        if (m_paletteOpen) OnBtnDrawPaint(DrawPaintOf(pressed));
        if (m_painter) m_painter->SetVisible(FALSE, TRUE);
        m_host.OnBoardShown(false);
        PushOverlay();
        SetPairCheck(L"btn_draw", false);
        // With the board hidden, clicks on the small palette button pass through to the draw
        // button around it, so the palette cannot be opened without a board.
        SetPairAttribute(L"btn_draw_paint", L"msgTransparent", L"1");
    } else {
        if (!m_paletteOpen) OnBtnDrawPaint(DrawPaintOf(pressed));
        if (m_painter) m_painter->SetVisible(TRUE, TRUE);
        m_host.OnBoardShown(true);
        PushOverlay();
        SetPairCheck(L"btn_draw", true);
        SetPairAttribute(L"btn_draw_paint", L"msgTransparent", L"0");
        ++m_usage.paint;
    }
    PushOverlay();
}

// Toggles by m_paletteOpen and not by the window's visibility, since a collapsed full-screen bar
// hides an open palette without closing it.
void FrameToolbar::OnBtnDrawPaint(SWindow* pressed) {
    if (m_paletteOpen) {
        m_paletteOpen = false;
        SetPairCheck(L"btn_draw_paint", false);
        m_host.UnplacePalette();
        if (m_palette && m_palette->m_hWnd) ::ShowWindow(m_palette->m_hWnd, SW_HIDE);
    } else {
        m_paletteOpen = true;
        if (m_palette && m_palette->m_hWnd) ::ShowWindow(m_palette->m_hWnd, SW_SHOWNORMAL);
        // The palette button sits inside the draw button, so its parent is the draw button of the
        // same column; without a pressed button the windowed column's is used.
        SWindow* draw = pressed ? pressed->GetParent() : Normal(L"btn_draw");
        if (draw) m_host.PlacePalette(draw->GetWindowRect());
        m_host.ApplyArrangement();
        SetPairCheck(L"btn_draw_paint", true);
    }
    if (m_palette && m_palette->GetRoot()) m_palette->GetRoot()->Invalidate();
}

LRESULT FrameToolbar::OnPaintCommand(WPARAM command) {
    if (!m_painter) return 0;
    switch (command) {
    // The command carries no colour, only the news that it changed; the value is read from the
    // palette.
    case SDlgPaint::kSetColor:
        if (m_palette) m_painter->SetPenColor(m_palette->GetColor());
        break;
    case SDlgPaint::kUndo:
        m_painter->Undo();
        break;
    case SDlgPaint::kClear:
        m_painter->DeleteHistory();
        m_painter->Clear();
        break;
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------- full screen

void FrameToolbar::EnterFullScreen() {
    // Set before anything is placed, because DrawAnchor and ScrollTo choose the column by this
    // flag.
    m_fullScreen = true;
    if (m_palette) m_palette->SetFullScreenStyle(true);
    if (m_wndNormal) m_wndNormal->SetVisible(FALSE, TRUE);
    if (m_maxBar) m_maxBar->SetVisible(TRUE, TRUE);
    if (SWindow* bottom = m_maxBottom) bottom->SetVisible(TRUE, TRUE);
    // The parent check lets the picture move only once: on a repeated SIZE_MAXIMIZED it already
    // sits in m_wndTop and the block is skipped. LeaveFullScreen has the mirrored check for the
    // way back.
    if (m_realPhone && m_wndTop && m_realPhone->GetParent() == m_wndVideo) {
        m_host.SetVideoFill(m_host.FullArea());
        m_wndTop->SetVisible(TRUE, TRUE);
        // The picture's native window moves with its control: same window id, no new renderer window.
        m_realPhone->MoveToParent(m_wndTop);
        m_realPhone->SetVisible(FALSE, TRUE);
        m_realPhone->SetVisible(TRUE, TRUE);
    }
    // The picture's native window would cover the bar, its show button and the
    // Esc hint: they go into windows of their own above the frame.
    if (!m_overlay) {
        m_overlay = std::make_unique<FullScreenOverlay>(m_frame.GetHostWidget());
        m_overlay->Lift(m_maxBar, [this] { return IsFullScreenBarExpanded(); });
        m_overlay->Lift(m_maxShow);
        m_overlay->Lift(m_maxBottom, [this] { return m_maxBottom->GetCurSel() == 1; });
    }
    // An open palette moves beside the full-screen toolbar's draw button.
    Relayout();
    // Comes after Relayout because DrawAnchor reads the draw button's laid-out rectangle, which in
    // the full-screen column is known only after that pass.
    PlacePaletteForRange();
    SyncOverlay();
    ::PostMessageW(m_frame.m_hWnd, WM_EXITSIZEMOVE, 0, 0);
}

void FrameToolbar::LeaveFullScreen() {
    // Cleared before the bar is expanded further down, so OnFullScreenBarSwitch leaves out its own
    // relayout and palette placement; both follow here once the controls are back in place.
    m_fullScreen = false;
    // Goes first so that the lifted bar, show button and Esc hint are back in the frame before
    // their visibility and the layout change.
    m_overlay.reset();
    if (m_palette) m_palette->SetFullScreenStyle(false);
    if (m_wndNormal) m_wndNormal->SetVisible(TRUE, TRUE);
    if (SWindow* bottom = m_maxBottom) bottom->SetVisible(FALSE, TRUE);
    if (m_maxBar) m_maxBar->SetVisible(FALSE, TRUE);
    if (m_realPhone && m_wndVideo && m_realPhone->GetParent() == m_wndTop) {
        m_host.SetVideoFill(true);
        // Back into the video area, which holds nothing else.
        m_realPhone->MoveToParent(m_wndVideo);
        m_wndTop->SetVisible(FALSE, TRUE);
        m_realPhone->SetVisible(FALSE, TRUE);
        m_realPhone->SetVisible(TRUE, TRUE);
    }
    // It starts expanded next time.
    if (!IsFullScreenBarExpanded()) OnFullScreenBarSwitch();
    ::KillTimer(m_frame.m_hWnd, kFullScreenIdleTimerId);
    Relayout();
    PlacePaletteForRange();
    if (m_host.IsConnected()) m_host.VideoSysCommand(SC_RESTORE, true);
    ::PostMessageW(m_frame.m_hWnd, WM_EXITSIZEMOVE, 0, 0);
}

void FrameToolbar::OnFullScreenBarSwitch() {
    // Both full-screen tabs are set to the same page, worked out from the right-hand one, so they
    // cannot drift apart. The show button gets the opposite visibility of the bar.
    const bool collapse = IsFullScreenBarExpanded();
    const int page = collapse ? 0 : 1;
    if (m_maxRight) m_maxRight->SetCurSel(page);
    if (m_maxBottom) m_maxBottom->SetCurSel(page);
    // Collapsing only hides the palette's window. m_paletteOpen stays true, so expanding the bar
    // brings the palette back.
    if (m_palette && m_palette->m_hWnd && m_paletteOpen)
        ::ShowWindow(m_palette->m_hWnd, collapse ? SW_HIDE : SW_SHOWNORMAL);
    for (SWindow* tab : {static_cast<SWindow*>(m_maxRight), static_cast<SWindow*>(m_maxBottom)})
        if (tab) tab->SetAttribute(L"msgTransparent", collapse ? L"1" : L"0");
    if (m_maxShow) m_maxShow->SetVisible(collapse ? TRUE : FALSE, TRUE);
    SyncOverlay();
    // The idle timer runs only while the bar is collapsed, as only then is there a show button to
    // hide. Its count starts at 0 with each collapse.
    if (collapse) {
        ::SetTimer(m_frame.m_hWnd, kFullScreenIdleTimerId, kFullScreenIdlePeriodMs, nullptr);
        m_idleTicks = 0;
    } else {
        ::KillTimer(m_frame.m_hWnd, kFullScreenIdleTimerId);
        if (m_fullScreen) {
            Relayout();
            PlacePaletteForRange();
        }
    }
}

void FrameToolbar::OnIdleTick() {
    ++m_idleTicks;
    // The test is for equality, so the show button is hidden once, on the tick that completes the
    // quiet time. If the board or the control layer is visible on that tick, the button stays
    // until a mouse move or another collapse starts the count anew.
    if (m_idleTicks == kIdleTicksToHide && !IsFullScreenBarExpanded() && !BoardVisible() &&
        !(m_control && m_control->IsVisible()) && m_maxShow)
        m_maxShow->SetVisible(FALSE, TRUE);
    SyncOverlay();
}

void FrameToolbar::SyncOverlay() {
    if (m_overlay) m_overlay->Sync();
}

void FrameToolbar::OnBtnNormalShow(bool show) {
    if (m_wndNormal) m_wndNormal->SetAttribute(L"skin", show ? L"bg_shawdown" : L"bg_hideshawdown");
    // The pages are the other way round than in the full-screen tabs: here 0 is the shown toolbar
    // and 1 the hidden one.
    if (m_normalRight) m_normalRight->SetCurSel(show ? 0 : 1);
}

// ---------------------------------------------------------------- visible range

SOUI::CRect FrameToolbar::DrawAnchor() const {
    SWindow* draw = ButtonAt(kDraw, m_fullScreen);
    if (!draw) return CRect();
    const CRect rc = draw->GetWindowRect();
    // The comparison is "at least" because a full range is stored with kButtonCount as its end,
    // which can be more than Count.
    const bool allShown = m_first == 0 && m_last >= Count();
    if (allShown || (m_first <= kDraw && kDraw < m_last)) return rc;
    // The button is out of view: a rectangle of its height at the bottom of the toolbar.
    SWindow* bar = m_fullScreen ? static_cast<SWindow*>(m_scroll[1]) : m_wndRight;
    const int bottom = bar ? bar->GetWindowRect().bottom : rc.bottom;
    // With a button 40 high and a toolbar ending at 600, the palette is aligned to 560..600, so it
    // stays beside the toolbar although the button has scrolled away.
    return CRect(rc.left, bottom - rc.Height(), rc.right, bottom);
}

// Called after each change of the range or the layout, so that an open palette follows its draw
// button; a closed one is left alone.
void FrameToolbar::PlacePaletteForRange() {
    if (m_paletteOpen) {
        m_host.PlacePalette(DrawAnchor());
        m_host.ApplyArrangement();
    }
}

void FrameToolbar::EnableArrow(SWindow* arrow, bool enable) {
    if (!arrow) return;
    arrow->EnableWindow(enable, TRUE);
    // A disabled arrow lets clicks through to the draggable caption behind it.
    arrow->SetAttribute(L"msgTransparent", enable ? L"0" : L"1");
}

// Makes the buttons first up to, but not including, last the visible range: clamps it, sets the
// arrows, lays out and then moves the view. fromTop false allows the view to rest on its lower end
// once the last button is reached.
void FrameToolbar::ScrollTo(int first, int last, bool fromTop) {
    const int count = Count();
    // Callers may pass ranges that reach past the ends. With 8 buttons, 6..10 becomes 6..8, and a
    // last below first becomes an empty range at first.
    first = std::clamp(first, 0, count);
    last = std::clamp(last, first, std::max(count, first));
    SWindow* bar = m_fullScreen ? m_maxBar : m_normalBar;
    SWindow* up = bar ? bar->FindChildByName(L"btn_up") : nullptr;
    SWindow* down = bar ? bar->FindChildByName(L"btn_down") : nullptr;
    SScrollView* view = m_scroll[m_fullScreen ? 1 : 0];
    // The relayout and the view's movement can call back into OnWndRightSize and OnScrollRightBtn.
    // While this is set both leave the range alone, so each way out of this method has to clear
    // it.
    m_laying = true;
    if (first == 0 && last == count) {
        const bool arrowsShown = (up && up->IsVisible()) || (down && down->IsVisible());
        // Without this return each size report would start another layout pass, though nothing has
        // changed.
        if (!arrowsShown && m_first == 0 && m_last == kButtonCount) {
            m_laying = false;
            return;  // everything shows already
        }
        for (SWindow* arrow : {up, down})
            if (arrow) arrow->SetVisible(FALSE, TRUE);
        m_first = 0;
        m_last = kButtonCount;
        Relayout();
        if (view) view->SetViewOrigin(CPoint(0, 0));
        m_laying = false;
        PlacePaletteForRange();
        return;
    }
    for (SWindow* arrow : {up, down})
        if (arrow) arrow->SetVisible(TRUE, TRUE);
    EnableArrow(up, first != 0);
    EnableArrow(down, last != count);
    // The arrows take room from the view, so the layout has to be brought up to date before
    // positions and the view's height are read.
    Relayout();
    if (view) {
        SWindow* top = ButtonAt(0, m_fullScreen);
        SWindow* at = ButtonAt(first, m_fullScreen);
        int y;
        if (fromTop || last != count) {
            // Both buttons move with the view, so the distance between them is the scroll offset
            // whatever the present origin: tops at -50 and 46 give 96.
            y = (at && top) ? at->GetWindowRect().top - top->GetWindowRect().top : 0;
        } else {
            // Aligns the end of the content with the end of the view, so the last button shows
            // whole: content 400 high in a view of 330 gives 70. Content lower than the view gives
            // 0.
            y = std::max(0, static_cast<int>(view->GetViewSize().cy - view->GetClientRect().Height()));
        }
        view->SetViewOrigin(CPoint(0, y));
    }
    m_first = first;
    m_last = last;
    m_laying = false;
    PlacePaletteForRange();
}

// Moves the range just far enough to include the button and keeps its length: for index 1 the
// range 3..7 becomes 1..5. The button directly below the range brings it down by one.
void FrameToolbar::ScrollIntoView(int index) {
    if (index < m_first) ScrollTo(index, m_last - (m_first - index), true);
    else if (index == m_last) ScrollTo(m_first + 1, m_last + 1, true);
}

void FrameToolbar::OnBtnUp() {
    // At the top the same range is applied again, which lines the buttons up after the wheel has
    // left one partly cut off. OnBtnDown does the same at the bottom.
    if (m_first >= 1) ScrollTo(m_first - 1, m_last - 1, true);
    else ScrollTo(m_first, m_last, true);
}

void FrameToolbar::OnBtnDown() {
    // With 8 buttons the range 3..7 becomes 4..8. Passing false lets this last step rest on the
    // lower end of the content.
    if (m_last + 1 <= Count()) ScrollTo(m_first + 1, m_last + 1, false);
    else ScrollTo(m_first, m_last, false);
}

void FrameToolbar::OnWndRightSize() {
    // While no range can be worked out, the filler is still kept up to date, so the empty part of
    // the column goes on dragging the window.
    if (!m_initialised || m_laying || !m_host.IsConnected() || !m_wndRight || !m_wndRight->IsVisible(TRUE)) {
        UpdateMoveRightFiller();
        return;
    }
    const int count = Count();
    const int gap = MulDivRound(8, m_frame.GetScale(), 100);
    const int h = DesiredHeight(Normal(L"btn_screenrecord"));
    const int height = m_wndRight->GetWindowRect().Height();
    // n buttons need n heights and n - 1 gaps, so one gap is added on both sides of the division.
    // With a height of 400, buttons of 42 and gaps of 8 this is 408 / 50 = 8.
    const int fit = (height + gap) / (h + gap);
    if (fit >= count) {
        ScrollTo(0, count, true);
    } else {
        // A toolbar lower than its two arrows holds no button (not a wrapped-around count).
        const int room = height + gap - DesiredHeight(Normal(L"btn_up")) - DesiredHeight(Normal(L"btn_down"));
        // This is the count that fits once both arrows are there. At a column height of 300 with
        // arrows of 20, (308 - 40) / 50 gives 5.
        const int fit2 = std::max(0, room) / (h + gap);
        const int shown = m_last - m_first;
        // The same number still fits and the range does not touch the end, so the range stays and
        // only the layout is renewed.
        if (fit2 == shown && m_last != count) {
            Relayout();
        } else if (fit2 >= shown && count < m_first + fit2) {
            // More room than there are buttons left below m_first: the range moves up to end at
            // the last button and leaves no hole. With 8 buttons, m_first 4 and room for 5 it
            // becomes 3..8. In the remaining case the first visible button keeps its place.
            ScrollTo(count - fit2, count, true);
        } else {
            ScrollTo(m_first, m_first + fit2, true);
        }
    }
    UpdateMoveRightFiller();
}

void FrameToolbar::OnScrollRightBtn() {
    SScrollView* view = m_scroll[m_fullScreen ? 1 : 0];
    if (!view) return;
    // After scrolling by hand the range is read from the buttons' positions, and one that is
    // partly cut off does not count. In a view from 100 to 300 with tops at 80, 128, 176, 224, 272
    // and heights of 40, the range is 1..4. The view is not moved, so it stays where the user put
    // it.
    const CRect viewRc = view->GetClientRect();
    const int count = Count();
    int first = count;
    for (int i = 0; i < count; ++i) {
        SWindow* b = ButtonAt(i, m_fullScreen);
        if (b && b->GetWindowRect().top >= viewRc.top) {
            first = i;
            break;
        }
    }
    int last = count;
    for (int n = count; n >= first + 1; --n) {
        SWindow* b = ButtonAt(n - 1, m_fullScreen);
        if (b && b->GetWindowRect().bottom <= viewRc.bottom) {
            last = n;
            break;
        }
    }
    m_first = first;
    m_last = last;
    SWindow* bar = m_fullScreen ? m_maxBar : m_normalBar;
    // The arrows follow the new range here because ScrollTo, which otherwise sets them, is not
    // involved.
    EnableArrow(bar ? bar->FindChildByName(L"btn_up") : nullptr, first != 0);
    EnableArrow(bar ? bar->FindChildByName(L"btn_down") : nullptr, last != count);
    m_frame.ScheduleRelayout();
}

void FrameToolbar::UpdateMoveRightFiller() {
    SWindow* filler = Normal(L"cap_moveright");
    SWindow* content = Normal(L"wnd_button");
    if (!filler || !m_wndRight || !content) return;
    // Empty space below the buttons still drags the window. The filler takes
    // that space in the toolbar's own layout (a rectangle set by hand would go
    // with the next layout pass). It is measured from the toolbar column's
    // own height: a size change of the column reaches here before its
    // children have their new places, and the filler measured from them kept
    // the room of the column's old height (a column that had grown or shrunk
    // left the view too low for its buttons, without arrows).
    int room = m_wndRight->GetWindowRect().Height() - content->GetWindowRect().Height();
    // Visible arrows share the column with the buttons: a column of 500 with content of 400 and
    // two arrows of 20 leaves 60 for the filler.
    for (const wchar_t* arrow : {L"btn_up", L"btn_down"})
        if (SWindow* a = Normal(arrow); a && a->IsVisible(FALSE)) room -= DesiredHeight(a);
    const int fillerHeight = filler->IsVisible(FALSE) ? filler->GetWindowRect().Height() : 0;
    const SStringW size = SStringW::Fmt(L"-2,%dpx", std::max(room, 0));
    if (room > 0) {
        // The size is written only when the filler is hidden or its height differs, so the layout
        // comes to rest instead of being asked for again after each pass.
        if (!filler->IsVisible(FALSE) || fillerHeight != room) {
            filler->SetAttribute(L"size", size, FALSE);
            filler->SetVisible(TRUE, TRUE);
        }
    } else if (filler->IsVisible(FALSE)) {
        filler->SetAttribute(L"size", size, FALSE);
        filler->SetVisible(FALSE, TRUE);
    }
}

// Shows the session's buttons in both columns, so that entering full screen later finds the right
// set. Close, minimise and pin come before kMax and are not touched. The fitting at the end is
// needed because the number of buttons may have changed.
void FrameToolbar::ShowSessionButtons(bool androidOverUsb) {
    for (bool fullScreenBar : {false, true})
        for (int i = kMax; i < kButtonCount; ++i)
            if (SWindow* b = ButtonAt(i, fullScreenBar)) b->SetVisible(i < kAccused || androidOverUsb, TRUE);
    Relayout();
    OnWndRightSize();
}

// ---------------------------------------------------------------- timers and move tip

bool FrameToolbar::OnTimer(UINT_PTR id) {
    switch (id) {
    case kFullScreenIdleTimerId:
        OnIdleTick();
        return true;
    // A window timer repeats until it is killed, so the first tick ends it and hides the tip.
    case kResultTipTimerId:
        ::KillTimer(m_frame.m_hWnd, kResultTipTimerId);
        if (m_resultTip) m_resultTip->SetVisible(FALSE, TRUE);
        return true;
    case kRecordTimeTimerId:
        OnRecordTimeTick();
        return true;
    case kMoveTipTimerId:
        BlinkStep();
        return true;
    default:
        return false;
    }
}

void FrameToolbar::ShowMoveTip() {
    for (const wchar_t* name : {L"wnd_hide", L"img_movetip", L"wnd_movetip"})
        if (SWindow* w = m_frame.FindChildByName(name)) w->SetVisible(TRUE, TRUE);
    ::SetTimer(m_frame.m_hWnd, kMoveTipTimerId, kMoveTipPeriodMs, nullptr);
    m_host.OnMoveTipShown(true);
}

void FrameToolbar::BlinkStep() {
    // Eight ticks make one round: four without a change, then the colours for 4, 5, 6 and 7 are
    // #FEE2DF, white, #FEE2DF and white. That is two blinks and a pause.
    if (m_blink % 8 >= 4) {
        const wchar_t* color = (m_blink % 2) ? L"#FFFFFF" : L"#FEE2DF";
        for (const wchar_t* name : kBlinkRegions)
            if (SWindow* w = m_frame.FindChildByName(name)) w->SetAttribute(L"colorBkgnd", color);
    }
    ++m_blink;
}

void FrameToolbar::EndMoveTip() {
    for (const wchar_t* name : {L"img_movetip", L"wnd_movetip"})
        if (SWindow* w = m_frame.FindChildByName(name)) w->SetVisible(FALSE, TRUE);
    ::KillTimer(m_frame.m_hWnd, kMoveTipTimerId);
    // 5 lies in the blinking half of the round and is odd, so this one step paints the regions
    // white, whatever colour the timer had left them in.
    m_blink = 5;
    BlinkStep();
    if (SWindow* w = m_frame.FindChildByName(L"wnd_hide")) w->SetVisible(FALSE, TRUE);
    m_host.OnMoveTipShown(false);
}

void FrameToolbar::OnQuickTimeTipOk() {
    if (SWindow* w = m_frame.FindChildByName(L"wnd_showusb")) w->SetVisible(FALSE, TRUE);
    SWindow* check = m_frame.FindChildByName(L"check_quicktimetip");
    // A missing check box counts as not checked.
    m_host.SetQuickTimeClose(check && check->IsChecked());
}

// ---------------------------------------------------------------- screenshots and recordings

void FrameToolbar::ShowResultTip(const std::wstring& text) {
    if (!m_resultTip) return;
    SWindow* label = m_resultTip->FindChildByName(L"txt_showsucces");
    if (!label) label = m_resultTip->GetChild(2);
    if (label) label->SetWindowText(Tr(text.c_str()));
    // Setting a timer with an id that is already running starts its time again, so a second result
    // soon after the first is shown for the full period.
    m_resultTip->SetVisible(TRUE, TRUE);
    ::SetTimer(m_frame.m_hWnd, kResultTipTimerId, kResultTipMs, nullptr);
}

void FrameToolbar::OnBtnScreenshot() {
    ScrollIntoView(kScreenshot);
    // Comes before the start, so the screenshot contains the drawing as it is at the press.
    PushOverlay();
    const CaptureOutcome out = m_capture.StartScreenshot(m_host.Settings());
    if (!out.success) {
        m_host.ShowErrorBox(Tr(out.title.c_str()).c_str(), out.errorText, out.errorFunction);
        return;
    }
    // Counted only after a successful start, since a failed one returns above; OnScreenshotDone
    // counts it down again. The button stays disabled in both columns until then.
    m_host.CaptureJobStarted();
    SetPairEnabled(L"btn_screenshot", false);
    ++m_usage.screenshot;
}

LRESULT FrameToolbar::OnScreenshotDone() {
    std::unique_ptr<CaptureOutcome> out = m_capture.OnScreenshotDone();
    // Without a finished screenshot to collect, neither the job count nor the buttons change, so a
    // stray message cannot count a job down twice.
    if (!out) return 0;
    m_host.CaptureJobEnded();
    if (!out->success) {
        m_host.ShowErrorBox(Tr(out->title.c_str()).c_str(), out->errorText, out->errorFunction);
    } else {
        ShowResultTip(out->title);
        m_host.ReportScreenshot(m_capture.ScreenshotSetting());
    }
    SetPairEnabled(L"btn_screenshot", true);
    return 0;
}

void FrameToolbar::SetRecordButtons(const wchar_t* text, const wchar_t* normalSkin, const wchar_t* maxSkin,
                                    const wchar_t* color) {
    // The tooltip is left as it is, because this text turns into the running time during a
    // recording. The skins are set one by one as each column has its own.
    SetPairText(L"btn_screenrecord", Tr(text).c_str(), false);
    if (SWindow* w = Normal(L"btn_screenrecord")) w->SetAttribute(L"skin", normalSkin);
    if (SWindow* w = Max(L"btn_screenrecord")) w->SetAttribute(L"skin", maxSkin);
    SetPairAttribute(L"btn_screenrecord", L"colorText", color);
}

void FrameToolbar::OnBtnScreenRecord() {
    ScrollIntoView(kScreenRecord);
    // One button starts and stops, by what the capture reports. After a stop it is disabled in
    // both columns until OnRecordDone, so the same recording cannot be stopped twice.
    if (m_capture.Recording()) {
        // The job stays until its result arrives; the buttons wait for it.
        SetPairEnabled(L"btn_screenrecord", false);
        m_capture.StopRecording();
        return;
    }
    const CaptureOutcome out = m_capture.StartRecording(m_host.Settings());
    if (!out.success) {
        m_host.ShowErrorBox(Tr(out.title.c_str()).c_str(), out.errorText, out.errorFunction);
        return;
    }
    m_host.CaptureJobStarted();
    PushOverlay();
    SetRecordButtons(L"00:00:00", L"btn_normal_recording", L"btn_max_recording", L"#FF8057");
    ::SetTimer(m_frame.m_hWnd, kRecordTimeTimerId, kRecordTimePeriodMs, nullptr);
    ++m_usage.record;
}

void FrameToolbar::OnRecordTimeTick() {
    // Drawings made during the recording reach it from the next tick on.
    PushOverlay();
    if (!m_capture.Recording()) return;
    // The difference of two steady-clock readings, so a change of the system time during the
    // recording does not alter the shown duration.
    const int64_t elapsed = SteadySeconds() - m_capture.RecordStartSeconds();
    SetPairText(L"btn_screenrecord", WinUtil::FormatHourMinSec(static_cast<int>(elapsed)), false);
}

LRESULT FrameToolbar::OnRecordDone() {
    if (!m_capture.Recording()) return 0;
    SetRecordButtons(L"录制", L"btn_normal_screenrecord", L"btn_max_screenrecord", L"#999999");
    SetPairEnabled(L"btn_screenrecord", true);
    ::KillTimer(m_frame.m_hWnd, kRecordTimeTimerId);
    // Read before the result is collected, so the report does not depend on what
    // m_capture.OnRecordDone leaves of the recording's state.
    const int64_t start = m_capture.RecordStartSeconds();
    std::unique_ptr<CaptureOutcome> out = m_capture.OnRecordDone();
    if (!out) return 0;
    m_host.CaptureJobEnded();
    if (!out->success) {
        m_host.ShowErrorBox(Tr(out->title.c_str()).c_str(), out->errorText, out->errorFunction);
    } else {
        ShowResultTip(out->title);
        m_host.ReportRecord(m_capture.RecordSetting(), start);
    }
    return 0;
}

void FrameToolbar::OnShowPath() {
    // Before a file has been saved the path is empty, and a click on the tip opens nothing.
    if (!m_capture.LastFile().empty()) m_host.ShowInExplorer(m_capture.LastFile());
}
