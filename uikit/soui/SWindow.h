#pragma once
// SWindow: a control of a host window ("window" in layouts; "div" too). Each
// control is backed by a QWidget child of its parent's widget and paints with
// QPainter through an IRenderTarget in host client coordinates (the
// coordinates of GetWindowRect, GetClientRect and of mouse messages).
//
// - Tree: children are owned; FindChildByName/FindChildByID search depth
//   first (depth -1 = unlimited).
// - Attributes: SetAttribute(name, value) at run time re-lays out the parent
//   when the attribute affects placement and repaints when it returns S_OK.
//   "class=" takes the attributes of a style class first (pushed pools, then
//   the application's), the class's defaults (objattr) before that.
// - Messages: SSendMessage calls ProcessSwndMessage, which derived classes
//   override with SOUI_MSG_MAP_BEGIN ... SOUI_MSG_MAP_END(Base); the handled
//   flag tells whether someone answered. The widget turns Qt's mouse, paint
//   and timer events into WM_* messages here.
// - Input: keys go to the host's focused control (SHostWnd routes them:
//   WM_KEYDOWN/WM_KEYUP, WM_SYSKEYDOWN/UP with Alt, WM_CHAR per character,
//   wParam the virtual key or the character); a control claims keys before
//   focus moves, accelerators and dialog keys with OnGetDlgCode. The wheel
//   (WM_MOUSEWHEEL: wParam MAKEWPARAM(key state, delta), lParam the point in
//   host client coordinates) goes to the control under the pointer and, while
//   unhandled, to its parents. WM_SETFOCUS/WM_KILLFOCUS when the focus comes
//   and goes; OnSetCursor chooses the pointer's shape over the control.
// - Windowless trees (the windows of a list's item panel) have no widgets:
//   an ancestor paints them and feeds them messages, and their Invalidate,
//   SetCapture and SetFocus go to that ancestor (OnWindowless*).
// - Events: FireEvent -> subscribers (subscribeEvent), then the host's map.
// UI thread only.
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

#include "uikit/soui/IRenderTarget.h"
#include "uikit/soui/SEvents.h"
#include "uikit/soui/SLayout.h"
#include "uikit/soui/SObject.h"
#include "uikit/soui/SSkin.h"

class QWidget;

namespace SOUI {

class SHostWnd;
class SWindow;
class SWindowWidget;

// The root of a tree of windows without widgets (a list's item panel): it
// paints them and feeds them messages, and takes what they would ask of their
// widget or host. Coordinates are host client coordinates. UI thread.
class IWindowlessRoot {
public:
    virtual ~IWindowlessRoot() = default;
    virtual void OnWindowlessInvalidate(const RECT& rc) = 0;
    virtual void OnWindowlessCapture(SWindow* who, BOOL capture) = 0;
    virtual void OnWindowlessFocus(SWindow* who) = 0;
    virtual void OnWindowlessRelayout(SWindow* who) = 0;
    // An event none of the sender's subscribers handled; TRUE when handled.
    virtual BOOL OnWindowlessEvent(EventArgs& evt) = 0;
};

enum WndState : DWORD {
    WndState_Normal = 0,
    WndState_Hover = 1,
    WndState_PushDown = 2,
    WndState_Check = 4,
    WndState_Invisible = 8,
    WndState_Disable = 16,
};

// What a control looks like: colours, font, text format, margins.
struct SwndStyle {
    COLORREF crBkgnd = CR_INVALID;
    COLORREF crBorder = CR_INVALID;
    COLORREF crText[4] = {RGBA(0, 0, 0, 255), CR_INVALID, CR_INVALID, CR_INVALID};  // normal, hover, push, disable
    SStringW font;                // font description (see SApplication::GetFont)
    UINT textAlign = DT_LEFT | DT_TOP;  // DT_CENTER/DT_RIGHT and DT_VCENTER/DT_BOTTOM
    bool multiLines = false;
    bool dotted = false;     // end ellipsis
    bool wordBreak = false;
    RECT margin{};   // frame inside the window rectangle (at scale 100); client rect = window rect less it
    RECT padding{};  // inset of text and children inside the client rect (at scale 100)
    SStringW skin;   // background skin name
    BYTE alpha = 255;

    // DT_* flags for drawing the text.
    UINT GetTextAlign() const;
};

class SWindow : public SObject {
    SOUI_CLASS_NAME_EX(SObject, L"window", Window)
public:
    SWindow();
    ~SWindow() override;
    SWindow(const SWindow&) = delete;
    SWindow& operator=(const SWindow&) = delete;

