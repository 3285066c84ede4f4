/*
 * Ties a tree of windowless controls to one native window and its Qt widget. Create loads the
 * layout and makes the widget, OnCreate installs the event filters and builds the tree, and from
 * then on the host routes keys, focus, tooltips, scale changes and layout between window and
 * controls. Focus, hover and capture are raw pointers into the tree, which OnWindowGone must clear
 * when a control goes. Callbacks that can run after the host has died, or calls that can destroy
 * it, check a shared alive flag. SHostDialog adds a modal loop on top, with the owner disabled
 * while it runs.
 */
#include "uikit/soui/SHostWnd.h"

#include <functional>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <map>

#include "platform/qt/QtKeyMap.h"
#include "platform/qt/X11Compositing.h"
#include "platform/qt/X11Stacking.h"
#include "uikit/soui/SHostSizing.h"

namespace SOUI {

// The host's top-level widget; key presses go through the accelerators first.
class SHostWidget : public QWidget {
public:
    SHostWidget(SHostWnd* host, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), m_host(host) {}
    // Called before the host lets go of the widget. The widget may live on until its deferred
    // deletion, and its handlers then find no host and fall back to doing nothing or to Qt's
    // default.
    void Detach() { m_host = nullptr; }

protected:
    void leaveEvent(QEvent*) override {
        if (m_host && m_host->m_pTipCtrl) m_host->m_pTipCtrl->ClearTip();
    }
    // Tab in any widget of the window climbs here: the toolkit's tab order,
    // unless the focused control takes Tab itself (the key then reaches the
    // key filter and the control).
    bool focusNextPrevChild(bool next) override {
        if (!m_host) return QWidget::focusNextPrevChild(next);
        SWindow* focus = m_host->GetFocusControl();
        if (focus && (focus->OnGetDlgCode() & SC_WANTTAB)) return false;
        return m_host->FocusNext(next ? TRUE : FALSE) != FALSE;
    }

private:
    SHostWnd* m_host;
};

namespace {
// Every key that reaches the host widget (typed there, or not taken by the
// focused widget) is routed by the host. Installed after the message layer's
// own filter, so it runs first.
class KeyFilter : public QObject {
public:
    KeyFilter(SHostWnd* host, std::shared_ptr<bool> alive, QObject* parent)
        : QObject(parent), m_host(host), m_alive(std::move(alive)) {}
    bool eventFilter(QObject*, QEvent* ev) override {
        if (ev->type() != QEvent::KeyPress && ev->type() != QEvent::KeyRelease) return false;
        // The filter is a child of the widget and can outlive the host, so the flag is read before
        // m_host is used.
        if (!*m_alive) return false;
        return m_host->RouteKeyEvent(static_cast<QKeyEvent*>(ev));
    }

private:
    SHostWnd* m_host;
    std::shared_ptr<bool> m_alive;
};

// Builds the text that OnAccelerator compares, with the modifiers in the fixed order ctrl, shift,
// alt: Ctrl+Shift+S gives "ctrl+shift+s". A layout has to write them in that order to match. Keys
// outside the list give an empty string, which the caller takes as no accelerator.
SStringW AccelText(QKeyEvent* ke) {
        SStringW key;
        int k = ke->key();
        if (k == Qt::Key_Escape) key = L"esc";
        else if (k == Qt::Key_Return || k == Qt::Key_Enter) key = L"enter";
        else if (k == Qt::Key_Space) key = L"space";
        else if (k == Qt::Key_Tab) key = L"tab";
        else if (k >= Qt::Key_F1 && k <= Qt::Key_F12) key = SStringW::Fmt(L"f%d", k - Qt::Key_F1 + 1);
        else if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
            key = SStringW(1, static_cast<wchar_t>(std::towlower(static_cast<wint_t>(k))));
        else return SStringW();
        SStringW prefix;
        if (ke->modifiers() & Qt::ControlModifier) prefix += L"ctrl+";
        if (ke->modifiers() & Qt::ShiftModifier) prefix += L"shift+";
        if (ke->modifiers() & Qt::AltModifier) prefix += L"alt+";
        return prefix + key;
}

// Whether a control whose dialog code is `code` takes this key first.
bool ControlWantsKey(UINT code, UINT vk, const QKeyEvent* ke, bool sysKey) {
    // Compared against the whole mask, since a single shared bit must not count as wanting all
    // keys. System keys need their own bit even then.
    if ((code & SC_WANTALLKEYS) == SC_WANTALLKEYS) return !sysKey || (code & SC_WANTSYSKEY);
    if (sysKey) return (code & SC_WANTSYSKEY) != 0;
    if (vk == VK_TAB) return (code & SC_WANTTAB) != 0;
    if (vk == VK_RETURN) return (code & SC_WANTRETURN) != 0;
    if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN) return (code & SC_WANTARROWS) != 0;
    if (code & SC_WANTCHARS) {
        // Only printable text counts as a character here. Ctrl+S carries a control character, so
        // an edit control that wants characters still leaves it to the accelerators.
        QString text = ke->text();
        return !text.isEmpty() && text.at(0).isPrint();
    }
    return false;
}

// A function-local static, created on first use, so it does not depend on the order in which
// globals are initialised.
std::map<HWND, SHostWnd*>& Hosts() {
    static std::map<HWND, SHostWnd*> hosts;
    return hosts;
}

// Brings a layout's spelling to the form AccelText produces. The two synonyms are matched against
// the whole text, so a combination has to be written with "enter" or "esc".
SStringW NormalizeAccel(SStringW a) {
    a.Trim();
    a.MakeLower();
    if (a == L"return") a = L"enter";
    if (a == L"escape") a = L"esc";
    return a;
}
}  // namespace

