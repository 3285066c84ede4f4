#pragma once
// A phone asks to connect: the user confirms (1) or cancels (2) within ten
// seconds, the countdown on the cancel button; closing gives 8. Runs modally
// over its owner. UI thread only.
#include <string>

#include "uikit/bases/SDlgBase.h"

class SDlgConnect : public SOUI::SDlgBase {
public:
    explicit SDlgConnect(std::wstring deviceName);

    static constexpr UINT_PTR kCountdownTimerId = 53;
    static constexpr UINT kCountdownPeriodMs = 1000;
    static constexpr int kCountdownStart = 10;
    enum Result { kConnect = 1, kCancel = 2, kClosed = 8 };

    int GetCountdown() const { return m_countdown; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    EVENT_MAP_BEGIN()
        EVENT_NAME_COMMAND(L"btn_ok", OnOk)
        EVENT_NAME_COMMAND(L"btn_cancel", OnCancelButton)
        EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_MAP_END2(SOUI::SDlgBase)

    void OnInitDialog();
    bool OnTimer(UINT_PTR id);
    void OnOk();
    void OnCancelButton();
    void OnClose();
    // IDCANCEL from the window system closes, as the close box does.
    void OnCancel() override { OnClose(); }
    void ShowCountdown();

    std::wstring m_deviceName;
    SOUI::SWindow* m_cancelButton = nullptr;
    int m_countdown = kCountdownStart;
};
