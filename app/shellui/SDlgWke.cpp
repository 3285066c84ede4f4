/*
 * Runs a modal web page dialog as a sequence of window shapes: a small loading box, then either
 * the page at its own size or a small error box. WM_INITDIALOG finds the child windows, shows the
 * loading box and starts the page; the outcome comes back as WM_WKEDLG_LOAD_RESULT and picks the
 * next shape. m_result records that outcome and guards the late answer about the page's size. The
 * page's own calls end the dialog by posting messages to it, and the error box's refresh button
 * starts the load again through Reload.
 */
#include "app/shellui/SDlgWke.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cwchar>

#include "app/shellui/ShellJson.h"
#include "app/shellui/ShellLinks.h"
#include "app/shellui/ShellWebView.h"
#include "foundation/hooks/ThemeNames.h"
#include "foundation/ui/RectScale.h"
#include "foundation/ui/UserMessages.h"
#include "foundation/window/WindowFunctions.h"
#include "platform/WinMessage.h"
#include "shell/profile/ProductProfile.h"
#include "shell/statistics/CBLLCollectReport.h"

using namespace SOUI;

namespace {

// Sizes at 100 %. ShowLoading adds the root's padding to its box, while the error box's side is
// the whole window.
constexpr int kLoadingBoxSize = 140;
constexpr int kErrorBoxSize = 160;
constexpr int kRoundCorner = 4;

SStringW W(const std::wstring& s) { return SStringW(s.c_str()); }
SStringW Num(int v) { return SStringW(std::to_wstring(v).c_str()); }

// The dialog whose web view made a page call (null for any other view).
SDlgWke* DialogOf(SWindow* caller) {
    return caller ? dynamic_cast<SDlgWke*>(caller->GetContainer()) : nullptr;
}

int ArgAsInt(const std::vector<std::wstring>& args, size_t i) {
    // A missing argument and a text that does not start with a number both give 0, a code the
    // about page's handler ignores.
    if (i >= args.size()) return 0;
    return static_cast<int>(std::wcstol(args[i].c_str(), nullptr, 10));
}

std::wstring Arg(const std::vector<std::wstring>& args, size_t i) { return i < args.size() ? args[i] : std::wstring(); }

}  // namespace

std::wstring BuildAboutPageUrl() {
    ProductProfile& profile = ProductProfile::Instance();
    const std::wstring json = L"{\"u_id\":" + shellui::JsonString(profile.GetUserId()) +
                              L",\"theme\":" + shellui::JsonString(GetThemeName()) + L",\"dev\":\"soui\"}";
    return profile.BuildPageUrl(json, L"Index/UserLogin/About?", profile.GetHost(ProfileHostKind::Api));
}

std::wstring BuildFeedbackPageUrl() {
    ProductProfile& profile = ProductProfile::Instance();
    std::wstring session = profile.GetSessionId();
    // Replaced before the JSON is built and signed, so the signed data carries a non-empty
    // session_id even without a session.
    if (session.empty()) session = L"isNothing";
    const std::wstring json = L"{\"u_id\":" + shellui::JsonString(profile.GetUserId()) +
                              L",\"theme\":" + shellui::JsonString(GetThemeName()) +
                              L",\"dev\":\"soui\",\"session_id\":" + shellui::JsonString(session) + L"}";
    return profile.BuildSignedPageUrl(json, L"QuestionAdvice/questionAdvice?",
                                      profile.GetHost(ProfileHostKind::Feedback), profile.GetFeedbackSignKey());
}

SDlgWke::SDlgWke()
    : SDlgBase(L"LAYOUTGLOBAL:XML_WKEDLG"),
      m_serviceProduct(L"Tovanel投屏"),
      m_serviceHost(ProductProfile::Instance().GetHost(ProfileHostKind::Api)) {
    SetThemeStyleName(W(GetThemeName()));
}

SDlgWke::~SDlgWke() = default;

// The scale is a percentage: at 150 the about page's 750 x 470 becomes 1125 x 705. Padding is not
// included; Reload adds it.
SIZE SDlgWke::ReloadContentSize(int kind, int scale) {
    switch (kind) {
    case kAboutPage:
        return SIZE{ScaleByPercent(750, scale), ScaleByPercent(470, scale)};
    case kFeedbackPage:
        return SIZE{ScaleByPercent(568, scale), ScaleByPercent(622, scale)};
    default:
        return SIZE{400, 400};
    }
}

