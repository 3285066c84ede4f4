#pragma once
// The program's side of the advertising library: the loader of "adv.so"
// (beside the program, never searched for elsewhere) and the receiver the
// library calls back, which hands status texts to the banner page and page
// clicks to the library.
//
// A missing library or export is no reason to stop the program: the loader
// reports it (IsLoaded false), the bar hides its banner and everything else
// works. UI thread, except CBLLAdvertiseUI::OnAdStatus (any thread; the
// library must not call it once Register(nullptr) has returned).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "shell/advertise/AdvertiseInterfaces.h"

namespace SOUI {
class SWindow;
}

class CBLLAdvertiseUI;

// The bar as the receiver sees it.
class IBLLAdvertiseUI {
public:
    // A page click: the library is told the current user id.
    virtual void UpdateAdUser(CBLLAdvertiseUI* adUi) = 0;
    // Runs a script in the banner page. UI thread.
    virtual void RunAdScript(const std::wstring& script) = 0;

protected:
    ~IBLLAdvertiseUI() = default;
};

class CBLLAdvertiseMgrLoader {
public:
    // Loads the library from the current library path (below) and resolves
    // the four exports in their order, stopping at the first missing one.
    CBLLAdvertiseMgrLoader();
    // The release export, then the library is unloaded.
    virtual ~CBLLAdvertiseMgrLoader();
    CBLLAdvertiseMgrLoader(const CBLLAdvertiseMgrLoader&) = delete;
    CBLLAdvertiseMgrLoader& operator=(const CBLLAdvertiseMgrLoader&) = delete;

    bool IsLoaded() const { return m_get != nullptr; }
    // The texts a failed load would have shown ("" when loaded).
    const std::wstring& GetError() const { return m_error; }
    AdvertiseManager* GetAdvertiseMgr() const;

    // "adv.so" beside the program; tests point it elsewhere (empty: default).
    static void SetLibraryPath(const std::wstring& path);
    static std::wstring GetLibraryPath();
    static std::wstring DefaultLibraryPath();

    static constexpr const wchar_t* kLoadFailText = L"error:can't load adv,please reinstall";
    static constexpr const wchar_t* kExportFailText = L"error:can't get adv function,,please reinstall";

private:
    void* m_module = nullptr;
    GetAdvertiseMgrFn m_get = nullptr;
    GetAdvertiseMgr2Fn m_get2 = nullptr;
    ReleaseAdvertiseMgrFn m_release = nullptr;
    ReleaseAdvertiseMgr2Fn m_release2 = nullptr;
    std::wstring m_error;
};

class CBLLAdvertiseUI : public IBLLAdvertiseMgrInterface {
public:
    // Loads the library and registers with its manager (when it loaded).
    CBLLAdvertiseUI();
    ~CBLLAdvertiseUI() override;

    void SetAdWindow(SOUI::SWindow* banner) { m_adWindow = banner; }
    void SetHostWnd(HWND host) { m_hostWindow = host; }
    void SetAdUI(IBLLAdvertiseUI* adUi) { m_adUi = adUi; m_status->adUi = adUi; }

    // The status as the call "adStatus('<status>')", the text escaped as a
    // script string, run in the banner: at once on the UI thread; from another
    // thread a copy is handed to the UI thread, which runs it unless the bar
    // has gone meanwhile (the library's call never waits for the UI thread).
    void OnAdStatus(const wchar_t* status) override;
    // Binds "adClick" on the banner (only there); false without a banner.
    bool BindAdJs() override;

    // The page function: the library learns the user id, then a click with
    // a non-empty first text goes to the library.
    void OnAdClick(const std::vector<std::wstring>& args);

    bool IsLibraryLoaded() const { return m_loader.IsLoaded(); }
    AdvertiseManager* GetManager() const { return m_manager; }

    // "adStatus('...')" with the status escaped for a single-quoted script string.
    static std::wstring BuildStatusScript(const std::wstring& status);

private:
    void Attach();

    SOUI::SWindow* m_adWindow = nullptr;
    HWND m_hostWindow = nullptr;
    IBLLAdvertiseUI* m_adUi = nullptr;
    // What a status handed to the UI thread runs against; cleared (UI thread) when this goes.
    struct StatusTarget {
        IBLLAdvertiseUI* adUi = nullptr;
    };
    std::shared_ptr<StatusTarget> m_status = std::make_shared<StatusTarget>();
    AdvertiseManager* m_manager = nullptr;
    CBLLAdvertiseMgrLoader m_loader;
};
