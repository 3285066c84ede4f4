#pragma once
// The settings window: five sections (mirroring, screenshots, recording,
// files, more) on one scrolling page, a navigation column whose buttons
// (ids 10..14) scroll to a section and follow the scroll. Every change goes
// at once into the caller's settings object (through SettingEditor); start
// with login is written and read back at once; the window itself never writes
// config.ini: its owner saves when it returns (RunSettingDialog does both).
// Results: 8 closed (close button, Esc, window manager), 100 recalled by the
// modal stack. UI thread only.
#include <QObject>
#include <array>
#include <memory>

#include "app/settingdlg/AdbAddressTest.h"
#include "app/settingdlg/SettingEditor.h"
#include "uikit/bases/SDlgBase.h"

class MirrorSetting;

namespace SOUI {
class SScrollView;
}

class SDlgSetting : public SOUI::SDlgBase {
public:
    // setting stays the caller's and must outlive the window.
    explicit SDlgSetting(MirrorSetting& setting);
    ~SDlgSetting() override;

    static constexpr int kSectionCount = 5;
    static constexpr int kFirstNavId = 10;
    // A section scrolled to starts this far (at 100 %) below the page's top.
    static constexpr int kSectionTopGap = 30;
    // The hint stands this far (at 100 %) above its help mark's top.
    static constexpr int kHoverTipLift = 15;
    // An adb connection test gives up after this long.
    static constexpr int kAdbTestTimeoutMs = 30000;
    // Posted to the main window after a good adb test: the device page looks
    // for devices again.
    static constexpr UINT kDeviceChangeMessage = 0x0219;  // WM_DEVICECHANGE
    static constexpr WPARAM kDevNodesChanged = 7;        // DBT_DEVNODES_CHANGED

    // Ends the dialog after destroying the hint window.
    void EndDialog(int code) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    // What the window shows, for its owner and tests.
    int GetCurrentSection() const { return m_currentSection; }
    // The sections' places in the page at 100 %.
    const std::array<SOUI::CRect, kSectionCount>& GetSectionRects() const { return m_sectionRects; }
    HWND GetHoverTipWnd() const { return m_hoverTip; }
    bool IsAdbTestRunning() const { return m_adbTest && m_adbTest->Running(); }

protected:
    EVENT_MAP_BEGIN()
        EVENT_NAME_COMMAND(L"btn_close", OnClose)
        EVENT_NAME_HANDLER(L"scroll_setting", SOUI::EVT_SCROLL, OnScroll)
        EVENT_HANDLER(SOUI::EVT_CB_SELCHANGE, OnComboSelection)
        EVENT_NAME_COMMAND(L"btn_dirselect", OnSelectFolder)
        EVENT_NAME_HANDLER(L"btn_fullrenderQ", SOUI::EVT_MOUSE_HOVER, OnHelpHover)
        EVENT_NAME_HANDLER(L"btn_fullrenderQ", SOUI::EVT_MOUSE_LEAVE, OnHelpLeave)
        EVENT_NAME_HANDLER(L"edit_outdir", SOUI::EVT_SETFOCUS, OnOutDirFocus)
        EVENT_NAME_HANDLER(L"edit_outdir", SOUI::EVT_KILLFOCUS, OnOutDirFocus)
        EVENT_NAME_COMMAND(L"check_fullrender", OnFullRender)
        EVENT_NAME_COMMAND(L"check_autostart", OnAutoStart)
        EVENT_NAME_COMMAND(L"check_autowifiadb", OnAutoWifiAdb)
        EVENT_NAME_COMMAND(L"btn_adbaddr", OnTestAdbAddress)
        EVENT_HANDLER(SOUI::EVT_CMD, OnNavClick)
    EVENT_MAP_END2(SOUI::SDlgBase)

    void OnInitDialog();
    void OnClose() { EndDialog(SOUI::kDialogClosed); }
    // The window system's close (IDCANCEL) is the close button's.
    void OnCancel() override { OnClose(); }
    void OnScroll(SOUI::EventArgs* evt);
    void OnNavClick(SOUI::EventArgs* evt);
    void OnComboSelection(SOUI::EventArgs* evt);
    void OnSelectFolder();
    void OnHelpHover(SOUI::EventArgs* evt);
    void OnHelpLeave(SOUI::EventArgs* evt);
    void OnOutDirFocus(SOUI::EventArgs* evt);
    void OnFullRender();
    void OnAutoStart();
    void OnAutoWifiAdb();
    void OnTestAdbAddress();
    void OnAdbTestResult(AdbAddressTest::Result result);
    void ShowOutDir(const std::wstring& path);
    void CheckNav(int section, bool check);
    bool IsChecked(const wchar_t* name) const;
    // A one-button message box over the top modal window.
    static void Tell(const wchar_t* title, const wchar_t* line);

    SettingEditor m_editor;
    SOUI::SScrollView* m_scrollView = nullptr;
    std::array<SOUI::CRect, kSectionCount> m_sectionRects{};
    int m_currentSection = 0;
    HWND m_hoverTip = nullptr;
    bool m_initialised = false;
    // Sends the wheel, wherever it turns in this window, to the page.
    std::unique_ptr<QObject> m_wheelToPage;
    // Where adb test results arrive; goes after the test (declared before it),
    // so a result still queued when the window goes is dropped.
    std::unique_ptr<QObject> m_resultContext;
    std::unique_ptr<AdbAddressTest> m_adbTest;
};

// The settings window as the main window runs it: modal over owner, then the
// settings saved to their file (the window only changes them in memory; a
// crash later in the run keeps what the user chose). Returns the dialog's
// result; saveOk (when given) tells whether the file was written.
int RunSettingDialog(MirrorSetting& setting, HWND owner, bool* saveOk = nullptr);
