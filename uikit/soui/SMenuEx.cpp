/*
 * Shows a popup menu built from XML and runs it modally. LoadMenu turns the menu description into
 * a window layout and gives it to a new host; TrackPopupMenu creates and shows that host's window
 * and then blocks in the menu's own message loop. A chosen item, a close message or a cancel
 * command reaches EndMenu, which stores the id and quits the loop, and TrackPopupMenu then
 * destroys the window and reports the result. LoadMenu has to succeed before a menu can be
 * tracked.
 */
#include "uikit/soui/SMenuEx.h"

#include <QWidget>

namespace SOUI {

SMenuExItem::SMenuExItem() {
    m_style.textAlign = DT_LEFT | DT_VCENTER;
    m_focusable = false;
}

void SMenuExItem::OnDrawBkgnd(IRenderTarget* rt) {
    // The base paints first, so the translucent shade lies over its background.
    SWindow::OnDrawBkgnd(rt);
    // Without a skin the hovered row is shaded.
    if (!GetBkgndSkin() && (m_state & (WndState_Hover | WndState_PushDown)))
        rt->FillSolidRect(m_rcWindow, RGBA(0, 0, 0, 24));
}

// The menu's window: a popup host on the in-memory layout.
class SMenuEx::Host : public SHostWnd {
public:
    explicit Host(SMenuEx* menu) : SHostWnd(nullptr), m_menu(menu) { m_popup = true; }
    BOOL BuildFrom(pugi::xml_node soui) {
        m_layoutDoc.reset();
        m_layoutDoc.append_copy(soui);
        return TRUE;
    }
    // Handing out the menu's loop ties the host to the same loop that TrackPopupMenu runs and
    // EndMenu quits.
    CMessageLoop* GetMsgLoop() override { return &m_menu->m_loop; }

    BEGIN_MSG_MAP(Host)
        MESSAGE_HANDLER(WM_CLOSE, OnCloseMsg)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancelCmd)
        CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

protected:
    // Only a command from a menu item ends the menu, with the item's id as the result. Events of
    // other controls go to the owner's host and leave the menu open.
    BOOL _HandleEvent(EventArgs* evt) override {
        if (evt->GetID() == EVT_CMD && dynamic_cast<SMenuExItem*>(evt->Sender())) {
            m_menu->EndMenu(static_cast<UINT>(evt->idFrom));
            return TRUE;
        }
        // Other controls of the menu talk to the owner's window.
        if (SHostWnd* owner = SHostWnd::FromHwnd(m_menu->m_owner)) return owner->OnFireEvent(*evt);
        return FALSE;
    }
    LRESULT OnCloseMsg(UINT, WPARAM, LPARAM, BOOL&) {
        // Id 0 stands for no choice, so an item with id 0 cannot be told from a cancelled menu.
        m_menu->EndMenu(0);
        return 0;
    }
    LRESULT OnCancelCmd(WORD, WORD, HWND, BOOL&) {
        m_menu->EndMenu(0);
        return 0;
    }

private:
    SMenuEx* m_menu;
};

SMenuEx::SMenuEx() = default;

SMenuEx::~SMenuEx() {
    // The window goes while the host object still exists, since m_host is released only after this
    // body.
    if (m_host && m_host->m_hWnd && ::IsWindow(m_host->m_hWnd)) ::DestroyWindow(m_host->m_hWnd);
}

BOOL SMenuEx::LoadMenu(const SStringW& resId) {
    pugi::xml_document doc;
    SStringW type, name;
    ParseResId(resId, type, name, L"SMENUEX");
    if (!SApplication::getSingleton().LoadXmlDocument(doc, name, type)) return FALSE;
    return LoadMenu(doc.first_child());
}

