/*
 * Loads the advertising library, registers this object with the library's manager and carries
 * traffic both ways: status texts become a script for the banner page, page clicks go to the
 * manager. The loader ends up with all four exports or with no module at all, and a null manager
 * turns the receiver's calls into the library into no-ops. A status may arrive on another thread,
 * so it reaches the bar through a shared StatusTarget whose pointer is read on the UI thread. On
 * destruction the receiver unregisters first, while the library is still loaded.
 */
#include "app/shellui/CBLLAdvertiseUI.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QThread>
#include <mutex>

#include "app/shellui/ShellJson.h"
#include "app/shellui/ShellWebView.h"
#include "foundation/debug/CDebugStr.h"
#include "foundation/utility/PathUtil.h"
#include "platform/CodePage.h"
#include "uikit/soui/SApplication.h"

namespace {

std::mutex g_pathMutex;
std::wstring g_libraryPath;  // guarded by g_pathMutex; empty: beside the program

}  // namespace

// ---------------------------------------------------------------- loader

std::wstring CBLLAdvertiseMgrLoader::DefaultLibraryPath() {
    // A directory of "/opt/app" gives "/opt/app/adv.so". A failed lookup gives an empty path,
    // which the loader's constructor does not pass to dlopen.
    std::wstring dir;
    if (!GetModuleDir(dir)) return {};
    if (!dir.empty() && dir.back() != L'/') dir += L'/';
    return dir + L"adv.so";
}

void CBLLAdvertiseMgrLoader::SetLibraryPath(const std::wstring& path) {
    // Affects only loaders built afterwards, since a loader reads the path once, in its
    // constructor.
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_libraryPath = path;
}

std::wstring CBLLAdvertiseMgrLoader::GetLibraryPath() {
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        if (!g_libraryPath.empty()) return g_libraryPath;
    }
    return DefaultLibraryPath();
}

CBLLAdvertiseMgrLoader::CBLLAdvertiseMgrLoader() {
    const std::wstring path = GetLibraryPath();
    // A full path only: the library is never searched for on the system's paths.
    if (!path.empty() && path.front() == L'/')
        m_module = dlopen(CodePage::WideToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
        m_error = SOUI::TR(kLoadFailText, L"text").c_str();
        // Can be null, for instance when the path had no leading "/" and dlopen was not tried;
        // hence the fallback text below.
        const char* why = dlerror();
        CDebugStr::Output(L"advertising: %ls (%ls: %s)", m_error.c_str(), path.c_str(), why ? why : "not found");
        return;
    }
    // Each lookup runs only if the one before it succeeded, so testing release2 alone covers all
    // four. The members are set after that test, which keeps IsLoaded() false for a library that
    // has only some of the exports.
    auto get = reinterpret_cast<GetAdvertiseMgrFn>(dlsym(m_module, kAdvExportGet));
    auto get2 = get ? reinterpret_cast<GetAdvertiseMgr2Fn>(dlsym(m_module, kAdvExportGet2)) : nullptr;
    auto release = get2 ? reinterpret_cast<ReleaseAdvertiseMgrFn>(dlsym(m_module, kAdvExportRelease)) : nullptr;
    auto release2 = release ? reinterpret_cast<ReleaseAdvertiseMgr2Fn>(dlsym(m_module, kAdvExportRelease2)) : nullptr;
    if (!release2) {
        m_error = SOUI::TR(kExportFailText, L"text").c_str();
        CDebugStr::Output(L"advertising: %ls (%ls)", m_error.c_str(), path.c_str());
        dlclose(m_module);
        m_module = nullptr;
        return;
    }
    m_get = get;
    m_get2 = get2;
    m_release = release;
    m_release2 = release2;
}

CBLLAdvertiseMgrLoader::~CBLLAdvertiseMgrLoader() {
    if (!m_module) return;
    // The export's code lives in the module, so it has to run before dlclose.
    if (m_release) m_release();
    dlclose(m_module);
}

AdvertiseManager* CBLLAdvertiseMgrLoader::GetAdvertiseMgr() const { return m_get ? m_get() : nullptr; }

// ---------------------------------------------------------------- receiver

CBLLAdvertiseUI::CBLLAdvertiseUI() { Attach(); }

CBLLAdvertiseUI::~CBLLAdvertiseUI() {
    // The library must not call back into a receiver that is going.
    if (m_manager) m_manager->Register(nullptr);
    m_manager = nullptr;
    m_status->adUi = nullptr;  // a status already handed to the UI thread finds nobody
}

void CBLLAdvertiseUI::Attach() {
    m_adWindow = nullptr;
    m_hostWindow = nullptr;
    m_adUi = nullptr;
    m_manager = m_loader.GetAdvertiseMgr();
    if (m_manager) m_manager->Register(this);
}

std::wstring CBLLAdvertiseUI::BuildStatusScript(const std::wstring& status) {
    return L"adStatus(" + shellui::ScriptString(status) + L")";
}

void CBLLAdvertiseUI::OnAdStatus(const wchar_t* status) {
    const std::wstring script = BuildStatusScript(status ? status : L"");
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The queued call holds its own reference, so the target outlives this object if the call runs
    // after the destructor.
    std::shared_ptr<StatusTarget> target = m_status;
    if (QThread::currentThread() == app->thread()) {
        if (target->adUi) target->adUi->RunAdScript(script);
        return;
    }
    // Another thread: the UI thread runs its own copy of the script later.
    QMetaObject::invokeMethod(
        app, [target, script] {
            if (target->adUi) target->adUi->RunAdScript(script);
        },
        Qt::QueuedConnection);
}

bool CBLLAdvertiseUI::BindAdJs() {
    if (!m_adWindow) return false;
    shellui::BindPageFunction(
        m_adWindow, "adClick",
        [this](SOUI::SWindow*, const std::vector<std::wstring>& args) {
            OnAdClick(args);
            return std::wstring();
        },
        1);
    return true;
}

void CBLLAdvertiseUI::OnAdClick(const std::vector<std::wstring>& args) {
    // The user id goes first, so that the manager has it when the click arrives.
    if (m_adUi) m_adUi->UpdateAdUser(this);
    // Missing arguments count as empty: a call with just "x" is passed on as ("x", "", ""), and
    // one without arguments only updates the user id.
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::wstring(); };
    const std::wstring a = arg(0), b = arg(1), c = arg(2);
    if (!a.empty() && m_manager) m_manager->OnAdClick(a.c_str(), b.c_str(), c.c_str());
}
