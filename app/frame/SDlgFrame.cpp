#include "app/frame/SDlgFrame.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "android/session/AndroidPlayManager.h"
#include "android/usb/USBServerManager.h"
#include "app/frame/CSouiRealWndHandler.h"
#include "app/frame/PictureLayers.h"
#include "app/frame/SCtrlControlWnd.h"
#include "app/frame/SDlgFrameCapture.h"
#include "app/frame/SDlgFrameToolbar.h"
#include "app/frame/SDlgPlayWnd.h"
#include "app/paint/PaintBoardInput.h"
#include "app/paint/SDlgPaint.h"
#include "app/paint/SPaintBoard.h"
#include "app/setting/MirrorSetting.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "ios/session/AirPlayPlayManager.h"
#include "ios/usb/UsbQuickTime.h"
#include "platform/WinMessage.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/soui/CMgrModalStack.h"
#include "uikit/soui/STabCtrl.h"

using SOUI::CRect;
using SOUI::CSize;
using SOUI::SStringW;
using SOUI::SWindow;

namespace {

constexpr UINT kResizeSettlePollMs = 100;

std::wstring Tr(const wchar_t* text) { return SOUI::TR(text, L"text").c_str(); }

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CRect WindowRectOf(HWND hwnd) {
    RECT rc{};
    ::GetWindowRect(hwnd, &rc);
    return CRect(rc);
}

// The buttons the session start shows in each toolbar (normal, then full screen).
constexpr const wchar_t* kNormalSessionButtons[] = {L"btn_max", L"btn_rotate", L"btn_screenshot", L"btn_screenrecord",
                                                    L"btn_draw"};
constexpr const wchar_t* kFullSessionButtons[] = {L"btn_restore", L"btn_rotate", L"btn_screenshot",
                                                  L"btn_screenrecord", L"btn_draw"};
constexpr const wchar_t* kAndroidUsbButtons[] = {L"btn_accused", L"btn_screenoff"};

}  // namespace

// ---------------------------------------------------------------- life

SDlgFrame::SDlgFrame() : SDlgBaseWnd(L"LAYOUT:XML_FRAMEWND") {
    // The media graph lives as long as the frame: the newest picture for the
    // video window and the recording cache behind the video decoder, the
    // player and the recording cache behind the audio decoder.
    m_recordCache.Reset();
    m_videoDecoder.AddSink(&m_videoCache);
    m_videoDecoder.AddSink(m_recordCache.GetVideoSink());
    m_audioDecoder.AddSink(&m_audioPlayer);
    m_audioDecoder.AddSink(m_recordCache.GetAudioSink());
    m_ratio = *FramePlacement::ReducedRatio(m_videoWidth, m_videoHeight);
    m_capture = std::make_unique<SDlgFrameCapture>(&m_recordCache, [this](UINT msg) {
        if (m_hWnd) ::PostMessageW(m_hWnd, msg, 0, 0);
    });
}

SDlgFrame::~SDlgFrame() {
    // Listener calls still arriving from a session thread do nothing from now on.
    m_detached->store(true);
    if (!m_teardown.Started()) StopSessionsNow();
    m_teardown.Join();
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        m_android.reset();
        m_airPlay.reset();
        m_usbServer.reset();
        m_quickTime.reset();
    }
    m_capture.reset();
    m_arrangement.Clear();
}

void SDlgFrame::SetMainWindow(HWND mainWnd, MirrorSetting* settings) {
    m_mainWnd = mainWnd;
    m_settings = settings;
}

void SDlgFrame::SetPlayWnd(SDlgPlayWnd* playWnd, SOUI::CSouiRealWndHandler* handler) {
    m_playWnd = playWnd;
    m_realWndHandler = handler;
}

int SDlgFrame::OnCreate(CREATESTRUCTW* cs) {
    // The "real_phone" control asks the handler for its video window while
    // the layout is built, so the pair is known before that.
    if (m_realWndHandler && m_playWnd) m_realWndHandler->RegisterHost(m_hWnd, m_playWnd);
    return SDlgBaseWnd::OnCreate(cs);
}

void SDlgFrame::OnDestroy() {
    m_detached->store(true);
    ::KillTimer(m_hWnd, kRequestTimerId);
    ::KillTimer(m_hWnd, kResizeSettleTimerId);
    if (m_playWnd) {
        // The video window outlives the frame (its page destroys it next), but
        // the picture cache it renders from goes with the frame. A session's
        // end normally stopped it already; not when none started it or the
        // window goes before the session reported its end.
        m_playWnd->StopRender();
        m_playWnd->SetInputSurface(nullptr);
        m_playWnd->ClearOverlay();
    }
    if (m_painter) m_painter->SetPictureSink(nullptr);
    DestroyToolbar();
    SOUI::CMgrModalStack::Instance()->RemoveWindow(m_hWnd);
    SDlgBaseWnd::OnDestroy();
}