BOOL SMenuEx::LoadMenu(pugi::xml_node root) {
    if (!root) return FALSE;
    m_layout.reset();
    pugi::xml_node soui = m_layout.append_child("SOUI");
    soui.append_attribute("width") = root.attribute("width") ? root.attribute("width").value() : "auto";
    soui.append_attribute("height") = "auto";
    soui.append_attribute("toolwindow") = "1";
    pugi::xml_node rootWnd = soui.append_child("root");
    rootWnd.append_attribute("layout") = "vbox";
    rootWnd.append_attribute("colorBkgnd") = "#ffffff";
    // These attributes describe the items or the outer size, so they are kept off the root window;
    // the loop copies all others.
    static const char* itemDefaults[] = {"itemHeight", "align", "width", "height"};
    for (pugi::xml_attribute a : root.attributes()) {
        bool isItemDefault = false;
        for (const char* d : itemDefaults) isItemDefault |= std::string(d) == a.name();
        if (isItemDefault) continue;
        // An attribute already set above is overwritten rather than added twice, so a colorBkgnd
        // in the menu replaces the white default.
        pugi::xml_attribute mine = rootWnd.attribute(a.name());
        if (!mine) mine = rootWnd.append_attribute(a.name());
        mine = a.value();
    }
    for (pugi::xml_node child : root.children()) {
        pugi::xml_node copy = rootWnd.append_copy(child);
        // Children other than menuItem are copied as they are, without the row defaults below.
        if (std::string("menuItem") != child.name()) continue;
        // Rows fill the menu's width; their height and text alignment come from the root.
        if (!copy.attribute("width")) copy.append_attribute("width") = "-2";
        // An item's own value wins: with itemHeight 24 on the root, an item without a height gets
        // 24 and one with height 40 keeps 40.
        if (!copy.attribute("height"))
            copy.append_attribute("height") = root.attribute("itemHeight") ? root.attribute("itemHeight").value() : "30";
        if (!copy.attribute("align") && root.attribute("align")) copy.append_attribute("align") = root.attribute("align").value();
        if (!copy.attribute("font") && root.attribute("font")) copy.append_attribute("font") = root.attribute("font").value();
        if (!copy.attribute("padding")) copy.append_attribute("padding") = "12,0,12,0";
    }
    m_host = std::make_unique<Host>(this);
    m_host->BuildFrom(soui);
    return TRUE;
}

UINT SMenuEx::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale) {
    // A call made while the menu is already up returns 0 and leaves the running one alone.
    if (!m_host || m_running) return 0;
    m_owner = owner;
    m_chosen = 0;
    // Each run destroys its window at the end, so a later call on the same menu creates it again.
    if (!m_host->m_hWnd || !::IsWindow(m_host->m_hWnd)) {
        if (!m_host->Create(owner, 0, WS_EX_TOPMOST, 0, 0, 0, 0)) return 0;
    }
    if (scale != 100) ::SendMessageW(m_host->m_hWnd, UM_SETSCALE, static_cast<WPARAM>(scale), 0);
    ::SetWindowPos(m_host->m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::ShowWindow(m_host->m_hWnd, SW_SHOW);
    m_running = true;
    // Blocks here, dispatching messages, until EndMenu quits the loop.
    m_loop.Run();
    m_running = false;
    HWND menuWnd = m_host->m_hWnd;
    // Handlers that ran inside the loop may have destroyed the window already, hence the check.
    if (menuWnd && ::IsWindow(menuWnd)) ::DestroyWindow(menuWnd);
    if (flags & TPM_RETURNCMD) return m_chosen;
    // Posted, not sent, so the owner handles the command after this call has returned to its
    // message loop. The owner too may have gone while the menu was up.
    if (m_chosen && owner && ::IsWindow(owner)) ::PostMessageW(owner, WM_COMMAND, MAKEWPARAM(m_chosen, 0), 0);
    return m_chosen ? TRUE : FALSE;
}

void SMenuEx::EndMenu(UINT id) {
    // Does nothing unless a menu is being tracked, so a late close message cannot quit a loop that
    // is not running.
    if (!m_running) return;
    m_chosen = id;
    m_loop.Quit(0);
}

HWND SMenuEx::GetHwnd() const { return m_host ? m_host->m_hWnd : nullptr; }

SWindow* SMenuEx::FindChildByName(const SStringW& name) const {
    return m_host ? m_host->FindChildByName(name) : nullptr;
}

}  // namespace SOUI