    // ---- tree
    SWindow* GetParent() const { return m_parent; }
    SWindow* GetRoot();
    SHostWnd* GetContainer() const { return m_container; }
    HWND GetHostHwnd() const;
    int GetChildrenCount() const { return static_cast<int>(m_children.size()); }
    // 1-based index; null when out of range.
    SWindow* GetChild(int index) const;
    SWindow* GetFirstChild() const { return m_children.empty() ? nullptr : m_children.front(); }
    SWindow* GetLastChild() const { return m_children.empty() ? nullptr : m_children.back(); }
    SWindow* GetNextSibling() const;
    SWindow* GetPrevSibling() const;
    // Takes ownership; after = null appends.
    void InsertChild(SWindow* child, SWindow* after = nullptr);
    // Gives up ownership of child (not deleted).
    BOOL RemoveChild(SWindow* child);
    // Moves this window (with its children and widgets) under newParent,
    // possibly in another host, after `after` (null: last). The widget goes
    // straight into the new parent's widget and on top of its siblings, so
    // native windows inside keep their window-system ids. FALSE when this has
    // no parent or newParent is this window or inside it.
    BOOL MoveToParent(SWindow* newParent, SWindow* after = nullptr);
    BOOL DestroyChild(SWindow* child);
    void DestroyAllChildren();
    // Creates the element children of node; the parent lays out again.
    // Controls with data children (a list's template) take them here.
    virtual BOOL CreateChildren(pugi::xml_node node);
    // Parses xml (one or more elements) and creates them as children; returns
    // the last created, or null.
    SWindow* CreateChildren(const wchar_t* xml);
    SWindow* FindChildByName(const SStringW& name, int depth = -1) const;
    SWindow* FindChildByID(int id, int depth = -1) const;
    template <class T>
    T* FindChildByName2(const SStringW& name, int depth = -1) const {
        return dynamic_cast<T*>(FindChildByName(name, depth));
    }
    template <class T>
    T* FindChildByID2(int id, int depth = -1) const {
        return dynamic_cast<T*>(FindChildByID(id, depth));
    }

    // ---- identity
    const SStringW& GetName() const { return m_name; }
    void SetName(const SStringW& name) { m_name = name; }
    int GetID() const { return m_id; }
    void SetID(int id) { m_id = id; }
    ULONG_PTR GetUserData() const { return m_userData; }
    ULONG_PTR SetUserData(ULONG_PTR data) {
        ULONG_PTR old = m_userData;
        m_userData = data;
        return old;
    }

    // ---- attributes
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    // The value last given to an attribute (empty when never set).
    SStringW GetAttribute(const SStringW& name) const;
    BOOL InitFromXml(pugi::xml_node node) override;

    // ---- text and tip
    virtual void SetWindowText(const SStringW& text);
    // The text as set (bRaw) or translated for display.
    virtual SStringW GetWindowText(BOOL bRaw = FALSE) const;
    void SetToolTipText(const SStringW& tip) { m_tip = tip; }
    const SStringW& GetToolTipText() const { return m_tip; }
    const SStringW& GetTrCtx() const;

    // ---- state
    void SetVisible(BOOL visible, BOOL bUpdate = FALSE);
    BOOL IsVisible(BOOL bCheckParent = FALSE) const;
    void EnableWindow(BOOL enable, BOOL bUpdate = FALSE);
    BOOL IsDisabled(BOOL bCheckParent = FALSE) const;
    DWORD GetState() const { return m_state; }
    DWORD ModifyState(DWORD add, DWORD remove, BOOL bUpdate = FALSE);
    BOOL IsChecked() const { return (m_state & WndState_Check) != 0; }
    void SetCheck(BOOL check);
    BOOL IsFocusable() const { return m_focusable; }
    BOOL IsMsgTransparent() const { return m_msgTransparent; }
    const SStringW& GetAccel() const { return m_accel; }

    // ---- geometry (host client coordinates)
    CRect GetWindowRect() const { return m_rcWindow; }
    void GetWindowRect(RECT* rc) const { *rc = m_rcWindow; }
    CRect GetClientRect() const;
    void GetClientRect(RECT* rc) const { *rc = GetClientRect(); }
    // Places the window; children lay out inside it.
    virtual void Move(const RECT& rc);
    void Move(int x, int y, int cx = -1, int cy = -1);
    SwndStyle& GetStyle() { return m_style; }
    const SwndStyle& GetStyle() const { return m_style; }
    // Style margin and padding at the current scale.
    CRect GetStyleMargin() const;
    CRect GetStylePadding() const;