void SDlgFrame::OnFinalMessage(HWND hwnd) {
    SDlgBaseWnd::OnFinalMessage(hwnd);
    delete this;
}

// ---------------------------------------------------------------- sessions

Android::AndroidPlayManager* SDlgFrame::CreateAndroidSession(const std::wstring& deviceName) {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_deviceName = FrameConnection::CapDeviceName(deviceName);
    if (m_android) return m_android.get();
    // A frame on its way out takes no new session: nothing would stop it.
    if (m_teardown.Started()) return nullptr;
    m_platform = kAndroid;
    m_android = std::make_unique<Android::AndroidPlayManager>();
    m_android->SetListener(this);
    m_android->VideoStream().AddSink(&m_videoDecoder);
    m_android->AudioStream().AddSink(&m_audioDecoder);
    m_android->SetAudioTimeout(m_audioTimeoutMs);
    return m_android.get();
}

Android::USBServerManager* SDlgFrame::CreateUsbServer(const std::wstring& deviceName) {
    if (!CreateAndroidSession(deviceName)) return nullptr;
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_usbServer) return m_usbServer.get();
    // Only this road lets the input surface drive the phone; the control
    // itself is the UI thread's.
    m_usbControlTarget = m_android->ControlStream().GetControlMsg();
    ToUiThread([this] { ApplyControlTarget(); });
    m_usbServer = std::make_unique<Android::USBServerManager>();
    m_usbServer->SetListener(this);
    m_usbServer->SetCleanupQueue(m_adbCleanup);
    return m_usbServer.get();
}

IOS::AirPlayPlayManager* SDlgFrame::CreateAirPlaySession(const std::wstring& deviceName) {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_deviceName = FrameConnection::CapDeviceName(deviceName);
    if (m_airPlay) return m_airPlay.get();
    if (m_teardown.Started()) return nullptr;
    m_platform = kIPhone;
    m_airPlay = std::make_unique<IOS::AirPlayPlayManager>();
    m_airPlay->SetListener(this);
    m_airPlay->VideoStream().AddSink(&m_videoDecoder);
    m_airPlay->AudioStream().AddSink(&m_audioDecoder);
    return m_airPlay.get();
}

IOS::UsbQuickTime* SDlgFrame::CreateQuickTimeSession(const std::wstring& deviceName) {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    m_deviceName = FrameConnection::CapDeviceName(deviceName);
    if (m_quickTime) return m_quickTime.get();
    if (m_teardown.Started()) return nullptr;
    m_platform = kIPhone;
    m_quickTime = std::make_unique<IOS::UsbQuickTime>();
    m_quickTime->SetListener(this, this);
    m_quickTime->VideoStream().AddSink(&m_videoDecoder);
    m_quickTime->AudioStream().AddSink(&m_audioDecoder);
    return m_quickTime.get();
}

bool SDlgFrame::StartSession(bool wifi) {
    Android::AndroidPlayManager* session = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        session = m_android.get();
    }
    m_androidUsb = !wifi;
    if (session) session->Start(!wifi);
    return true;
}

void SDlgFrame::SetFrameRate(int fps) {
    if (m_playWnd) m_playWnd->SetFrameRate(fps);
}

std::wstring SDlgFrame::GetDeviceName() const {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    return m_deviceName;
}

int SDlgFrame::GetConnectPage() const { return m_tabCheck ? m_tabCheck->GetCurSel() : -1; }

// ---------------------------------------------------------------- listeners (session threads)

void SDlgFrame::ToUiThread(std::function<void()> call) {
    if (m_detached->load()) return;
    ::PostWindowCall(m_hWnd, std::move(call));
}

void SDlgFrame::OnVolume(int percent) {
    if (m_detached->load()) return;
    m_audioPlayer.SetVolume(percent);
    ::PostMessageW(m_hWnd, UM_RECORD_VOLUME, static_cast<WPARAM>(percent), 0);
}

void SDlgFrame::OnStopped() {
    if (m_detached->load()) return;
    if (m_playWnd) m_playWnd->StopRender();
    ToUiThread([this] { OnStoppedUi(); });
}

void SDlgFrame::OnConnectFinished() {
    ToUiThread([this] { OnConnectFinishedUi(); });
}

void SDlgFrame::OnError(std::wstring text) {
    if (text.empty()) return;
    ToUiThread([this, text] { OnErrorUi(text); });
}

void SDlgFrame::OnProgress(int percent) {
    if (m_detached->load()) return;
    ToUiThread([this, percent] { OnConnectState(kPageProgress, percent); });
    // The page shows each step a moment; the session thread waits, not the UI.
    if (m_progressPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_progressPauseMs));
}

