#pragma once
// The Android and iPhone pages' view of the program's main window and of its
// mirror frames (SDlgFrame with its video window). The main window makes one
// and gives it to both pages (SetMainWindow) before their Init.
#include <functional>

#include "app/pages/PageMainWindow.h"

class ProgramPageMainWindow : public IPageMainWindow {
public:
    // mainWnd: the main window's handle once it exists (any thread);
    // isLimitReached: any thread; startIPhoneService: the main window's
    // AirPlay start routine (UI thread).
    ProgramPageMainWindow(std::function<HWND()> mainWnd, MirrorSetting* settings,
                          std::function<bool()> isLimitReached, std::function<void()> startIPhoneService);

    HWND GetPageHostHwnd() override { return m_mainWnd ? m_mainWnd() : nullptr; }
    MirrorSetting& GetPageSettings() override { return *m_settings; }
    bool IsDeviceLimitReached() override { return m_isLimitReached && m_isLimitReached(); }
    void StartIPhoneService() override;

    HWND GetFrameHwnd(SDlgFrame* frame) override;
    Android::AndroidPlayManager* CreateAndroidSession(SDlgFrame* frame, const std::wstring& deviceName) override;
    IOS::AirPlayPlayManager* CreateAirPlaySession(SDlgFrame* frame, const std::wstring& deviceName) override;
    void SetFrameRate(SDlgFrame* frame, int framesPerSecond) override;
    const FrameUsageRecord* GetFrameUsage(SDlgFrame* frame) override;
    bool HasSessionStarted(SDlgFrame* frame) override;
    void CloseFrame(SDlgFrame* frame) override;
    void DestroyFrameWindows(SDlgFrame* frame, SDlgPlayWnd* playWnd) override;

private:
    std::function<HWND()> m_mainWnd;
    MirrorSetting* m_settings;
    std::function<bool()> m_isLimitReached;
    std::function<void()> m_startIPhoneService;
};
