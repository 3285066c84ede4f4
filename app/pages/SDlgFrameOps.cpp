/*
 * Carries out the device page's requests on a mirror frame, passing them to the frame itself or
 * making window calls on its handle. The frame pointer is used without a null test, so callers
 * must pass a frame that still exists. Destroy comes last, as it ends both windows.
 */
#include "app/pages/SDlgFrameOps.h"

#include "android/usb/USBServerManager.h"
#include "app/frame/SDlgFrame.h"
#include "app/frame/SDlgPlayWnd.h"
#include "ios/usb/UsbQuickTime.h"
#include "platform/WinMessage.h"

HWND SDlgFrameOps::FrameHwnd(SDlgFrame* frame) { return frame->m_hWnd; }

void SDlgFrameOps::StartAndroidUsb(SDlgFrame* frame, const std::wstring& name, const std::wstring& serial,
                                   int maxSize, int height) {
    Android::USBServerManager* server = frame->CreateUsbServer(name);
    frame->StartSession(false);
    if (!server) return;
    // Both limits are set as decimal text before Start, so they are in place when the server
    // begins.
    server->Params().maxSize = std::to_wstring(maxSize);
    server->Params().maxHeight = std::to_wstring(height);
    server->Start(serial, name);
}

void SDlgFrameOps::StartQuickTime(SDlgFrame* frame, const std::wstring& name, const std::wstring& udid) {
    if (IOS::UsbQuickTime* capture = frame->CreateQuickTimeSession(name)) capture->Start(udid);
}

void SDlgFrameOps::ShowFrame(SDlgFrame* frame, bool centreOnMain) {
    ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
    if (!centreOnMain) return;
    RECT main{}, own{};
    if (!::GetWindowRect(m_mainWnd, &main) || !::GetWindowRect(frame->m_hWnd, &own)) return;
    const int w = own.right - own.left, h = own.bottom - own.top;
    // With main from 100 to 1300 and a frame 400 wide, x is 100 + (1200 - 400) / 2 = 500.
    const int x = main.left + ((main.right - main.left) - w) / 2;
    const int y = main.top + ((main.bottom - main.top) - h) / 2;
    ::SetWindowPos(frame->m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void SDlgFrameOps::SetFrameRate(SDlgFrame* frame, int framesPerSecond) { frame->SetFrameRate(framesPerSecond); }

bool SDlgFrameOps::IsConnected(SDlgFrame* frame) { return frame->IsConnected(); }

bool SDlgFrameOps::IsIPhone(SDlgFrame* frame) { return frame->GetPlatform() == SDlgFrame::kIPhone; }

const FrameUsageRecord* SDlgFrameOps::Usage(SDlgFrame* frame) { return &frame->m_usage; }

void SDlgFrameOps::Close(SDlgFrame* frame) { frame->Close(); }

void SDlgFrameOps::Destroy(SDlgFrame* frame, SDlgPlayWnd* playWnd) {
    // The frame first: it is the video window's host.
    HWND play = playWnd ? playWnd->m_hWnd : nullptr;
    ::DestroyWindow(frame->m_hWnd);
    // The handle was read before the frame went, so playWnd is not touched after its host is
    // destroyed.
    if (play) ::DestroyWindow(play);
}
