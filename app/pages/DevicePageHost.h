#pragma once
// What the device page needs of the main window and of the mirror frames it
// starts. The main window implements IDevicePageHost; IDeviceFrameOps is the
// device page's view of a mirror frame (the frame itself, SDlgFrame, is the
// real implementation; tests give a small one of their own).
#include <string>

#include "platform/WinTypes.h"

class SDlgFrame;
class SDlgPlayWnd;
struct FrameUsageRecord;

namespace SOUI {
class SWindow;
}

class IDevicePageHost {
public:
    virtual ~IDevicePageHost() = default;
    // The main window: owner of the page's boxes, target of its messages and
    // timer 55. UI thread.
    virtual HWND GetHwnd() = 0;
    // A control of the main window's layout by name ("link_installdev",
    // "btn_checkdevice", "btn_restoreitunes"); null when absent. UI thread.
    virtual SOUI::SWindow* FindMainChild(const wchar_t* name) = 0;
    // The setting autowifiadb as it is now. Any thread (the scan task).
    virtual bool IsAutoWifiAdb() = 0;
    // The resolution and frame-rate setting indexes. UI thread.
    virtual int ResolutionIndex() = 0;
    virtual int FrameRateIndex() = 0;
    // The mirroring size of the resolution setting. UI thread.
    virtual void ResolutionSize(int& width, int& height) = 0;
    // Opens the feedback page. UI thread.
    virtual void ShowFeedbackDlg() = 0;
};

class IDeviceFrameOps {
public:
    virtual ~IDeviceFrameOps() = default;
    // All UI thread.
    virtual HWND FrameHwnd(SDlgFrame* frame) = 0;
    // An Android phone over adb: the frame's USB server with the item's name,
    // the session without Wi-Fi, the server's size parameters, then the
    // server's start with the serial and name.
    virtual void StartAndroidUsb(SDlgFrame* frame, const std::wstring& name, const std::wstring& serial, int maxSize,
                                 int height) = 0;
    // An iPhone over USB: the frame's QuickTime session, then the capture.
    virtual void StartQuickTime(SDlgFrame* frame, const std::wstring& name, const std::wstring& udid) = 0;
    // Shows the frame normally; centred on the main window when asked.
    virtual void ShowFrame(SDlgFrame* frame, bool centreOnMain) = 0;
    virtual void SetFrameRate(SDlgFrame* frame, int framesPerSecond) = 0;
    // The session had started (its connected flag).
    virtual bool IsConnected(SDlgFrame* frame) = 0;
    virtual bool IsIPhone(SDlgFrame* frame) = 0;
    virtual const FrameUsageRecord* Usage(SDlgFrame* frame) = 0;
    // Stops the session and closes the frame (its teardown then ends with
    // UM_FRAME_FINISHED).
    virtual void Close(SDlgFrame* frame) = 0;
    // Destroys a finished frame and its video window.
    virtual void Destroy(SDlgFrame* frame, SDlgPlayWnd* playWnd) = 0;
};
