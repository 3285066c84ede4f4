#pragma once
// "gifplayer": shows an animated skin ("skin", a "gif" skin) and steps its
// frames on the host's animation timeline (one tick counted as 10 ms) while it
// is visible. Each new frame is armed with the delay of the frame that showed
// before it (the skin's active frame until the coming paint); a delay of 0
// counts as 90 ms. Hiding stops the animation and keeps the frame; showing
// resumes from it with a fresh countdown. UI thread only.
#include "uikit/soui/SInterfaces.h"
#include "uikit/soui/SWindow.h"

namespace SOUI {

class SSkinAni;

class SGifPlayer : public SWindow, public ITimelineHandler {
    SOUI_CLASS_NAME(SWindow, L"gifplayer")
public:
    ~SGifPlayer() override;
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    SIZE GetDesiredSize(int wid, int hei) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnNextFrame() override;

    // A new "gif" (gif) or "apng" skin from a file; false when no such skin
    // class exists or nothing decoded.
    bool PlayFile(const SStringW& path, bool gif = true);

    SSkinAni* GetSkin() const { return m_skin; }
    int GetFrame() const { return m_frame; }
    int GetCountdown() const { return m_countdown; }

protected:
    void OnPaint(IRenderTarget* rt) override;

private:
    int DelayMs() const;
    void StartTicks();
    void StopTicks();

    SSkinAni* m_skin = nullptr;
    std::unique_ptr<ISkinObj> m_ownSkin;  // a skin made by PlayFile
    int m_frame = 0;
    int m_countdown = 0;
    bool m_ticking = false;  // registered with the host's timeline
};

}  // namespace SOUI