// A null name becomes an empty one, for which Create loads no document.
SHostWnd::SHostWnd(const wchar_t* layoutName)
    : m_layoutName(layoutName ? layoutName : L""), m_alive(std::make_shared<bool>(true)) {}

// Finds a host from the moment Create has registered it until its final message or its destructor;
// a handle that belongs to no host gives null.
SHostWnd* SHostWnd::FromHwnd(HWND hwnd) {
    auto it = Hosts().find(hwnd);
    return it == Hosts().end() ? nullptr : it->second;
}

// The order matters: the alive flag falls first so that pending callbacks turn into no-ops, then
// the handle is unregistered and detached from the backend. The controls are destroyed while this
// window's style and skin pools are still in place, and the widget goes last.
SHostWnd::~SHostWnd() {
    *m_alive = false;
    for (auto it = Hosts().begin(); it != Hosts().end();) {
        if (it->second == this) it = Hosts().erase(it);
        else ++it;
    }
    if (m_hWnd && ::IsWindow(m_hWnd)) CQtWindowBackend::Instance().DetachWindow(m_hWnd);
    m_hWnd = nullptr;
    m_root.reset();
    // The pointer form is used because the application object may already be gone; the pools are
    // then just dropped without being popped.
    SApplication* app = SApplication::getSingletonPtr();
    if (m_stylePool) {
        if (app) app->PopStylePool(m_stylePool);
        m_stylePool->Release();
    }
    if (m_skinPoolPushed && app) app->PopSkinPool(&m_skinPool);
    if (m_hostWidget) {
        // Detached before the deletion, so that events sent while the widget is torn down do not
        // reach a half-destroyed host.
        if (auto* w = dynamic_cast<SHostWidget*>(m_hostWidget.data())) w->Detach();
        delete m_hostWidget.data();
    }
}

