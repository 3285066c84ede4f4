/*
 * Runs the caption bar's start-up in two stages. OnInitDialog finds and wires the controls,
 * reports the first progress and posts a message to the host, and RunStartupSequence does the rest
 * when OnMessage receives it. The animation, the update check and the menu are reached through
 * m_services, so they can be replaced one by one. When the silent or the manual check starts the
 * updater, UpdaterStarted sets m_closingForUpdate and posts WM_CLOSE, and QueryClose then allows
 * closing without a question.
 */
#include "app/shellui/SPartCaption.h"

#include <cmath>

#include "app/shellui/SDlgWke.h"
#include "app/shellui/ShellJson.h"
#include "app/shellui/ShellLinks.h"
#include "app/startup/CLoadingAnimation.h"
#include "platform/CodePage.h"
#include "platform/WinMessage.h"
#include "shell/profile/ProductProfile.h"
#include "shell/update/CAppUpdateCheck.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/soui/CMgrModalStack.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SEvents.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/SMenuEx.h"

using namespace SOUI;

namespace {

constexpr const wchar_t* kProductTitle = L"Tovanel投屏";

// The update check and the menu are locals built anew for each call and gone when it returns,
// while the animation is the one shared instance.
SPartCaption::Services RealServices() {
    SPartCaption::Services s;
    s.sendState = [](const std::string& utf8) { CLoadingAnimation::Instance().SendState(utf8); };
    s.sendProgress = [](int percent) { CLoadingAnimation::Instance().SendProgress(percent); };
    s.sendExit = [] { CLoadingAnimation::Instance().SendExit(); };
    s.checkUpdate = [](HWND parent, const std::wstring& host, bool manual) {
        CAppUpdateCheck check;
        return check.CheckUpdate(parent, host, manual);
    };
    s.trackMenu = [](const SStringW& menuName, int x, int y, HWND owner, int scale) {
        SMenuEx menu;
        if (menu.LoadMenu(menuName)) menu.TrackPopupMenu(0, x, y, owner, scale);
    };
    return s;
}

}  // namespace

SPartCaption::SPartCaption(SHostWnd* host, SWindow* part)
    : ISCtrlPartHandler(host, part), m_menuName(L"SMENUEX:menu"), m_services(RealServices()) {}

SPartCaption::~SPartCaption() = default;

// The constructor fills every member and empty ones are skipped here, so no service is ever empty
// and the calls need no test. A replacement for the progress services must be in place before
// OnInitDialog, which already uses them.
void SPartCaption::SetServices(const Services& services) {
    if (services.sendState) m_services.sendState = services.sendState;
    if (services.sendProgress) m_services.sendProgress = services.sendProgress;
    if (services.sendExit) m_services.sendExit = services.sendExit;
    if (services.checkUpdate) m_services.checkUpdate = services.checkUpdate;
    if (services.trackMenu) m_services.trackMenu = services.trackMenu;
}

HWND SPartCaption::HostHwnd() const {
    auto* host = static_cast<SHostWnd*>(GetHost());
    return host ? host->m_hWnd : nullptr;
}

void SPartCaption::OnInitDialog() {
    HWND host = HostHwnd();
    CMgrModalStack::Instance()->AddWindow(host, true);
    m_title = FindChild(L"text_title");
    m_menuButton = FindChild(L"btn_menu");
    // The handler captures this, so the bar must outlive the button's subscription.
    if (m_menuButton) m_menuButton->subscribeEvent(EVT_CMD, [this](EventArgs* e) { return ShowMainMenu(e); });
    if (m_title) m_title->SetWindowText(kProductTitle);
    // The running-instance search finds the main window by this title.
    if (host) ::SetWindowTextW(host, kProductTitle);
    m_services.sendState(CodePage::WideToUtf8(L"加载中..."));
    m_services.sendProgress(30);
    m_services.sendProgress(60);
    // The rest runs once the main window's initialisation has returned.
    if (host) ::PostMessageW(host, WM_CAPTION_RUN_STARTUP, 0, 0);
}

// Claims its own message alone; for others the handled flag stays untouched.
LRESULT SPartCaption::OnMessage(UINT msg, WPARAM, LPARAM) {
    if (msg == WM_CAPTION_RUN_STARTUP) {
        SetMsgHandled(TRUE);
        RunStartupSequence();
    }
    return 0;
}

void SPartCaption::OnCopyData(WPARAM, LPARAM) {}

// The order matters: with the real service sendExit blocks until the animation has ended or been
// stopped, so the main window appears only after it is gone. The silent update check comes after
// the window is shown.
void SPartCaption::RunStartupSequence() {
    m_services.sendProgress(80);
    m_services.sendProgress(100);
    m_services.sendExit();
    HWND host = HostHwnd();
    if (host) ::ShowWindow(host, SW_SHOWNORMAL);
    if (m_updateCheckEnabled &&
        m_services.checkUpdate(::GetDesktopWindow(), ProductProfile::Instance().GetHost(ProfileHostKind::Api), false))
        UpdaterStarted();
    CMgrModalStack::Instance()->SetAllTopmost();
}

