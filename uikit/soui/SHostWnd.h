#pragma once
// SHostWnd: a top-level window (or a child window, with WS_CHILD) built from a
// layout resource such as "LAYOUT:XML_MAINWND". It is a window of the message
// layer (handle, message map, timers) whose widget holds the control tree.
//
// Layout document:
//   <SOUI title="..." width="400" height="auto" resize="0" translucent="1"
//         toolwindow="0" minsize="200,100" margin="7,7,7,7">
//     <style> <class name="cls_x" .../> </style>      window's own classes
//     <skin> ... </skin>                               window's own skins
//     <root layout="vbox" ...> controls </root>
//   </SOUI>
// width/height "auto" (or -1) follow the root's desired size on every layout.
//
// Derive, add a message map (BEGIN_MSG_MAP ... CHAIN_MSG_MAP(SHostWnd)) and an
// event map (EVENT_MAP_BEGIN ... EVENT_MAP_END2(SHostWnd)). UI thread only.
//
// Keys: every key that reaches the window goes, in this order, to the focused
// control when its dialog code claims it (SC_WANT*); else Tab / Shift+Tab move
// the focus among the visible, enabled, focusable controls in tree order
// (wrapping around), an accelerator is clicked, or the key is sent to the
// window as WM_KEYDOWN/WM_KEYUP (WM_SYSKEY* with Alt) and WM_CHAR, which the
// window's message map may take and SHostWnd hands to the focused control.
// Keys nobody handled go on to the dialog keys (Esc cancels a dialog).
#include <QPointer>
#include <memory>
#include <pugixml.hpp>

#include "platform/qt/CMessageWindow.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SWindow.h"

class QKeyEvent;
class QTimer;
class QWidget;

namespace SOUI {

inline constexpr UINT UM_SETSCALE = 2024;  // to the root window: wParam the new scale

class SHostWidget;

class SHostWnd : public CMessageWindow {
public:
    explicit SHostWnd(const wchar_t* layoutName = nullptr);
    ~SHostWnd() override;

    // Creates the window (hidden unless style has WS_VISIBLE) and builds the
    // layout. cx/cy 0: the layout's width and height. Null on failure (for
    // example a layout that does not load).
    HWND Create(HWND hParent = nullptr, DWORD style = 0, DWORD exStyle = 0, int x = 0, int y = 0, int cx = 0,
                int cy = 0);
    HWND CreateEx(HWND hParent, DWORD style, DWORD exStyle, int x, int y, int cx, int cy) {
        return Create(hParent, style, exStyle, x, y, cx, cy);
    }
    // Builds the window from its layout root (<SOUI>); called from WM_CREATE.
    virtual BOOL InitFromXml(pugi::xml_node xmlNode);
    // The loop messages of this window run in (filters are added to it).
    virtual CMessageLoop* GetMsgLoop();

    // The host window of a handle made by SHostWnd::Create, or null.
    static SHostWnd* FromHwnd(HWND hwnd);

    SWindow* GetRoot() const { return m_root.get(); }
    SWindow* FindChildByName(const SStringW& name, int depth = -1) const {
        return m_root ? m_root->FindChildByName(name, depth) : nullptr;
    }
    SWindow* FindChildByID(int id, int depth = -1) const { return m_root ? m_root->FindChildByID(id, depth) : nullptr; }
    template <class T>
    T* FindChildByName2(const SStringW& name, int depth = -1) const {
        return dynamic_cast<T*>(FindChildByName(name, depth));
    }
    template <class T>
    T* FindChildByID2(int id, int depth = -1) const {
        return dynamic_cast<T*>(FindChildByID(id, depth));
    }

