/*
 * Passes web addresses to the desktop's opener, with OpenWebLink as the common gate that checks
 * each one first. The layouts' links are routed through the same gate by InstallProgramLinks.
 */
#include "app/shellui/ShellLinks.h"

#include <cwctype>

#include "foundation/debug/CDebugStr.h"
#include "foundation/process/CChildProcess.h"
#include "shell/profile/ProductProfile.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SLinkOpener.h"

namespace shellui {

bool IsOpenableWebUrl(const std::wstring& url) {
    std::wstring lower;
    for (wchar_t c : url.substr(0, 8)) lower += static_cast<wchar_t>(std::towlower(c));
    size_t hostStart = 0;
    if (lower.rfind(L"https://", 0) == 0) hostStart = 8;
    else if (lower.rfind(L"http://", 0) == 0) hostStart = 7;
    else return false;
    // Refuses an address that ends after the scheme or goes straight on to a path, query or
    // fragment, since it names no host.
    if (hostStart >= url.size() || url[hostStart] == L'/' || url[hostStart] == L'?' || url[hostStart] == L'#')
        return false;
    for (wchar_t c : url)
        if (c <= L' ' || c == 0x7F) return false;
    return true;
}

bool OpenWebLink(const std::wstring& url) {
    if (!IsOpenableWebUrl(url)) {
        CDebugStr::Output(L"shell: refused to open a non-web address");
        return false;
    }
    CChildProcess opener;
    if (opener.StartShell(url, {}, false) != CHILD_START_OK) return false;
    opener.CloseProcess();  // the opener hands over to the browser; nobody waits for it
    return true;
}

// Site "s//" and path "/help" give "s/help"; an empty path gives "s/".
std::wstring SitePageUrl(const std::wstring& site, const std::wstring& path) {
    std::wstring url = site;
    while (!url.empty() && url.back() == L'/') url.pop_back();
    size_t start = 0;
    while (start < path.size() && path[start] == L'/') ++start;
    return url + L'/' + path.substr(start);
}

void InstallProgramLinks(SOUI::SApplication& app) {
    SOUI::SetLinkOpener([](const SOUI::SStringW& target) { return OpenWebLink(target.c_str()); });
    const std::wstring site = ProductProfile::Instance().GetHost(ProfileHostKind::QrPage);
    for (const HelpPage& page : kHelpPages) {
        SOUI::SStringW ref(L"@string/");
        ref += page.name;
        // A lookup that returns the reference unchanged counts as undefined, so names the
        // resources define keep their own value.
        if (app.GetString(ref) == ref) app.SetNamedString(page.name, SitePageUrl(site, page.path).c_str());
    }
}

}  // namespace shellui

// Only an empty url takes the default; one that the address check refuses makes the call fail
// instead.
bool OpenUrlOrDefault(HWND, const std::wstring& url, const std::wstring& defaultUrl) {
    return shellui::OpenWebLink(url.empty() ? defaultUrl : url);
}

bool OpenProductSite(HWND owner) {
    return OpenUrlOrDefault(owner, ProductProfile::Instance().GetProductPageUrl(), shellui::kProductPageUrl);
}