void SDlgFrame::OnServerReady(CTcpSocket* video, CTcpSocket* control, CTcpSocket* audio, std::wstring*,
                              std::wstring) {
    if (m_detached->load() || !m_android) return;
    // Invalid sockets after a failed start go too: the session then ends its
    // start with "msg:app", which shows the failure page.
    m_android->SetSockets(std::move(*video), std::move(*audio), std::move(*control));
}

void SDlgFrame::OnUsbMuxd(bool start) {
    if (m_detached->load()) return;
    // Sent: the capture goes on only once the device page has acted.
    ::SendMessageW(m_mainWnd, UM_USBMUXD, start ? 1 : 0, 0);
}

// ---------------------------------------------------------------- the same, on the UI thread

void SDlgFrame::OnStoppedUi() {
    ::SendMessageW(m_mainWnd, UM_SESSION_STOPPED, reinterpret_cast<WPARAM>(this), 0);
}

void SDlgFrame::OnConnectFinishedUi() {
    // The toolbar is laid out before the picture starts.
    ::SendMessageW(m_hWnd, UM_SESSION_STARTED, 0, 0);
    ::PostMessageW(m_mainWnd, UM_SESSION_STARTED, reinterpret_cast<WPARAM>(this), 0);
    m_audioPlayer.SetVolume(100);
    if (m_playWnd) m_playWnd->StartRender(&m_videoCache);
}

void SDlgFrame::OnErrorUi(const std::wstring& text) {
    bool usbServer, quickTime;
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        usbServer = m_usbServer != nullptr;
        quickTime = m_quickTime != nullptr;
    }
    const auto reaction = FrameConnection::ReactToError(text, m_closing.load(), usbServer, quickTime);
    if (reaction.tellMainWindow)
        ::SendMessageW(m_mainWnd, UM_DISCONNECT_TEXT, reinterpret_cast<WPARAM>(&text),
                       reinterpret_cast<LPARAM>(this));
    if (reaction.showFailurePage) OnConnectState(kPageFailure, 0);
}

// ---------------------------------------------------------------- messages

BOOL SDlgFrame::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                     DWORD dwMsgMapID) {
    if (dwMsgMapID == 0) {
        if (FullScreenMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
        if (uMsg != WM_INITDIALOG && ToolbarMessage(uMsg, wParam, lParam, lResult)) return TRUE;
        switch (uMsg) {
        case WM_INITDIALOG:
            SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
            lResult = OnInitDialog();
            return TRUE;
        case WM_CLOSE:
            CloseRoad();
            lResult = 0;
            return TRUE;
        case WM_TIMER: {
            BOOL handled = TRUE;
            OnTimer(static_cast<UINT_PTR>(wParam), handled);
            if (handled) {
                lResult = 0;
                return TRUE;
            }
            break;
        }
        case UM_CONNECT_STATE:
            lResult = OnConnectState(wParam, lParam);
            return TRUE;
        case UM_SESSION_STARTED:
            lResult = OnSessionStarted();
            return TRUE;
        case UM_VIDEO_ROTATION:
            lResult = OnVideoRotation(lParam);
            return TRUE;
        case UM_VIDEO_SIZE:
            lResult = OnVideoSize(static_cast<int>(wParam), static_cast<int>(lParam));
            return TRUE;
        case UM_CLOSE_FRAME:
            Close();
            lResult = 0;
            return TRUE;
        case UM_RECORD_VOLUME:
            m_capture->SetRecordVolume(static_cast<int>(wParam));
            lResult = 0;
            return TRUE;
        case UM_SCREENSHOT_DONE:
            OnScreenshotDone();
            lResult = 0;
            return TRUE;
        case UM_RECORD_DONE:
            OnRecordDone();
            lResult = 0;
            return TRUE;
        case UM_OUTDIR_FALLBACK:
            ShowOutdirFallbackBox();
            lResult = 0;
            return TRUE;
        case WM_ENTERSIZEMOVE:
            // The toolkit's own resize by an edge: each step comes as WM_SIZING.
            m_sizing = true;
            m_settler.Cancel();
            lResult = 0;
            return TRUE;
        case WM_SIZING:
            OnSizing(static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
            lResult = TRUE;
            return TRUE;
        case WM_EXITSIZEMOVE:
            // Also posted by the frame itself after full screen and DPI changes.
            m_sizing = false;
            OnExitSizeMove();
            lResult = 0;
            return TRUE;
        case WM_DPICHANGED:
            ::PostMessageW(m_hWnd, WM_EXITSIZEMOVE, 0, 0);
            break;  // and the toolkit's own DPI handling
        case WM_MOVE:
        case WM_SIZE:
            // Left to the default handling as well (the host lays its root out).
            SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
            OnMoveOrSize();
            return TRUE;
        default:
            break;
        }
    }
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

LRESULT SDlgFrame::OnInitDialog() {
    m_tabCheck = FindChildByName2<SOUI::STabCtrl>(L"tab_check");
    m_realPhone = FindChildByName(L"real_phone");
    m_wndNormal = FindChildByName(L"wnd_normal");
    m_wndFrame = FindChildByName(L"wnd_frame");
    m_wndRight = FindChildByName(L"wnd_right");
    m_control = FindChildByName2<SCtrlControlWnd>(L"ctrl_control");
    m_painter = FindChildByName2<SOUI::SPaintBoard>(L"painter");
    if (m_realPhone) m_realPhone->SetVisible(TRUE, TRUE);
    // Without a compositor a widget over the picture hides it: these are
    // blended over it by the video window instead.
    for (const wchar_t* name : {L"wnd_hide", L"img_movetip"}) {
        if (SWindow* layer = FindChildByName(name)) {
            KeepOffScreen(layer);
            m_pictureLayers.push_back(layer);
        }
    }
    const LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_MAXIMIZEBOX));
    m_initialised = true;
    if (m_painter) {
        m_painter->SetHistoryFolder(WinUtil::GetTempDir());
        m_painter->SaveHistory();
        m_painter->SetPictureSink([this](const QImage& picture) { PushOverlay(picture); });
    }
    ApplyControlTarget();
    if (m_playWnd) m_playWnd->SetInputSurface(m_control);
    SOUI::CMgrModalStack::Instance()->AddWindow(m_hWnd, false);
    if (m_settings) {
        m_fullArea = m_settings->fullrender;
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        m_audioTimeoutMs = MirrorSetting::AndroidTimeout(m_settings->AndroidOverTime);
    }
    m_lastWindowRect = WindowRectOf(m_hWnd);
    InitToolbar();
    return 1;
}

void SDlgFrame::ApplyControlTarget() {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_control && m_usbControlTarget) m_control->SetControlMsg(m_usbControlTarget);
}