    // Host attributes at run time: "title", "width", "height" (pixels at the
    // current scale when a number; "auto"/-1 follows the content), "minsize",
    // "resize", "margin". S_OK, or E_ATTR_UNKNOWN.
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE);
    const SStringW& GetLayoutName() const { return m_layoutName; }
    int GetScale() const { return m_root ? m_root->GetScale() : 100; }
    // The minimum size (minsize) at a scale; (0, 0) when none.
    CSize GetMinSize(int scale) const;
    bool IsTranslucent() const { return m_translucent; }
    bool IsResizable() const { return m_resizable; }
    // The window edges a press at pt (client coordinates) resizes: within the
    // frame margin (at least 4 pixels) of a resizable top-level window; none
    // otherwise. Bits: 1 left, 2 top, 4 right, 8 bottom.
    int HitTestResizeEdges(const QPoint& pt) const;
    const CRect& GetFrameMargin() const { return m_frameMargin; }
    QWidget* GetHostWidget() const;
    CRect GetClientRect() const;

    // Layout: ScheduleRelayout coalesces requests into one pass soon;
    // UpdateLayoutNow runs a pending (or forced) pass at once.
    void ScheduleRelayout();
    void UpdateLayoutNow(bool force = false);

    // Tooltip of this host (made through the application's factory on
    // WM_CREATE, released on WM_DESTROY); may be replaced by derived hosts.
    IToolTip* m_pTipCtrl = nullptr;

    // Focus among the controls of this host.
    void SetFocusControl(SWindow* ctrl);
    SWindow* GetFocusControl() const { return m_focus; }
    // Moves the focus to the next (or previous) control in tab order. FALSE
    // when no control can take it.
    BOOL FocusNext(BOOL forward = TRUE);
    // The controls that Tab visits, in order.
    std::vector<SWindow*> GetTabOrder() const;
    // Called by the window's key filter: TRUE when the key was used.
    bool RouteKeyEvent(QKeyEvent* event);
    SWindow* GetCapture() const { return m_capture; }

    // Called by controls.
    virtual BOOL OnFireEvent(EventArgs& evt) { return _HandleEvent(&evt); }
    void RelayMouseMessage(SWindow* ctrl, UINT msg, WPARAM wp, LPARAM lp);
    void OnControlEnterLeave(SWindow* ctrl, bool enter);
    void OnWindowGone(SWindow* ctrl);
    // A key typed in the window: the visible, enabled control whose accel
    // matches ("esc", "enter", "n", "ctrl+s") is clicked. TRUE when one was.
    BOOL OnAccelerator(const SStringW& accel);
    // Moves the window by a drag that started at a control (a caption).
    void BeginDrag(const QPoint& globalPos);
    void DragTo(const QPoint& globalPos);
    void EndDrag() { m_dragging = false; }

    SWindow* m_capture = nullptr;

    // The animation timeline: registered handlers get OnNextFrame every 10 ms.
    // Registering twice keeps one entry.
    bool RegisterTimelineHandler(ITimelineHandler* handler);
    bool UnregisterTimelineHandler(ITimelineHandler* handler);
    size_t GetTimelineHandlerCount() const { return m_timeline.size(); }

    BEGIN_MSG_MAP(SHostWnd)
        MESSAGE_HANDLER(WM_CREATE, OnCreateMsg)
        MESSAGE_HANDLER(WM_SIZE, OnSizeMsg)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindowMsg)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroyMsg)
        MESSAGE_HANDLER(WM_NCDESTROY, OnNcDestroyMsg)
        MESSAGE_HANDLER(UM_SETSCALE, OnSetScaleMsg)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyMsg)
        MESSAGE_HANDLER(WM_KEYUP, OnKeyMsg)
        MESSAGE_HANDLER(WM_CHAR, OnKeyMsg)
        MESSAGE_HANDLER(WM_SYSKEYDOWN, OnKeyMsg)
        MESSAGE_HANDLER(WM_SYSKEYUP, OnKeyMsg)
        MESSAGE_HANDLER(WM_SYSCHAR, OnKeyMsg)
    END_MSG_MAP()

