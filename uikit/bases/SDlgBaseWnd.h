#pragma once
// SDlgBaseWnd: base of every non-modal host window of the program (main
// window, mirror frames, palettes, the hover tip, the tooltip popup, the owner
// mask). Over the toolkit's SHostWnd it adds
// - the window's theme styles (<themeStyle> of its own layout, chosen by the
//   theme-style name) on each layout build;
// - the program's tooltip manager in place of the toolkit's tooltip;
// - DPI scaling (SDpiHandler);
// - forwarding of WM_TIMER, WM_COMMAND, WM_COPYDATA and user messages to
//   registered controls (the caption and bottom bar parts), stopping at the
//   first that handles it;
// - a minimum window size after a display change;
// - the hooks of the UI-thread task dispatcher (queued tasks flushed on
//   WM_INITDIALOG, UM_MAIN_THREAD_TASK run).
// UI thread only.
#include "uikit/bases/SDpiHandler.h"
#include "uikit/bases/SHostBaseParts.h"
#include "uikit/soui/SHostWnd.h"

namespace SOUI {

class SDlgBaseWnd : public SHostWnd, public SDpiHandler<SDlgBaseWnd> {
public:
    explicit SDlgBaseWnd(const wchar_t* layoutName);
    ~SDlgBaseWnd() override;

    BOOL InitFromXml(pugi::xml_node xmlNode) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    void AddMsgReceiver(SWindow* receiver) { m_parts.AddMsgReceiver(receiver); }
    void RemoveMsgReceiver(SWindow* receiver) { m_parts.RemoveMsgReceiver(receiver); }
    const SStringW& GetThemeStyleName() const { return m_parts.GetThemeStyleName(); }
    void SetThemeStyleName(const SStringW& name) { m_parts.SetThemeStyleName(name); }
    // Replace the toolkit's tooltip on WM_CREATE (the tooltip popup clears it).
    void SetUseTooltipMgr(bool use) { m_parts.m_useTooltipMgr = use; }

protected:
    int OnCreate(CREATESTRUCTW* cs) override;
    void OnDestroy() override;

    SHostBaseParts m_parts;
};

}  // namespace SOUI
