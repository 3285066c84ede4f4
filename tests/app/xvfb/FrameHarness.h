#pragma once
// What the mirror frame tests share: a small main window that routes the
// frame messages to the real MirrorFrameFactory, plays the page that owns the
// frames (it destroys a frame and its video window when the frame reports its
// end) and notes every report a frame sends it; and counts of what the
// process holds (threads, descriptors) to see that a frame leaves nothing.
// UI thread (the test's), on the test program's Xvfb.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/MirrorFrameFactory.h"
#include "app/frame/SDlgFrame.h"
#include "app/frame/SDlgPlayWnd.h"
#include "app/setting/MirrorSetting.h"
#include "foundation/hooks/MainDlgPort.h"
#include "platform/qt/CMessageWindow.h"

namespace ft {

class FrameTestHost : public CMessageWindow, public IMainDlgPort {
public:
    struct Report {
        UINT msg = 0;
        SDlgFrame* frame = nullptr;
        WPARAM wp = 0;
        std::wstring text;  // UM_DISCONNECT_TEXT
    };

    // Needs the toolkit (xt::EnsureToolkit). Installs itself as the main window.
    FrameTestHost();
    // Closes the frames still open and waits for their end.
    ~FrameTestHost() override;

    // As a page does: UM_CREATE_MIRROR_WINDOWS; false when refused.
    bool MakeFrame(SDlgFrame** frame, SDlgPlayWnd** play = nullptr);
    // A frame shown with its video window rendering a blue picture from the
    // frame's cache, as no session starts it; false when it presented nothing.
    bool MakeRenderingFrame(SDlgFrame** frame, SDlgPlayWnd** play);
    // Pumps until a report of msg (for the frame, or any frame when null) arrived.
    bool WaitFor(UINT msg, SDlgFrame* frame = nullptr, int ceilingMs = 20000);
    size_t Count(UINT msg, SDlgFrame* frame = nullptr) const;
    // Index of the first report of msg for the frame; -1 when none.
    int IndexOf(UINT msg, SDlgFrame* frame = nullptr) const;
    // True once the frame's windows were destroyed after its end.
    bool Gone(SDlgFrame* frame) const { return m_gone.count(frame) != 0; }
    // Closes the frame as a page does (UM_CLOSE_FRAME) and waits until it is gone.
    bool CloseAndWait(SDlgFrame* frame, int ceilingMs = 60000);

    HWND GetHwnd() override { return m_hWnd; }
    bool IsSimulatedKeyboard() override { return false; }
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    MirrorSetting settings;
    std::unique_ptr<MirrorFrameFactory> factory;
    std::vector<Report> reports;
    // Called with each report as it arrives (on the UI thread, inside its message).
    std::function<void(const Report&)> onReport;
    // Called after a finished frame's window was destroyed and before its video window is.
    std::function<void(SDlgPlayWnd*)> betweenWindows;

private:
    std::map<SDlgFrame*, SDlgPlayWnd*> m_frames;  // the page's table
    std::map<SDlgFrame*, bool> m_gone;
    size_t m_reported = 0;
};

// What the process holds now.
int ThreadCount();
int DescriptorCount();
// The names of the process's threads (for failure messages).
std::string ThreadNames();

}  // namespace ft