// Makes the native window in steps that depend on each other: layout document, window flags,
// widget, message window, then size and position. Returns null if the document cannot be loaded or
// the window cannot be created. The layout's size is used unless both cx and cy are positive.
HWND SHostWnd::Create(HWND hParent, DWORD style, DWORD exStyle, int x, int y, int cx, int cy) {
    SApplication& app = SApplication::getSingleton();
    if (!m_layoutName.IsEmpty() && !app.LoadXmlDocument(m_layoutDoc, m_layoutName)) return nullptr;
    pugi::xml_node soui = m_layoutDoc.child("SOUI");
    // Read straight from the document because these two decide the window flags and the widget's
    // attributes, long before InitFromXml applies the other attributes.
    m_translucent = soui.attribute("translucent").as_bool(false);
    m_toolWindow = soui.attribute("toolwindow").as_bool(false);

    bool child = (style & WS_CHILD) != 0;
    // The toolkit's default host style; WS_TABSTOP is also WS_MAXIMIZEBOX, so
    // the caption maximises such a host on a double-click unless it is removed.
    if (!child && style == 0) style = WS_CLIPCHILDREN | WS_TABSTOP;
    QWidget* parentWidget = nullptr;
    if (child && hParent) parentWidget = CQtWindowBackend::Instance().GetWidget(hParent);
    const bool dialog = dynamic_cast<SHostDialog*>(this) != nullptr;
    Qt::WindowFlags flags = child ? Qt::Widget : (Qt::Window | Qt::FramelessWindowHint);
    // A dialog is a dialog to the window manager: kept above the window it is transient for.
    if (!child && dialog) flags = Qt::Dialog | Qt::FramelessWindowHint;
    // Later choices override earlier ones: popup replaces dialog, and a window that takes no
    // activation replaces the type bits of both while keeping hints such as frameless and
    // stay-on-top.
    if (!child && m_popup) flags = Qt::Popup | Qt::FramelessWindowHint;
    if (!child && (m_toolWindow || (exStyle & WS_EX_TOOLWINDOW))) flags |= Qt::Tool;
    if (!child && (exStyle & WS_EX_TOPMOST)) flags |= Qt::WindowStaysOnTopHint;
    // A window that must never take the activation (the tooltip popup) is a
    // tooltip-type window: no window-manager focus, no taskbar entry.
    if (!child && (exStyle & WS_EX_NOACTIVATE))
        flags = (flags & ~Qt::WindowType_Mask) | Qt::ToolTip | Qt::WindowDoesNotAcceptFocus;
    auto* widget = new SHostWidget(this, parentWidget, flags);
    if (!child && (exStyle & WS_EX_NOACTIVATE)) widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
    // A translucent layout draws its own shadow frame: the window reports itself
    // layered either way, and is see-through only where a compositor can show it
    // (without one it is drawn opaque over the same client area).
    if (m_translucent && !child) {
        exStyle |= WS_EX_LAYERED;
        if (IsCompositingManagerRunning()) widget->setAttribute(Qt::WA_TranslucentBackground, true);
    }
    // Set before the message window is created, since OnCreate gets the widget through
    // GetHostWidget and fails without it.
    m_hostWidget = widget;

    WindowCreateInfo info;
    info.className = app.GetHostClassName();
    // "@string/name" titles come from the string table, as the title attribute does.
    info.title = app.GetString(SStringW(Utf8ToW(soui.attribute("title").value())));
    info.style = style;
    info.exStyle = exStyle;
    info.parent = hParent;
    if (cx > 0 && cy > 0) info.rect = RECT{x, y, x + cx, y + cy};
    info.widget = widget;
    info.dialogKeys = m_popup || dialog;  // Esc cancels
    m_dialogKeys = info.dialogKeys;
    HWND hwnd = CMessageWindow::Create(info);
    if (!hwnd) {
        delete widget;
        return nullptr;
    }
    // Registered only now, so FromHwnd does not find the host while OnCreate is running.
    Hosts()[hwnd] = this;
    if (!child && dialog) MarkModalDialog(widget);
    if (!(cx > 0 && cy > 0)) {
        // The layout's size, centred on the given point when it was not given.
        UpdateLayoutNow(true);
        // Here x and y are the top left corner. With both at 0 the window stays where it was
        // placed.
        if (x || y) ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return hwnd;
}

// Returning -1 makes the creation fail, as usual for WM_CREATE. The filters are children of the
// widget and disappear with it, and Qt takes a deleted filter off the objects it was installed on.
int SHostWnd::OnCreate(CREATESTRUCTW*) {
    SApplication& app = SApplication::getSingleton();
    QWidget* w = GetHostWidget();
    if (!w) return -1;
    w->installEventFilter(new KeyFilter(this, m_alive, w));
    // Presses near the border resize the window (children cover the border,
    // so the filter sits on the application and looks at this host's window).
    if (w->isWindow()) qApp->installEventFilter(new SHostSizing(this, m_alive, w));
    if (!InitFromXml(m_layoutDoc.child("SOUI"))) return -1;
    // Tooltips are optional: without a factory m_pTipCtrl stays null, which the other methods
    // check before using it.
    if (IToolTipFactory* f = app.GetToolTipFactory()) {
        m_pTipCtrl = f->CreateToolTip(m_hWnd);
        if (m_pTipCtrl) GetMsgLoop()->AddMessageFilter(m_pTipCtrl);
    }
    return 0;
}

// The style and skin pools are filled and pushed before the root is built, so that controls
// reading their attributes can already find this layout's names.
BOOL SHostWnd::InitFromXml(pugi::xml_node soui) {
    SApplication& app = SApplication::getSingleton();
    for (pugi::xml_attribute a : soui.attributes()) SetAttribute(Utf8ToW(a.name()), Utf8ToW(a.value()), TRUE);
    if (pugi::xml_node style = soui.child("style")) {
        // The pool is pushed on the first run only; a later run fills the same object again. A
        // second push would not be matched by the single pop in the destructor. The skin pool
        // follows the same rule through m_skinPoolPushed.
        if (!m_stylePool) {
            m_stylePool = new SStylePool;
            app.PushStylePool(m_stylePool);
        }
        m_stylePool->Init(style);
    }
    if (pugi::xml_node skin = soui.child("skin")) {
        m_skinPool.LoadSkins(skin);
        if (!m_skinPoolPushed) {
            app.PushSkinPool(&m_skinPool);
            m_skinPoolPushed = true;
        }
    }
    m_root = std::make_unique<SWindow>();
    m_root->SetContainer(this);
    m_root->CreateWidgetTree(GetHostWidget());
    pugi::xml_node rootNode = soui.child("root");
    if (rootNode) m_root->InitFromXml(rootNode);
    // The new root has replaced any former tree, so an old focus pointer would refer to a
    // destroyed control.
    m_focus = nullptr;
    UpdateLayoutNow(true);
    return TRUE;
}

// S_OK means applied, S_FALSE known but without effect here, E_ATTR_UNKNOWN not a host attribute.
// While loading no layout is run per attribute, because InitFromXml does one forced pass at the
// end.
HRESULT SHostWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    auto n = [&](const wchar_t* x) { return EqualNoCase(name, x); };
    auto sizeOf = [](const SStringW& v) {
        // "auto" makes the window follow the root's desired size; anything else is parsed as a
        // length with its unit.
        if (EqualNoCase(v, L"auto")) return SLayoutSize(SLayoutSize::SIZE_WRAP_CONTENT, SLayoutSize::px);
        return SLayoutSize::FromText(v);
    };
    if (n(L"title")) {
        m_title = SApplication::getSingleton().GetString(value);
        if (m_hWnd && !bLoading) ::SetWindowTextW(m_hWnd, m_title);
    } else if (n(L"width")) {
        m_width = sizeOf(value);
    } else if (n(L"height")) {
        m_height = sizeOf(value);
    } else if (n(L"size")) {
        // "600,400" splits into width 600 and height 400, and either half may be "auto". A value
        // without a comma is refused and leaves both sizes unchanged.
        int comma = value.Find(L',');
        if (comma < 0) return E_FAIL;
        m_width = sizeOf(value.Left(comma));
        m_height = sizeOf(value.Mid(comma + 1));
    } else if (n(L"minsize")) {
        ParseSize(value, m_minSize);
    } else if (n(L"margin")) {
        ParseRect(value, m_frameMargin);
    } else if (n(L"resize")) {
        m_resizable = ParseBool(value);
    } else if (n(L"translucent") || n(L"toolwindow") || n(L"appWnd") || n(L"wndType") || n(L"name") ||
               n(L"sendWheel2Hover") || n(L"trCtx") || n(L"alpha") || n(L"allowSpy")) {
        return S_FALSE;
    } else {
        return E_ATTR_UNKNOWN;
    }
    if (!bLoading && m_hWnd) UpdateLayoutNow(true);
    return S_OK;
}

