#pragma once
// SMenuEx: a popup menu built from a layout resource ("SMENUEX:menu"):
//   <menuExRoot class="gcls_md_menu" font="size:14" itemHeight="36" align="center" width="120">
//     <menuItem id="888">设置</menuItem>
//     <menuItem id="1" text="软件教程"/>
//     <window ...> any control (colour swatches ...) </window>
//   </menuExRoot>
// The root's attributes other than the item defaults (itemHeight, align,
// width) go to the menu's root window. TrackPopupMenu shows it at a screen
// point, runs a nested loop until an item is chosen, the menu is ended, the
// user clicks elsewhere or presses Esc, and then (without TPM_RETURNCMD)
// posts WM_COMMAND with the item's id to the owner. Events of the menu's
// other controls go to the owner's host window event map. UI thread only.
#include <memory>
#include <pugixml.hpp>

#include "uikit/soui/SCommonCtrls.h"
#include "uikit/soui/SHostWnd.h"

namespace SOUI {

inline constexpr UINT TPM_RETURNCMD = 0x0100;

// "menuItem": a menu row that fires EVT_CMD with its id.
class SMenuExItem : public SButton {
    SOUI_CLASS_NAME(SButton, L"menuItem")
public:
    SMenuExItem();

protected:
    void OnDrawBkgnd(IRenderTarget* rt) override;
};

class SMenuEx {
public:
    SMenuEx();
    ~SMenuEx();
    SMenuEx(const SMenuEx&) = delete;
    SMenuEx& operator=(const SMenuEx&) = delete;

    BOOL LoadMenu(const SStringW& resId);
    BOOL LoadMenu(pugi::xml_node root);
    // Returns the chosen id with TPM_RETURNCMD (0 when none), else TRUE
    // when an item was chosen.
    UINT TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);
    // Ends a running menu with id (0: nothing chosen).
    void EndMenu(UINT id = 0);
    HWND GetHwnd() const;
    // The menu's controls while it is shown.
    SWindow* FindChildByName(const SStringW& name) const;
    bool IsRunning() const { return m_running; }

private:
    class Host;
    pugi::xml_document m_layout;
    std::unique_ptr<Host> m_host;
    HWND m_owner = nullptr;
    UINT m_chosen = 0;
    bool m_running = false;
    CMessageLoop m_loop;
    friend class Host;
};

}  // namespace SOUI
