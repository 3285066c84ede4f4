/*
 * Keeps one heap-allocated window, reached through s_instance, docked to an owner window.
 * GetInstance only creates it; the WM_INITDIALOG sent afterwards measures and shows the product
 * name, so the name has to be set before that message. AttachToOwner hooks the owner's messages
 * and docks the window again when the owner's position changes. Close blocks further use through
 * s_closed, drops the hook and posts WM_CLOSE, and OnFinalMessage frees the object.
 */
#include "app/dialogs/SDlgZvRoInviteComment.h"

#include "app/startup/CustomClassRegistration.h"
#include "foundation/window/WindowFunctions.h"
#include "platform/WinMessage.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/WndTextFunctions.h"

using namespace SOUI;

SDlgZvRoInviteComment* SDlgZvRoInviteComment::s_instance = nullptr;
bool SDlgZvRoInviteComment::s_closed = false;

SDlgZvRoInviteComment::SDlgZvRoInviteComment() : SHostWnd(L"LAYOUTGLOBAL:XML_DLG_ZVRO_INVITE_COMMENT") {
    // The layout's star row needs its class.
    if (SApplication* app = SApplication::getSingletonPtr()) RegisterInviteCommentClasses(*app);
}

SDlgZvRoInviteComment::~SDlgZvRoInviteComment() {
    if (s_instance == this) s_instance = nullptr;
}

SDlgZvRoInviteComment* SDlgZvRoInviteComment::GetInstance() {
    // Tested before s_instance, so a window that is still waiting for its posted WM_CLOSE is not
    // handed out again.
    if (s_closed) return nullptr;
    if (!s_instance) {
        auto* dlg = new SDlgZvRoInviteComment();
        if (!dlg->Create(nullptr)) {
            delete dlg;
            return nullptr;
        }
        // Stored only after Create succeeded: a failed attempt leaves both statics unchanged, and
        // the next call tries again.
        s_instance = dlg;
    }
    return s_instance;
}

BOOL SDlgZvRoInviteComment::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                 LRESULT& lResult, DWORD dwMsgMapID) {
    if (dwMsgMapID == 0) {
        if (uMsg == WM_INITDIALOG) {
            OnInitDialog();
            // Then the window opens at its monitor's scale, about its centre.
            ProcessDpiMessage(hWnd, uMsg, wParam, lParam, lResult);
            lResult = 0;
            return TRUE;
        }
        if (uMsg == WM_DPICHANGED) return ProcessDpiMessage(hWnd, uMsg, wParam, lParam, lResult);
        // The hook on the owner captures this, so it has to go before the object does.
        if (uMsg == WM_DESTROY) AttachToOwner(nullptr);  // and the host's own handling
    }
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

void SDlgZvRoInviteComment::OnInitDialog() {
    ::SetWindowTextW(m_hWnd, m_productName.c_str());
    m_tip = FindChildByName(L"txt_tip1");
    const int nameWidth = m_tip ? MeasureTextSize(m_tip, m_productName.c_str()).cx : 0;
    // A name 230 wide gives grow = 35: the left edge moves 35 to the left and the width gains 35,
    // so the right edge stays.
    if (nameWidth >= kNameRoom) {
        RECT rc{};
        ::GetWindowRect(m_hWnd, &rc);
        const int grow = nameWidth - kNameRoom;
        ::SetWindowPos(m_hWnd, nullptr, rc.left - grow, rc.top, rc.right - rc.left + grow, rc.bottom - rc.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (m_tip) m_tip->SetWindowText(m_productName.c_str());
    ForceForegroundWindow(m_hWnd);
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void SDlgZvRoInviteComment::AttachToOwner(HWND owner) {
    if (!owner) {
        m_owner.Detach();
        return;
    }
    m_owner.Attach(
        owner,
        [this, owner](HWND, UINT msg, WPARAM, LPARAM) -> long {
            if (msg == WM_WINDOWPOSCHANGED) PlaceAtOwner(owner);
            return 1;  // the owner still gets the message
        },
        [](HWND, UINT, WPARAM, LPARAM) -> long { return 1; });
}

void SDlgZvRoInviteComment::PlaceAtOwner(HWND owner) {
    if (!::IsWindow(owner) || !m_hWnd || !::IsWindow(m_hWnd)) return;
    RECT around{}, mine{};
    ::GetWindowRect(owner, &around);
    ::GetWindowRect(m_hWnd, &mine);
    // With the owner's right at 1000 and bottom at 800, a 300 x 200 window goes to 678, 550.
    const int width = mine.right - mine.left, height = mine.bottom - mine.top;
    ::MoveWindow(m_hWnd, around.right - width - kOwnerRightGap, around.bottom - height - kOwnerBottomGap, width, height,
                 TRUE);
}

void SDlgZvRoInviteComment::Close() {
    s_closed = true;
    AttachToOwner(nullptr);
    // Destroyed from the message loop: the click that got here is still
    // running in a control of this window.
    if (m_hWnd) ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void SDlgZvRoInviteComment::OnFinalMessage(HWND hwnd) {
    SHostWnd::OnFinalMessage(hwnd);
    // Cleared before the delete, so GetInstance can't return a freed object.
    if (s_instance == this) s_instance = nullptr;
    delete this;
}
