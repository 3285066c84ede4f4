#pragma once
// The mirror frames of one page (Android or iPhone) and the frame messages
// both pages answer alike. The table is written on the Wi-Fi link's loop or
// the AirPlay library's threads (Add) and read and changed on the UI and
// closing threads, so every access takes its mutex; nothing is sent to a
// frame or the main window while it is held.
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/WinTypes.h"

class IPageMainWindow;
class SDlgFrame;
class SDlgPlayWnd;

class PageFrames {
public:
    explicit PageFrames(bool iPhone) : m_iPhone(iPhone) {}

    void Add(SDlgFrame* frame, SDlgPlayWnd* playWnd);
    bool Has(SDlgFrame* frame);
    size_t Count();

    // The handlers; false when the frame is not one of this page's (the
    // message then goes on to the next page).
    // UM_SESSION_STOPPED: usage statistics, the frame's close road, the row
    // removed. A session may report its stop twice: only the first counts.
    bool OnSessionStopped(IPageMainWindow* main, SDlgFrame* frame);
    // UM_SESSION_STARTED, the half both pages share: a frame whose session is
    // still running is shown and centred on the main window (*shown); a
    // session that has stopped already (a failed start also reports
    // "started") leaves its frame as it is.
    bool OnSessionStarted(IPageMainWindow* main, SDlgFrame* frame, bool* shown);
    // UM_FRAME_FINISHED: the frame and its video window are destroyed and forgotten.
    bool OnFrameFinished(IPageMainWindow* main, SDlgFrame* frame);
    // UM_DISCONNECT_TEXT: a reason for one of its frames marks its row failed,
    // except the end of a Wi-Fi phone's stream after its session had started
    // (the phone stopped casting): handled, and the row goes with the stop.
    // Whether it had started is the frame's own knowledge, not this page's
    // UM_SESSION_STARTED, which is posted and may come after the end.
    bool OnDisconnectText(IPageMainWindow* main, const std::wstring* reason, SDlgFrame* frame);
    // UM_SESSION_STOPPED, UM_FRAME_FINISHED and UM_DISCONNECT_TEXT to the
    // handlers above; false for any other message.
    bool OnFrameMessage(IPageMainWindow* main, UINT msg, WPARAM wParam, LPARAM lParam);
    // Stop: UM_CLOSE_FRAME to every frame (any thread).
    void PostCloseToAll(IPageMainWindow* main);

    // The Android session's tags for a media connection that ended by itself.
    static bool IsStreamEnd(const std::wstring& reason);

private:
    const bool m_iPhone;
    std::mutex m_lock;
    std::map<SDlgFrame*, SDlgPlayWnd*> m_frames;
    std::set<SDlgFrame*> m_stopped;  // frames whose session stop was handled
};