// The bits are those of SHostSizing::Edge, so a corner is the sum of two: 1 + 2 = 3 is the top
// left. Child windows, maximised windows and those without the resize attribute report 0, which
// keeps SHostSizing from starting.
int SHostWnd::HitTestResizeEdges(const QPoint& pt) const {
    QWidget* w = GetHostWidget();
    if (!m_resizable || !w || !w->isWindow() || w->isMaximized()) return 0;
    int scale = GetScale();
    // The margin is scaled with rounding but is at least 4 pixels, so a window without margins can
    // still be grabbed: 8 at scale 150 gives 12, and 0 gives 4.
    auto band = [&](LONG m) { return std::max(4, static_cast<int>((m * scale + 50) / 100)); };
    int edges = 0;
    if (pt.x() >= 0 && pt.x() < band(m_frameMargin.left)) edges |= 1;
    if (pt.y() >= 0 && pt.y() < band(m_frameMargin.top)) edges |= 2;
    if (pt.x() < w->width() && pt.x() >= w->width() - band(m_frameMargin.right)) edges |= 4;
    if (pt.y() < w->height() && pt.y() >= w->height() - band(m_frameMargin.bottom)) edges |= 8;
    return edges;
}

// The minimum is stored for scale 100 and rounded to the nearest pixel: 50 at scale 125 gives
// (6250 + 50) / 100 = 63.
CSize SHostWnd::GetMinSize(int scale) const {
    return CSize((m_minSize.cx * scale + 50) / 100, (m_minSize.cy * scale + 50) / 100);
}

CMessageLoop* SHostWnd::GetMsgLoop() { return SApplication::getSingleton().GetMsgLoop(); }

QWidget* SHostWnd::GetHostWidget() const { return m_hostWidget.data(); }

CRect SHostWnd::GetClientRect() const {
    QWidget* w = GetHostWidget();
    return w ? CRect(0, 0, w->width(), w->height()) : CRect();
}

// Any number of requests before the event loop runs again lead to one layout pass. If
// UpdateLayoutNow is called directly in the meantime, it clears the pending flag and the timer
// finds nothing left to do.
void SHostWnd::ScheduleRelayout() {
    if (m_layoutPending || !GetHostWidget()) return;
    m_layoutPending = true;
    auto alive = m_alive;
    // The widget as context drops the timer if the widget is deleted first; the alive flag covers
    // a widget that outlasts the host.
    QTimer::singleShot(0, GetHostWidget(), [this, alive] {
        if (*alive && m_layoutPending) UpdateLayoutNow();
    });
}

