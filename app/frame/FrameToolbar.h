#pragma once
// The mirror frame's toolbars: the right-hand one and its full-screen twin
// that slides in from the right. Every button exists in both (found by name
// under "tab_normal_right" and "tab_max_right") and the handlers keep the two
// of a pair in the same checked state and text. It drives full screen (the
// picture's "real_phone" moves into "wnd_top" and back, its native window
// kept), top-most, screen off, reverse control, the drawing board and its
// palette, the visible range and scrolling of the toolbar when the window is
// too low, the full-screen bar's idle timer, the move tip, and the
// screenshot and recording buttons with their timers and results.
//
// The frame forwards its events and messages here; what lies outside the
// layout (the sessions, the video window, the arrangement of satellite
// windows, message boxes, statistics) it answers through IFrameToolbarHost.
// UI thread only.
#include <QPointer>

#include <array>
#include <memory>
#include <string>

#include "app/frame/SDlgFrameCapture.h"
#include "shell/statistics/FrameUsageRecord.h"
#include "uikit/soui/SHostWnd.h"

class FullScreenOverlay;
class QObject;
class QWidget;
class SDlgPaint;
namespace SOUI {
class SPaintBoard;
class SScrollView;
class STabCtrl;
}  // namespace SOUI

class IFrameToolbarHost {
public:
    virtual ~IFrameToolbarHost() = default;
    // The close road of the frame.
    virtual void CloseRoad() = 0;
    virtual bool IsConnected() = 0;
    // Whether the session has started, and whether it is Android over USB
    // (which shows all ten buttons).
    virtual bool IsSessionStarted() = 0;
    virtual bool IsAndroidOverUsb() = 0;
    // The window whose top-most state the switch changes; false when the
    // window system refused.
    virtual bool SetTopMost(bool topMost) = 0;
    // The picture's quarter turn.
    virtual void Rotate() = 0;
    // Queues a screen-power message (0 off, 2 on) on the Android session's
    // control stream; false when there is no session or the queue refused it.
    virtual bool PushScreenPower(int mode) = 0;
    // The video window: fill the area (true) or keep the picture's aspect;
    // sent SC_RESTORE / SC_MINIMIZE when the frame leaves full screen or
    // minimises.
    virtual void SetVideoFill(bool fill) = 0;
    virtual void VideoSysCommand(WPARAM command, bool post) = 0;
    // The setting fullrender: whether the picture fills the screen in full screen.
    virtual bool FullArea() = 0;
    // The palette beside anchor (frame client coordinates), or out of the
    // arrangement; ApplyArrangement places the arranged windows again.
    virtual void PlacePalette(const SOUI::CRect& anchor) = 0;
    virtual void UnplacePalette() = 0;
    virtual void ApplyArrangement() = 0;
    // The settings the capture jobs copy.
    virtual const MirrorSetting& Settings() = 0;
    virtual void ShowErrorBox(const std::wstring& headline, const std::wstring& detail, const std::wstring& origin) = 0;
    virtual void ShowInExplorer(const std::wstring& path) = 0;
    // The statistics of a finished screenshot / recording.
    virtual void ReportScreenshot(const MirrorSetting& setting) = 0;
    virtual void ReportRecord(const MirrorSetting& setting, int64_t startSeconds) = 0;
    // The drawing board was shown or hidden: while it shows, the picture's
    // mouse input goes to the board and its picture over the video.
    virtual void OnBoardShown(bool shown) = 0;
    // The move tip was shown or ended: its dimming layer and arrow lie over the picture while it shows.
    virtual void OnMoveTipShown(bool shown) { (void)shown; }
    // The QuickTime tip's "不再提示".
    virtual void SetQuickTimeClose(bool close) = 0;
    // A capture job started, or its result arrived (the frame's teardown waits for them).
    virtual void CaptureJobStarted() {}
    virtual void CaptureJobEnded() {}
};

