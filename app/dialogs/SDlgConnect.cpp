/*
 * Shows a phone's connection request and reports the outcome through the code given to EndDialog.
 * ProcessWindowMessage acts on messages with map id 0 before the base: WM_INITDIALOG sets the
 * texts, fits the width and starts the timer, and later ticks lower the count. A count of zero
 * takes the same path as a click on cancel. The three endings stop the timer before they end the
 * dialog.
 */
#include "app/dialogs/SDlgConnect.h"

#include <algorithm>

#include "foundation/text/StringFormat.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/WndTextFunctions.h"

using namespace SOUI;

namespace {
SStringW TrText(const wchar_t* text) { return TR(text, L"text"); }
}  // namespace

SDlgConnect::SDlgConnect(std::wstring deviceName)
    : SDlgBase(L"LAYOUT:XML_CONNECTWND"), m_deviceName(std::move(deviceName)) {}

BOOL SDlgConnect::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    if (dwMsgMapID == 0) {
        if (uMsg == WM_INITDIALOG) OnInitDialog();  // and the base's handling below
        // OnTimer returns false for a timer with another id, and that message then goes on to the
        // base.
        if (uMsg == WM_TIMER && OnTimer(static_cast<UINT_PTR>(wParam))) {
            lResult = 0;
            return TRUE;
        }
        if (uMsg == WM_CLOSE) {
            OnClose();
            lResult = 0;
            return TRUE;
        }
    }
    return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

void SDlgConnect::OnInitDialog() {
    // Looked up before ShowCountdown runs, which skips a null button.
    m_cancelButton = FindChildByName(L"btn_cancel");
    SWindow* edit = FindChildByName(L"edit_devicename");
    // The name is put in place of "%s" as text: a phone's name never acts as a format.
    std::wstring request = TrText(L"【设备：%s】请求连接").c_str();
    // Only the first "%s" is replaced; a translation without one is shown as it is, without the
    // name.
    if (const size_t at = request.find(L"%s"); at != std::wstring::npos) request.replace(at, 2, m_deviceName);
    ShowCountdown();
    if (edit) edit->SetWindowText(request.c_str());
    // As wide as the request needs, at least 250, around the same centre.
    const int textWidth = edit ? MeasureTextSize(edit, request.c_str()).cx : 0;
    // A text 300 wide gives 380; one 100 wide gives 180, raised to 250.
    const int width = std::max(textWidth + 80, 250);
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    const int left = rc.left + ((rc.right - rc.left) - width) / 2;
    ::SetWindowPos(m_hWnd, nullptr, left, rc.top, width, rc.bottom - rc.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetTimer(m_hWnd, kCountdownTimerId, kCountdownPeriodMs, nullptr);
}

void SDlgConnect::ShowCountdown() {
    if (m_cancelButton) m_cancelButton->SetWindowText(FormatW(TrText(L"取消(%d)").c_str(), m_countdown));
}

bool SDlgConnect::OnTimer(UINT_PTR id) {
    if (id != kCountdownTimerId) return false;
    --m_countdown;
    ShowCountdown();
    // Counting from 10, the tenth tick shows 0 and cancels.
    if (m_countdown <= 0) OnCancelButton();
    return true;
}

void SDlgConnect::OnOk() {
    ::KillTimer(m_hWnd, kCountdownTimerId);
    EndDialog(kConnect);
}

void SDlgConnect::OnCancelButton() {
    ::KillTimer(m_hWnd, kCountdownTimerId);
    EndDialog(kCancel);
}

void SDlgConnect::OnClose() {
    ::KillTimer(m_hWnd, kCountdownTimerId);
    EndDialog(kClosed);
}
