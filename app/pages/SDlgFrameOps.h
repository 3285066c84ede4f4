#pragma once
// The device page's frame operations on the program's mirror frame
// (SDlgFrame with its video window). The main window makes one and hands it
// to the page. UI thread.
#include "app/pages/DevicePageHost.h"

class SDlgFrameOps : public IDeviceFrameOps {
public:
    // mainWnd: the window frames are centred on when their session starts.
    explicit SDlgFrameOps(HWND mainWnd) : m_mainWnd(mainWnd) {}

    HWND FrameHwnd(SDlgFrame* frame) override;
    void StartAndroidUsb(SDlgFrame* frame, const std::wstring& name, const std::wstring& serial, int maxSize,
                         int height) override;
    void StartQuickTime(SDlgFrame* frame, const std::wstring& name, const std::wstring& udid) override;
    void ShowFrame(SDlgFrame* frame, bool centreOnMain) override;
    void SetFrameRate(SDlgFrame* frame, int framesPerSecond) override;
    bool IsConnected(SDlgFrame* frame) override;
    bool IsIPhone(SDlgFrame* frame) override;
    const FrameUsageRecord* Usage(SDlgFrame* frame) override;
    void Close(SDlgFrame* frame) override;
    void Destroy(SDlgFrame* frame, SDlgPlayWnd* playWnd) override;

private:
    HWND m_mainWnd;
};