// The flag is set before WM_CLOSE is posted, so it already holds when the close is handled.
// Posting lets the caller finish first.
void SPartCaption::UpdaterStarted() {
    m_closingForUpdate = true;
    if (HWND host = HostHwnd()) ::PostMessageW(host, WM_CLOSE, 0, 0);
}

// The gap is 10 pixels at 100 percent, rounded to the nearest pixel: at 125 it is 12.5, so 13, and
// a button bottom of 40 gives y = 53.
POINT SPartCaption::MenuPoint(const RECT& buttonOnScreen, int scale) {
    const int offset = static_cast<int>(std::floor(10.0 * scale / 100.0 + 0.5));
    return POINT{buttonOnScreen.left, buttonOnScreen.bottom + offset};
}

// The button's rectangle is taken as client coordinates of the host and converted to screen
// coordinates. The gap follows the button's scale, the menu itself the part's scale, or 100
// without a part.
bool SPartCaption::ShowMainMenu(EventArgs*) {
    HWND host = HostHwnd();
    if (!m_menuButton || !host) return true;
    const CRect rc = m_menuButton->GetWindowRect();
    POINT topLeft{rc.left, rc.top}, bottomRight{rc.right, rc.bottom};
    ::ClientToScreen(host, &topLeft);
    ::ClientToScreen(host, &bottomRight);
    const RECT onScreen{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    const POINT at = MenuPoint(onScreen, m_menuButton->GetScale());
    const int partScale = GetPart() ? GetPart()->GetScale() : 100;
    m_services.trackMenu(m_menuName, at.x, at.y, host, partScale);
    return true;
}

// Menu choices arrive with code 0; other codes are control notifications and are left alone.
// Unknown ids return before SetMsgHandled, so they stay unclaimed.
void SPartCaption::OnCommand(UINT code, int id, HWND) {
    if (code != 0) return;
    ProductProfile& profile = ProductProfile::Instance();
    switch (id) {
    case kMenuTutorial: {
        // An address from the server settings wins over the built-in page, which serves only when
        // that setting is empty.
        std::wstring url = profile.GetServerSetting(L"jcurl");
        if (url.empty()) url = shellui::kTutorialPageUrl;
        shellui::OpenWebLink(url);
        break;
    }
    case kMenuCustomer:
        profile.OpenCustomerService(kProductTitle, L"pc_menu", 0, profile.GetHost(ProfileHostKind::Api));
        break;
    case kMenuFeedback:
        ShowFeedbackDlg();
        break;
    case kMenuUpdate:
        // With update checks disabled the command does nothing but still counts as handled.
        if (m_updateCheckEnabled) CheckUpdateByUser();
        break;
    case kMenuAbout: {
        SDlgWke about;
        about.SetPageKind(SDlgWke::kAboutPage);
        about.DoModal(CMgrModalStack::Instance()->GetTopWindow());
        break;
    }
    default:
        return;  // 888 and the rest belong to the main window
    }
    SetMsgHandled(TRUE);
}

void SPartCaption::ShowFeedbackDlg() {
    SDlgWke feedback;
    feedback.SetPageKind(SDlgWke::kFeedbackPage);
    feedback.DoModal(HostHwnd());
}

void SPartCaption::CheckUpdateByUser() {
    if (m_services.checkUpdate(::GetDesktopWindow(), ProductProfile::Instance().GetHost(ProfileHostKind::Api), true))
        UpdaterStarted();
}

// A running update overrides ask, so the box appears only when ask is true and no updater was
// started.
int SPartCaption::QueryClose(bool ask) {
    if (m_closingForUpdate) return 1;
    if (!ask) return 1;
    SDlgTipChina box(TR(L"提示", L"text"), TR(L"确定", L"text"), TR(L"取消", L"text"));
    box.AddText(TR(L"是否关闭客户端?", L"text"));
    return box.DoModal(CMgrModalStack::Instance()->GetTopWindow());
}

void SPartCaption::OpenCommunityPage(const std::wstring& url) {
    std::wstring target = url.empty() ? std::wstring(shellui::kCommunityPageUrl) : url;
    ProductProfile& profile = ProductProfile::Instance();
    const std::wstring userId = profile.GetUserId();
    // For a known user the target travels inside the login page's parameters: target t and user 7
    // give {"url":"t","u_id":"7"}. JsonString adds the quotes, so none belong in the pieces around
    // it.
    if (!userId.empty()) {
        const std::wstring json =
            L"{\"url\":" + shellui::JsonString(target) + L",\"u_id\":" + shellui::JsonString(userId) + L"}";
        target = profile.BuildPageUrl(json, L"Index/UserLogin/Ferrolin?", profile.GetHost(ProfileHostKind::Api));
    }
    // The address check in OpenWebLink applies to the final address, whether it was passed in,
    // built in or made by BuildPageUrl.
    shellui::OpenWebLink(target);
}
