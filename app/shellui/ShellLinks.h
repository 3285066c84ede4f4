#pragma once
// Web addresses the shell opens in the user's browser: through the desktop's
// opener (xdg-open, argument vector, never a shell), and only http and https
// addresses. Addresses from pages and from the server ("file:", "javascript:",
// anything else) are refused. UI thread.
#include <string>

#include "platform/WinTypes.h"

namespace SOUI {
class SApplication;
}

namespace shellui {

// The built-in pages of the maker's site.
inline constexpr const wchar_t* kTutorialPageUrl = L"https://www.tovanel.com/tutorial/";
inline constexpr const wchar_t* kCommunityPageUrl = L"https://www.tovanel.com/community/";
inline constexpr const wchar_t* kProductPageUrl = L"https://www.tovanel.com/";

// An absolute http(s) address with a host, without blanks or control characters.
bool IsOpenableWebUrl(const std::wstring& url);
// Starts the opener for an openable address; true when it started.
bool OpenWebLink(const std::wstring& url);

// The help pages the layouts' links name ("@string/help", ...) that the
// resources do not define, as pages of the product profile's site.
struct HelpPage {
    const wchar_t* name;
    const wchar_t* path;
};
inline constexpr HelpPage kHelpPages[] = {
    {L"help", L"Index/Ferrolin/Help"},
    {L"usblink", L"Index/Ferrolin/UsbHelp"},
    {L"iosusblink", L"Index/Ferrolin/IosUsbHelp"},
};
// A page of a site: the two joined by exactly one "/", whether or not the
// site ends with one or the path starts with one.
std::wstring SitePageUrl(const std::wstring& site, const std::wstring& path);
// The layouts' links open through OpenWebLink; the help pages above are
// defined where the string table lacks them. After the resources are loaded.
void InstallProgramLinks(SOUI::SApplication& app);

}  // namespace shellui

// An empty url takes the default; true when the opener started.
bool OpenUrlOrDefault(HWND owner, const std::wstring& url, const std::wstring& defaultUrl);
// The product's web site: the profile's product page, else the built-in one.
bool OpenProductSite(HWND owner);
