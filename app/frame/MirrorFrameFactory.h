#pragma once
// The main window's half that makes mirror frames: on UM_CREATE_MIRROR_WINDOWS
// (sent by a page) it makes one video window and one frame, registers the
// pair with the real-window handler and keeps it in the table of open frames,
// refusing a sixth (UM_DEVICE_LIMIT to the main window); it shows or closes a
// frame on UM_SHOW_FRAME, forgets a frame's host on UM_PLAYWND_DESTROYED and
// the frame itself on UM_FRAME_FINISHED.
//
// The main window owns one and offers it its messages (ProcessWindowMessage,
// before the pages; OnQueryNoFrames after them). UI thread, except
// IsDeviceLimitReached and Count, which any thread may ask.
//
// Messages (as the pages send them):
//   UM_CREATE_MIRROR_WINDOWS  wParam SDlgPlayWnd** (out), lParam SDlgFrame** (out);
//                             result 0 made, 1 refused (both out null)
//   UM_SHOW_FRAME             wParam SDlgFrame*, lParam 1 show and raise, 0 close
//   UM_PLAYWND_DESTROYED      wParam the frame's window handle
//   UM_FRAME_FINISHED         wParam SDlgFrame*; passed on to the pages
//   UM_QUERY_NO_FRAMES        1 when no frame is open
#include <memory>

#include "android/usb/AdbCleanupQueue.h"
#include "app/frame/MirrorFrameTable.h"
#include "platform/WinTypes.h"

class MirrorSetting;
class SDlgFrame;
class SDlgPlayWnd;
namespace SOUI {
class CSouiRealWndHandler;
}

class MirrorFrameFactory {
public:
    // mainWnd receives UM_DEVICE_LIMIT and every frame's reports; settings
    // give lockrender and what each frame reads (they outlive the factory).
    MirrorFrameFactory(HWND mainWnd, MirrorSetting* settings, SOUI::CSouiRealWndHandler* handler);
    ~MirrorFrameFactory();
    MirrorFrameFactory(const MirrorFrameFactory&) = delete;
    MirrorFrameFactory& operator=(const MirrorFrameFactory&) = delete;

    // The factory's messages; TRUE when handled (UM_FRAME_FINISHED and frames
    // it does not know are left unhandled, so the pages see them).
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

    LRESULT OnCreateMirrorWindows(SDlgPlayWnd** playOut, SDlgFrame** frameOut);
    // FALSE (not handled) for a frame that is not open.
    BOOL OnShowFrame(SDlgFrame* frame, LPARAM show);
    void OnPlayWndDestroyed(HWND frameHwnd);
    void OnFrameFinished(SDlgFrame* frame);
    LRESULT OnQueryNoFrames() const { return m_frames.Count() == 0 ? 1 : 0; }

    // Any thread: true while five or more frames are open.
    bool IsDeviceLimitReached() const { return m_frames.IsDeviceLimitReached(); }
    const MirrorFrameTable& Frames() const { return m_frames; }

private:
    HWND m_mainWnd;
    MirrorSetting* m_settings;
    SOUI::CSouiRealWndHandler* m_handler;
    MirrorFrameTable m_frames;
    // Shared with the frames' USB servers, which may outlive the factory.
    std::shared_ptr<Android::AdbCleanupQueue> m_adbCleanup = std::make_shared<Android::AdbCleanupQueue>();
};