// Without force it runs only if a layout is pending. Nested calls return at once, since resizing
// the widget or moving the root can lead back here.
void SHostWnd::UpdateLayoutNow(bool force) {
    if (!m_root || m_inLayout) return;
    if (!m_layoutPending && !force) return;
    // Cleared before the work, so a control that asks for a relayout during the pass gets a
    // further one afterwards.
    m_layoutPending = false;
    m_inLayout = true;
    QWidget* w = GetHostWidget();
    int scale = m_root->GetScale();
    // Sizes given by the layout (or "auto": the root's wish) set the window's size.
    if (w && (m_width.isWrapContent() || m_height.isWrapContent() || force)) {
        int cw = w->width(), ch = w->height();
        // A fixed dimension is passed to the root as a limit and -1 stands for an open one. With
        // width 400 and height "auto" at scale 100 the root is asked for (400, -1), and just the
        // height of its answer is used.
        SIZE want{0, 0};
        if (m_width.isWrapContent() || m_height.isWrapContent())
            want = m_root->GetDesiredSize(m_width.isSpecified() ? m_width.toPixelSize(scale) : -1,
                                          m_height.isSpecified() ? m_height.toPixelSize(scale) : -1);
        // Each dimension comes from the fixed size if there is one, else from the root's wish,
        // else from the present size of the window.
        int nw = m_width.isSpecified() ? m_width.toPixelSize(scale) : (m_width.isWrapContent() ? want.cx : cw);
        int nh = m_height.isSpecified() ? m_height.toPixelSize(scale) : (m_height.isWrapContent() ? want.cy : ch);
        if (force || m_width.isWrapContent() || m_height.isWrapContent()) {
            if (nw > 0 && nh > 0 && (nw != cw || nh != ch)) w->resize(nw, nh);
        }
    }
    if (w) {
        // A resizable window cannot be made smaller than its minimum size.
        CSize minSize = GetMinSize(scale);
        if (m_resizable && w->isWindow()) w->setMinimumSize(minSize.cx, minSize.cy);
        // Reads the widget's size again instead of reusing nw and nh, because the minimum size or
        // the window system may have led to another one.
        m_root->Move(CRect(0, 0, w->width(), w->height()));
    }
    m_inLayout = false;
}

LRESULT SHostWnd::OnSizeMsg(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    // During a layout pass the resize comes from UpdateLayoutNow, which moves the root itself
    // afterwards. Other size changes, such as a user's drag, are passed to the root here.
    if (m_root && !m_inLayout) {
        if (QWidget* w = GetHostWidget()) m_root->Move(CRect(0, 0, w->width(), w->height()));
    }
    return 0;
}

LRESULT SHostWnd::OnShowWindowMsg(UINT, WPARAM wp, LPARAM, BOOL& handled) {
    handled = FALSE;
    if (!m_root) return 0;
    // Stops at an invisible control, so its children are not told of a window in which they do not
    // appear.
    std::function<void(SWindow*)> notify = [&](SWindow* w) {
        if (!w->IsVisible()) return;
        w->SSendMessage(WM_SHOWWINDOW, wp ? TRUE : FALSE, 1);
        for (SWindow* c = w->GetFirstChild(); c; c = c->GetNextSibling()) notify(c);
    };
    notify(m_root.get());
    return 0;
}

LRESULT SHostWnd::OnSetScaleMsg(UINT, WPARAM wp, LPARAM, BOOL&) {
    if (m_root) {
        // The controls take the new scale first, because the forced layout reads the scale from
        // the root and converts the sizes with it.
        m_root->SSendMessage(UM_SETSCALE, wp);
        UpdateLayoutNow(true);
    }
    return 0;
}

// The identity is a control's address and is only compared, not dereferenced. A result that
// arrives after its control was destroyed therefore finds no match in the tree and is dropped.
SWindow* SHostWnd::FindLiveControl(LPARAM identity) const {
    if (!m_root || !identity) return nullptr;
    std::function<SWindow*(SWindow*)> find = [&](SWindow* w) -> SWindow* {
        if (reinterpret_cast<LPARAM>(w) == identity) return w;
        for (int i = 1; i <= w->GetChildrenCount(); ++i)
            if (SWindow* f = find(w->GetChild(i))) return f;
        return nullptr;
    };
    return find(m_root.get());
}

LRESULT SHostWnd::OnImageLoadedMsg(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
    if (SWindow* ctrl = FindLiveControl(lp)) return ctrl->SSendMessage(msg, wp, lp);
    return 0;
}

// Runs while the tree still exists: the tooltip leaves the message loop before it is destroyed,
// then WM_DESTROY goes to children before their parents. The pointers and the timeline are cleared
// afterwards, so handlers of that message still find them set.
void SHostWnd::OnDestroy() {
    if (m_pTipCtrl) {
        GetMsgLoop()->RemoveMessageFilter(m_pTipCtrl);
        if (IToolTipFactory* f = SApplication::getSingleton().GetToolTipFactory()) f->DestroyToolTip(m_pTipCtrl);
        m_pTipCtrl = nullptr;
    }
    // Controls learn that their host goes (real windows release their native child).
    std::function<void(SWindow*)> destroy = [&](SWindow* w) {
        for (int i = 1; i <= w->GetChildrenCount(); ++i) destroy(w->GetChild(i));
        w->SSendMessage(WM_DESTROY);
    };
    if (m_root) destroy(m_root.get());
    m_focus = m_hover = m_capture = nullptr;
    m_timeline.clear();
    if (m_timelineTimer) m_timelineTimer->stop();
}

// The last message of the window. The controls are released now, but the widget is only hidden and
// deleted later, since this may be running inside one of its own event handlers.
void SHostWnd::OnFinalMessage(HWND hwnd) {
    Hosts().erase(hwnd);
    CMessageWindow::OnFinalMessage(hwnd);
    m_root.reset();
    if (m_hostWidget) {
        if (auto* w = dynamic_cast<SHostWidget*>(m_hostWidget.data())) w->Detach();
        m_hostWidget->hide();
        m_hostWidget->deleteLater();
    }
    m_hostWidget = nullptr;
    m_timelineTimer = nullptr;  // a child of the widget
}

