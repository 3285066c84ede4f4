/*
 * Answers the pages' calls by forwarding them to the functions given at construction or to the
 * frame itself. Apart from GetFrameHwnd, the frame calls here use the pointer unchecked, so a
 * caller must pass a frame that still exists.
 */
#include "app/pages/ProgramPageMainWindow.h"

#include "app/frame/SDlgFrame.h"
#include "app/frame/SDlgPlayWnd.h"
#include "platform/WinMessage.h"

ProgramPageMainWindow::ProgramPageMainWindow(std::function<HWND()> mainWnd, MirrorSetting* settings,
                                             std::function<bool()> isLimitReached,
                                             std::function<void()> startIPhoneService)
    : m_mainWnd(std::move(mainWnd)),
      m_settings(settings),
      m_isLimitReached(std::move(isLimitReached)),
      m_startIPhoneService(std::move(startIPhoneService)) {}

void ProgramPageMainWindow::StartIPhoneService() {
    // Calling an empty std::function throws, so a start routine that was not given is skipped.
    if (m_startIPhoneService) m_startIPhoneService();
}

HWND ProgramPageMainWindow::GetFrameHwnd(SDlgFrame* frame) { return frame ? frame->m_hWnd : nullptr; }

Android::AndroidPlayManager* ProgramPageMainWindow::CreateAndroidSession(SDlgFrame* frame,
                                                                         const std::wstring& deviceName) {
    return frame->CreateAndroidSession(deviceName);
}

IOS::AirPlayPlayManager* ProgramPageMainWindow::CreateAirPlaySession(SDlgFrame* frame,
                                                                     const std::wstring& deviceName) {
    return frame->CreateAirPlaySession(deviceName);
}

void ProgramPageMainWindow::SetFrameRate(SDlgFrame* frame, int framesPerSecond) {
    frame->SetFrameRate(framesPerSecond);
}

// The result points into the frame object and must not be used after the frame is gone.
const FrameUsageRecord* ProgramPageMainWindow::GetFrameUsage(SDlgFrame* frame) { return &frame->m_usage; }

bool ProgramPageMainWindow::HasSessionStarted(SDlgFrame* frame) { return frame->IsConnected(); }

void ProgramPageMainWindow::CloseFrame(SDlgFrame* frame) { frame->Close(); }

// Win32 lets only the thread that created a window destroy it, so this must run on that thread.
void ProgramPageMainWindow::DestroyFrameWindows(SDlgFrame* frame, SDlgPlayWnd* playWnd) {
    // The frame first: it is the video window's host.
    const HWND play = playWnd ? playWnd->m_hWnd : nullptr;
    ::DestroyWindow(frame->m_hWnd);
    // The handle was read before the frame went, so playWnd itself is not touched after that.
    if (play) ::DestroyWindow(play);
}
