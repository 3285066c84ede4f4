#pragma once
// SDlgFrame: the window of one mirrored phone ("LAYOUT:XML_FRAMEWND"). The
// main window's MirrorFrameFactory makes it together with its video window; a
// page then asks it for the session object of its road (Android over Wi-Fi or
// USB, AirPlay, USB capture of an iPhone), shows it and feeds it connection
// states. The frame owns the session's media graph (two decoders, the newest
// picture for the video window, the audio player, the recording cache), shows
// the request, progress and failure pages, starts the renderer when the
// session has started, and on close stops everything on a teardown thread and
// tells the main window (UM_FRAME_FINISHED), whose page destroys it.
//
// Threads: everything but the listener operations runs on the UI thread. The
// session objects call the listener operations on their own threads; those
// only hand thread-safe calls to the engine objects (volume, sockets, render
// stop) and carry everything else over to the UI thread as a queued call on
// the frame's window, which drops it once the window is gone. The Create*
// calls may come from a page's worker (the Wi-Fi link's loop, the AirPlay
// receiver): they take the frame's session lock.
#include <QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "android/session/IServerNotifyEvent.h"
#include "android/session/IUsbNotify.h"
#include "app/frame/FrameConnectionTexts.h"
#include "app/frame/FramePlacement.h"
#include "app/frame/FrameTeardown.h"
#include "app/frame/WindowArrangement.h"
#include "foundation/ui/UserMessages.h"
#include "ios/usb/IQuickTimeUsb.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/recorder/FrameCache.h"
#include "media/sink/FrameSinkAudioPlayer.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "shell/statistics/FrameUsageRecord.h"
#include "uikit/bases/SDlgBaseWnd.h"

namespace Android {
class AdbCleanupQueue;
class AndroidPlayManager;
class USBServerManager;
}  // namespace Android
namespace IOS {
class AirPlayPlayManager;
class UsbQuickTime;
}  // namespace IOS
namespace SOUI {
class CSouiRealWndHandler;
class SDlgTipChina;
class STabCtrl;
class SPaintBoard;
}  // namespace SOUI
class IControlMsg;
class SCtrlControlWnd;
class SDlgPlayWnd;
class SDlgFrameCapture;
class FrameToolbar;
class SDlgPaint;
class PaintBoardInput;
class PictureLayerInput;
class MirrorSetting;