protected:
    // The host's own WM_CREATE work: builds the layout and the tooltip. 0 or -1.
    virtual int OnCreate(CREATESTRUCTW* cs);
    virtual void OnDestroy();
    virtual BOOL _HandleEvent(EventArgs*) { return FALSE; }
    void OnFinalMessage(HWND hwnd) override;

    LRESULT OnCreateMsg(UINT, WPARAM, LPARAM lp, BOOL&) {
        return OnCreate(reinterpret_cast<CREATESTRUCTW*>(lp));
    }
    LRESULT OnSizeMsg(UINT, WPARAM, LPARAM, BOOL& handled);
    // The window was shown or hidden: every control that is itself visible
    // learns of it (a GIF player starts, a real window is made).
    LRESULT OnShowWindowMsg(UINT, WPARAM wp, LPARAM, BOOL& handled);
    LRESULT OnDestroyMsg(UINT, WPARAM, LPARAM, BOOL& handled) {
        OnDestroy();
        handled = FALSE;
        return 0;
    }
    LRESULT OnNcDestroyMsg(UINT, WPARAM, LPARAM, BOOL& handled) {
        handled = FALSE;
        return 0;
    }
    LRESULT OnSetScaleMsg(UINT, WPARAM wp, LPARAM, BOOL&);
    // Key messages the window's own map left: to the focused control.
    LRESULT OnKeyMsg(UINT msg, WPARAM wp, LPARAM lp, BOOL&);

    SStringW m_layoutName;
    pugi::xml_document m_layoutDoc;
    std::unique_ptr<SWindow> m_root;
    SStylePool* m_stylePool = nullptr;  // window's own <style>, pushed while the window lives
    SSkinPool m_skinPool;
    bool m_skinPoolPushed = false;
    SStringW m_title;
    SLayoutSize m_width{SLayoutSize::SIZE_WRAP_CONTENT, SLayoutSize::px};
    SLayoutSize m_height{SLayoutSize::SIZE_WRAP_CONTENT, SLayoutSize::px};
    SIZE m_minSize{0, 0};
    CRect m_frameMargin;
    bool m_resizable = false;
    bool m_translucent = false;
    bool m_toolWindow = false;
    bool m_popup = false;  // a popup (menus): closes when the user clicks elsewhere
    bool m_layoutPending = false;
    bool m_inLayout = false;
    SWindow* m_focus = nullptr;
    SWindow* m_hover = nullptr;
    bool m_dialogKeys = false;  // Esc cancels the window (dialogs, popups)
    bool m_keyHandled = false;  // what the focused control answered to the last key message
    QPointer<QWidget> m_hostWidget;
    std::vector<ITimelineHandler*> m_timeline;
    QTimer* m_timelineTimer = nullptr;
    std::shared_ptr<bool> m_alive;
    bool m_dragging = false;
    QPoint m_dragStart;
    QPoint m_dragWindowStart;
};

// A modal dialog on a layout. DoModal creates the window owned by owner,
// centres it on the owner, disables the owner, sends WM_INITDIALOG, shows it
// and runs a nested loop until EndDialog; then re-enables and activates the
// owner, destroys the window and returns the code. Controls with id 1 (IDOK)
// and 2 (IDCANCEL) end it with that code; Esc ends it with IDCANCEL unless a
// control takes "esc" as its accelerator.
class SHostDialog : public SHostWnd {
public:
    explicit SHostDialog(const wchar_t* layoutName = nullptr) : SHostWnd(layoutName) {}
    virtual int DoModal(HWND owner = nullptr);
    virtual void EndDialog(int code);
    CMessageLoop* GetMsgLoop() override { return &m_modalLoop; }
    bool IsModalRunning() const { return m_inModal; }

    BEGIN_MSG_MAP(SHostDialog)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancelCmd)
        CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

protected:
    EVENT_MAP_BEGIN()
        EVENT_ID_COMMAND(IDOK, OnOK)
        EVENT_ID_COMMAND(IDCANCEL, OnCancel)
    EVENT_MAP_END()

    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    LRESULT OnCancelCmd(WORD, WORD, HWND, BOOL&) {
        OnCancel();
        return 0;
    }

    CMessageLoop m_modalLoop;
    int m_nRetCode = IDCANCEL;
    bool m_ended = false;
    bool m_inModal = false;
};

}  // namespace SOUI
