// The frame's side of its toolbars: the palette, the board's mouse, and the
// answers the toolbar needs from outside the layout.
#include "app/frame/SDlgFrameToolbar.h"

#include "android/control/InjectBase.h"
#include "android/session/AndroidPlayManager.h"
#include "app/frame/PictureLayers.h"
#include "app/frame/SDlgPlayWnd.h"
#include "app/frame/VideoSurfaceWidget.h"
#include "app/paint/PaintBoardInput.h"
#include "app/paint/SDlgPaint.h"
#include "app/paint/SPaintBoard.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/WinMessage.h"
#include "shell/statistics/CBLLCollectReport.h"

using namespace SOUI;

namespace {

CRect WindowRectOfHwnd(HWND hwnd) {
    RECT rc{};
    ::GetWindowRect(hwnd, &rc);
    return CRect(rc);
}

}  // namespace

void SDlgFrame::InitToolbar() {
    m_toolbarHost = std::make_unique<ToolbarHost>(*this);
    // The palette: a tool window of the frame, hidden until the board is on.
    m_palette = std::make_unique<SDlgPaint>(m_hWnd);
    if (m_palette->Create(m_hWnd)) {
        ::SendMessageW(m_palette->m_hWnd, WM_INITDIALOG, 0, 0);
    } else {
        m_palette.reset();
    }
    m_toolbar = std::make_unique<FrameToolbar>(*this, *m_toolbarHost, *m_capture, m_usage);
    m_toolbar->Init(m_palette.get());
    if (m_playWnd && m_painter) m_boardInput = std::make_unique<PaintBoardInput>(m_playWnd->GetSurface(), m_painter);
    // Made after the board's: while a layer lies over the picture, it takes the presses first.
    if (m_playWnd && !m_pictureLayers.empty())
        m_layerInput = std::make_unique<PictureLayerInput>(m_playWnd->GetSurface(), GetHostWidget(), m_hWnd,
                                                           [this] { return PictureLayerShown(); });
}

void SDlgFrame::DestroyToolbar() {
    m_layerInput.reset();
    m_boardInput.reset();
    if (m_toolbarHost) m_arrangement.Unregister(m_toolbarHost.get());
    m_toolbar.reset();
    if (m_palette && m_palette->m_hWnd && ::IsWindow(m_palette->m_hWnd)) ::DestroyWindow(m_palette->m_hWnd);
    m_palette.reset();
}

bool SDlgFrame::ToolbarMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    return m_toolbar && m_toolbar->OnMessage(msg, wp, lp, result);
}

bool SDlgFrame::ToolbarEvent(EventArgs* e) { return m_toolbar && m_toolbar->OnEvent(e); }

// ---------------------------------------------------------------- ToolbarHost

void SDlgFrame::ToolbarHost::CloseRoad() { m_frame.CloseRoad(); }

bool SDlgFrame::ToolbarHost::IsConnected() { return m_frame.m_connected.load(); }

bool SDlgFrame::ToolbarHost::IsSessionStarted() { return m_frame.m_connected.load(); }

bool SDlgFrame::ToolbarHost::IsAndroidOverUsb() { return m_frame.m_androidUsb.load(); }

bool SDlgFrame::ToolbarHost::SetTopMost(bool topMost) {
    // The video window lives inside the frame here, so the frame itself (and
    // with it the palette it owns) stays on top.
    return ::SetWindowPos(m_frame.m_hWnd, topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                          SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE) != FALSE;
}

void SDlgFrame::ToolbarHost::Rotate() {
    if (m_frame.m_playWnd) m_frame.m_playWnd->Rotate();
}

bool SDlgFrame::ToolbarHost::PushScreenPower(int mode) {
    Android::AndroidPlayManager* session = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_frame.m_sessionMutex);
        session = m_frame.m_android.get();
    }
    if (!session) return false;
    auto* msg = new Android::InjectSetScreenPower;
    msg->mode = static_cast<uint32_t>(mode);
    // The stream owns a queued message; one it refused is ours to delete.
    if (session->ControlStream().PushMsg(msg)) return true;
    delete msg;
    return false;
}