void SDlgFrame::SetConnectPage(int page) {
    if (m_tabCheck) m_tabCheck->SetCurSel(page);
}

LRESULT SDlgFrame::OnConnectState(WPARAM page, LPARAM value) {
    SetConnectPage(static_cast<int>(page));
    if (m_connectStateObserver) m_connectStateObserver(static_cast<int>(page), static_cast<int>(value));
    switch (page) {
    case kPageVideo:
    case kPageRequest:
        ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (page == kPageVideo) {
            if (m_playWnd) ::SetWindowTextW(m_playWnd->m_hWnd, GetDeviceName().c_str());
        } else {
            // The phone waits for the user's answer: where the user looks.
            PlaceOnMainScreen();
            if (SWindow* edit = FindChildByName(L"edit_devicename"))
                edit->SetWindowText(FrameConnection::RequestText(GetDeviceName()).c_str());
            if (SWindow* cancel = FindChildByName(L"txt_cancel"))
                cancel->SetWindowText(FrameConnection::CountdownText(m_countdown.Left()).c_str());
            ::SetTimer(m_hWnd, kRequestTimerId, 1000, nullptr);
        }
        break;
    case kPageProgress:
        if (SWindow* text = FindChildByName(L"txt_connectnum"))
            text->SetWindowText(FrameConnection::ProgressText(static_cast<int>(value)).c_str());
        break;
    default:
        break;
    }
    return 0;
}

void SDlgFrame::OnAccess() {
    // The user accepts a phone's Wi-Fi request: the phone may send its picture.
    ::KillTimer(m_hWnd, kRequestTimerId);
    ::SendMessageW(m_hWnd, UM_CONNECT_STATE, kPageProgress, 80);
    Android::AndroidPlayManager* session = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        session = m_android.get();
    }
    if (session) session->RequestWifiStream();
}

void SDlgFrame::ShowSessionControls() {
    if (SWindow* w = FindChildByName(L"wnd_normal_hide")) w->SetVisible(TRUE);
    SWindow* normalBar = FindChildByName(L"tab_normal_right");
    SWindow* fullBar = FindChildByName(L"tab_max_right");
    if (m_toolbar) {
        m_toolbar->ShowSessionButtons(m_androidUsb);
    } else {
        auto show = [](SWindow* bar, const wchar_t* name) {
            if (!bar) return;
            if (SWindow* b = bar->FindChildByName(name)) b->SetVisible(TRUE);
        };
        for (const wchar_t* name : kNormalSessionButtons) show(normalBar, name);
        for (const wchar_t* name : kFullSessionButtons) show(fullBar, name);
        if (m_androidUsb) {
            for (const wchar_t* name : kAndroidUsbButtons) {
                show(normalBar, name);
                show(fullBar, name);
            }
        }
    }
    // Reverse control on from the start when the user wants it.
    if (m_androidUsb && m_settings && m_settings->adbcontrol && normalBar) {
        if (SWindow* accused = normalBar->FindChildByName(L"btn_accused")) accused->FireCommand();
    }
    if (normalBar) normalBar->RequestRelayout();
    if (fullBar) fullBar->RequestRelayout();
}

