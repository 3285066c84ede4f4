/*
 * Turns the mouse messages of a host's loop into a tip window that comes up after a delay. The
 * manager passes messages on to the tooltips it holds and sends a tip text to the one registered
 * for the control's id, or else to the popup. In the popup, UpdateTip stores text and rectangle,
 * RelayEvent places the window and starts the show timer, and that timer calls Show and starts the
 * hide timer. Hide clears text and rectangle, so nothing shows again until the next UpdateTip.
 */
#include "uikit/bases/SMgrTooltip.h"

#include <QWidget>

#include <algorithm>

#include "uikit/soui/WndTextFunctions.h"

namespace SOUI {

namespace {
constexpr int kMaxTipWidth = 600;  // wider tips wrap (at scale 100)
}

// ---------------------------------------------------------------- popup

STooltipCmn::STooltipCmn() : SDlgBaseWnd(L"LAYOUTGLOBAL:dlg_tooltip") { SetUseTooltipMgr(false); }

STooltipCmn::~STooltipCmn() = default;

// Sends WM_INITDIALOG itself once the window exists, because m_txtTip is looked up on that message
// and Show needs it to set the text.
STooltipCmn* STooltipCmn::Create() {
    auto* tip = new STooltipCmn();
    HWND hwnd = tip->SHostWnd::Create(nullptr, WS_POPUP | WS_CLIPCHILDREN | 3,
                                      WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0);
    if (!hwnd) {
        delete tip;
        return nullptr;
    }
    ::SendMessageW(hwnd, WM_INITDIALOG, 0, 0);
    // Clicks pass through to the window below: a tip that has just come up
    // under the pointer must not take the click meant for the control there.
    if (QWidget* w = tip->GetHostWidget()) w->setWindowFlag(Qt::WindowTransparentForInput, true);
    ::ShowWindow(hwnd, SW_HIDE);
    return tip;
}

int STooltipCmn::OnCreate(CREATESTRUCTW* cs) {
    // Before the toolkit asks the factory, so that the popup gets no tooltip.
    ::SetWindowTextW(m_hWnd, kTooltipWindowText);
    return SDlgBaseWnd::OnCreate(cs);
}

void STooltipCmn::OnFinalMessage(HWND hwnd) {
    SDlgBaseWnd::OnFinalMessage(hwnd);
    // Must stay the last statement, since no member may be touched after it. A popup that has its
    // window is therefore ended with DestroyWindow, not with delete.
    delete this;
}

BOOL STooltipCmn::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    if (dwMsgMapID == 0 && uMsg == WM_INITDIALOG) m_txtTip = FindChildByName(L"txt_tip");
    if (dwMsgMapID == 0 && uMsg == WM_TIMER) {
        lResult = 0;
        // A window timer repeats until it is killed, so the show timer is stopped before the tip
        // comes up.
        if (wParam == kShowTimer) {
            ::KillTimer(m_hWnd, kShowTimer);
            Show();
            ::SetTimer(m_hWnd, kHideTimer, static_cast<UINT>(m_visibleMs), nullptr);
        } else if (wParam == kHideTimer) {
            Hide();
        }
        return TRUE;
    }
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

BOOL STooltipCmn::PreTranslateMessage(MSG* msg) {
    if (m_hWnd && ::IsWindow(m_hWnd)) RelayEvent(msg);
    return FALSE;
}

void STooltipCmn::UpdateTip(const TIPID& id, CRect rc, const wchar_t* text, int) {
    m_tipId = id;
    m_tipRect = rc;
    m_text = text ? text : L"";
    // A tip already on screen is measured and placed anew for the new text; a hidden one waits for
    // the show timer.
    if (m_hWnd && ::IsWindowVisible(m_hWnd)) Show();
}

void STooltipCmn::ClearTip() {
    m_tipId = TIPID();
    Hide();
}

void STooltipCmn::RelayEvent(const MSG* msg) {
    if (!m_hWnd || !::IsWindow(m_hWnd)) return;
    switch (msg->message) {
    case WM_MOUSEMOVE: {
        POINT pt{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
        // The rectangle is compared in client coordinates of the window that got the message. An
        // empty rectangle switches this check off.
        if (!m_tipRect.IsRectEmpty() && m_tipRect.Height() != 0 && !m_tipRect.PtInRect(CPoint(pt))) {
            Hide();
            return;
        }
        // A visible tip stays where it came up. A hidden one is moved along with the pointer, and
        // Show later starts from that position: a pointer at screen (400, 300) gives the top-left
        // corner (400, 324).
        if (::IsWindowVisible(m_hWnd) || m_text.IsEmpty()) return;
        // Every move restarts the delay: the tip shows once the mouse rests.
        ::KillTimer(m_hWnd, kShowTimer);
        ::SetTimer(m_hWnd, kShowTimer, static_cast<UINT>(m_showDelayMs), nullptr);
        ::ClientToScreen(msg->hwnd, &pt);
        ::SetWindowPos(m_hWnd, nullptr, pt.x, pt.y + kCursorOffsetY, 0, 0,
                       SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        Hide();
        break;
    default:
        break;
    }
}

void STooltipCmn::Show() {
    if (m_text.IsEmpty() || !m_hWnd) return;
    // The width goes back to -1 first, or the fixed width of an earlier long tip would still apply
    // to a short one.
    if (m_txtTip) {
        // The text fits on one line up to the maximum width; wider text wraps.
        m_txtTip->SetAttribute(L"width", L"-1", TRUE);
        m_txtTip->SetWindowText(m_text);
        // Rounded to the nearest pixel: scale 125 gives (600 * 125 + 50) / 100 = 750.
        int maxWidth = (kMaxTipWidth * GetScale() + 50) / 100;
        if (MeasureTextSize(m_txtTip, m_text).cx > maxWidth)
            m_txtTip->SetAttribute(L"width", SStringW::Fmt(L"%d", kMaxTipWidth), TRUE);
    }
    UpdateLayoutNow(true);
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    CRect rc(r);
    MONITORINFO mi;
    // The tip is shifted back by what sticks out: a right edge of 1950 on a monitor ending at 1920
    // moves it by -30.
    if (::GetMonitorInfoW(::MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &mi)) {
        // Kept on the monitor (its whole rectangle, not the work area).
        if (rc.right > mi.rcMonitor.right) rc.OffsetRect(mi.rcMonitor.right - rc.right, 0);
        if (rc.bottom > mi.rcMonitor.bottom) rc.OffsetRect(0, mi.rcMonitor.bottom - rc.bottom);
    }
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, rc.left, rc.top, rc.Width(), rc.Height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void STooltipCmn::Hide() {
    if (!m_hWnd || !::IsWindow(m_hWnd)) return;
    ::ShowWindow(m_hWnd, SW_HIDE);
    // With the text gone, a show timer that is still pending finds nothing to show unless
    // UpdateTip has set a new text.
    m_tipRect = CRect();
    m_text.Empty();
    ::KillTimer(m_hWnd, kHideTimer);
}

// ---------------------------------------------------------------- manager

SMgrTooltip::SMgrTooltip() {
    if (STooltipCmn* popup = STooltipCmn::Create()) {
        m_tips[0] = popup;
        m_popupHwnd = popup->m_hWnd;
    }
}

SMgrTooltip::~SMgrTooltip() {
    // The popup deletes itself once its window is gone.
    if (GetPopup()) ::DestroyWindow(m_popupHwnd);
    m_tips.clear();
}

// Checks the window handle before handing out the pointer: the popup deletes itself with its
// window, while entry 0 stays in the map.
STooltipCmn* SMgrTooltip::GetPopup() const {
    auto it = m_tips.find(0);
    if (it == m_tips.end() || !m_popupHwnd || !::IsWindow(m_popupHwnd)) return nullptr;
    return static_cast<STooltipCmn*>(it->second);
}

// Returns a separate list, so changing m_tips while a caller walks the result does not upset the
// loop.
std::vector<IToolTip*> SMgrTooltip::Live() const {
    std::vector<IToolTip*> tips;
    for (auto& [id, tip] : m_tips) {
        if (id == 0 && !GetPopup()) continue;
        if (tip) tips.push_back(tip);
    }
    return tips;
}

BOOL SMgrTooltip::PreTranslateMessage(MSG* msg) {
    for (IToolTip* tip : Live())
        if (tip->PreTranslateMessage(msg)) return TRUE;
    return FALSE;
}

void SMgrTooltip::UpdateTip(const TIPID& id, CRect rc, const wchar_t* text, int scale) {
    auto it = m_tips.find(id.dwHi);
    if (it != m_tips.end() && it->first != 0 && it->second) {
        it->second->UpdateTip(id, rc, text, scale);
        return;
    }
    if (STooltipCmn* popup = GetPopup()) popup->UpdateTip(id, rc, text, scale);
}

void SMgrTooltip::ClearTip() {
    for (IToolTip* tip : Live()) tip->ClearTip();
}

void SMgrTooltip::RelayEvent(const MSG* msg) {
    for (IToolTip* tip : Live()) tip->RelayEvent(msg);
}

IToolTip* SMgrTooltip::SetTip(DWORD id, IToolTip* tip) {
    if (id == 0) return nullptr;  // entry 0 is the popup
    IToolTip* old = nullptr;
    auto it = m_tips.find(id);
    if (it != m_tips.end()) old = it->second;
    // A null tip leaves an entry without a tooltip: Live skips it and UpdateTip falls back to the
    // popup.
    m_tips[id] = tip;
    return old;
}

void SMgrTooltip::SetTipForWindow(SWindow* wnd, IToolTip* tip, bool recursive) {
    if (!wnd) return;
    SetTip(static_cast<DWORD>(wnd->GetID()), tip);
    if (!recursive) return;
    // Children are counted from 1. Controls with the same id share one entry, and under a control
    // with id 0, which SetTip refuses, the children are still visited.
    for (int i = 1; i <= wnd->GetChildrenCount(); ++i) SetTipForWindow(wnd->GetChild(i), tip, true);
}

void SMgrTooltip::RemoveTip(DWORD id) {
    if (id != 0) m_tips.erase(id);
}

// ---------------------------------------------------------------- factory

IToolTip* ToolTipFactory::CreateToolTip(HWND host) {
    wchar_t title[261] = {};
    ::GetWindowTextW(host, title, 261);
    // A manager creates a popup, and that popup's window asks for a tooltip in turn; null ends the
    // recursion. This depends on STooltipCmn::OnCreate setting the window text before the base
    // class runs.
    if (std::wstring(title) == kTooltipWindowText) return nullptr;
    return new SMgrTooltip();
}

void ToolTipFactory::DestroyToolTip(IToolTip* tip) {
    if (auto* mgr = dynamic_cast<SMgrTooltip*>(tip)) delete mgr;
}

}  // namespace SOUI
