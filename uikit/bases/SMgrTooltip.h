#pragma once
// The program's tooltips.
// - SMgrTooltip: a host's tooltip object. It owns one popup (STooltipCmn,
//   entry 0) and may route tips of single controls to other tooltips by the
//   control's id; everything the host feeds it goes on to them.
// - STooltipCmn: the popup window ("LAYOUTGLOBAL:dlg_tooltip"): shows the tip
//   text 300 ms after the mouse rests on the control, 24 pixels below the
//   cursor, kept inside the monitor, for 5 seconds; hides on a button press
//   or release and when the cursor leaves the control. It never takes the
//   activation or the keyboard focus, and has no tooltip of its own (its
//   window text is "template_stooltipcmn"). It deletes itself when its window
//   is destroyed.
// - ToolTipFactory: the application's tooltip factory (a manager per host,
//   none for the popup itself).
// UI thread only.
#include <map>

#include "uikit/bases/SDlgBaseWnd.h"
#include "uikit/soui/SInterfaces.h"

namespace SOUI {

inline constexpr const wchar_t* kTooltipWindowText = L"template_stooltipcmn";

class STooltipCmn : public IToolTip, public SDlgBaseWnd {
public:
    // A hidden popup, or null when its window cannot be made.
    static STooltipCmn* Create();

    BOOL PreTranslateMessage(MSG* msg) override;
    void UpdateTip(const TIPID& id, CRect rc, const wchar_t* text, int scale) override;
    void ClearTip() override;
    void RelayEvent(const MSG* msg) override;

    int m_showDelayMs = 300;
    int m_visibleMs = 5000;
    static constexpr int kCursorOffsetY = 24;
    static constexpr UINT_PTR kShowTimer = 1;
    static constexpr UINT_PTR kHideTimer = 2;

    const SStringW& GetText() const { return m_text; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    STooltipCmn();
    ~STooltipCmn() override;
    int OnCreate(CREATESTRUCTW* cs) override;
    void OnFinalMessage(HWND hwnd) override;
    void Show();
    void Hide();

    SStringW m_text;
    CRect m_tipRect;
    TIPID m_tipId;
    SWindow* m_txtTip = nullptr;
};

class SMgrTooltip : public IToolTip {
public:
    SMgrTooltip();
    ~SMgrTooltip() override;
    SMgrTooltip(const SMgrTooltip&) = delete;
    SMgrTooltip& operator=(const SMgrTooltip&) = delete;

    BOOL PreTranslateMessage(MSG* msg) override;
    void UpdateTip(const TIPID& id, CRect rc, const wchar_t* text, int scale) override;
    void ClearTip() override;
    void RelayEvent(const MSG* msg) override;

    // Per-control tooltips (not owned); the previous one for that id, or null.
    IToolTip* SetTip(DWORD id, IToolTip* tip);
    void SetTipForWindow(SWindow* wnd, IToolTip* tip, bool recursive);
    void RemoveTip(DWORD id);

    // The default popup while its window exists, else null.
    STooltipCmn* GetPopup() const;

private:
    // The map's tooltips, the popup left out once its window is gone.
    std::vector<IToolTip*> Live() const;

    std::map<DWORD, IToolTip*> m_tips;
    HWND m_popupHwnd = nullptr;
};

class ToolTipFactory : public IToolTipFactory {
public:
    // Null for the tooltip popup's own window, else a new SMgrTooltip.
    IToolTip* CreateToolTip(HWND host) override;
    // Deletes managers; other tooltips are left alone.
    void DestroyToolTip(IToolTip* tip) override;
};

}  // namespace SOUI
