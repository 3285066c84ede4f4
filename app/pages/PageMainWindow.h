#pragma once
// What the Android and iPhone pages need of the main window and of the mirror
// frames it makes. The main window implements IPageMainWindow; a page finds
// it in Init as the container of its root element. The frame calls go
// through IPageMainWindow too, so that the pages depend on the frame only by
// name (a frame is an opaque SDlgFrame pointer to them).
#include <string>

#include "platform/WinTypes.h"

class SDlgFrame;
class SDlgPlayWnd;
class MirrorSetting;
struct FrameUsageRecord;

namespace Android {
class AndroidPlayManager;
}
namespace IOS {
class AirPlayPlayManager;
}

class IPageMainWindow {
public:
    // Any thread: the main window's handle (messages from the pages, timer 56).
    virtual HWND GetPageHostHwnd() = 0;
    // UI thread: the settings object (resolution, frame rate).
    virtual MirrorSetting& GetPageSettings() = 0;
    // Any thread: five or more mirror frames are open.
    virtual bool IsDeviceLimitReached() = 0;
    // UI thread: the main window's AirPlay start routine (calls
    // SPageIOS::StartAirPlay and shows or hides its hint icon by the result).
    virtual void StartIPhoneService() = 0;

    // Frame calls. GetFrameHwnd: any thread. The session makers: the Wi-Fi
    // link's loop or an AirPlay library thread, right after the frame was made
    // by UM_CREATE_MIRROR_WINDOWS and before the frame is shown. The rest: UI
    // thread.
    virtual HWND GetFrameHwnd(SDlgFrame* frame) = 0;
    virtual Android::AndroidPlayManager* CreateAndroidSession(SDlgFrame* frame, const std::wstring& deviceName) = 0;
    virtual IOS::AirPlayPlayManager* CreateAirPlaySession(SDlgFrame* frame, const std::wstring& deviceName) = 0;
    virtual void SetFrameRate(SDlgFrame* frame, int framesPerSecond) = 0;
    // The frame's usage counters; null when it has none.
    virtual const FrameUsageRecord* GetFrameUsage(SDlgFrame* frame) = 0;
    // The frame has taken its session's start in. The frame learns it before
    // any later report of the session reaches the UI thread, while the
    // pages' UM_SESSION_STARTED is posted and may come after the session's
    // end.
    virtual bool HasSessionStarted(SDlgFrame* frame) = 0;
    // SDlgFrame::Close: the frame's close road.
    virtual void CloseFrame(SDlgFrame* frame) = 0;
    // UI thread, after UM_FRAME_FINISHED: destroys the frame window and its
    // video window.
    virtual void DestroyFrameWindows(SDlgFrame* frame, SDlgPlayWnd* playWnd) = 0;

protected:
    ~IPageMainWindow() = default;
};

// Centres window on the window `on` (their sizes stay). Any thread.
void CenterWindowOn(HWND window, HWND on);
// Sends UM_DEVICE_LIST_UPDATE to the main window for a session row (the
// name only where a session announces itself). Any thread.
void SendDeviceListUpdate(HWND mainWnd, SDlgFrame* frame, int state, bool iPhone,
                          const std::wstring& name = std::wstring());
