#include "app/frame/CSouiRealWndHandler.h"

#include <QWidget>

#include "app/frame/SDlgPlayWnd.h"
#include "foundation/hooks/MainDlgPort.h"
#include "foundation/ui/UserMessages.h"
#include "uikit/soui/SRealWnd.h"

namespace SOUI {

namespace {
bool IsPlayDlg(SRealWnd* wnd) { return wnd && EqualNoCase(wnd->GetWndClass(), L"playdlg"); }
}  // namespace

void CSouiRealWndHandler::RegisterHost(HWND host, SDlgPlayWnd* playWnd) { m_hosts[host] = playWnd; }

void CSouiRealWndHandler::UnregisterHost(HWND host) { m_hosts.erase(host); }

SDlgPlayWnd* CSouiRealWndHandler::FindPlayWnd(HWND host) const {
    // Looked up without inserting: an unregistered host has no video window.
    auto it = m_hosts.find(host);
    return it == m_hosts.end() ? nullptr : it->second;
}

HWND CSouiRealWndHandler::OnRealWndCreate(SRealWnd* wnd) {
    if (!IsPlayDlg(wnd)) return nullptr;
    HWND host = wnd->GetHostHwnd();
    SDlgPlayWnd* play = FindPlayWnd(host);
    if (!play || !play->m_hWnd || !::IsWindow(play->m_hWnd)) return nullptr;
    wnd->SetData(play);
    m_created[wnd] = play->m_hWnd;
    ::SendMessageW(play->m_hWnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(host), 0);
    return play->m_hWnd;
}

void CSouiRealWndHandler::OnRealWndDestroy(SRealWnd* wnd) {
    auto it = m_created.find(wnd);
    if (it == m_created.end()) return;
    HWND play = it->second;
    m_created.erase(it);
    wnd->SetData(nullptr);
    // The video window lives on until its page destroys it: its widget leaves
    // the control's widget, which goes away with the control.
    if (::IsWindow(play)) {
        if (QWidget* w = CQtWindowBackend::Instance().GetWidget(play)) {
            w->hide();
            w->setParent(nullptr);
        }
    }
    ::PostMessageW(GetMainDlg()->GetHwnd(), UM_PLAYWND_DESTROYED, reinterpret_cast<WPARAM>(wnd->GetHostHwnd()), 0);
}

}  // namespace SOUI
