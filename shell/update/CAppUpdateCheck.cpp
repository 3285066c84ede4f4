#include "shell/update/CAppUpdateCheck.h"

#include <cwchar>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/debug/CDebugStr.h"
#include "foundation/hooks/CSrvProduct.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/StringFormat.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "foundation/window/CSysSpecialFolder.h"
#include "platform/ProcessSpawn.h"
#include "platform/SpawnUtil.h"
#include "platform/WinMessage.h"
#include "platform/WinUser.h"
#include "shell/profile/ProductProfile.h"
#include "shell/update/VersionNumber.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/soui/CMgrModalStack.h"
#include "uikit/soui/SApplication.h"

namespace {

// The start failures, with the codes the Windows shell gives for them.
constexpr int kStartFileNotFound = 2;
constexpr int kStartAccessDenied = 5;
constexpr int kStartNoResources = 0;

std::wstring Tr(const wchar_t* text) { return SOUI::TR(text, L"text"); }

// The program's message box, titled "提示": one line, the OK text and the NO
// text (empty: no NO button), modal over owner. Results 1 OK, 2 NO, 8 closed,
// -1 when no box could be shown. The update prompt is laid out once more just
// before it runs.
int ShowTip(HWND owner, const wchar_t* line, const wchar_t* okText, const wchar_t* noText, bool relayout = false) {
    SOUI::SDlgTipChina box(Tr(L"提示"), Tr(okText), noText[0] ? Tr(noText) : std::wstring());
    box.AddText(Tr(line));
    if (relayout) box.SetFlagAndRelayout(0);
    return box.DoModal(owner);
}

bool IsForced() {
    const std::wstring value = ProductProfile::Instance().GetServerSetting(L"ForceUpdate");
    return std::wcstol(value.c_str(), nullptr, 10) > 0;  // _wtoi: leading digits, else 0
}

}  // namespace

std::wstring CAppUpdateCheck::DefaultUpdaterPath() {
    std::wstring dir;
    if (!GetModuleDir(dir)) return L"ZaRa";
    return dir + L"ZaRa";
}

std::wstring CAppUpdateCheck::DefaultIniPath() {
    std::wstring module;
    GetModulePath(module);
    return CSysSpecialFolder::GetFolder(CSIDL_COMMON_APPDATA) + PathGetFileName(module, true) + L"/config.ini";
}

std::vector<std::wstring> CAppUpdateCheck::BuildArguments(const std::wstring& host, const std::wstring& exePath) const {
    // Keyed like the command-line builder: written in ascending key order.
    std::map<std::wstring, std::wstring> entries;
    entries[L"/urlbasemain"] = host;
    entries[L"/verinfo"] = ProductProfile::Instance().GetChannelCode();
    entries[L"/appfile"] = exePath;
    entries[L"/ppid"] = FormatW(L"%d", static_cast<int>(getpid()));
    entries[L"/oversea"] = L"0";
    const std::wstring iniPath = g_pSrvProduct ? g_pSrvProduct->GetConfigPath() : WinUtil::GetConfigPath();
    if (iniPath != DefaultIniPath()) entries[L"/inipath"] = iniPath;
    std::vector<std::wstring> arguments;
    for (const auto& [key, value] : entries) arguments.push_back(key + L"=" + value);
    return arguments;
}

int CAppUpdateCheck::StartUpdater(const std::wstring& updater, const std::vector<std::wstring>& arguments) const {
    const std::string path = Unicode2Utf8Str(updater);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return kStartFileNotFound;
    if (!platform::IsExecutableFile(path)) return kStartAccessDenied;
    std::vector<std::string> argv{path};
    for (const std::wstring& a : arguments) argv.push_back(Unicode2Utf8Str(a));
    return SpawnUtil::StartDetached(argv) ? 0 : kStartNoResources;
}

bool CAppUpdateCheck::CheckUpdate(HWND parent, const std::wstring& host, bool manual) {
    ProductProfile& profile = ProductProfile::Instance();
    const std::wstring latest = profile.GetLatestVersion();
    const std::wstring local = profile.GetLocalVersion();
    const std::optional<int> order = CompareVersionNumbers(latest, local);
    if (!order) CDebugStr::Output(L"版本号无法比较: latest=%ls local=%ls", latest.c_str(), local.c_str());
    if (!order || *order <= 0) {
        if (manual) ShowTip(SOUI::CMgrModalStack::Instance()->GetTopWindow(), L"当前已是最新版！", L"确认", L"");
        return false;
    }

    const bool forced = IsForced();
    const HWND owner = SOUI::CMgrModalStack::Instance()->GetTopWindow();
    if (owner && IsWindow(owner)) SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    const int answer = ShowTip(owner, L"检测到新版本，是否关闭软件并更新？", L"更新", forced ? L"" : L"取消", true);
    // A forced update goes on whatever the answer, the close button included.
    if (answer != IDOK && !forced) return false;

    std::wstring exePath;
    if (!GetModulePath(exePath)) {
        ShowTip(parent, L"Error:无法获取本产品路径", L"确认", L"");
        return false;
    }
    const std::wstring updater = m_updaterPath.empty() ? DefaultUpdaterPath() : m_updaterPath;
    const int failure = StartUpdater(updater, BuildArguments(host, exePath));
    if (failure == 0) return true;
    // The number goes into the translated text, so the line is built here.
    SOUI::SDlgTipChina box(Tr(L"提示"), Tr(L"确认"), L"");
    box.AddText(FormatW(Tr(L"Error:无法启动更新器,%d").c_str(), failure));
    box.DoModal(parent);
    return false;
}