bool SDlgWke::IsErrorShown() const { return m_errorView && m_errorView->IsVisible(); }

BOOL SDlgWke::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                   DWORD dwMsgMapID) {
    // Only messages of the main map (id 0) are handled here; those of other maps go straight to
    // the base class.
    if (dwMsgMapID == 0) {
        switch (uMsg) {
        case WM_INITDIALOG: {
            // The pointers are looked up before OnInitDialog, whose steps all work on them. A
            // child missing from the layout stays null, which the Show functions and SetBkgndStyle
            // allow for.
            m_root = FindChildByName(L"wnd_root");
            m_errorView = FindChildByName(L"wnd_error");
            m_caption = FindChildByName(L"caption_wke");
            m_loadingView = FindChildByName(L"wnd_loading");
            m_webView = FindChildByName(L"wke_test");
            // The base class initialises first and its answer is returned, so the work in
            // OnInitDialog does not change what the caller gets.
            BOOL handled = SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
            OnInitDialog();
            return handled;
        }
        case WM_WKEDLG_LOAD_RESULT:
            OnLoadResult(wParam);
            lResult = 0;
            return TRUE;
        case WM_WKEDLG_PAGE_NOTIFY:
            OnPageNotify(wParam);
            lResult = 0;
            return TRUE;
        case WM_CLOSE:
            EndDialog(kClosedByUser);
            lResult = 0;
            return TRUE;
        case WM_DPICHANGED:
            OnDpiChanged(wParam, reinterpret_cast<const RECT*>(lParam));
            // The loaded or the failed layout again, at the new scale (no second failure report).
            if (m_initialised) {
                const bool failed = m_result != kResultLoaded;
                const int saved = m_result;
                if (failed) {
                    ShowCaption(false);
                    ShowError(true);
                } else {
                    // Takes the normal success path, so the page is asked for its size again and
                    // the loaded-layout count rises once more.
                    OnLoadResult(static_cast<WPARAM>(kResultLoaded));
                }
                m_result = saved;
            }
            lResult = 0;
            return TRUE;
        default:
            break;
        }
    }
    return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

void SDlgWke::OnInitDialog() {
    // The order matters: LoadPage comes after the loading box because it can fail at once and put
    // the error box in its place. m_initialised is set last, so a DPI change during these steps
    // does not lay the window out a second time.
    ShowError(false);
    ShowCaption(false);
    SetBkgndStyle(kRoundCorner);
    ShowLoading(true);
    LoadPage(m_kind);
    m_initialised = true;
}

// Handlers that close the dialog post a message instead of calling EndDialog, so the page's call
// returns before the dialog ends. They capture nothing and find their window from the calling
// view.
void SDlgWke::BindPageFunctions(int kind) {
    using shellui::BindPageFunction;
    BindPageFunction(
        m_webView, "jsCopyTextData",
        [](SWindow*, const std::vector<std::wstring>& args) {
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(QString::fromStdWString(Arg(args, 0)));
            return std::wstring();
        },
        1);
    BindPageFunction(
        m_webView, "jsCommonTipDlg",
        [](SWindow* caller, const std::vector<std::wstring>&) {
            // WM_CLOSE gives the result kClosedByUser, although the page asked for it; the two
            // notify functions below lead to kClosedByPage.
            if (SDlgWke* dlg = DialogOf(caller)) ::PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
            return std::wstring();
        },
        1);
    BindPageFunction(
        m_webView, "jsGetSystemInfo",
        [](SWindow*, const std::vector<std::wstring>&) { return ProductProfile::Instance().GetSystemInfo(); }, 0);
    if (kind == kAboutPage) {
        BindPageFunction(
            m_webView, "jsAboutDlgNotify",
            [](SWindow* caller, const std::vector<std::wstring>& args) {
                HWND host = caller ? caller->GetHostHwnd() : nullptr;
                switch (ArgAsInt(args, 0)) {
                case -1:
                    if (host) ::PostMessageW(host, WM_WKEDLG_PAGE_NOTIFY, static_cast<WPARAM>(-1), 0);
                    break;
                case 2:
                    shellui::OpenWebLink(Arg(args, 1));
                    break;
                default:
                    break;
                }
                return std::wstring();
            },
            1);
    } else if (kind == kFeedbackPage) {
        BindPageFunction(
            m_webView, "fb_close",
            [](SWindow* caller, const std::vector<std::wstring>&) {
                if (SDlgWke* dlg = DialogOf(caller))
                    ::PostMessageW(dlg->m_hWnd, WM_WKEDLG_PAGE_NOTIFY, static_cast<WPARAM>(-1), 0);
                return std::wstring();
            },
            1);
        BindPageFunction(
            m_webView, "fb_OpenUrl",
            [](SWindow*, const std::vector<std::wstring>& args) {
                shellui::OpenWebLink(Arg(args, 0));
                return std::wstring();
            },
            1);
    }
}

void SDlgWke::LoadPage(int kind) {
    // The functions are bound before the address is set, so they are in place when the page's
    // scripts start.
    BindPageFunctions(kind);
    // Failed until the new page reports success. After a reload this also makes a late size answer
    // for the earlier page go unused while the new one is loading.
    m_result = kResultFailed;
    // Any other kind leaves m_url as it was, which is empty in a new dialog, so the error box
    // appears.
    if (kind == kAboutPage) {
        m_url = BuildAboutPageUrl();
    } else if (kind == kFeedbackPage) {
        m_url = BuildFeedbackPageUrl();
        shellui::AttachPageHost(m_webView);
        shellui::DetachPageHost(m_webView);
    }
    // Without an address, or without an engine to show it, nothing will load.
    if (m_url.empty() || !shellui::HasLivePage(m_webView)) {
        // The error box comes last because it sets the window's final size and hides the web view.
        // This path sends no failure report; only OnLoadResult does.
        ShowLoading(false);
        ShowCaption(false);
        ShowError(true);
        return;
    }
    m_webView->SetAttribute(L"url", W(m_url));
}

CRect SDlgWke::RootPadding() const {
    SWindow* root = GetRoot();
    return root ? root->GetStylePadding() : CRect();
}

// Width and height are those of the whole window in real pixels, so callers scale them and add any
// padding first.
void SDlgWke::MoveKeepingTopLeft(int width, int height) {
    // The layout's own size follows, or the next layout pass would put the window back to it.
    SetAttribute(L"width", Num(width) + L"px", TRUE);
    SetAttribute(L"height", Num(height) + L"px", TRUE);
    // Only left and top are used: the window grows or shrinks at its right and bottom edges, and
    // callers centre it afterwards where needed.
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    ::SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateLayoutNow(true);
}

void SDlgWke::CenterOnParent() {
    // Without a living parent the dialog is centred on its monitor instead.
    HWND parent = ::GetParent(m_hWnd);
    if (parent && ::IsWindow(parent)) CenterWindowOnWindow(m_hWnd, parent, false, true);
    else CenterWindowOnMonitor(m_hWnd, false, true);
}

void SDlgWke::ShowLoading(bool on) {
    if (m_loadingView) m_loadingView->SetVisible(on ? TRUE : FALSE, TRUE);
    if (on) {
        // With 10 pixels of padding on each side and a scale of 150, the box is 210 + 20 = 230
        // pixels wide. Turning loading off does not restore a window size; the caller sets the
        // next one.
        const CRect pad = RootPadding();
        const int scale = GetScale();
        MoveKeepingTopLeft(ScaleByPercent(kLoadingBoxSize, scale) + pad.left + pad.right,
                           ScaleByPercent(kLoadingBoxSize, scale) + pad.top + pad.bottom);
        // The view stays visible but takes no room while the page loads; the other branch gives it
        // its size back.
        if (m_webView) m_webView->SetAttribute(L"size", L"0,0");
    } else if (m_webView) {
        m_webView->SetAttribute(L"size", L"-2,-2");
    }
    m_loadingShown = on;
    UpdateLayoutNow(true);
}

void SDlgWke::ShowError(bool on) {
    if (m_errorView) m_errorView->SetVisible(on ? TRUE : FALSE, TRUE);
    if (on) {
        // At a scale of 150 the side is 240. The move comes before the centring, which depends on
        // the new size, and the round style is set again because a loaded page had switched to the
        // square one.
        const int side = ScaleByPercent(kErrorBoxSize, GetScale());
        MoveKeepingTopLeft(side, side);
        CenterOnParent();
        SetBkgndStyle(kRoundCorner);
        if (m_webView) m_webView->SetVisible(FALSE, TRUE);
    } else if (m_webView) {
        m_webView->SetVisible(TRUE, TRUE);
    }
    UpdateLayoutNow(true);
}

void SDlgWke::ShowCaption(bool on) {
    if (!m_caption) return;
    // Hiding also collapses the caption to an empty rectangle, and the parent is told to lay out
    // again before the layout is brought up to date.
    m_caption->SetAttribute(L"pos", on ? L"0,0,-0,41" : L"0,0,0,0");
    m_caption->SetVisible(on ? TRUE : FALSE, TRUE);
    if (SWindow* parent = m_caption->GetParent()) parent->RequestRelayout();
    UpdateLayoutNow(true);
}

// A corner of 0 selects the square look, any other value the round one. The web view, the dialog's
// root and the host's root change together so that their edges match.
void SDlgWke::SetBkgndStyle(int corner) {
    if (m_webView) {
        m_webView->SetAttribute(L"corner", Num(corner));
        m_webView->SetAttribute(L"class", L"gts_wke_bkgnd_page");
    }
    if (m_root) m_root->SetAttribute(L"class", corner ? L"gts_wke_bkgnd_round" : L"gts_wke_bkgnd_normal");
    if (SWindow* hostRoot = GetRoot())
        hostRoot->SetAttribute(L"skin", corner ? L"gs_bg_round_shadow" : L"gs_bg_border_shadow");
}

void SDlgWke::OnLoadResult(WPARAM code) {
    if (!m_hWnd || !::IsWindow(m_hWnd)) return;
    // Measured now because ApplyLoadedLayout hides the caption; 0 when it is missing or already
    // hidden.
    const int captionHeight = m_caption && m_caption->IsVisible() ? m_caption->GetWindowRect().Height() : 0;
    // WPARAM is unsigned, so the code goes through a signed type of the same width to make a
    // posted -9999 compare as negative again.
    const int result = static_cast<int>(static_cast<intptr_t>(code));
    if (result == kResultLoaded) {
        m_result = kResultLoaded;
        ShowError(false);
        // The page's own size, once the page has told it.
        shellui::QueryPageContentSize(m_webView, [this, captionHeight](SIZE content) {
            // The answer can come after a reload has reset m_result or the window has gone, so
            // both are tested again.
            if (m_result == kResultLoaded && m_hWnd && ::IsWindow(m_hWnd)) ApplyLoadedLayout(content, captionHeight);
        });
        return;
    }
    // Both codes end as kResultFailed. Any other code changes nothing, so the current shape stays.
    if (result == static_cast<int>(-9999) || result == static_cast<int>(-9998)) {
        m_result = kResultFailed;
        ShowCaption(false);
        ShowError(true);
        CBLLCollectReport::Instance().ReportLoadWebPageFail(m_url);
    }
}

void SDlgWke::ApplyLoadedLayout(SIZE content, int captionHeight) {
    const CRect pad = RootPadding();
    // Content of 568 x 622 with 10 pixels of padding on each side and no caption gives a window of
    // 588 x 642.
    const int width = content.cx + pad.left + pad.right;
    const int height = content.cy + pad.top + pad.bottom + captionHeight;
    SetBkgndStyle(0);
    ShowCaption(false);
    MoveKeepingTopLeft(width, height);
    // Centred at the new size before the loading box goes, and again afterwards because
    // ShowLoading(false) resizes the web view and runs another layout.
    CenterOnParent();
    ShowLoading(false);
    CenterOnParent();
    if (m_webView) m_webView->SetFocus();
    shellui::RefreshPageView(m_webView);
    ++m_loadedLayouts;
}

void SDlgWke::OnPageNotify(WPARAM code) {
    if (!m_hWnd || !::IsWindow(m_hWnd)) return;
    // Only -1 closes the dialog; the page functions post it as a WPARAM, and the casts recover the
    // sign.
    if (static_cast<int>(static_cast<intptr_t>(code)) == -1) EndDialog(kClosedByPage);
}

void SDlgWke::Reload() {
    // A retry starts from the page kind's expected size, not from the loading box, and LoadPage
    // runs last so that a failure at once can still shrink the window to the error box.
    const SIZE size = ReloadContentSize(m_kind, GetScale());
    const CRect pad = RootPadding();
    MoveKeepingTopLeft(size.cx + pad.left + pad.right, size.cy + pad.top + pad.bottom);
    // The retry runs with the view's load time-out switched off.
    shellui::EnablePageLoadTimeout(m_webView, false);
    ShowError(false);
    ShowCaption(false);
    ShowLoading(false);
    CenterOnParent();
    LoadPage(m_kind);
}

void SDlgWke::OnCustomerService() {
    ProductProfile::Instance().OpenCustomerService(m_serviceProduct, L"pc_button", 0, m_serviceHost);
}