    // ---- layout
    SLayoutParam& GetLayoutParam() { return m_layout; }
    LayoutType GetLayoutType() const { return m_layoutType; }
    // Asks the host to lay the whole tree out again (soon, coalesced).
    void RequestRelayout();
    // Applies a pending layout of the host at once.
    void UpdateLayout();
    // The size the window wants: wid/hei are the space offered (-1 none).
    virtual SIZE GetDesiredSize(int wid, int hei);
    // Lays the children out in the layout rectangle.
    virtual void UpdateChildrenPosition();
    // Where children go (host coordinates): the client rect less padding.
    virtual CRect GetChildrenLayoutRect();

    // ---- painting
    void Invalidate();
    void InvalidateRect(const RECT& rc);
    // Selects the font and the text colour of the current state.
    virtual void BeforePaint(IRenderTarget* rt);
    virtual void DrawText(IRenderTarget* rt, const SStringW& text, RECT& rc, UINT format);
    ISkinObj* GetBkgndSkin();
    // The state index skins draw with: 0 normal, 1 hover, 2 pushed or checked, 3 disabled.
    int StateIndex() const;

    // ---- messages and events
    LRESULT SSendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0, BOOL* pbMsgHandled = nullptr);
    virtual BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    void SetMsgHandled(BOOL handled) { m_msgHandled = handled; }
    BOOL IsMsgHandled() const { return m_msgHandled; }
    bool subscribeEvent(int evtId, const EventSubscriber& subscriber);
    void unsubscribeAll(int evtId) { m_subscribers.erase(evtId); }
    // Subscribers first; unhandled events go to the host's event map.
    // Muted windows fire nothing. TRUE when someone handled it.
    virtual BOOL FireEvent(EventArgs& evt);
    BOOL FireCommand();
    void SetEventMute(BOOL mute) { m_muteCount += mute ? 1 : -1; }
    BOOL GetEventMute() const { return m_muteCount > 0; }

    // ---- input
    void SetCapture();
    void ReleaseCapture();
    void SetFocus();
    void KillFocus();
    BOOL IsFocused() const;
    // Which keys the control takes before the host does (SC_WANT* bits).
    virtual UINT OnGetDlgCode() const { return 0; }
    // The pointer is over the control at pt (host client coordinates): a
    // control that wants a cursor calls SetCursorShape and returns TRUE. The
    // base shows the "cursor" attribute's shape.
    virtual BOOL OnSetCursor(const CPoint& pt);
    const SStringW& GetCursorName() const { return m_cursor; }
    // The Qt widget that takes the keyboard focus for this control.
    virtual QWidget* GetFocusWidget() const;

    // ---- windowless trees: the root of a tree without widgets (an item
    // panel) returns itself; its windows find it with FindWindowlessRoot.
    virtual IWindowlessRoot* GetWindowlessRoot() { return nullptr; }
    IWindowlessRoot* FindWindowlessRoot();

    // ---- timers: WM_TIMER with the id in wParam reaches ProcessSwndMessage.
    BOOL SetTimer(UINT id, UINT elapseMs);
    void KillTimer(UINT id);

    // ---- scale (percent)
    int GetScale() const { return m_scale; }
    // Sets the scale of this window and its children and re-lays out.
    virtual void SetScale(int scale);
    virtual void OnScaleChanged(int scale);

    // ---- widget
    QWidget* GetWidget() const;
    // Creates the widget (and the children's) under parentWidget.
    void CreateWidgetTree(QWidget* parentWidget);
    // The host coordinates of the point (0, 0) of the widget that holds the
    // children's widgets.
    virtual CPoint GetChildrenOrigin() const { return m_rcWindow.TopLeft(); }
    virtual QWidget* GetChildrenWidgetParent() const;

    // Host-internal: the host a window belongs to.
    void SetContainer(SHostWnd* host);

