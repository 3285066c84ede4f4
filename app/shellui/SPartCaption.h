#pragma once
// The main window's caption bar (part "part_caption", layout
// "LAYOUTGLOBAL:part_main_caption"): the product title and the menu button.
// It runs the start-up sequence once the main window is built (progress
// lines to the start-up animation, the main window shown, the silent update
// check, every window top-most), carries the main menu's commands (tutorial,
// customer service, feedback, update check, about) and answers whether the
// main window may close.
//
// The main window creates it with itself and its part control, attaches it
// with SCtrlPart::SetHandler (which runs OnInitDialog) and forwards
// WM_COMMAND, WM_COPYDATA, WM_TIMER and every message from WM_USER up to its
// parts. Its close handler calls QueryClose(false) and skips its own prompts
// while IsClosingForUpdate. UI thread only.
#include <functional>
#include <string>

#include "uikit/controls/SCtrlPart.h"

namespace SOUI {
class SHostWnd;
class EventArgs;
}  // namespace SOUI

// Posted to the main window by the caption bar's initialisation; runs the start-up sequence.
inline constexpr UINT WM_CAPTION_RUN_STARTUP = WM_USER + 130;

class SPartCaption : public SOUI::ISCtrlPartHandler {
public:
    enum MenuId { kMenuSettings = 888, kMenuTutorial = 1, kMenuCustomer = 2, kMenuFeedback = 3, kMenuUpdate = 4,
                  kMenuAbout = 6 };

    // What the bar drives outside itself; each defaults to the real one (the
    // start-up animation channel, the update check, the menu).
    struct Services {
        std::function<void(const std::string& utf8)> sendState;
        std::function<void(int percent)> sendProgress;
        std::function<void()> sendExit;
        // True when the updater has been started.
        std::function<bool(HWND parent, const std::wstring& host, bool manual)> checkUpdate;
        std::function<void(const SOUI::SStringW& menu, int x, int y, HWND owner, int scale)> trackMenu;
    };

    SPartCaption(SOUI::SHostWnd* host, SOUI::SWindow* part);
    ~SPartCaption() override;

    void OnInitDialog() override;
    void OnCommand(UINT code, int id, HWND ctrl) override;
    LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void OnCopyData(WPARAM sender, LPARAM data) override;
    virtual bool ShowMainMenu(SOUI::EventArgs* e = nullptr);

    void RunStartupSequence();
    // 1 allows closing; with ask, the answer of the "是否关闭客户端?" box.
    int QueryClose(bool ask);
    bool IsClosingForUpdate() const { return m_closingForUpdate; }
    void ShowFeedbackDlg();
    void CheckUpdateByUser();
    void OpenCommunityPage(const std::wstring& url);
    void SetUpdateCheckEnabled(bool enabled) { m_updateCheckEnabled = enabled; }
    bool IsUpdateCheckEnabled() const { return m_updateCheckEnabled; }

    // Replaces the services given (empty members keep the current ones).
    void SetServices(const Services& services);
    // The screen point the menu opens at below a button rectangle (screen
    // coordinates) at a scale in percent.
    static POINT MenuPoint(const RECT& buttonOnScreen, int scale);

private:
    HWND HostHwnd() const;
    void UpdaterStarted();

    SOUI::SWindow* m_title = nullptr;
    SOUI::SWindow* m_menuButton = nullptr;
    SOUI::SStringW m_menuName;
    bool m_closingForUpdate = false;
    bool m_updateCheckEnabled = true;
    Services m_services;
};
