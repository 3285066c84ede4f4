/*
 * Keeps running dialogs in opening order beside the application windows they block, and disables
 * those windows while the dialog list is not empty. A dialog enters through PushDlg and must leave
 * through RemoveDlg, which enables the windows again once the last one is gone.
 */
#include "uikit/soui/CMgrModalStack.h"

#include <algorithm>

namespace SOUI {

CMgrModalStack* CMgrModalStack::Instance() {
    static CMgrModalStack* instance = new CMgrModalStack();  // lives until the process ends
    return instance;
}

// A null dialog is not recorded, but the windows are still disabled again if others are running.
int CMgrModalStack::PushDlg(IDlgRecall* dlg) {
    if (dlg) m_stack.push_back(dlg);
    if (!m_stack.empty()) EnableWindows(false);
    return 101;
}

int CMgrModalStack::RemoveDlg(IDlgRecall* dlg) {
    if (!dlg || m_stack.empty()) return 100;
    auto it = std::find(m_stack.begin(), m_stack.end(), dlg);
    if (it == m_stack.end()) return 100;
    if (m_closeMode == 1) {
        m_stack.erase(it);
    } else {
        // With A, B, C open, removing A takes all three off the record first, then recalls C and
        // B. In mode 1, B and C would stay and the windows remain disabled.
        std::vector<IDlgRecall*> above(it + 1, m_stack.end());
        m_stack.erase(it, m_stack.end());
        // Topmost first; each recalled dialog calls RemoveDlg for itself,
        // which finds it gone and changes nothing.
        for (auto r = above.rbegin(); r != above.rend(); ++r) {
            if (IsWindow((*r)->GetHwnd())) (*r)->Recall();
        }
    }
    // Checked after the recalls, so a dialog pushed during them keeps the windows disabled.
    if (m_stack.empty()) EnableWindows(true);
    return 100;
}

int CMgrModalStack::RemoveDlgMode(IDlgRecall* dlg, int mode) {
    int saved = m_closeMode;
    m_closeMode = mode;
    int result = RemoveDlg(dlg);
    m_closeMode = saved;
    return result;
}

void CMgrModalStack::AddWindow(HWND hwnd, bool append) {
    // A known window keeps its place, whatever append says.
    if (std::find(m_windows.begin(), m_windows.end(), hwnd) != m_windows.end()) return;
    if (append) {
        m_windows.push_back(hwnd);
    } else {
        m_windows.insert(m_windows.begin(), hwnd);
    }
    if (!m_stack.empty()) EnableWindow(hwnd, FALSE);
}

void CMgrModalStack::RemoveWindow(HWND hwnd) {
    auto it = std::find(m_windows.begin(), m_windows.end(), hwnd);
    if (it == m_windows.end()) return;
    // A window leaving the record must not stay disabled.
    EnableWindow(hwnd, TRUE);
    m_windows.erase(it);
}

HWND CMgrModalStack::GetTopWindow() {
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        HWND h = (*it)->GetHwnd();
        // Minimised windows are passed over because Windows hides owned windows along with a
        // minimised owner.
        if (IsWindowVisible(h) && !IsIconic(h)) return h;
    }
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if (IsWindowVisible(*it) && !IsIconic(*it)) return *it;
    }
    return GetDesktopWindow();
}

void CMgrModalStack::SetAllTopmost() {
    std::vector<IDlgRecall*> copy = m_stack;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        SetWindowPos((*it)->GetHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
}

int CMgrModalStack::CloseAll() {
    if (m_stack.empty()) return 100;
    // Recalled dialogs take themselves off m_stack, which would upset a direct walk.
    std::vector<IDlgRecall*> copy = m_stack;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) (*it)->Recall();
    return 101;
}

int CMgrModalStack::EnableWindows(bool enable) {
    for (HWND h : m_windows) EnableWindow(h, enable ? TRUE : FALSE);
    return static_cast<int>(m_windows.size());
}

}  // namespace SOUI
