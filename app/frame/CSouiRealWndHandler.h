#pragma once
// The program's real-window handler: embeds each mirror frame's video window
// as the real window of the frame's "real_phone" control (window class
// "playdlg"). The main window registers frame window -> video window before
// the frame's control asks for its real window. UI thread only.
#include <map>

#include "uikit/soui/SInterfaces.h"

class SDlgPlayWnd;

namespace SOUI {

class CSouiRealWndHandler : public IRealWndHandler {
public:
    void RegisterHost(HWND host, SDlgPlayWnd* playWnd);
    void UnregisterHost(HWND host);
    // The video window registered for a host; null when none is.
    SDlgPlayWnd* FindPlayWnd(HWND host) const;

    // "playdlg" only: the host's video window, told its owner frame with
    // WM_INITDIALOG; null for other classes and for unregistered hosts.
    HWND OnRealWndCreate(SRealWnd* wnd) override;
    // "playdlg" with a video window: posts UM_PLAYWND_DESTROYED (the host) to
    // the main window. The video window itself is destroyed by its page.
    void OnRealWndDestroy(SRealWnd* wnd) override;
    BOOL OnRealWndInit(SRealWnd*) override { return FALSE; }
    BOOL OnRealWndSize(SRealWnd*) override { return FALSE; }

private:
    std::map<HWND, SDlgPlayWnd*> m_hosts;
    std::map<SRealWnd*, HWND> m_created;  // controls that hold a video window
};

}  // namespace SOUI
