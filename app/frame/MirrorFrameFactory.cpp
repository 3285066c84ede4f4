#include "app/frame/MirrorFrameFactory.h"

#include "app/frame/CSouiRealWndHandler.h"
#include "app/frame/SDlgFrame.h"
#include "app/frame/SDlgPlayWnd.h"
#include "app/setting/MirrorSetting.h"
#include "foundation/ui/UserMessages.h"
#include "platform/WinMessage.h"

MirrorFrameFactory::MirrorFrameFactory(HWND mainWnd, MirrorSetting* settings, SOUI::CSouiRealWndHandler* handler)
    : m_mainWnd(mainWnd), m_settings(settings), m_handler(handler) {}

MirrorFrameFactory::~MirrorFrameFactory() = default;

BOOL MirrorFrameFactory::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
    case UM_CREATE_MIRROR_WINDOWS:
        lResult = OnCreateMirrorWindows(reinterpret_cast<SDlgPlayWnd**>(wParam), reinterpret_cast<SDlgFrame**>(lParam));
        return TRUE;
    case UM_PLAYWND_DESTROYED:
        OnPlayWndDestroyed(reinterpret_cast<HWND>(wParam));
        lResult = 0;
        return TRUE;
    case UM_FRAME_FINISHED:
        // The owning page destroys the windows: it must see the message too.
        OnFrameFinished(reinterpret_cast<SDlgFrame*>(wParam));
        return FALSE;
    case UM_SHOW_FRAME:
        if (OnShowFrame(reinterpret_cast<SDlgFrame*>(wParam), lParam)) {
            lResult = 0;
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

LRESULT MirrorFrameFactory::OnCreateMirrorWindows(SDlgPlayWnd** playOut, SDlgFrame** frameOut) {
    if (playOut) *playOut = nullptr;
    if (frameOut) *frameOut = nullptr;
    if (IsDeviceLimitReached()) {
        ::PostMessageW(m_mainWnd, UM_DEVICE_LIMIT, 0, 0);
        return 1;
    }
    auto* play = new SDlgPlayWnd(m_settings ? m_settings->lockrender : true);
    HWND playHwnd = play->Create(nullptr, 0, 0, 0, 0, 0, 0);
    if (!playHwnd) {
        delete play;
        return 1;
    }
    auto* frame = new SDlgFrame;
    frame->SetMainWindow(m_mainWnd, m_settings);
    frame->SetAdbCleanup(m_adbCleanup);
    // Registered with the real-window handler while its window is made.
    frame->SetPlayWnd(play, m_handler);
    if (!frame->Create(playHwnd, 0, 0, 0, 0, 0, 0)) {
        if (m_handler) m_handler->UnregisterHost(frame->m_hWnd);
        delete frame;
        ::DestroyWindow(playHwnd);  // deletes the video window
        return 1;
    }
    ::SendMessageW(frame->m_hWnd, WM_INITDIALOG, 0, 0);
    // Not at the screen's corner: where the main window is, until the picture places it.
    frame->PlaceOnMainScreen();
    m_frames.Add(frame, play);
    if (playOut) *playOut = play;
    if (frameOut) *frameOut = frame;
    return 0;
}

BOOL MirrorFrameFactory::OnShowFrame(SDlgFrame* frame, LPARAM show) {
    SDlgPlayWnd* play = m_frames.PlayWndOf(frame);
    if (!play) return FALSE;
    if (show == 0) {
        ::PostMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
        return TRUE;
    }
    // The video window lives inside the frame here: raising it means raising
    // the frame, with the picture shown once the session runs.
    if (frame->IsConnected()) ::ShowWindow(play->m_hWnd, SW_SHOWNORMAL);
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    ::SetWindowPos(frame->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return TRUE;
}

void MirrorFrameFactory::OnPlayWndDestroyed(HWND frameHwnd) {
    if (m_handler) m_handler->UnregisterHost(frameHwnd);
}

void MirrorFrameFactory::OnFrameFinished(SDlgFrame* frame) { m_frames.Remove(frame); }