class FrameToolbar {
public:
    // Buttons by index, top to bottom.
    enum Button {
        kClose = 0, kMin, kFixed, kMax, kRotate, kScreenshot, kScreenRecord, kDraw, kAccused, kScreenOff,
        kButtonCount
    };
    static constexpr UINT_PTR kFullScreenIdleTimerId = 50;
    static constexpr UINT_PTR kResultTipTimerId = 51;
    static constexpr UINT_PTR kRecordTimeTimerId = 52;
    static constexpr UINT_PTR kMoveTipTimerId = 57;
    static constexpr UINT kFullScreenIdlePeriodMs = 1000;
    static constexpr UINT kResultTipMs = 3000;
    static constexpr UINT kRecordTimePeriodMs = 300;
    static constexpr UINT kMoveTipPeriodMs = 300;
    static constexpr int kIdleTicksToHide = 3;

    FrameToolbar(SOUI::SHostWnd& frame, IFrameToolbarHost& host, SDlgFrameCapture& capture, FrameUsageRecord& usage);
    ~FrameToolbar();
    FrameToolbar(const FrameToolbar&) = delete;
    FrameToolbar& operator=(const FrameToolbar&) = delete;

    // After the frame's layout exists (WM_INITDIALOG): finds the controls,
    // resets the visible range and lays the toolbar out.
    void Init(SDlgPaint* palette);
    bool IsInitialised() const { return m_initialised; }

    // A toolkit event of the frame; true when the toolbar handled it.
    bool OnEvent(SOUI::EventArgs* e);
    // Window messages of the frame; true when the toolbar consumed the message
    // (WM_SIZE and WM_MOUSEMOVE always go on to the default handling as well).
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

    // The session start: the buttons of the road appear (4..7 always, 8 and 9
    // for Android over USB) and the toolbar fits again.
    void ShowSessionButtons(bool androidOverUsb);
    // The move tip with its dimming layer and blinking regions.
    void ShowMoveTip();
    void EndMoveTip();
    // Reverse control on (the setting adbcontrol at session start).
    void SetReverseControl(bool on);

    // Handlers of the named controls (the frame's event map), by the pressed control.
    void OnBtnMin();
    void OnCheckFixed(SOUI::SWindow* pressed);
    void OnBtnMax();
    void OnBtnRestore();
    void OnBtnRotate();
    void OnBtnScreenshot();
    void OnBtnScreenRecord();
    void OnBtnDraw(SOUI::SWindow* pressed);
    void OnBtnDrawPaint(SOUI::SWindow* pressed);
    void OnBtnAccused();
    void OnBtnScreenOff();
    void OnFullScreenBarSwitch();
    void OnBtnNormalShow(bool show);
    void OnBtnUp();
    void OnBtnDown();
    void OnShowPath();
    void OnQuickTimeTipOk();
    // UM_PAINT_COMMAND from the palette.
    LRESULT OnPaintCommand(WPARAM command);
    // UM_SCREENSHOT_DONE / UM_RECORD_DONE, handed on by the frame's own message handling.
    LRESULT OnScreenshotDone();
    LRESULT OnRecordDone();

    // The two controls of a pair (normal toolbar, full-screen toolbar; either may be null).
    SOUI::SWindow* Normal(const wchar_t* name) const;
    SOUI::SWindow* Max(const wchar_t* name) const;
    // The button of index i in a toolbar ("btn_max" is "btn_restore" in the full-screen one).
    SOUI::SWindow* ButtonAt(int index, bool fullScreenBar) const;

    // Visible range of the toolbar: first shown button, one past the last.
    int First() const { return m_first; }
    int Last() const { return m_last; }
    // The number of buttons the range counts with: 3 before the session,
    // 10 for Android over USB, else 8.
    int Count() const;
    bool IsFullScreen() const { return m_fullScreen; }
    bool IsFullScreenBarExpanded() const;
    int IdleTicks() const { return m_idleTicks; }
    // The last mouse point seen in full screen (frame client coordinates); the
    // frame sets it to the monitor's centre when it covers the monitor, so the
    // pointer left there by the switch does not count as a movement.
    SOUI::CPoint LastMousePoint() const { return m_lastMouse; }
    void SetLastMousePoint(SOUI::CPoint pt) { m_lastMouse = pt; }
    int BlinkCounter() const { return m_blink; }
    bool IsMinimising() const { return m_minimising; }
    bool IsTopMost() const { return m_topMost; }
    bool IsReverseControl() const { return m_reverse; }
    bool IsScreenOff() const { return m_screenOff; }
    bool IsPaletteOpen() const { return m_paletteOpen; }
    // In full screen: the windows that carry the full-screen toolbar, its show
    // button and the Esc hint over the picture (null otherwise).
    const FullScreenOverlay* Overlay() const { return m_overlay.get(); }
    // Whether window is one of those windows.
    bool IsOverlayWindow(const QWidget* window) const;