LRESULT SDlgFrame::OnSessionStarted() {
    // A failure page shown before the start keeps the frame failed.
    if (GetConnectPage() == kPageFailure) return 1;
    m_connected = true;
    m_usage = FrameUsageRecord{};
    m_usage.startTime = SteadySeconds();
    OnConnectState(kPageVideo, 0);
    ShowSessionControls();
    // The frame leaves the task bar once the phone shows (kept as the
    // window's style; X11 task bars are not told at run time).
    const LONG_PTR ex = ::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex | static_cast<LONG_PTR>(WS_EX_TOOLWINDOW));
    if (m_settings) {
        bool quickTime;
        {
            std::lock_guard<std::mutex> lock(m_sessionMutex);
            quickTime = m_quickTime != nullptr;
        }
        if (quickTime && !m_settings->quicktimeclose) {
            if (SWindow* tip = FindChildByName(L"wnd_showusb")) tip->SetVisible(TRUE, TRUE);
        }
        if (m_settings->knowtip < 3 && m_toolbar) {
            ++m_settings->knowtip;
            m_toolbar->ShowMoveTip();
        }
    }
    // Not forced: a forced pass would size the frame back to its layout's
    // size, while it keeps the size fitted to the picture.
    ScheduleRelayout();
    UpdateLayoutNow(false);
    // The tip's layers have their places now.
    if (PictureLayerShown()) UpdatePictureOverlay();
    return 0;
}

LRESULT SDlgFrame::OnVideoRotation(LPARAM rotation) {
    if (!m_playWnd || !m_realPhone) return 0;
    const CRect video(m_playWnd->GetVideoRect());
    if (video.IsRectEmpty()) {
        if (m_wndNormal) m_wndNormal->RequestRelayout();
        return 0;
    }
    const int r = static_cast<int>(rotation) & 3;
    if (m_control) m_control->SetRotation(r);
    // The board's strokes turn with the picture as the phone shows it.
    const bool wide = video.Width() > video.Height();
    int q = r;
    if ((wide && (r % 2) == 1) || (!wide && (r % 2) == 0)) ++q;
    q %= 4;
    if (m_painter) m_painter->SetRotation(q * 90);
    RECT client{};
    ::GetClientRect(m_playWnd->m_hWnd, &client);
    const CRect area = m_fullArea ? CRect(client) : video;
    CRect board = area;
    if (m_wndNormal && m_wndNormal->IsVisible()) board.DeflateRect(1, 1);
    auto pos = [](const CRect& rc) {
        return SStringW::Fmt(L"%dpx,%dpx,%dpx,%dpx", static_cast<int>(rc.left), static_cast<int>(rc.top),
                             static_cast<int>(rc.right), static_cast<int>(rc.bottom));
    };
    if (m_painter) m_painter->SetAttribute(L"pos", pos(board));
    if (m_control) {
        m_control->SetAttribute(L"pos", pos(area));
        // The phone's own size: the reported one is already turned for odd rotations.
        if (r % 2)
            m_control->SetDeviceSize(0, 0, 0, 0, m_videoHeight, m_videoWidth);
        else
            m_control->SetDeviceSize(0, 0, 0, 0, m_videoWidth, m_videoHeight);
    }
    if (m_wndNormal) m_wndNormal->RequestRelayout();
    UpdateLayoutNow();
    if (PictureLayerShown() && m_realPhone->GetWindowRect().Size() != m_overlayArea) UpdatePictureOverlay();
    return 0;
}

// ---------------------------------------------------------------- size and place

FramePlacement::FrameMetrics SDlgFrame::Metrics() {
    FramePlacement::FrameMetrics m;
    MONITORINFO mi{};
    if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi)) m.work = CRect(mi.rcWork);
    m.scale = GetScale();
    const CRect window = WindowRectOf(m_hWnd);
    const CRect frame = m_wndFrame ? m_wndFrame->GetWindowRect() : CRect();
    const int toolbar = m_wndRight ? m_wndRight->GetWindowRect().Width() : 0;
    m.extraW = toolbar + window.Width() - frame.Width();
    m.extraH = window.Height() - frame.Height();
    return m;
}

CSize SDlgFrame::FitFrameSize(int vw, int vh) { return FramePlacement::FitFrameSize(vw, vh, m_ratio, Metrics()); }