    // ---- called by the widget
    virtual void OnWidgetPaint(QPainter* painter);
    void OnWidgetMouse(UINT msg, WPARAM flags, const QPoint& widgetPos);
    void OnWidgetEnterLeave(bool enter);
    void OnWidgetTimer(int qtTimerId);
    // WM_MOUSEWHEEL to this control (pt in host client coordinates); TRUE when it handled it.
    BOOL OnWidgetWheel(WPARAM flags, int delta, CPoint pt);
    // False once the window is deleted (for callers that may outlive it).
    std::shared_ptr<bool> AliveFlag() const { return m_alive; }
    // Asks OnSetCursor; TRUE with the shape in *shape when it chose one.
    BOOL OnWidgetQueryCursor(const QPoint& widgetPos, int* shape);

protected:
    // Messages the base answers.
    virtual void OnPaint(IRenderTarget* rt);
    virtual void OnDrawBkgnd(IRenderTarget* rt);
    virtual void OnMouseHover(WPARAM flags, CPoint pt);
    virtual void OnMouseLeave();
    virtual void OnLButtonDown(WPARAM flags, CPoint pt);
    virtual void OnLButtonUp(WPARAM flags, CPoint pt);
    virtual void OnShowWindow(BOOL show);
    // A clickable window fires EVT_CMD on a click; plain windows do not.
    virtual BOOL IsClickable() const { return FALSE; }
    // Makes the widget of this window (a plain painted one by default).
    virtual QWidget* CreateWidget(QWidget* parentWidget);
    // Called after the widget exists (real Qt widgets made here).
    virtual void OnWidgetCreated() {}
    // The window rectangle changed.
    virtual void OnRectChanged() {}
    // A size attribute depends on the content: the content changed.
    void OnContentChanged();
    void ApplyStyleClass(const SStringW& className);
    void SyncWidgetGeometry();
    void SyncWidgetState();
    void LayoutAbsolute(const CRect& area);
    void LayoutLinear(const CRect& area, bool vertical);
    SIZE DesiredOfChildren(int wid, int hei);
    int Px(const SLayoutSize& s) const { return s.toPixelSize(m_scale); }
    int PxInt(int v) const { return (v * m_scale + 50) / 100; }

    SWindow* m_parent = nullptr;
    SHostWnd* m_container = nullptr;
    std::vector<SWindow*> m_children;
    SStringW m_name;
    int m_id = 0;
    ULONG_PTR m_userData = 0;
    SStringW m_text;
    SStringW m_tip;
    SStringW m_trCtx;
    SStringW m_accel;
    SStringW m_cursor;
    std::map<std::wstring, SStringW> m_attrValues;
    DWORD m_state = WndState_Normal;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_focusable = false;
    bool m_msgTransparent = false;
    BOOL m_msgHandled = FALSE;
    int m_muteCount = 0;
    int m_scale = 100;
    CRect m_rcWindow;
    SwndStyle m_style;
    SLayoutParam m_layout;
    LayoutType m_layoutType = Layout_Absolute;
    int m_layoutGravity = G_Undefined;  // container's gravity (cross axis of vbox/hbox)
    SLayoutSize m_interval{0.f, SLayoutSize::px};
    std::map<int, std::vector<EventSubscriber>> m_subscribers;
    std::map<UINT, int> m_timers;  // id -> Qt timer id
    QPointer<QWidget> m_widget;
    std::shared_ptr<bool> m_alive;  // guards callbacks against a deleted window
};

// The pointer shape a control asks for from OnSetCursor: "arrow", "hand",
// "ibeam", "wait", "cross", "sizewe", "sizens", "sizenwse", "sizenesw",
// "sizeall", "no", "help", "appstarting", "uparrow" (an "idc_" prefix and case
// are ignored; an unknown name is the arrow). UI thread.
void SetCursorShape(const SStringW& name);
// The Qt::CursorShape of a name as above.
int CursorShapeFromName(const SStringW& name);

}  // namespace SOUI

