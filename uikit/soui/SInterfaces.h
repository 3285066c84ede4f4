#pragma once
// The hooks the program plugs into the toolkit: the tooltip factory (each host
// window asks it for a tooltip object and feeds that object the mouse
// messages and the tip of the control under the cursor), the real-window
// handler (makes the native child window of a "realwnd" control), and the
// reference counting these objects share.
#include "platform/qt/IMessageFilter.h"
#include "uikit/soui/SouiDefs.h"

namespace SOUI {

class SRealWnd;

// Reference counting of hook objects: starts at 1, the last Release calls
// OnFinalRelease, which deletes the object.
class SRefCounted {
public:
    virtual ~SRefCounted() = default;
    virtual long AddRef() { return ++m_ref; }
    virtual long Release() {
        long r = --m_ref;
        if (r == 0) OnFinalRelease();
        return r;
    }
    virtual void OnFinalRelease() { delete this; }

private:
    long m_ref = 1;
};

// Identifies the tip being shown: the control's id (dwHi) and a part of it.
struct TIPID {
    DWORD dwHi = 0;
    DWORD dwLow = 0;
    BOOL bNcTip = FALSE;
};

// A host's tooltip. The host calls it on the UI thread: UpdateTip when the
// cursor enters a control with a tip (rc in host client coordinates),
// ClearTip when it leaves all, RelayEvent with every mouse message of the
// host (coordinates in lParam are host client coordinates). Hosts also add it
// as a message filter of their loop.
class IToolTip : public IMessageFilter {
public:
    virtual void UpdateTip(const TIPID& id, CRect rc, const wchar_t* text, int scale) = 0;
    virtual void ClearTip() = 0;
    virtual void RelayEvent(const MSG* msg) = 0;
};

// Animation tick receiver: a host calls OnNextFrame of every registered
// handler on each tick of its timeline (every 10 ms while one is registered).
class ITimelineHandler {
public:
    virtual ~ITimelineHandler() = default;
    virtual void OnNextFrame() = 0;
};

class IToolTipFactory : public SRefCounted {
public:
    // Null: the host has no tooltip.
    virtual IToolTip* CreateToolTip(HWND host) = 0;
    virtual void DestroyToolTip(IToolTip* tip) = 0;
};

class IRealWndHandler : public SRefCounted {
public:
    // Makes the control's native window as a child of its host (SRealWnd::
    // CreateNativeChild gives a ready one); null when it cannot.
    virtual HWND OnRealWndCreate(SRealWnd* wnd) = 0;
    virtual void OnRealWndDestroy(SRealWnd* wnd) = 0;
    // After creation; FALSE lets the toolkit do nothing more.
    virtual BOOL OnRealWndInit(SRealWnd* wnd) = 0;
    // When the control's rectangle changed; FALSE lets the toolkit move the
    // native window to the control's rectangle.
    virtual BOOL OnRealWndSize(SRealWnd* wnd) = 0;
    // Places the native window for a control laid out at rc (host client
    // coordinates); FALSE lets the control place it on its client rectangle.
    virtual BOOL OnRealWndPosition(SRealWnd* /*wnd*/, const RECT& /*rc*/) { return FALSE; }
};

}  // namespace SOUI