void SDlgFrame::PlaceOnMainScreen() {
    if (!m_hWnd) return;
    const CRect work = FramePlacement::WorkAreaOf(m_mainWnd ? m_mainWnd : m_hWnd);
    const CRect target = FramePlacement::KeepInsideWorkArea(
        FramePlacement::CenteredOn(WindowRectOf(m_hWnd).Size(), work), work);
    ::SetWindowPos(m_hWnd, nullptr, target.left, target.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_lastWindowRect = WindowRectOf(m_hWnd);
}

void SDlgFrame::PlacePalette(IArrangedWindow* palette, const CRect& drawButton) {
    const bool normal = m_wndNormal && m_wndNormal->IsVisible();
    const auto off = FramePlacement::PalettePlacement(drawButton, GetScale(), normal);
    m_arrangement.Register(palette, ArrangeRule::Right, ArrangeRule::StartEdge, off.dx, off.dy);
    m_arrangement.Apply(WindowRectOf(m_hWnd));
}

LRESULT SDlgFrame::OnVideoSize(int width, int height) {
    if (width == m_videoWidth && height == m_videoHeight) return 0;
    // Sizes of 0 or below are no picture: never divided by.
    const auto ratio = FramePlacement::ReducedRatio(width, height);
    if (!ratio) return 0;
    m_videoWidth = width;
    m_videoHeight = height;
    m_ratio = *ratio;
    if (m_wndNormal && !m_wndNormal->IsVisible()) return 0;  // full screen keeps its size
    if (!m_realPhone) return 0;
    const CRect area = m_realPhone->GetWindowRect();
    const CSize size = FramePlacement::FrameSizeForNewVideo(area, m_ratio, Metrics());
    CRect target = FramePlacement::KeepRightTop(WindowRectOf(m_hWnd), size);
    if (!m_firstResizeDone && m_mainWnd) {
        // The first picture centres the frame on the main window.
        const CRect main = WindowRectOf(m_mainWnd);
        if (!main.IsRectEmpty()) {
            const int x = main.left + (main.Width() - target.Width()) / 2;
            const int y = main.top + (main.Height() - target.Height()) / 2;
            target = CRect(x, y, x + target.Width(), y + target.Height());
        }
    }
    // Never off the screen: a frame there cannot be seen nor dragged back.
    target = FramePlacement::KeepInsideWorkArea(target, FramePlacement::WorkAreaOf(m_firstResizeDone ? m_hWnd : m_mainWnd));
    m_firstResizeDone = true;
    SetOwnWindowPos(target, SWP_NOZORDER);
    return 0;
}

void SDlgFrame::SetOwnWindowPos(const CRect& target, UINT flags) {
    m_ownResize = true;
    ::SetWindowPos(m_hWnd, nullptr, target.left, target.top, target.Width(), target.Height(), flags);
    m_ownResize = false;
    m_ownResizes.Asked(target.Size());
    m_settler.Cancel();
    m_lastWindowRect = WindowRectOf(m_hWnd);
}

void SDlgFrame::OnMoveOrSize() {
    if (!m_initialised) return;
    const CRect now = WindowRectOf(m_hWnd);
    m_arrangement.Apply(now);
    // The window system tells no end of an interactive resize: a size change
    // that is not the frame's own starts the wait for the quiet that ends it.
    // A window manager reports the frame's own resizes late, and a report of
    // an earlier one may come after the frame asked for the next.
    if (!m_ownResize && !m_sizing && (now.Width() != m_lastWindowRect.Width() || now.Height() != m_lastWindowRect.Height()) &&
        !::IsZoomed(m_hWnd) && !::IsIconic(m_hWnd) && !m_ownResizes.Confirms(now.Size())) {
        m_settler.OnResized(SteadyMs(), m_lastWindowRect);
        ::SetTimer(m_hWnd, kResizeSettleTimerId, kResizeSettlePollMs, nullptr);
    }
    m_lastWindowRect = now;
}

void SDlgFrame::SettleResize() {
    if (!m_settler.Pending()) {
        ::KillTimer(m_hWnd, kResizeSettleTimerId);
        return;
    }
    if (!m_settler.Settle(SteadyMs())) return;
    ::KillTimer(m_hWnd, kResizeSettleTimerId);
    if (m_wndNormal && !m_wndNormal->IsVisible()) return;
    const CRect now = WindowRectOf(m_hWnd);
    const int edge = FramePlacement::DraggedEdge(m_settler.StartRect(), now);
    const FramePlacement::FrameMetrics metrics = Metrics();
    std::optional<CRect> target;
    if (edge != FramePlacement::EdgeNone) {
        const CRect locked = FramePlacement::SizingRect(edge, now, m_ratio, metrics);
        if (locked != now) target = locked;
    } else {
        target = FramePlacement::SettledRect(now, m_ratio, metrics);
    }
    if (!target) return;
    SetOwnWindowPos(*target, SWP_NOZORDER);
}

void SDlgFrame::OnSizing(int edge, RECT* proposed) {
    if (!m_initialised || !proposed) return;
    // Full screen keeps covering the monitor: a press at its edge resizes nothing.
    if (m_wndNormal && !m_wndNormal->IsVisible()) {
        *proposed = WindowRectOf(m_hWnd);
        return;
    }
    const CRect locked = FramePlacement::SizingRect(edge, CRect(*proposed), m_ratio, Metrics());
    *proposed = RECT{locked.left, locked.top, locked.right, locked.bottom};
}

bool SDlgFrame::FullScreenMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_SIZE && wp == SIZE_MAXIMIZED && !m_coveringMonitor) {
        m_rectBeforeFullScreen = m_lastWindowRect;
        return false;
    }
    if (!m_coveringMonitor) return false;
    if (msg == WM_SIZE && wp == SIZE_RESTORED) {
        // Covering the monitor took the window out of its maximised state
        // here: still full screen for the toolbar. Only the layout follows.
        SDlgBaseWnd::ProcessWindowMessage(hWnd, msg, wp, lp, result, 0);
        OnMoveOrSize();
        return true;
    }
    if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_RESTORE) {
        m_coveringMonitor = false;
        if (::IsZoomed(m_hWnd)) return false;  // the window system restores it
        // Back to the window's place before full screen, told as a restore.
        const CRect& r = m_rectBeforeFullScreen;
        SetOwnWindowPos(r, SWP_NOZORDER);
        ::SendMessageW(m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.Width(), r.Height()));
        result = 0;
        return true;
    }
    return false;
}