// Null and already registered handlers are refused, so one handler gets one call per tick. The
// timer is created with the first handler, ticks every 10 ms and is started again here after an
// idle period.
bool SHostWnd::RegisterTimelineHandler(ITimelineHandler* handler) {
    if (!handler || std::find(m_timeline.begin(), m_timeline.end(), handler) != m_timeline.end()) return false;
    m_timeline.push_back(handler);
    if (!m_timelineTimer && GetHostWidget()) {
        m_timelineTimer = new QTimer(GetHostWidget());
        m_timelineTimer->setInterval(10);
        QObject::connect(m_timelineTimer, &QTimer::timeout, m_timelineTimer, [this] {
            // The second lookup for each entry matters as well: a handler may unregister another
            // one, which is then still in the copy but must not be called.
            auto handlers = m_timeline;  // a handler may unregister itself
            for (ITimelineHandler* h : handlers)
                if (std::find(m_timeline.begin(), m_timeline.end(), h) != m_timeline.end()) h->OnNextFrame();
        });
    }
    if (m_timelineTimer && !m_timelineTimer->isActive()) m_timelineTimer->start();
    return true;
}

bool SHostWnd::UnregisterTimelineHandler(ITimelineHandler* handler) {
    auto it = std::find(m_timeline.begin(), m_timeline.end(), handler);
    if (it == m_timeline.end()) return false;
    m_timeline.erase(it);
    if (m_timeline.empty() && m_timelineTimer) m_timelineTimer->stop();  // an idle window uses no CPU
    return true;
}

// m_focus changes before anyone is told, so a handler that asks for the focus sees the new
// control. The old control hears of its loss before the new one hears of its gain, each first by
// message and then by event. Setting the present control again does nothing.
void SHostWnd::SetFocusControl(SWindow* ctrl) {
    if (ctrl == m_focus) return;
    SWindow* old = m_focus;
    m_focus = ctrl;
    if (old && !ctrl) {
        // The keys come back to the window itself.
        QWidget* had = old->GetFocusWidget();
        // Only if the old control's native widget really holds the keyboard; otherwise the focus
        // of another window or widget would be taken away.
        if (had && had->hasFocus() && GetHostWidget()) GetHostWidget()->setFocus(Qt::OtherFocusReason);
    }
    if (old) {
        old->SSendMessage(WM_KILLFOCUS);
        EventArgs e(old, EVT_KILLFOCUS);
        old->FireEvent(e);
    }
    if (ctrl) {
        ctrl->SSendMessage(WM_SETFOCUS);
        EventArgs e(ctrl, EVT_SETFOCUS);
        ctrl->FireEvent(e);
    }
}

// Walks the tree parent first and children in order, which makes the layout order the tab order. A
// hidden or disabled control removes its whole subtree, and the root itself is left out.
std::vector<SWindow*> SHostWnd::GetTabOrder() const {
    std::vector<SWindow*> order;
    std::function<void(SWindow*)> walk = [&](SWindow* w) {
        if (!w->IsVisible(FALSE) || w->IsDisabled(FALSE)) return;
        if (w != m_root.get() && w->IsFocusable()) order.push_back(w);
        for (int i = 1; i <= w->GetChildrenCount(); ++i) walk(w->GetChild(i));
    };
    if (m_root) walk(m_root.get());
    return order;
}

BOOL SHostWnd::FocusNext(BOOL forward) {
    std::vector<SWindow*> order = GetTabOrder();
    if (order.empty()) return FALSE;
    auto it = std::find(order.begin(), order.end(), m_focus);
    size_t n = order.size();
    size_t next;
    // With no focus, or one that has dropped out of the order, forward starts at the first control
    // and backward at the last.
    if (it == order.end()) next = forward ? 0 : n - 1;
    else {
        size_t at = static_cast<size_t>(it - order.begin());
        // Wraps at both ends; n is added before subtracting because size_t has no negative values.
        // With three controls, forward from 2 gives 0 and backward from 0 gives (0 + 2) % 3 = 2.
        next = forward ? (at + 1) % n : (at + n - 1) % n;
    }
    SetFocusControl(order[next]);
    return TRUE;
}

