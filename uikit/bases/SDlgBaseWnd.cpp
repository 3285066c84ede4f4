/*
 * Each hook pairs the toolkit host's own handling with the shared m_parts helper: theme styles
 * load before the layout is built, and the tooltip is swapped after creation and removed before
 * teardown. Messages reach the task dispatcher or m_parts first, then SHostWnd, and last the DPI
 * handling.
 */
#include "uikit/bases/SDlgBaseWnd.h"

#include "foundation/task/CMgrMainThreadTask.h"
#include "foundation/ui/UserMessages.h"

namespace SOUI {

SDlgBaseWnd::SDlgBaseWnd(const wchar_t* layoutName) : SHostWnd(layoutName), m_parts(this) {}

SDlgBaseWnd::~SDlgBaseWnd() = default;

BOOL SDlgBaseWnd::InitFromXml(pugi::xml_node xmlNode) {
    m_parts.LoadThemeStyles(xmlNode);
    return SHostWnd::InitFromXml(xmlNode);
}

int SDlgBaseWnd::OnCreate(CREATESTRUCTW* cs) {
    int result = SHostWnd::OnCreate(cs);
    // A non-zero result is passed on unchanged and leaves the tooltip alone.
    if (result == 0) m_parts.ReplaceTooltip(GetMsgLoop());
    return result;
}

void SDlgBaseWnd::OnDestroy() {
    m_parts.RemoveTooltip(GetMsgLoop());
    SHostWnd::OnDestroy();
}

BOOL SDlgBaseWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    if (dwMsgMapID != 0) return FALSE;
    lResult = 0;
    switch (uMsg) {
    case WM_INITDIALOG:
        // Breaks instead of returning, so SHostWnd still gets the message after the flush.
        CMainThreadDispatcher::Instance()->FlushQueued();
        break;
    case WM_DISPLAYCHANGE:
        m_parts.ApplyMinimumSize(lParam);
        return TRUE;
    case UM_MAIN_THREAD_TASK:
        CMainThreadDispatcher::Instance()->OnTaskMessage(hWnd, uMsg, wParam, lParam);
        return TRUE;
    case WM_COPYDATA:
    case WM_COMMAND:
    case WM_TIMER:
        if (m_parts.Forward(uMsg, wParam, lParam)) return TRUE;
        break;
    default:
        if (uMsg >= WM_USER && m_parts.Forward(uMsg, wParam, lParam)) return TRUE;
        break;
    }
    if (SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID)) return TRUE;
    // Reached only when nothing above claimed the message.
    if (SLayoutSize::defUnit() == SLayoutSize::dp) return ProcessDpiMessage(hWnd, uMsg, wParam, lParam, lResult);
    return FALSE;
}

}  // namespace SOUI
