#pragma once
// What the frame's toolbar asks of the frame (its sessions, video window,
// arrangement, boxes and statistics), and the palette as an arranged window
// beside the frame. UI thread only.
#include "app/frame/FrameToolbar.h"
#include "app/frame/SDlgFrame.h"
#include "app/frame/WindowArrangement.h"

class SDlgFrame::ToolbarHost : public IFrameToolbarHost, public IArrangedWindow {
public:
    explicit ToolbarHost(SDlgFrame& frame) : m_frame(frame) {}

    void CloseRoad() override;
    bool IsConnected() override;
    bool IsSessionStarted() override;
    bool IsAndroidOverUsb() override;
    bool SetTopMost(bool topMost) override;
    void Rotate() override;
    bool PushScreenPower(int mode) override;
    void SetVideoFill(bool fill) override;
    void VideoSysCommand(WPARAM command, bool post) override;
    bool FullArea() override;
    void PlacePalette(const SOUI::CRect& anchor) override;
    void UnplacePalette() override;
    void ApplyArrangement() override;
    const MirrorSetting& Settings() override;
    void ShowErrorBox(const std::wstring& headline, const std::wstring& detail, const std::wstring& origin) override;
    void ShowInExplorer(const std::wstring& path) override;
    void ReportScreenshot(const MirrorSetting& setting) override;
    void ReportRecord(const MirrorSetting& setting, int64_t startSeconds) override;
    void OnBoardShown(bool shown) override;
    void OnMoveTipShown(bool shown) override;
    void SetQuickTimeClose(bool close) override;
    void CaptureJobStarted() override;
    void CaptureJobEnded() override;

    // The palette's window as the arrangement moves it.
    SOUI::CRect GetArrangedRect() const override;
    void MoveArranged(const SOUI::CRect& rect) override;

private:
    SDlgFrame& m_frame;
    MirrorSetting m_defaults;  // when the frame was given no settings
};