void SDlgFrame::ToolbarHost::SetVideoFill(bool fill) {
    if (m_frame.m_playWnd) m_frame.m_playWnd->SetFillMode(fill);
}

void SDlgFrame::ToolbarHost::VideoSysCommand(WPARAM, bool) {
    // The video window is a native child of the frame here: it is minimised
    // and restored with the frame, and must not be minimised on its own.
}

bool SDlgFrame::ToolbarHost::FullArea() { return m_frame.m_fullArea; }

void SDlgFrame::ToolbarHost::PlacePalette(const CRect& anchor) { m_frame.PlacePalette(this, anchor); }

void SDlgFrame::ToolbarHost::UnplacePalette() { m_frame.m_arrangement.Unregister(this); }

void SDlgFrame::ToolbarHost::ApplyArrangement() { m_frame.m_arrangement.Apply(WindowRectOfHwnd(m_frame.m_hWnd)); }

const MirrorSetting& SDlgFrame::ToolbarHost::Settings() {
    return m_frame.m_settings ? *m_frame.m_settings : m_defaults;
}

void SDlgFrame::ToolbarHost::ShowErrorBox(const std::wstring& headline, const std::wstring& detail,
                                          const std::wstring& origin) {
    m_frame.ShowErrorBox(headline, detail, origin);
}

void SDlgFrame::ToolbarHost::ShowInExplorer(const std::wstring& path) { WinUtil::ShowInExplorer(m_frame.m_hWnd, path); }

void SDlgFrame::ToolbarHost::ReportScreenshot(const MirrorSetting& setting) {
    ReportScreenshotSetting(setting.screenfmt, m_frame.GetPlatform() == kIPhone);
}

void SDlgFrame::ToolbarHost::ReportRecord(const MirrorSetting& setting, int64_t startSeconds) {
    ReportRecordSetting(setting.recordfmt, setting.recordqualit, setting.audio == 0, startSeconds,
                        m_frame.GetPlatform() == kIPhone);
}

void SDlgFrame::ToolbarHost::OnBoardShown(bool shown) {
    // The picture shows the board's strokes only while it is on; the mouse
    // follows (PaintBoardInput looks at the board's visibility).
    if (!shown) m_frame.UpdatePictureOverlay();
    if (shown && m_frame.m_painter) m_frame.PushOverlay(m_frame.m_painter->GetBitmap(false));
}

void SDlgFrame::ToolbarHost::OnMoveTipShown(bool) { m_frame.UpdatePictureOverlay(); }

void SDlgFrame::ToolbarHost::SetQuickTimeClose(bool close) {
    if (m_frame.m_settings) m_frame.m_settings->quicktimeclose = close;
}

void SDlgFrame::ToolbarHost::CaptureJobStarted() { m_frame.m_teardown.JobStarted(); }

void SDlgFrame::ToolbarHost::CaptureJobEnded() { m_frame.m_teardown.JobEnded(); }

CRect SDlgFrame::ToolbarHost::GetArrangedRect() const {
    SDlgPaint* palette = m_frame.m_palette.get();
    return palette && palette->m_hWnd ? WindowRectOfHwnd(palette->m_hWnd) : CRect();
}

void SDlgFrame::ToolbarHost::MoveArranged(const CRect& rect) {
    SDlgPaint* palette = m_frame.m_palette.get();
    if (!palette || !palette->m_hWnd) return;
    CRect place = rect;
    // A frame at the screen's right edge would put the palette past it (off
    // the screen, or moved by a window manager over the toolbar's buttons):
    // it then stands left of the toolbar, over the picture.
    const CRect work = FramePlacement::WorkAreaOf(m_frame.m_hWnd);
    const bool windowed = m_frame.m_wndNormal && m_frame.m_wndNormal->IsVisible();
    if (windowed && m_frame.m_wndRight && !work.IsRectEmpty() && place.right > work.right)
        place.OffsetRect(-(m_frame.m_wndRight->GetWindowRect().Width() + place.Width()), 0);
    ::SetWindowPos(palette->m_hWnd, nullptr, place.left, place.top, place.Width(), place.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}