// Decides who gets a key: a focused control that claims it, else Tab handling, accelerators and
// dialog Esc, and after those the focused control all the same. True tells the filter to swallow
// the event, false lets Qt and the message layer go on with it.
bool SHostWnd::RouteKeyEvent(QKeyEvent* ke) {
    const bool press = ke->type() == QEvent::KeyPress;
    // Called for each key event before any early return, so that the key state also follows keys
    // that nobody takes.
    const UINT vk = FeedKeyState(*ke);
    const Qt::KeyboardModifiers mods = ke->modifiers();
    // Alt without Ctrl makes system keys, as F10 does (Ctrl+Alt is AltGr).
    const bool sysKey = ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) || vk == VK_F1 + 9;  // F10
    const bool tab = (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) &&
                     !(mods & (Qt::ControlModifier | Qt::AltModifier));

    SWindow* focus = m_focus;
    // A control that was hidden or disabled while it had the focus, or whose parent was, gets no
    // say over the key.
    if (focus && (!focus->IsVisible(TRUE) || focus->IsDisabled(TRUE))) focus = nullptr;
    const bool wanted = focus && vk && ControlWantsKey(focus->OnGetDlgCode(), vk, ke, sysKey);
    if (!wanted) {
        // Tab moves the focus through focusNextPrevChild, before the filter or after it.
        if (tab) return false;
        if (press) {
            // Accelerators fire on the press, never on the release, and only if the focused
            // control has not claimed the key.
            SStringW accel = AccelText(ke);
            if (!accel.IsEmpty() && OnAccelerator(accel)) return true;
        }
        // A dialog's Esc cancels it (the message layer's dialog keys) before
        // a control that did not claim it sees the key.
        if (m_dialogKeys && vk == VK_ESCAPE) return false;
    }
    // A key without a virtual key code can still carry text, and then goes on as characters alone.
    if (!vk && ke->text().isEmpty()) return false;

    const LPARAM lp = KeyMessageLParam(*ke, vk);

    // Each message sent below can close and destroy the host, so the flag and the handle are
    // copied and members are read only after the flag has been checked.
    auto alive = m_alive;
    HWND hwnd = m_hWnd;
    bool handled = false;
    if (vk) {
        UINT msg = press ? (sysKey ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sysKey ? WM_SYSKEYUP : WM_KEYUP);
        // OnKeyMsg resets this flag and then stores the control's answer. If the message is taken
        // before it gets there, the flag stays true and the key counts as handled.
        m_keyHandled = true;  // a map of the window that takes the message handles it
        ::SendMessageW(hwnd, msg, vk, lp);
        if (!*alive) return true;
        handled = m_keyHandled;
    }
    if (press) {
        QString text = ke->text();
        // One message per code point, not per UTF-16 unit, so a character outside the basic plane
        // arrives whole instead of as two surrogates.
        for (uint ch : text.toUcs4()) {
            if (ch == 0x7F) continue;  // Qt's Delete text; Windows sends no character for it
            m_keyHandled = true;
            ::SendMessageW(hwnd, sysKey ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(ch), lp);
            if (!*alive) return true;
            // One accepted message is enough: a key whose key-down was ignored but whose character
            // was taken counts as handled.
            handled = handled || m_keyHandled;
        }
    }
    return handled;
}

// Passes a key message to the focused control and leaves the outcome in m_keyHandled, where
// RouteKeyEvent reads it after SendMessage returns. The focus is checked again because an earlier
// message of the same key may have changed it.
LRESULT SHostWnd::OnKeyMsg(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
    m_keyHandled = false;
    SWindow* focus = m_focus;
    if (!focus || !focus->IsVisible(TRUE) || focus->IsDisabled(TRUE)) return 0;
    BOOL handled = FALSE;
    LRESULT r = focus->SSendMessage(msg, wp, lp, &handled);
    m_keyHandled = handled != FALSE;
    return r;
}

// The tooltip control expects a native message, so one is put together from the parts with the
// host's own handle.
void SHostWnd::RelayMouseMessage(SWindow*, UINT msg, WPARAM wp, LPARAM lp) {
    if (!m_pTipCtrl) return;
    MSG m;
    m.hwnd = m_hWnd;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m_pTipCtrl->RelayEvent(&m);
}

void SHostWnd::OnControlEnterLeave(SWindow* ctrl, bool enter) {
    if (!enter) {
        // A leave may arrive after the next control's enter; comparing first keeps it from wiping
        // out the newer hover.
        if (m_hover == ctrl) m_hover = nullptr;
        return;
    }
    m_hover = ctrl;
    if (!m_pTipCtrl) return;
    // The nearest ancestor with a tip provides it, so a tip set on a container also shows over
    // children that have none. The rectangle, translation context and scale are those of that
    // ancestor, not of the hovered control.
    for (SWindow* w = ctrl; w; w = w->GetParent()) {
        SStringW tip = w->GetToolTipText();
        if (!tip.IsEmpty()) {
            TIPID id;
            id.dwHi = static_cast<DWORD>(w->GetID());
            // The control's address, cut to 32 bits, is part of the id, so controls that share an
            // ID still count as different tips.
            id.dwLow = static_cast<DWORD>(reinterpret_cast<uintptr_t>(w));
            m_pTipCtrl->UpdateTip(id, w->GetWindowRect(), TR(tip, w->GetTrCtx()).c_str(), w->GetScale());
            return;
        }
    }
    m_pTipCtrl->ClearTip();
}