class SDlgFrame : public SOUI::SDlgBaseWnd,
                  public IServerNotifyEvent,
                  public Android::IUsbNotify,
                  public IOS::IQuickTimeUsb {
public:
    // Pages of "tab_check": what the video area shows while the phone connects.
    enum ConnectPage { kPageVideo = 0, kPageRequest = 1, kPageProgress = 2, kPageFailure = 3 };
    enum Platform : uint8_t { kAndroid = 0, kIPhone = 1 };
    // The request page's countdown (1000 ms ticks).
    static constexpr UINT_PTR kRequestTimerId = 53;
    // Hides the result tip; the recording's elapsed time.
    static constexpr UINT_PTR kResultTipTimerId = 51;
    static constexpr UINT_PTR kRecordTimeTimerId = 52;
    // The full-screen toolbar's idle ticks; the move tip's blinking.
    static constexpr UINT_PTR kFullScreenIdleTimerId = 50;
    static constexpr UINT_PTR kMoveTipTimerId = 57;
    // Ends an interactive resize (the window system reports no end of it).
    static constexpr UINT_PTR kResizeSettleTimerId = 58;
    // The video size until the renderer reports one.
    static constexpr int kInitialVideoWidth = 380;
    static constexpr int kInitialVideoHeight = 823;

    // UI thread. The main window's settings (read at initialisation; knowtip
    // and quicktimeclose are written back), its window (every report goes
    // there) and the video window this frame embeds: given by the factory
    // before the window is created.
    SDlgFrame();
    ~SDlgFrame() override;
    void SetMainWindow(HWND mainWnd, MirrorSetting* settings);
    void SetPlayWnd(SDlgPlayWnd* playWnd, SOUI::CSouiRealWndHandler* handler);
    // UI thread, before a USB server is made: the queue that cleans up after
    // its runs, so that the frame's end does not wait for adb.
    void SetAdbCleanup(std::shared_ptr<Android::AdbCleanupQueue> queue) { m_adbCleanup = std::move(queue); }

    // Session creation (any thread, under the session lock): each stores the
    // device name, then returns the existing object of its kind or makes it
    // once, wired to the frame's decoders and listening to the frame.
    Android::AndroidPlayManager* CreateAndroidSession(const std::wstring& deviceName);
    // The Android session first, then the USB server; the input surface sends
    // its clicks and keys to the Android session's control stream.
    Android::USBServerManager* CreateUsbServer(const std::wstring& deviceName);
    IOS::AirPlayPlayManager* CreateAirPlaySession(const std::wstring& deviceName);
    IOS::UsbQuickTime* CreateQuickTimeSession(const std::wstring& deviceName);
    // UI thread: starts the Android session's runner for the road; true.
    bool StartSession(bool wifi);
    // UI thread: how often the video window looks for a new picture (30, 60, -1).
    void SetFrameRate(int fps);
    // UI thread: the close road's end (no question asked): stops captures,
    // timers and starts the teardown once. Also reached by UM_CLOSE_FRAME.
    void Close();

    // Queries of the pages and the main window (any thread).
    std::wstring GetDeviceName() const;
    bool IsConnected() const { return m_connected.load(); }
    uint8_t GetPlatform() const { return m_platform.load(); }
    bool IsAndroidOverUsb() const { return m_androidUsb.load(); }
    bool IsClosing() const { return m_closing.load(); }
    bool IsTeardownFinished() const { return m_teardown.Finished(); }
    // UI thread: the page of "tab_check" shown now (-1 before initialisation).
    int GetConnectPage() const;
    SDlgPlayWnd* GetPlayWnd() const { return m_playWnd; }
    // The counters the pages hand to the statistics when the session stops (UI thread).
    FrameUsageRecord m_usage;

    // UI thread: the media graph (tests and the capture commands).
    FrameSinkVideoCache& VideoCache() { return m_videoCache; }
    MediaCache::FrameCache& RecordCache() { return m_recordCache; }
    SDlgFrameCapture& Capture() { return *m_capture; }
    FrameTeardown& Teardown() { return m_teardown; }
    // The session objects made so far (null when none; UI thread).
    Android::AndroidPlayManager* AndroidSession() const { return m_android.get(); }
    Android::USBServerManager* UsbServer() const { return m_usbServer.get(); }
    IOS::AirPlayPlayManager* AirPlaySession() const { return m_airPlay.get(); }
    IOS::UsbQuickTime* QuickTimeSession() const { return m_quickTime.get(); }
    // UI thread: the message box the close road or an error has open, null when none.
    SOUI::SDlgTipChina* GetOpenMessageBox() const { return m_msgBox; }

    // UI thread: the toolbars and the drawing palette (null before initialisation).
    FrameToolbar* Toolbar() const { return m_toolbar.get(); }
    SDlgPaint* Palette() const { return m_palette.get(); }

    // UI thread: a modal error box with three lines unless one is open.
    void ShowErrorBox(const std::wstring& headline, const std::wstring& detail, const std::wstring& origin);

    // UI thread: the frame size for a video area vw x vh at the current ratio.
    SOUI::CSize FitFrameSize(int vw, int vh);
    // UI thread: the placement rules' view of this frame (work area, scale, extras).
    FramePlacement::FrameMetrics Metrics();
    // UI thread: centres the frame on the main window's screen, inside its
    // work area (a new frame, and one that waits for the user's answer).
    void PlaceOnMainScreen();
    // UI thread: keeps the palette (or any satellite) beside the draw button.
    void PlacePalette(IArrangedWindow* palette, const SOUI::CRect& drawButton);
    WindowArrangement& Arrangement() { return m_arrangement; }

    // IServerNotifyEvent (session threads).
    void OnVolume(int percent) override;
    void OnStopped() override;
    void OnConnectFinished() override;
    // Also IOS::IQuickTimeUsb::OnError (same signature, same handling).
    void OnError(std::wstring text) override;
    // Android::IUsbNotify and IOS::IQuickTimeUsb (session threads).
    void OnProgress(int percent) override;
    void OnServerReady(CTcpSocket* video, CTcpSocket* control, CTcpSocket* audio, std::wstring* error,
                       std::wstring deviceName) override;
    void OnUsbMuxd(bool start) override;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    // How long the progress page stays at each step reported by a session
    // thread (that thread waits, not the UI). Tests shorten it.
    void SetProgressPause(int ms) { m_progressPauseMs = ms; }
    // UI thread: told of every connection state the frame shows (page, value),
    // in order (tests follow the progress with it).
    void SetConnectStateObserver(std::function<void(int page, int value)> observer) {
        m_connectStateObserver = std::move(observer);
    }

protected:
    EVENT_MAP_BEGIN()
        EVENT_NAME_COMMAND(L"btn_close", OnCloseButton)
        EVENT_NAME_COMMAND(L"btn_access", OnAccess)
        if (ToolbarEvent(pEvt)) return TRUE;
    EVENT_MAP_END2(SOUI::SDlgBaseWnd)

    int OnCreate(CREATESTRUCTW* cs) override;
    void OnDestroy() override;
    void OnFinalMessage(HWND hwnd) override;

private:
    // Message handlers (UI thread).
    LRESULT OnInitDialog();
    LRESULT OnConnectState(WPARAM page, LPARAM value);
    LRESULT OnSessionStarted();
    LRESULT OnVideoRotation(LPARAM rotation);
    LRESULT OnVideoSize(int width, int height);
    void OnTimer(UINT_PTR id, BOOL& handled);
    void OnMoveOrSize();
    // Moves and sizes the window as the frame's own change (no settling follows it).
    void SetOwnWindowPos(const SOUI::CRect& target, UINT flags);
    void SettleResize();
    // WM_SIZING: the proposed window rectangle keeps the picture's shape and the work area.
    void OnSizing(int edge, RECT* proposed);
    void OnExitSizeMove();
    // Full screen covers the monitor, which takes the window out of its
    // maximised state here; these keep it full screen until it is restored.
    bool FullScreenMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    void ApplyControlTarget();
    void OnCloseButton();
    void OnAccess();
    void OnScreenshotDone();
    void OnRecordDone();
    void ShowOutdirFallbackBox();
    // The close road of the button and WM_CLOSE: asks first when connected.
    void CloseRoad();
    // The session-thread reports, once on the UI thread.
    void OnStoppedUi();
    void OnConnectFinishedUi();
    void OnErrorUi(const std::wstring& text);
    // Runs call on the UI thread in order with the window's messages; dropped
    // when the window is gone.
    void ToUiThread(std::function<void()> call);
    void StartTeardown();
    // Stops every session on the calling thread (a frame destroyed without Close).
    void StopSessionsNow();
    void SetConnectPage(int page);
    void ShowSessionControls();
    void PushOverlay(const QImage& picture);
    // Hands the video window what lies over the picture now: the board's
    // strokes while it shows and the visible picture layers (the move tip's).
    void UpdatePictureOverlay();
    bool PictureLayerShown() const;

    // The media graph, wired once at construction.
    MediaCache::FrameCache m_recordCache;
    PacketSinkDeCoder m_videoDecoder;
    PacketSinkDeCoder m_audioDecoder;
    FrameSinkVideoCache m_videoCache;
    FrameSinkAudioPlayer m_audioPlayer;
    std::unique_ptr<SDlgFrameCapture> m_capture;

    // The sessions, each made at most once; the lock covers making them and
    // the device name.
    mutable std::mutex m_sessionMutex;
    std::wstring m_deviceName;
    std::unique_ptr<Android::AndroidPlayManager> m_android;
    std::unique_ptr<Android::USBServerManager> m_usbServer;
    std::shared_ptr<Android::AdbCleanupQueue> m_adbCleanup;
    std::unique_ptr<IOS::AirPlayPlayManager> m_airPlay;
    std::unique_ptr<IOS::UsbQuickTime> m_quickTime;
    std::atomic<uint8_t> m_platform{kAndroid};
    // The input surface's target once a USB server exists (the Android session's control stream).
    IControlMsg* m_usbControlTarget = nullptr;
    int m_audioTimeoutMs = 3000;

    HWND m_mainWnd = nullptr;
    MirrorSetting* m_settings = nullptr;
    SDlgPlayWnd* m_playWnd = nullptr;
    SOUI::CSouiRealWndHandler* m_realWndHandler = nullptr;

    // Controls found at initialisation.
    SOUI::STabCtrl* m_tabCheck = nullptr;
    SOUI::SWindow* m_realPhone = nullptr;
    SOUI::SWindow* m_wndNormal = nullptr;
    SOUI::SWindow* m_wndFrame = nullptr;
    SOUI::SWindow* m_wndRight = nullptr;
    SCtrlControlWnd* m_control = nullptr;
    SOUI::SPaintBoard* m_painter = nullptr;

    // Picture size as the renderer last reported it, and its reduced ratio.
    int m_videoWidth = kInitialVideoWidth;
    int m_videoHeight = kInitialVideoHeight;
    SOUI::CSize m_ratio{kInitialVideoWidth, kInitialVideoHeight};
    WindowArrangement m_arrangement;
    FramePlacement::ResizeSettler m_settler;
    FramePlacement::OwnResizes m_ownResizes;
    SOUI::CRect m_lastWindowRect;

    SOUI::SDlgTipChina* m_msgBox = nullptr;
    FrameTeardown m_teardown;
    FrameConnection::RequestCountdown m_countdown;
    std::shared_ptr<std::atomic<bool>> m_detached = std::make_shared<std::atomic<bool>>(false);

    bool m_initialised = false;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_androidUsb{false};
    std::atomic<bool> m_closing{false};
    bool m_fullArea = false;
    bool m_firstResizeDone = false;
    bool m_ownResize = false;
    bool m_sizing = false;  // between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE
    bool m_coveringMonitor = false;
    SOUI::CRect m_rectBeforeFullScreen;
    int m_progressPauseMs = 300;
    std::function<void(int, int)> m_connectStateObserver;

    // The toolbars, the palette and the board's mouse (SDlgFrameToolbar.cpp).
    class ToolbarHost;
    void InitToolbar();
    void DestroyToolbar();
    bool ToolbarMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    bool ToolbarEvent(SOUI::EventArgs* e);
    std::unique_ptr<ToolbarHost> m_toolbarHost;
    std::unique_ptr<SDlgPaint> m_palette;
    std::unique_ptr<FrameToolbar> m_toolbar;
    std::unique_ptr<PaintBoardInput> m_boardInput;

    // The controls the layout lays over the picture ("wnd_hide", "img_movetip"),
    // blended by the render thread; the board's last picture; the video
    // area's size the overlay was made for.
    std::vector<SOUI::SWindow*> m_pictureLayers;
    std::unique_ptr<PictureLayerInput> m_layerInput;
    QImage m_boardPicture;
    SOUI::CSize m_overlayArea;
};
