#pragma once
// Events controls fire: an EventArgs (or a kind of it) names the sender by
// pointer, id and name. SWindow::FireEvent gives it first to the subscribers
// of the sender (subscribeEvent), then, unless one of them handled it, to the
// host window's event map:
//
//   class CMyDlg : public SHostDialog {
//       EVENT_MAP_BEGIN()
//           EVENT_NAME_COMMAND(L"btn_ok", OnOk)        // void OnOk()
//           EVENT_ID_COMMAND(IDCANCEL, OnCancel)
//           EVENT_NAME_HANDLER(L"cbx", EVT_CB_SELCHANGE, OnSel)  // void OnSel(EventArgs*)
//           EVENT_HANDLER(EVT_CMD, OnAnyCmd)            // void OnAnyCmd(EventArgs*)
//       EVENT_MAP_END2(SHostDialog)                     // chains to the base's map
//   };
#include <functional>

#include "uikit/soui/SouiDefs.h"

namespace SOUI {

class SWindow;

enum : int {
    EVT_LBUTTONDOWN = 8107,   // left button pressed on a window (EventMouseClick)
    EVT_LBUTTONUP = 8108,     // left button released on a window (EventMouseClick)
    EVT_KEYDOWN = 8200,       // a key went down on the focused window (EventKeyDown)
    EVT_CMD = 10000,          // a button, link, check box or image button was clicked
    EVT_SETFOCUS = 10001,
    EVT_KILLFOCUS = 10002,
    EVT_VISIBLECHANGED = 10003,
    EVT_STATECHANGED = 10004,
    EVT_MOUSE_HOVER = 10005,
    EVT_MOUSE_LEAVE = 10006,
    EVT_CTXMENU = 10007,       // a context menu is about to open on the window: EventCtxMenu
    EVT_SCROLL = 10008,        // a scroll view's position changed: EventScroll
    EVT_CB_SELCHANGE = 10100,  // combo box: EventCBSelChange
    EVT_RE_NOTIFY = 10200,     // edit: EventRENotify (EN_CHANGE)
    EVT_TAB_SELCHANGED = 10300,
    EVT_SCROLLVIEW_ORIGINCHANGED = 10400,
    EVT_LV_SELCHANGING = 15100,  // "on_listview_select_changing": EventLVSelChanging
    EVT_LV_SELCHANGED = 15101,   // "on_listview_select_changed": EventLVSelChanged
    EVT_HEADER_CLICK = 18000,          // "on_header_click": EventHeaderClick
    EVT_HEADER_ITEMCHANGING = 18001,   // "on_header_item_changing": EventHeaderItemChanging (width)
    EVT_HEADER_ITEMCHANGED = 18002,    // "on_header_item_changed": EventHeaderItemChanged (width)
    EVT_HEADER_ITEMSWAP = 18003,       // "on_header_item_swap": EventHeaderItemSwap
};

inline constexpr UINT EN_CHANGE = 0x0300;

class EventArgs {
public:
    EventArgs(SWindow* sender, int id);
    virtual ~EventArgs() = default;
    int GetID() const { return m_id; }
    SWindow* Sender() const { return sender; }