void SDlgFrame::OnExitSizeMove() {
    if (!m_initialised) return;
    if (m_wndNormal && !m_wndNormal->IsVisible()) {
        // Full screen: the whole monitor.
        MONITORINFO mi{};
        if (!::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &mi)) return;
        const CRect monitor(mi.rcMonitor);
        if (m_toolbar) m_toolbar->SetLastMousePoint(SOUI::CPoint(monitor.Width() / 2, monitor.Height() / 2));
        if (WindowRectOf(m_hWnd) == monitor) return;
        m_coveringMonitor = true;
        SetOwnWindowPos(monitor, 0);
        return;
    }
    // Windowed: a video area that drifted from the picture's ratio is put
    // right, keeping the top and right edges.
    const auto target = FramePlacement::SettledRect(WindowRectOf(m_hWnd), m_ratio, Metrics());
    if (!target) return;
    SetOwnWindowPos(*target, SWP_NOZORDER);
}

// ---------------------------------------------------------------- timers

void SDlgFrame::OnTimer(UINT_PTR id, BOOL& handled) {
    switch (id) {
    case kRequestTimerId:
        if (m_countdown.Tick()) {
            ::KillTimer(m_hWnd, kRequestTimerId);
            ::PostMessageW(m_hWnd, UM_CLOSE_FRAME, 0, 0);
        }
        if (SWindow* cancel = FindChildByName(L"txt_cancel"))
            cancel->SetWindowText(FrameConnection::CountdownText(m_countdown.Left()).c_str());
        break;
    case kResizeSettleTimerId:
        SettleResize();
        break;
    default:
        handled = FALSE;  // the toolbar's and the capture's timers
        break;
    }
}

// ---------------------------------------------------------------- capture

void SDlgFrame::PushOverlay(const QImage& picture) {
    const bool shown = m_painter && m_painter->IsVisible();
    m_capture->PushPaintOverlay(shown, m_painter ? m_painter->GetRotation() : 0, picture);
    m_boardPicture = picture;
    UpdatePictureOverlay();
}

bool SDlgFrame::PictureLayerShown() const {
    for (SWindow* layer : m_pictureLayers)
        if (layer->IsVisible(TRUE)) return true;
    return false;
}

void SDlgFrame::UpdatePictureOverlay() {
    if (!m_playWnd) return;
    // Places in the video window's client area, which is "real_phone"'s.
    const CRect phone = m_realPhone ? m_realPhone->GetWindowRect() : CRect();
    std::vector<PictureLayer> layers;
    if (m_painter && m_painter->IsVisible() && !m_boardPicture.isNull()) {
        const CRect board = m_painter->GetWindowRect();
        layers.push_back({m_boardPicture, QPoint(board.left - phone.left, board.top - phone.top)});
    }
    for (SWindow* layer : m_pictureLayers) {
        if (!layer->IsVisible(TRUE)) continue;
        const CRect rc = layer->GetWindowRect();
        layers.push_back({PaintControlImage(layer), QPoint(rc.left - phone.left, rc.top - phone.top)});
    }
    m_overlayArea = phone.Size();
    m_playWnd->SetOverlay(ComposePictureOverlay(QSize(phone.Width(), phone.Height()), layers));
}