    // The toolbar's scroll view size changed (normally seen by the toolbar itself).
    void OnWndRightSize();
    // The scroll view scrolled (normally seen by the toolbar itself).
    void OnScrollRightBtn();

private:
    void Relayout();
    void ScrollTo(int first, int last, bool fromTop);
    void ScrollIntoView(int index);
    void EnableArrow(SOUI::SWindow* arrow, bool enable);
    void UpdateMoveRightFiller();
    void PlacePaletteForRange();
    SOUI::CRect DrawAnchor() const;
    void EnterFullScreen();
    void LeaveFullScreen();
    void OnIdleTick();
    void BlinkStep();
    bool OnTimer(UINT_PTR id);
    void OnRecordTimeTick();
    void ShowResultTip(const std::wstring& text);
    void PushOverlay();
    void SyncOverlay();
    bool BoardVisible() const;
    void SetPairText(const wchar_t* name, const std::wstring& text, bool tipToo);
    void SetPairCheck(const wchar_t* name, bool checked);
    void SetPairEnabled(const wchar_t* name, bool enabled);
    void SetPairAttribute(const wchar_t* name, const wchar_t* attr, const wchar_t* value);
    void SetRecordButtons(const wchar_t* text, const wchar_t* normalSkin, const wchar_t* maxSkin, const wchar_t* color);
    SOUI::SWindow* DrawPaintOf(SOUI::SWindow* drawButton) const;
    bool IsInMaxBar(SOUI::SWindow* w) const;

    SOUI::SHostWnd& m_frame;
    IFrameToolbarHost& m_host;
    SDlgFrameCapture& m_capture;
    FrameUsageRecord& m_usage;
    SDlgPaint* m_palette = nullptr;

    SOUI::SWindow* m_normalBar = nullptr;  // "tab_normal_right"
    SOUI::SWindow* m_maxBar = nullptr;     // "tab_max_right"
    SOUI::STabCtrl* m_maxRight = nullptr;
    SOUI::STabCtrl* m_maxBottom = nullptr;
    SOUI::STabCtrl* m_normalRight = nullptr;
    SOUI::SWindow* m_wndNormal = nullptr;
    SOUI::SWindow* m_wndRight = nullptr;
    SOUI::SWindow* m_wndTop = nullptr;
    SOUI::SWindow* m_wndVideo = nullptr;
    SOUI::SWindow* m_realPhone = nullptr;
    SOUI::SWindow* m_maxShow = nullptr;
    SOUI::SPaintBoard* m_painter = nullptr;
    SOUI::SWindow* m_control = nullptr;
    SOUI::SWindow* m_resultTip = nullptr;
    std::array<SOUI::SScrollView*, 2> m_scroll{};  // normal, full-screen
    std::unique_ptr<QObject> m_watcher;  // sees the toolbar's resizes and scrolls
    std::unique_ptr<FullScreenOverlay> m_overlay;  // full screen only

    bool m_initialised = false;
    bool m_fullScreen = false;
    bool m_minimising = false;
    bool m_laying = false;  // the toolbar itself moves the scroll views
    // The pairs' states, which the toolbar keeps (a check box toggles itself on a press).
    bool m_topMost = false;
    bool m_reverse = false;
    bool m_screenOff = false;
    bool m_paletteOpen = false;
    int m_first = 0;
    int m_last = kButtonCount;
    int m_idleTicks = 0;
    SOUI::CPoint m_lastMouse{-1, -1};
    int m_blink = 0;
};