    SWindow* sender;
    int idFrom;
    SStringW nameFrom;
    // Handlers that ran; a subscriber returning true counts.
    UINT handled = 0;
    // A map handler sets it true to let the walk go on.
    bool bubbleUp = false;

private:
    int m_id;
};

class EventCmd : public EventArgs {
public:
    explicit EventCmd(SWindow* s) : EventArgs(s, EVT_CMD) {}
};

class EventMouseClick : public EventArgs {
public:
    EventMouseClick(SWindow* s, int id, POINT p) : EventArgs(s, id), pt(p) {}
    POINT pt;  // host client coordinates
};

// bCancel set by a subscriber: the key counts as handled by the window.
class EventKeyDown : public EventArgs {
public:
    EventKeyDown(SWindow* s, UINT ch, UINT flags) : EventArgs(s, EVT_KEYDOWN), nChar(ch), nFlags(flags) {}
    UINT nChar;
    UINT nFlags;
    bool bCancel = false;
};

// bCancel set by a handler: no context menu opens.
class EventCtxMenu : public EventArgs {
public:
    EventCtxMenu(SWindow* s, POINT p) : EventArgs(s, EVT_CTXMENU), pt(p) {}
    POINT pt;  // host client coordinates
    bool bCancel = false;
};

// nPos: the new scroll position in pixels, of the vertical bar when bVertical.
class EventScroll : public EventArgs {
public:
    EventScroll(SWindow* s, int pos, bool vertical) : EventArgs(s, EVT_SCROLL), nPos(pos), bVertical(vertical) {}
    int nPos;
    bool bVertical;
};

class EventCBSelChange : public EventArgs {
public:
    EventCBSelChange(SWindow* s, int sel) : EventArgs(s, EVT_CB_SELCHANGE), nCurSel(sel) {}
    int nCurSel;
};

class EventRENotify : public EventArgs {
public:
    EventRENotify(SWindow* s, UINT notify) : EventArgs(s, EVT_RE_NOTIFY), iNotify(notify) {}
    UINT iNotify;
};

class EventTabSelChanged : public EventArgs {
public:
    EventTabSelChanged(SWindow* s, int oldSel, int newSel)
        : EventArgs(s, EVT_TAB_SELCHANGED), uOldSel(oldSel), uNewSel(newSel) {}
    int uOldSel, uNewSel;
};

// A list's selection moves from iOldSel to iNewSel (-1 none); a handler of
// the changing event may veto with bCancel.
class EventLVSelChanging : public EventArgs {
public:
    EventLVSelChanging(SWindow* s, int oldSel, int newSel)
        : EventArgs(s, EVT_LV_SELCHANGING), iOldSel(oldSel), iNewSel(newSel) {}
    int iOldSel, iNewSel;
    bool bCancel = false;
};

class EventLVSelChanged : public EventArgs {
public:
    EventLVSelChanged(SWindow* s, int oldSel, int newSel)
        : EventArgs(s, EVT_LV_SELCHANGED), iOldSel(oldSel), iNewSel(newSel) {}
    int iOldSel, iNewSel;
};

class EventHeaderClick : public EventArgs {
public:
    EventHeaderClick(SWindow* s, int item) : EventArgs(s, EVT_HEADER_CLICK), iItem(item) {}
    int iItem;
};

class EventHeaderItemChanging : public EventArgs {
public:
    EventHeaderItemChanging(SWindow* s, int item, int width)
        : EventArgs(s, EVT_HEADER_ITEMCHANGING), iItem(item), nWidth(width) {}
    int iItem, nWidth;
};

class EventHeaderItemChanged : public EventArgs {
public:
    EventHeaderItemChanged(SWindow* s, int item, int width)
        : EventArgs(s, EVT_HEADER_ITEMCHANGED), iItem(item), nWidth(width) {}
    int iItem, nWidth;
};

class EventHeaderItemSwap : public EventArgs {
public:
    EventHeaderItemSwap(SWindow* s, int oldIndex, int newIndex)
        : EventArgs(s, EVT_HEADER_ITEMSWAP), iOldIndex(oldIndex), iNewIndex(newIndex) {}
    int iOldIndex, iNewIndex;
};

// A subscriber returns true when it handled the event.
using EventSubscriber = std::function<bool(EventArgs*)>;

}  // namespace SOUI

#define EVENT_MAP_BEGIN()                                  \
protected:                                                 \
    BOOL _HandleEvent(SOUI::EventArgs* pEvt) override {    \
        int uCode = pEvt->GetID();                         \
        (void)uCode;

#define EVENT_HANDLER(evtId, func)                        \
    if (uCode == (evtId)) {                               \
        pEvt->bubbleUp = false;                           \
        func(pEvt);                                       \
        if (!pEvt->bubbleUp) return TRUE;                 \
    }

#define EVENT_NAME_HANDLER(name, evtId, func)                                   \
    if (uCode == (evtId) && pEvt->nameFrom == SOUI::SStringW(name)) {            \
        pEvt->bubbleUp = false;                                                  \
        func(pEvt);                                                              \
        if (!pEvt->bubbleUp) return TRUE;                                        \
    }

#define EVENT_ID_HANDLER(id, evtId, func)                 \
    if (uCode == (evtId) && pEvt->idFrom == (id)) {        \
        pEvt->bubbleUp = false;                           \
        func(pEvt);                                       \
        if (!pEvt->bubbleUp) return TRUE;                 \
    }

#define EVENT_NAME_COMMAND(name, func)                                          \
    if (uCode == SOUI::EVT_CMD && pEvt->nameFrom == SOUI::SStringW(name)) {      \
        pEvt->bubbleUp = false;                                                  \
        func();                                                                  \
        if (!pEvt->bubbleUp) return TRUE;                                        \
    }

#define EVENT_ID_COMMAND(id, func)                                  \
    if (uCode == SOUI::EVT_CMD && pEvt->idFrom == (id)) {            \
        pEvt->bubbleUp = false;                                      \
        func();                                                      \
        if (!pEvt->bubbleUp) return TRUE;                            \
    }

#define CHAIN_EVENT_MAP(baseClass) \
    if (baseClass::_HandleEvent(pEvt)) return TRUE;

#define EVENT_MAP_END() \
    return FALSE;       \
    }

#define EVENT_MAP_END2(baseClass)             \
    return baseClass::_HandleEvent(pEvt);     \
    }