// Clears the pointers without sending focus messages or events, since their target is on its way
// out. Later calls would otherwise use a destroyed control.
void SHostWnd::OnWindowGone(SWindow* ctrl) {
    if (m_focus == ctrl) m_focus = nullptr;
    if (m_hover == ctrl) m_hover = nullptr;
    if (m_capture == ctrl) m_capture = nullptr;
}

// Searches parent first and takes the first match in layout order, so of two controls with the
// same accelerator the earlier one gets it. Hidden or disabled subtrees are skipped, and the key
// is then reported as not taken.
BOOL SHostWnd::OnAccelerator(const SStringW& accel) {
    if (!m_root) return FALSE;
    SStringW want = NormalizeAccel(accel);
    std::function<SWindow*(SWindow*)> find = [&](SWindow* w) -> SWindow* {
        if (!w->IsVisible(FALSE) || w->IsDisabled(FALSE)) return nullptr;
        if (!w->GetAccel().IsEmpty() && NormalizeAccel(w->GetAccel()) == want) return w;
        for (int i = 1; i <= w->GetChildrenCount(); ++i)
            if (SWindow* f = find(w->GetChild(i))) return f;
        return nullptr;
    };
    SWindow* target = find(m_root.get());
    if (!target) return FALSE;
    target->FireCommand();
    return TRUE;
}

void SHostWnd::BeginDrag(const QPoint& globalPos) {
    QWidget* w = GetHostWidget();
    if (!w) return;
    RECT start{};
    // Without a known start position m_dragging stays as it was and no start point is recorded.
    if (!::GetWindowRect(m_hWnd, &start)) return;
    m_dragging = true;
    m_dragStart = globalPos;
    // The corner SetWindowPos places, as the window layer counts it.
    m_dragWindowStart = QPoint(start.left, start.top);
}

void SHostWnd::DragTo(const QPoint& globalPos) {
    QWidget* w = GetHostWidget();
    if (!m_dragging || !w) return;
    // Computed from the start of the drag, so skipped or merged moves cause no drift: a window at
    // 300,200 pressed at 350,210 goes to 330,240 when the mouse is at 380,250.
    QPoint to = m_dragWindowStart + (globalPos - m_dragStart);
    ::SetWindowPos(m_hWnd, nullptr, to.x(), to.y(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------- dialog

int SHostDialog::DoModal(HWND owner) {
    // Reset on each call, so a dialog object can be run again. IDCANCEL stands as the result until
    // EndDialog or the loop supplies another.
    m_ended = false;
    m_nRetCode = IDCANCEL;
    if (owner && !::IsWindow(owner)) owner = nullptr;
    // A window that already exists is used as it is; otherwise it is created at its layout's size.
    // -1 reports that creation failed.
    if (!m_hWnd || !::IsWindow(m_hWnd)) {
        if (!Create(owner, 0, 0, 0, 0, 0, 0)) return -1;
    }
    HWND self = m_hWnd;
    // Centre on the owner (or the screen).
    RECT mine{}, around{};
    ::GetWindowRect(self, &mine);
    if (owner && ::IsWindowVisible(owner)) {
        ::GetWindowRect(owner, &around);
    } else if (QScreen* s = QGuiApplication::primaryScreen()) {
        // QRect's right() and bottom() are inclusive, unlike RECT's: a 1920 wide screen starting
        // at 0 gives 1919, hence the + 1.
        QRect g = s->availableGeometry();
        around = RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
    }
    // The remaining space is halved: a dialog 400 wide on an area from 0 to 1920 starts at 760.
    int w = mine.right - mine.left, h = mine.bottom - mine.top;
    ::SetWindowPos(self, nullptr, (around.left + around.right - w) / 2, (around.top + around.bottom - h) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Remembers whether this call disabled the owner. An owner already disabled, for example by
    // another dialog, must stay so when this one closes.
    bool disabledOwner = false;
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    ::SendMessageW(self, WM_INITDIALOG, 0, 0);
    // The WM_INITDIALOG handler may already have ended the dialog or destroyed its window; it is
    // then not shown and the loop does not start.
    if (!m_ended && ::IsWindow(self)) {
        ::ShowWindow(self, SW_SHOW);
        m_inModal = true;
        int code = m_modalLoop.Run();
        m_inModal = false;
        // A code passed to EndDialog wins; the loop's own result counts only if the loop stopped
        // some other way.
        if (!m_ended) m_nRetCode = code;
    }
    // The owner is enabled again before the dialog is destroyed. While it is disabled it cannot be
    // activated, and the activation could pass to another program's window.
    if (disabledOwner && ::IsWindow(owner)) {
        ::EnableWindow(owner, TRUE);
        ::SetForegroundWindow(owner);
    }
    if (::IsWindow(self)) ::DestroyWindow(self);
    return m_nRetCode;
}

// Stores the result and stops the loop but leaves the window alone; DoModal destroys it after the
// owner is enabled. The flag lets DoModal notice a call made before its loop has started.
void SHostDialog::EndDialog(int code) {
    m_nRetCode = code;
    m_ended = true;
    m_modalLoop.Quit(code);
}

}  // namespace SOUI
