/*
 * Makes a popup that owns itself: CreateFor allocates the object and sends WM_INITDIALOG, and
 * OnFinalMessage frees it.
 */
#include "app/dialogs/SDlgHoverTip.h"

#include "platform/WinMessage.h"

SDlgHoverTip::SDlgHoverTip() : SDlgBaseWnd(L"LAYOUT:XML_HOVERTIP") {}

HWND SDlgHoverTip::CreateFor(HWND owner) {
    auto* tip = new SDlgHoverTip();
    // A tooltip-type window: above the settings window, never activated.
    HWND hwnd = tip->Create(owner, WS_POPUP | WS_CLIPCHILDREN, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, 0, 0, 0, 0);
    if (!hwnd) {
        delete tip;
        return nullptr;
    }
    ::SendMessageW(hwnd, WM_INITDIALOG, 0, 0);
    return hwnd;
}

void SDlgHoverTip::OnFinalMessage(HWND hwnd) {
    SDlgBaseWnd::OnFinalMessage(hwnd);
    // Comes last, since the base's handling above still needs the object.
    delete this;
}
