/*
 * Drives the main window's bottom bar: an advertising banner, buttons for the web site, customer
 * service and updates, and the version text. OnInitDialog connects the controls it finds and skips
 * those the layout lacks. The banner's page and the advertising library talk through m_adUi, which
 * calls back into this bar to run scripts and to pass on the user id. The banner's visibility
 * follows the load notices of its page.
 */
#include "app/shellui/SPartBottom.h"

#include <cwchar>

#include "app/shellui/ShellJson.h"
#include "app/shellui/ShellLinks.h"
#include "app/shellui/ShellWebView.h"
#include "foundation/hooks/ThemeNames.h"
#include "platform/WinMessage.h"
#include "shell/profile/ProductProfile.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SEvents.h"
#include "uikit/soui/SHostWnd.h"

using namespace SOUI;

SPartBottom::SPartBottom(SHostWnd* host, SWindow* part) : ISCtrlPartHandler(host, part) {}

SPartBottom::~SPartBottom() = default;

HWND SPartBottom::HostHwnd() const {
    // The cast relies on the constructor, which accepts only an SHostWnd as host.
    auto* host = static_cast<SHostWnd*>(GetHost());
    return host ? host->m_hWnd : nullptr;
}

bool SPartBottom::IsUpdateDue(const std::wstring& latestVersion) {
    // An empty latest version compares lowest and an equal one gives 0, so neither makes an update
    // due.
    return std::wcscmp(latestVersion.c_str(), kVersionCompare) > 0;
}

void SPartBottom::OnInitDialog() {
    InitAdBanner();
    m_webButton = FindChild(L"btn_web");
    m_customerButton = FindChild(L"btn_customer");
    m_updateButton = FindChild(L"btn_update");
    m_versionText = FindChild(L"version");
    if (m_webButton)
        m_webButton->subscribeEvent(EVT_CMD, [this](EventArgs*) { return OpenProductSite(HostHwnd()); });
    if (m_customerButton)
        m_customerButton->subscribeEvent(EVT_CMD, [this](EventArgs* e) { return ShowCustomerService(e); });
    if (m_updateButton)
        m_updateButton->subscribeEvent(EVT_CMD, [this](EventArgs* e) { return PostCheckUpdate(e); });
    if (m_versionText) m_versionText->SetWindowText(TR(L"版本号：v", L"text") + kVersionText);
    if (m_updateButton)
        m_updateButton->SetVisible(IsUpdateDue(ProductProfile::Instance().GetLatestVersion()) ? TRUE : FALSE, TRUE);
    m_initialised = true;
}

void SPartBottom::InitAdBanner() {
    m_banner = FindChild(L"ui_ad");
    // Subscribed before the address is set below, so that the page's first load notice is not
    // missed.
    if (m_banner)
        m_banner->subscribeEvent(shellui::PageNotifyEventId(), [this](EventArgs* e) { return OnAdLoadState(e); });
    ProductProfile& profile = ProductProfile::Instance();
    // Without the advertising library the banner has nothing to talk to: it stays hidden.
    if (m_banner && profile.IsAdsEnabled() && m_adUi.IsLibraryLoaded()) {
        const std::wstring json = L"{\"theme\":" + shellui::JsonString(GetThemeName()) + L",\"dev\":\"soui\"}";
        const std::wstring url =
            profile.BuildPageUrl(json, L"Index/Ad/newClientAd?", profile.GetHost(ProfileHostKind::Ads));
        m_banner->SetAttribute(L"url", SStringW(url.c_str()));
    } else if (m_banner) {
        m_banner->SetVisible(FALSE, TRUE);
    }
    // Done for a hidden banner too. SetAdWindow has to come before BindAdJs, which returns false
    // without a banner window.
    m_adUi.SetAdWindow(m_banner);
    m_adUi.SetHostWnd(HostHwnd());
    // The library may already have sent statuses, since m_adUi registered in its constructor;
    // until this call they find no bar and are dropped.
    m_adUi.SetAdUI(this);
    m_adUi.BindAdJs();
}

bool SPartBottom::OnAdLoadState(EventArgs* e) {
    const int code = shellui::PageNotifyCode(e);
    if (!m_banner) return false;
    // A banner hidden after a failed request returns when a later load succeeds; other codes leave
    // its visibility alone.
    if (code == shellui::kPageLoaded) {
        m_banner->SetVisible(TRUE, TRUE);
        shellui::RefreshPageView(m_banner);
    }
    else if (code == shellui::kPageRequestFailed) m_banner->SetVisible(FALSE, TRUE);
    return false;  // not consumed
}

void SPartBottom::OnCopyData(WPARAM, LPARAM) {}

bool SPartBottom::ShowCustomerService(EventArgs*) {
    ProductProfile& profile = ProductProfile::Instance();
    profile.OpenCustomerService(L"Tovanel投屏", L"pc_button", 0, profile.GetHost(ProfileHostKind::Api));
    return true;
}

bool SPartBottom::PostCheckUpdate(EventArgs*) {
    // Posted, so the button's event is finished before the host acts on it. Without a host window
    // nothing is sent.
    if (HWND host = HostHwnd()) ::PostMessageW(host, WM_COMMAND, 4, 0);
    return true;
}

void SPartBottom::UpdateAdUser(CBLLAdvertiseUI* adUi) {
    AdvertiseManager* manager = adUi ? adUi->GetManager() : nullptr;
    // CBLLAdvertiseUI::OnAdClick calls this before it forwards a click, so the id is read afresh
    // each time and a changed user is picked up with the next click. Without the library there is
    // no manager and nothing to tell.
    if (manager) manager->SetUserId(ProductProfile::Instance().GetUserId().c_str());
}

void SPartBottom::RunAdScript(const std::wstring& script) {
    if (m_banner) shellui::RunPageScript(m_banner, script);
}
