#pragma once
// The process's record of running modal dialogs and of the application
// windows they block. While any modal dialog runs every registered
// application window is disabled; closing a dialog (in the default close
// mode) also ends every dialog opened above it, with result 100. It also
// picks the owner for a new dialog (GetTopWindow).
//
// UI thread only; not locked. Dialogs are not owned.
#include <vector>

#include "platform/WinMessage.h"

namespace SOUI {

// How the record reaches a running dialog.
class IDlgRecall {
public:
    virtual ~IDlgRecall() = default;
    // End the dialog from outside (a dialog base ends itself with 100).
    virtual int Recall() = 0;
    virtual HWND GetHwnd() = 0;
};

class CMgrModalStack {
public:
    static CMgrModalStack* Instance();

    int PushDlg(IDlgRecall* dlg);                 // 101
    int RemoveDlg(IDlgRecall* dlg);               // 100
    int RemoveDlgMode(IDlgRecall* dlg, int mode);  // 100
    void AddWindow(HWND hwnd, bool append);
    void RemoveWindow(HWND hwnd);
    HWND GetTopWindow();
    void SetAllTopmost();
    int CloseAll();  // 100 when empty, else 101
    int GetCount() const { return static_cast<int>(m_stack.size()); }
    int EnableWindows(bool enable);
    const std::vector<HWND>& GetWindows() const { return m_windows; }

private:
    CMgrModalStack() = default;

    int m_closeMode = 0;  // 0: end the dialogs above the removed one, 1: keep them
    std::vector<IDlgRecall*> m_stack;
    std::vector<HWND> m_windows;
};

}  // namespace SOUI