// The one handler of each result: the toolbar shows it on its buttons and
// tip and ends the job; without a toolbar the job still ends, so that the
// teardown does not wait for it.
void SDlgFrame::OnScreenshotDone() {
    if (m_toolbar) m_toolbar->OnScreenshotDone();
    else if (m_capture->OnScreenshotDone()) m_teardown.JobEnded();
}

void SDlgFrame::OnRecordDone() {
    if (m_toolbar) m_toolbar->OnRecordDone();
    else if (m_capture->OnRecordDone()) m_teardown.JobEnded();
}

// ---------------------------------------------------------------- closing

void SDlgFrame::ShowErrorBox(const std::wstring& headline, const std::wstring& detail, const std::wstring& origin) {
    if (m_msgBox) return;
    SOUI::SDlgTipChina box(Tr(L"错误").c_str(), Tr(L"确认").c_str(), L"");
    box.SetOwnerMask(false);
    box.AddText(headline.c_str()).AddText(detail.c_str()).AddText(origin.c_str());
    m_msgBox = &box;
    box.DoModal(m_hWnd);
    m_msgBox = nullptr;
}

void SDlgFrame::ShowOutdirFallbackBox() {
    // Shown even over another box: the file of this capture went elsewhere.
    SOUI::SDlgTipChina box(Tr(L"错误").c_str(), Tr(L"确认").c_str(), L"");
    box.SetOwnerMask(false);
    box.AddText(Tr(L"无法在当前设置的输出目录创建文件夹,本次默认至桌面路径").c_str())
        .AddText(Tr(L"请在设置中修改输出目录项至有效目录").c_str());
    SOUI::SDlgTipChina* previous = m_msgBox;
    m_msgBox = &box;
    box.DoModal(m_hWnd);
    m_msgBox = previous;
}

void SDlgFrame::OnCloseButton() { CloseRoad(); }

void SDlgFrame::CloseRoad() {
    m_closing = true;
    ::KillTimer(m_hWnd, kFullScreenIdleTimerId);
    // A modal dialog of the program is open over the frame: it goes first.
    // The flag goes back, so that later errors still reach the user.
    if (!::IsWindowEnabled(m_hWnd)) {
        if (!m_teardown.Started()) m_closing = false;
        return;
    }
    if (m_connected) {
        if (m_msgBox) return;
        SOUI::SDlgTipChina box(Tr(L"提示").c_str(), Tr(L"确认").c_str(), Tr(L"取消").c_str());
        box.SetOwnerMask(false);
        box.AddText(Tr(L"确定结束投屏？").c_str());
        m_msgBox = &box;
        const int result = box.DoModal(m_hWnd);
        m_msgBox = nullptr;
        if (result != 1) {
            if (!m_teardown.Started()) m_closing = false;
            return;
        }
    }
    Close();
}

void SDlgFrame::Close() {
    m_closing = true;
    if (m_msgBox) m_msgBox->EndDialog(8);
    m_capture->StopJobs();
    if (m_painter) m_painter->DeleteHistory();
    ::KillTimer(m_hWnd, kResultTipTimerId);
    ::KillTimer(m_hWnd, kRecordTimeTimerId);
    ::KillTimer(m_hWnd, kRequestTimerId);
    StartTeardown();
    SOUI::CMgrModalStack::Instance()->RemoveWindow(m_hWnd);
}

void SDlgFrame::StartTeardown() {
    FrameTeardown::Steps steps;
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        if (m_teardown.Started()) return;
        if (auto* p = m_airPlay.get()) steps.stopAirPlay = [p] {
            p->Stop();
            p->Join();
        };
        if (auto* p = m_usbServer.get()) steps.stopUsbServer = [p] { p->Stop(); };
        if (auto* p = m_android.get()) steps.stopAndroid = [p] {
            p->Stop();
            p->Join();
        };
        if (auto* p = m_quickTime.get()) steps.stopQuickTime = [p] {
            p->RequestStop();
            p->Join();
        };
        steps.finished = [main = m_mainWnd, self = this] {
            ::PostMessageW(main, UM_FRAME_FINISHED, reinterpret_cast<WPARAM>(self), 0);
        };
        m_teardown.Start(std::move(steps));
    }
}

void SDlgFrame::StopSessionsNow() {
    // Same order as the teardown; no report (the frame is going away).
    if (m_airPlay) {
        m_airPlay->Stop();
        m_airPlay->Join();
    }
    if (m_usbServer) m_usbServer->Stop();
    if (m_android) {
        m_android->Stop();
        m_android->Join();
    }
    if (m_quickTime) {
        m_quickTime->RequestStop();
        m_quickTime->Join();
    }
}
