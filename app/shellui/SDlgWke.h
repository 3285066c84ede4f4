#pragma once
// The web dialog: one of the maker's pages (about, feedback) in a web view,
// modal. It opens as a small loading box, grows to the page's content once
// the page has loaded and turns into a small error box (refresh, customer
// service) when the page fails or does not answer within the view's load
// time-out. The page talks back through page functions bound to this
// dialog's view only:
//   every page: jsCopyTextData(text), jsCommonTipDlg() (closes: 2),
//               jsGetSystemInfo() -> system information (JSON text);
//   about:      jsAboutDlgNotify(code, url): -1 closes (8), 2 opens url;
//   feedback:   fb_close() (closes: 8), fb_OpenUrl(url).
// Only http(s) addresses are ever opened.
//
// Results: 2 closed by the user or jsCommonTipDlg, 8 closed by the page, 100
// recalled by the modal stack. UI thread only.
#include <string>

#include "uikit/bases/SDlgBase.h"

// The about page's address: {"u_id","theme","dev":"soui"} on the API host.
std::wstring BuildAboutPageUrl();
// The feedback page's address: {"u_id","theme","dev":"soui","session_id"}
// signed with the profile's feedback key, on the feedback host.
std::wstring BuildFeedbackPageUrl();

class SDlgWke : public SOUI::SDlgBase {
public:
    enum PageKind { kAboutPage = 5, kFeedbackPage = 10 };
    static constexpr int kResultLoaded = 0;
    static constexpr int kResultFailed = -9999;
    static constexpr int kClosedByUser = 2;
    static constexpr int kClosedByPage = 8;

    SDlgWke();
    ~SDlgWke() override;

    void SetPageKind(int kind) { m_kind = kind; }
    int GetPageKind() const { return m_kind; }
    // -9999 until the page has loaded, then 0.
    int GetLoadResult() const { return m_result; }
    const std::wstring& GetPageUrl() const { return m_url; }
    bool IsLoadingShown() const { return m_loadingShown; }
    bool IsErrorShown() const;
    // How often the loaded layout has been applied (it waits for the page's size).
    int GetLoadedLayoutCount() const { return m_loadedLayouts; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    // The content size a reload starts from, at 100 % (kinds without a row: 400 x 400, not scaled).
    static SIZE ReloadContentSize(int kind, int scale);

protected:
    EVENT_MAP_BEGIN()
        EVENT_NAME_COMMAND(L"btn_close", OnCloseButton)
        EVENT_NAME_COMMAND(L"btn_flush", Reload)
        EVENT_NAME_COMMAND(L"btn_fail_cutomer", OnCustomerService)
    EVENT_MAP_END2(SOUI::SDlgBase)

    void OnInitDialog();
    void LoadPage(int kind);
    void OnLoadResult(WPARAM code);
    void ApplyLoadedLayout(SIZE content, int captionHeight);
    void OnPageNotify(WPARAM code);
    void OnCloseButton() { EndDialog(kClosedByUser); }
    void Reload();
    void OnCustomerService();
    void OnCancel() override { EndDialog(kClosedByUser); }

    void ShowLoading(bool on);
    void ShowError(bool on);
    void ShowCaption(bool on);
    void SetBkgndStyle(int corner);
    SOUI::CRect RootPadding() const;
    void MoveKeepingTopLeft(int width, int height);
    void CenterOnParent();
    void BindPageFunctions(int kind);

    SOUI::SWindow* m_root = nullptr;
    SOUI::SWindow* m_errorView = nullptr;
    SOUI::SWindow* m_caption = nullptr;
    SOUI::SWindow* m_loadingView = nullptr;
    SOUI::SWindow* m_webView = nullptr;
    std::wstring m_url;
    int m_kind = 0;
    int m_result = kResultFailed;
    bool m_loadingShown = false;
    bool m_initialised = false;
    int m_loadedLayouts = 0;
    std::wstring m_serviceProduct;
    std::wstring m_serviceHost;
};
