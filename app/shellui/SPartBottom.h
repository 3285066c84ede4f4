#pragma once
// The main window's bottom bar (part "part_bottom", layout
// "LAYOUTGLOBAL:part_main_bottom"): links to the product's site and to
// customer service, the program's version, an update button shown only when
// the server knows a newer version, and between them the advertising banner,
// a web view on the profile's ad host that shows itself once its page has
// loaded. Page clicks go to the advertising library, its status texts come
// back into the page as adStatus('...').
//
// With ads switched off in the profile the banner loads nothing; without the
// advertising library the banner stays hidden and the rest works.
// Created by the main window with itself and its part control, attached with
// SCtrlPart::SetHandler (which runs OnInitDialog). UI thread only.
#include <string>

#include "app/shellui/CBLLAdvertiseUI.h"
#include "uikit/controls/SCtrlPart.h"

namespace SOUI {
class SHostWnd;
class EventArgs;
}  // namespace SOUI

class SPartBottom : public SOUI::ISCtrlPartHandler, public IBLLAdvertiseUI {
public:
    // The program's version as the bar shows it and compares it.
    static constexpr const wchar_t* kVersionText = L"2.4.1";
    static constexpr const wchar_t* kVersionCompare = L"241";

    SPartBottom(SOUI::SHostWnd* host, SOUI::SWindow* part);
    ~SPartBottom() override;

    void OnInitDialog() override;
    void OnCommand(UINT, int, HWND) override {}
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }
    // Handles nothing: status texts reach the banner by a direct call.
    void OnCopyData(WPARAM sender, LPARAM data) override;
    virtual bool ShowCustomerService(SOUI::EventArgs* e = nullptr);
    virtual bool PostCheckUpdate(SOUI::EventArgs* e = nullptr);

    void UpdateAdUser(CBLLAdvertiseUI* adUi) override;
    void RunAdScript(const std::wstring& script) override;

    // The update button is due: the latest version compares greater than "241".
    static bool IsUpdateDue(const std::wstring& latestVersion);

    SOUI::SWindow* GetBanner() const { return m_banner; }
    CBLLAdvertiseUI& GetAdUi() { return m_adUi; }
    bool IsInitialised() const { return m_initialised; }

private:
    void InitAdBanner();
    bool OnAdLoadState(SOUI::EventArgs* e);
    HWND HostHwnd() const;

    SOUI::SWindow* m_webButton = nullptr;
    SOUI::SWindow* m_customerButton = nullptr;
    SOUI::SWindow* m_updateButton = nullptr;
    SOUI::SWindow* m_versionText = nullptr;
    SOUI::SWindow* m_banner = nullptr;
    CBLLAdvertiseUI m_adUi;
    bool m_initialised = false;
};