// Message map of a control:
//   SOUI_MSG_MAP_BEGIN()
//       MSG_WM_PAINT_EX(OnPaint)                  // void OnPaint(IRenderTarget*)
//       MSG_WM_TIMER_EX(OnTimer)                  // void OnTimer(UINT id)
//       MSG_WM_LBUTTONDOWN(OnLButtonDown)         // void (WPARAM, CPoint)
//       MESSAGE_HANDLER_EX(UM_X, OnX)             // LRESULT (UINT, WPARAM, LPARAM)
//   SOUI_MSG_MAP_END(SWindow)
// Handlers may call SetMsgHandled(FALSE) to pass a message on to the base.
#define SOUI_MSG_MAP_BEGIN()                                                            \
public:                                                                                 \
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override { \
        (void)wParam;                                                                   \
        (void)lParam;

#define SOUI_MSG_ENTRY_(cond, call)            \
    if (cond) {                                \
        BOOL saved_ = IsMsgHandled();          \
        SetMsgHandled(TRUE);                   \
        call;                                  \
        BOOL now_ = IsMsgHandled();            \
        SetMsgHandled(saved_);                 \
        if (now_) return TRUE;                 \
    }

#define MSG_WM_PAINT_EX(func) \
    SOUI_MSG_ENTRY_(uMsg == WM_PAINT, (func(reinterpret_cast<SOUI::IRenderTarget*>(wParam)), lResult = 0))
#define MSG_WM_TIMER_EX(func) SOUI_MSG_ENTRY_(uMsg == WM_TIMER, (func(static_cast<UINT>(wParam)), lResult = 0))
#define MSG_WM_SHOWWINDOW(func) \
    SOUI_MSG_ENTRY_(uMsg == WM_SHOWWINDOW, (func(static_cast<BOOL>(wParam), static_cast<int>(lParam)), lResult = 0))
#define MSG_WM_DESTROY(func) SOUI_MSG_ENTRY_(uMsg == WM_DESTROY, (func(), lResult = 0))
#define SOUI_MOUSE_ENTRY_(msg, func) \
    SOUI_MSG_ENTRY_(uMsg == (msg),   \
                    (func(wParam, SOUI::CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))), lResult = 0))
#define MSG_WM_LBUTTONDOWN(func) SOUI_MOUSE_ENTRY_(WM_LBUTTONDOWN, func)
#define MSG_WM_LBUTTONUP(func) SOUI_MOUSE_ENTRY_(WM_LBUTTONUP, func)
#define MSG_WM_LBUTTONDBLCLK(func) SOUI_MOUSE_ENTRY_(WM_LBUTTONDBLCLK, func)
#define MSG_WM_RBUTTONDOWN(func) SOUI_MOUSE_ENTRY_(WM_RBUTTONDOWN, func)
#define MSG_WM_RBUTTONUP(func) SOUI_MOUSE_ENTRY_(WM_RBUTTONUP, func)
#define MSG_WM_MOUSEMOVE(func) SOUI_MOUSE_ENTRY_(WM_MOUSEMOVE, func)
// Keys: void OnKeyDown(UINT vk, UINT repeat, UINT flags); chars likewise with the character.
#define SOUI_KEY_ENTRY_(msg, func)                                                                    \
    SOUI_MSG_ENTRY_(uMsg == (msg), (func(static_cast<UINT>(wParam), static_cast<UINT>(LOWORD(static_cast<uintptr_t>(lParam))), \
                                         static_cast<UINT>(HIWORD(static_cast<uintptr_t>(lParam)))),                        \
                                    lResult = 0))
#define MSG_WM_KEYDOWN(func) SOUI_KEY_ENTRY_(WM_KEYDOWN, func)
#define MSG_WM_KEYUP(func) SOUI_KEY_ENTRY_(WM_KEYUP, func)
#define MSG_WM_CHAR(func) SOUI_KEY_ENTRY_(WM_CHAR, func)
// BOOL OnMouseWheel(UINT keys, short delta, CPoint pt)
#define MSG_WM_MOUSEWHEEL(func)                                                                                 \
    SOUI_MSG_ENTRY_(uMsg == WM_MOUSEWHEEL,                                                                      \
                    (lResult = func(static_cast<UINT>(LOWORD(static_cast<uintptr_t>(wParam))),                  \
                                    static_cast<short>(HIWORD(static_cast<uintptr_t>(wParam))),                 \
                                    SOUI::CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))))
#define MSG_WM_SETFOCUS_EX(func) SOUI_MSG_ENTRY_(uMsg == WM_SETFOCUS, (func(), lResult = 0))
#define MSG_WM_KILLFOCUS_EX(func) SOUI_MSG_ENTRY_(uMsg == WM_KILLFOCUS, (func(), lResult = 0))
#define SOUI_MSG_HANDLER_EX(msg, func) SOUI_MSG_ENTRY_(uMsg == (msg), (lResult = func(uMsg, wParam, lParam)))
#define SOUI_MSG_MAP_END(baseClass)                                        \
    return baseClass::ProcessSwndMessage(uMsg, wParam, lParam, lResult);    \
    }
