#pragma once
// What the dialog base and the window base share: the window's theme-style
// pool, the program's tooltip manager in place of the toolkit's tooltip,
// forwarding of host messages to registered controls, and the minimum size
// after a display change. UI thread only.
#include <vector>

#include "uikit/soui/SHostWnd.h"

namespace SOUI {

class SHostBaseParts {
public:
    explicit SHostBaseParts(SHostWnd* host);
    ~SHostBaseParts();
    SHostBaseParts(const SHostBaseParts&) = delete;
    SHostBaseParts& operator=(const SHostBaseParts&) = delete;

    // Before each layout build: the pool is emptied and taken off the
    // application's stack, refilled from the root's <themeStyle> section of
    // the theme-style name and pushed again, so the layout's classes resolve
    // against it before the global ones.
    void LoadThemeStyles(pugi::xml_node root);
    const SStringW& GetThemeStyleName() const { return m_themeStyleName; }
    void SetThemeStyleName(const SStringW& name) { m_themeStyleName = name; }
    SStylePool* GetStylePool() const { return m_stylePool; }

    // After the host's WM_CREATE: a host that got a tooltip from the
    // application's factory gets a new SMgrTooltip instead (a filter of loop).
    void ReplaceTooltip(CMessageLoop* loop);
    // On WM_DESTROY: the manager made by ReplaceTooltip goes.
    void RemoveTooltip(CMessageLoop* loop);

    void AddMsgReceiver(SWindow* receiver) { m_receivers.push_back(receiver); }
    void RemoveMsgReceiver(SWindow* receiver);
    // Delivers the message to each receiver in order until one handles it.
    BOOL Forward(UINT msg, WPARAM wp, LPARAM lp);

    // WM_DISPLAYCHANGE (lParam: the screen's width and height): a window lower
    // than its minimum size grows to it (never beyond the screen), keeping its
    // top-left corner; one that is only too narrow keeps its size.
    void ApplyMinimumSize(LPARAM lp);

    bool m_useTooltipMgr = true;

private:
    SHostWnd* m_host;
    SStylePool* m_stylePool;
    bool m_poolPushed = false;
    SStringW m_themeStyleName;
    std::vector<SWindow*> m_receivers;
    bool m_ownTooltip = false;
};

}  // namespace SOUI
