#pragma once
// CPageHandlerBase: the handler behind one page of the main window (Android,
// iPhone, device list). A page is not a window: the main window offers it the
// toolkit events and the window messages it does not handle itself, in the
// order Android page, iPhone page, device page.
// UI thread, except Stop and IsStopped, which the main window's closing thread
// calls (each page makes them safe for that).
#include "platform/WinTypes.h"

namespace SOUI {
class SWindow;
class EventArgs;
}  // namespace SOUI

class CPageHandlerBase {
public:
    virtual ~CPageHandlerBase() = default;

    // Remembers the page's root element of the main window's layout.
    virtual void Init(SOUI::SWindow* root) { m_pRoot = root; }
    virtual void UnInit() { m_pRoot = nullptr; }
    // Closing thread: begin stopping everything the page runs.
    virtual void Stop() = 0;
    // Closing thread: true once everything the page runs has ended.
    virtual bool IsStopped() = 0;
    // A toolkit event of the main window; non-zero when the page took it.
    virtual int OnEvent(SOUI::EventArgs* evt) = 0;
    // A window message the main window passed on; TRUE when the page handled
    // it. Does nothing for a map id other than 0.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID = 0) = 0;

    SOUI::SWindow* GetRoot() const { return m_pRoot; }

protected:
    SOUI::SWindow* m_pRoot = nullptr;
};
