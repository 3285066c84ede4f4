/*
 * Implements the base window of the control tree: building it from XML, attributes, geometry,
 * painting, input, events, timers and scale. A window usually has a Qt widget; one without a
 * widget passes invalidation, capture, focus and events to the nearest windowless root above it,
 * where there is one. Widget input is turned into messages that run through SSendMessage and
 * ProcessSwndMessage to the handlers, which fire events at subscribers and then at the root or
 * host. Rectangles are in host client coordinates and converted only at the widget's edge.
 * Handlers may destroy the window, so code that continues after a call out checks a copy of
 * m_alive.
 */
#include "uikit/soui/SWindow.h"

#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/SWindowWidget.h"

namespace SOUI {

namespace {
// The shape a control's OnSetCursor asked for during one cursor query.
int g_cursorRequest = -1;
}  // namespace

// Names match regardless of case, outer blanks and an "idc_" prefix: " IDC_Hand " becomes "hand".
// An unknown name gives the arrow.
int CursorShapeFromName(const SStringW& raw) {
    SStringW name = raw;
    name.Trim();
    name.MakeLower();
    if (name.Find(L"idc_") == 0) name = name.Mid(4);
    struct Entry {
        const wchar_t* name;
        Qt::CursorShape shape;
    };
    static const Entry table[] = {
        {L"arrow", Qt::ArrowCursor},       {L"hand", Qt::PointingHandCursor}, {L"ibeam", Qt::IBeamCursor},
        {L"wait", Qt::WaitCursor},         {L"cross", Qt::CrossCursor},       {L"sizewe", Qt::SizeHorCursor},
        {L"size_we", Qt::SizeHorCursor},   {L"sizens", Qt::SizeVerCursor},    {L"size_ns", Qt::SizeVerCursor},
        {L"sizenwse", Qt::SizeFDiagCursor}, {L"sizenesw", Qt::SizeBDiagCursor}, {L"sizeall", Qt::SizeAllCursor},
        {L"size", Qt::SizeAllCursor},      {L"no", Qt::ForbiddenCursor},      {L"help", Qt::WhatsThisCursor},
        {L"appstarting", Qt::BusyCursor},  {L"uparrow", Qt::UpArrowCursor},
    };
    for (const Entry& e : table)
        if (name == e.name) return e.shape;
    return Qt::ArrowCursor;
}

// The shape is only left in g_cursorRequest for OnWidgetQueryCursor, which clears it before it
// asks. A call outside OnSetCursor therefore has no lasting effect.
void SetCursorShape(const SStringW& name) { g_cursorRequest = CursorShapeFromName(name); }

UINT SwndStyle::GetTextAlign() const {
    // Left and top have no bits of their own in the DT_ flags, so they are what remains when none
    // of these is set. Line and ellipsis flags are masked out here because the booleans below
    // decide them.
    UINT f = textAlign & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM);
    if (multiLines) f |= DT_WORDBREAK;
    else f |= DT_SINGLELINE;
    if (wordBreak) f |= DT_WORDBREAK;
    if (dotted) f |= DT_END_ELLIPSIS;
    return f;
}

// The flag is shared so that it outlives the window: a caller holding a copy can still read it
// after the delete.
SWindow::SWindow() : m_alive(std::make_shared<bool>(true)) {}

SWindow::~SWindow() {
    *m_alive = false;
    // The host is told while this object still exists, so it can drop its pointers to it.
    if (m_container) m_container->OnWindowGone(this);
    // A window owns its children. They do not take themselves out of m_children when they die, so
    // the list stays stable during the loop.
    for (SWindow* c : m_children) delete c;
    m_children.clear();
    for (auto& [id, qtId] : m_timers) {
        if (m_widget) m_widget->killTimer(qtId);
    }
    if (m_widget) {
        if (auto* w = dynamic_cast<SWindowWidget*>(m_widget.data())) w->Detach();
        m_widget->hide();
        // The delete may come from a handler that this very widget is running, so the widget
        // itself is destroyed later, from the event loop.
        m_widget->deleteLater();
    }
}

// ---------------------------------------------------------------- tree

SWindow* SWindow::GetRoot() {
    SWindow* w = this;
    while (w->m_parent) w = w->m_parent;
    return w;
}

HWND SWindow::GetHostHwnd() const { return m_container ? m_container->m_hWnd : nullptr; }

// Indices start at 1: GetChild(1) is m_children[0], and 0 gives null.
SWindow* SWindow::GetChild(int index) const {
    if (index < 1 || index > GetChildrenCount()) return nullptr;
    return m_children[static_cast<size_t>(index - 1)];
}

SWindow* SWindow::GetNextSibling() const {
    if (!m_parent) return nullptr;
    auto& v = m_parent->m_children;
    auto it = std::find(v.begin(), v.end(), this);
    return (it == v.end() || it + 1 == v.end()) ? nullptr : *(it + 1);
}

SWindow* SWindow::GetPrevSibling() const {
    if (!m_parent) return nullptr;
    auto& v = m_parent->m_children;
    auto it = std::find(v.begin(), v.end(), this);
    return (it == v.end() || it == v.begin()) ? nullptr : *(it - 1);
}

// The whole subtree changes host together; null detaches it.
void SWindow::SetContainer(SHostWnd* host) {
    m_container = host;
    for (SWindow* c : m_children) c->SetContainer(host);
}

// Takes ownership of the child, which must not be in another parent's list. It goes directly
// behind "after"; if that is null or not found here, it goes to the end. With [a, b] and after = a
// the result is [a, child, b]. No layout is requested for the insertion itself, so that
// CreateChildren can add many windows and ask once.
void SWindow::InsertChild(SWindow* child, SWindow* after) {
    if (!child) return;
    child->m_parent = this;
    auto it = after ? std::find(m_children.begin(), m_children.end(), after) : m_children.end();
    if (it != m_children.end()) ++it;
    m_children.insert(it, child);
    child->SetContainer(m_container);
    if (child->m_scale != m_scale) child->SetScale(m_scale);
    // Host and scale are set by now, so the widgets of the child's whole subtree are created with
    // their final values.
    if (GetChildrenWidgetParent() && !child->m_widget) child->CreateWidgetTree(GetChildrenWidgetParent());
}

// Ownership passes to the caller; DestroyChild is the variant that deletes.
BOOL SWindow::RemoveChild(SWindow* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return FALSE;
    m_children.erase(it);
    child->m_parent = nullptr;
    // This must come before SetContainer(nullptr), while the host still counts the child as its
    // own.
    if (m_container) m_container->OnWindowGone(child);
    child->SetContainer(nullptr);
    if (child->m_widget) child->m_widget->setParent(nullptr);
    RequestRelayout();
    return TRUE;
}

namespace {

// Qt leaves the native windows inside a moved non-native widget in their old
// window: each goes into its new native parent by the window system's
// re-parent (its id stays) at its place there, on top of its siblings.
void FollowNativeWindows(QWidget* widget) {
    for (QObject* o : widget->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (!child || child->isWindow()) continue;
        QWindow* handle = child->internalWinId() ? child->windowHandle() : nullptr;
        // A child without a native window may hold native ones further down, so the search goes on
        // inside it. A native child is not searched: the windows within it hang on its own window
        // and move along.
        if (!handle) {
            FollowNativeWindows(child);
            continue;
        }
        QWidget* nativeParent = child->parentWidget() ? child->parentWidget()->nativeParentWidget() : nullptr;
        QWindow* parentHandle = nativeParent ? nativeParent->windowHandle() : nullptr;
        // A window already under the right native parent is left alone.
        if (!parentHandle || handle->parent() == parentHandle) continue;
        handle->setParent(parentHandle);
        handle->setPosition(child->mapTo(nativeParent, QPoint(0, 0)));
        child->raise();
    }
}

}  // namespace

// Moves this window with its subtree and keeps its widget. A window without a parent cannot be
// moved.
BOOL SWindow::MoveToParent(SWindow* newParent, SWindow* after) {
    if (!newParent || !m_parent) return FALSE;
    // Refuses the window itself and its descendants as the target; the tree would otherwise turn
    // into a loop cut off from its root.
    for (SWindow* p = newParent; p; p = p->m_parent)
        if (p == this) return FALSE;
    SWindow* old = m_parent;
    // Taken out before the new place is looked up, so a move within the same parent works: [a, b,
    // this] with after = a becomes [a, b], then [a, this, b].
    old->m_children.erase(std::find(old->m_children.begin(), old->m_children.end(), this));
    if (old->m_container) old->m_container->OnWindowGone(this);
    m_parent = newParent;
    auto it = after ? std::find(newParent->m_children.begin(), newParent->m_children.end(), after)
                    : newParent->m_children.end();
    if (it != newParent->m_children.end()) ++it;
    newParent->m_children.insert(it, this);
    SetContainer(newParent->m_container);
    if (m_scale != newParent->m_scale) SetScale(newParent->m_scale);
    QWidget* pw = newParent->GetChildrenWidgetParent();
    if (m_widget && pw) {
        // Straight from parent to parent: never a top-level widget in between.
        m_widget->setParent(pw);
        FollowNativeWindows(m_widget);
        // Qt hides a widget when its parent changes, so its visibility has to be set again.
        m_widget->setVisible(m_visible);
        m_widget->raise();
    } else if (pw) {
        CreateWidgetTree(pw);
    }
    old->RequestRelayout();
    newParent->RequestRelayout();
    return TRUE;
}

BOOL SWindow::DestroyChild(SWindow* child) {
    if (!RemoveChild(child)) return FALSE;
    // The child is already detached when it gets WM_DESTROY: it has no parent and no container,
    // and events it fires then can reach its subscribers but no host.
    child->SSendMessage(WM_DESTROY);
    delete child;
    return TRUE;
}

void SWindow::DestroyAllChildren() {
    while (!m_children.empty()) DestroyChild(m_children.back());
}

BOOL SWindow::CreateChildren(pugi::xml_node node) {
    SApplication& app = SApplication::getSingleton();
    for (pugi::xml_node child : node.children()) {
        // Text and comments between the elements are skipped; InitFromXml reads the text of an
        // element on its own.
        if (child.type() != pugi::node_element) continue;
        if (std::string("include") == child.name()) {
            // <include src="LAYOUT:name"/>: the children of that document's root.
            pugi::xml_document doc;
            if (app.LoadXmlDocument(doc, Utf8ToW(child.attribute("src").value()))) {
                pugi::xml_node root = doc.child("include");
                // Where the document has no "include" root, its first node serves as the root.
                // Included elements become children of this window, as if written in place.
                CreateChildren(root ? root : doc.first_child());
            }
            continue;
        }
        SWindow* w = app.CreateWindowByName(Utf8ToW(child.name()));
        if (!w) continue;  // not a window class (a skin name, a data node of the parent)
        // Attributes first, then the widgets: controls backed by Qt widgets
        // choose theirs by attributes (an edit with multiLines).
        w->m_parent = this;
        // Set before the attributes are applied, so nested children get the right scale, and
        // InsertChild finds equal scales and skips SetScale.
        w->m_scale = m_scale;
        w->InitFromXml(child);
        // The parent was set only so that lookups through it work during loading. InsertChild
        // makes the real link.
        w->m_parent = nullptr;
        InsertChild(w);
    }
    RequestRelayout();
    return TRUE;
}

// Accepts several top-level elements and returns the last window added. Null means that the text
// did not parse or that no element made a window.
SWindow* SWindow::CreateChildren(const wchar_t* xml) {
    pugi::xml_document doc;
    std::string utf8 = WToUtf8(xml ? xml : L"");
    if (!doc.load_buffer(utf8.data(), utf8.size())) return nullptr;
    size_t before = m_children.size();
    CreateChildren(doc);
    return m_children.size() > before ? m_children.back() : nullptr;
}

// Direct children come first, then the subtree of each child in turn. A depth of 1 looks at direct
// children only, a negative depth has no limit, and 0 finds nothing. With depth 2 each child is
// searched with depth 1, so grandchildren are the last level.
SWindow* SWindow::FindChildByName(const SStringW& name, int depth) const {
    if (depth == 0 || name.IsEmpty()) return nullptr;
    for (SWindow* c : m_children)
        if (c->m_name == name) return c;
    for (SWindow* c : m_children)
        if (SWindow* f = c->FindChildByName(name, depth < 0 ? -1 : depth - 1)) return f;
    return nullptr;
}

SWindow* SWindow::FindChildByID(int id, int depth) const {
    if (depth == 0) return nullptr;
    for (SWindow* c : m_children)
        if (c->m_id == id) return c;
    for (SWindow* c : m_children)
        if (SWindow* f = c->FindChildByID(id, depth < 0 ? -1 : depth - 1)) return f;
    return nullptr;
}

// ---------------------------------------------------------------- attributes

namespace {
// What SetAttribute does after a change outside loading. Relayout includes a repaint.
enum class Effect { None, Repaint, Relayout };

// Text properties such as font and multiLines are in the list because they change the size a
// window needs for its content.
bool IsLayoutAttr(const SStringW& n) {
    static const wchar_t* names[] = {L"pos",      L"size",          L"width",      L"height",       L"offset",
                                     L"weight",   L"layout_gravity", L"extend",    L"extend_left",  L"extend_top",
                                     L"extend_right", L"extend_bottom", L"layout", L"gravity",      L"interval",
                                     L"margin",   L"margin-x",      L"margin-y",   L"padding",      L"inset",
                                     L"font",     L"multiLines",    L"visible",    L"show",         L"display"};
    for (auto* x : names)
        if (EqualNoCase(n, x)) return true;
    return false;
}
}  // namespace

void SWindow::ApplyStyleClass(const SStringW& className) {
    SApplication& app = SApplication::getSingleton();
    pugi::xml_node style = app.GetStyle(className);
    if (!style) return;
    for (pugi::xml_attribute a : style.attributes()) {
        // This is the name of the style, not of the window; applying it would rename the window.
        if (std::string("name") == a.name()) continue;
        SetAttribute(Utf8ToW(a.name()), Utf8ToW(a.value()), TRUE);
    }
}

BOOL SWindow::InitFromXml(pugi::xml_node node) {
    SApplication& app = SApplication::getSingleton();
    // Defaults of the class (and its bases), then the style class, then the node.
    for (pugi::xml_node def : app.GetObjDefAttrs(GetObjectClass())) {
        for (pugi::xml_attribute a : def.attributes()) SetAttribute(Utf8ToW(a.name()), Utf8ToW(a.value()), TRUE);
    }
    if (pugi::xml_attribute cls = node.attribute("class")) ApplyStyleClass(Utf8ToW(cls.value()));
    for (pugi::xml_attribute a : node.attributes()) {
        // The class has been applied above. Doing it again here would let the style override
        // attributes written before it in the same element.
        if (std::string("class") == a.name()) continue;
        SetAttribute(Utf8ToW(a.name()), Utf8ToW(a.value()), TRUE);
    }
    // An element's own text is its window text unless "text" was given.
    if (!node.attribute("text")) {
        SStringW inner = Utf8ToW(node.child_value());
        inner.Trim();
        if (!inner.IsEmpty()) m_text = app.GetString(inner);
    }
    // A named window without an id gets one from its name, so it can be found both ways.
    if (m_id == 0 && !m_name.IsEmpty()) m_id = app.Name2ID(m_name);
    CreateChildren(node);
    // The children exist by now, which overrides count on: the tab control checks its selected
    // page here.
    OnInitFinished(node);
    // Does nothing while there is no widget, as when CreateChildren is loading this window;
    // CreateWidgetTree repeats the call once it has made one.
    SyncWidgetState();
    return TRUE;
}

// Returns S_OK for a change that shows, S_FALSE for one that needs no repaint, E_FAIL for a
// malformed pos, size or offset, and E_ATTR_UNKNOWN for a name not known here. While bLoading is
// set, values are only stored: no layout, repaint or visibility message follows.
HRESULT SWindow::SetAttribute(const SStringW& name, const SStringW& rawValue, BOOL bLoading) {
    SApplication& app = SApplication::getSingleton();
    SStringW value = rawValue;
    // Keys are in lower case because attribute names ignore case; GetAttribute lowers its argument
    // the same way.
    m_attrValues[SStringW(name).MakeLower()] = value;
    Effect effect = IsLayoutAttr(name) ? Effect::Relayout : Effect::Repaint;
    auto n = [&](const wchar_t* x) { return EqualNoCase(name, x); };

    if (n(L"name")) {
        m_name = value;
        effect = Effect::None;
    } else if (n(L"id")) {
        m_id = ParseInt(value);
        effect = Effect::None;
    } else if (n(L"class")) {
        ApplyStyleClass(value);
    } else if (n(L"text")) {
        m_text = app.GetString(value);
        if (!bLoading) OnContentChanged();
    } else if (n(L"tip")) {
        m_tip = app.GetString(value);
        effect = Effect::None;
    } else if (n(L"trCtx")) {
        m_trCtx = value;
    } else if (n(L"accel")) {
        m_accel = value;
        effect = Effect::None;
    } else if (n(L"data")) {
        m_userData = static_cast<ULONG_PTR>(ParseInt(value));
        effect = Effect::None;
    } else if (n(L"visible") || n(L"show")) {
        // While loading, the flag alone is set, and SyncWidgetState carries it to the widget.
        // Later changes need SetVisible, which also informs the subtree.
        if (bLoading) m_visible = ParseBool(value);
        else SetVisible(ParseBool(value), TRUE);
    } else if (n(L"enable")) {
        if (bLoading) m_enabled = ParseBool(value);
        else EnableWindow(ParseBool(value), TRUE);
    } else if (n(L"focusable")) {
        m_focusable = ParseBool(value);
        effect = Effect::None;
    } else if (n(L"msgTransparent")) {
        m_msgTransparent = ParseBool(value);
        if (m_widget) m_widget->setAttribute(Qt::WA_TransparentForMouseEvents, m_msgTransparent);
        effect = Effect::None;
    } else if (n(L"pos")) {
        if (!m_layout.ParsePos(value)) return E_FAIL;
    } else if (n(L"size")) {
        int comma = value.Find(L',');
        if (comma < 0) return E_FAIL;
        m_layout.width = SLayoutSize::FromText(value.Left(comma));
        m_layout.height = SLayoutSize::FromText(value.Mid(comma + 1));
        m_layout.sizeGiven = true;
    } else if (n(L"width")) {
        m_layout.width = SLayoutSize::FromText(value);
        m_layout.sizeGiven = true;
    } else if (n(L"height")) {
        m_layout.height = SLayoutSize::FromText(value);
        m_layout.sizeGiven = true;
    } else if (n(L"offset")) {
        float fx = 0, fy = 0;
        if (std::swscanf(value.c_str(), L"%f,%f", &fx, &fy) != 2) return E_FAIL;
        m_layout.offsetX = fx;
        m_layout.offsetY = fy;
    } else if (n(L"weight")) {
        m_layout.weight = std::wcstof(value.c_str(), nullptr);
    } else if (n(L"layout_gravity")) {
        m_layout.gravity = ParseGravity(value);
    } else if (n(L"extend")) {
        SStringW rest = value;
        // The order is left, top, right, bottom. "5" sets all four sides; "5,10" sets left and top
        // and leaves the others; an empty part is skipped, so ",,8" changes only the right side.
        for (int i = 0; i < 4; ++i) {
            int comma = rest.Find(L',');
            SStringW part = comma < 0 ? rest : rest.Left(comma);
            if (!part.IsEmpty()) m_layout.extend[i] = SLayoutSize::FromText(part);
            if (comma < 0) {
                // One value: every side.
                if (i == 0) m_layout.extend[1] = m_layout.extend[2] = m_layout.extend[3] = m_layout.extend[0];
                break;
            }
            rest = rest.Mid(comma + 1);
        }
    } else if (n(L"extend_left") || n(L"extend_top") || n(L"extend_right") || n(L"extend_bottom")) {
        int idx = n(L"extend_left") ? 0 : n(L"extend_top") ? 1 : n(L"extend_right") ? 2 : 3;
        m_layout.extend[idx] = SLayoutSize::FromText(value);
    } else if (n(L"layout")) {
        // Any value other than vbox or hbox selects absolute layout.
        m_layoutType = EqualNoCase(value, L"vbox")   ? Layout_VBox
                       : EqualNoCase(value, L"hbox") ? Layout_HBox
                                                     : Layout_Absolute;
    } else if (n(L"gravity")) {
        m_layoutGravity = ParseGravity(value);
    } else if (n(L"interval")) {
        m_interval = SLayoutSize::FromText(value);
    } else if (n(L"margin")) {
        ParseRect(value, m_style.margin);
    } else if (n(L"margin-x")) {
        m_style.margin.left = m_style.margin.right = ParseInt(value);
    } else if (n(L"margin-y")) {
        m_style.margin.top = m_style.margin.bottom = ParseInt(value);
    } else if (n(L"padding") || n(L"inset")) {
        ParseRect(value, m_style.padding);
    } else if (n(L"skin")) {
        m_style.skin = value;
    } else if (n(L"colorBkgnd")) {
        m_style.crBkgnd = app.GetColor(value);
    } else if (n(L"colorBorder")) {
        m_style.crBorder = app.GetColor(value);
    } else if (n(L"colorText")) {
        m_style.crText[0] = app.GetColor(value);
    } else if (n(L"colorTextHover")) {
        m_style.crText[1] = app.GetColor(value);
    } else if (n(L"colorTextPush")) {
        m_style.crText[2] = app.GetColor(value);
    } else if (n(L"colorTextDisable")) {
        m_style.crText[3] = app.GetColor(value);
    } else if (n(L"font")) {
        m_style.font = value;
    } else if (n(L"align")) {
        // The old bits are cleared first, so "left" needs no case of its own: no bit means left.
        // The vertical alignment below treats "top" in the same way.
        m_style.textAlign &= ~(DT_CENTER | DT_RIGHT);
        if (EqualNoCase(value, L"center")) m_style.textAlign |= DT_CENTER;
        else if (EqualNoCase(value, L"right")) m_style.textAlign |= DT_RIGHT;
    } else if (n(L"valign")) {
        m_style.textAlign &= ~(DT_VCENTER | DT_BOTTOM);
        if (EqualNoCase(value, L"middle") || EqualNoCase(value, L"center")) m_style.textAlign |= DT_VCENTER;
        else if (EqualNoCase(value, L"bottom")) m_style.textAlign |= DT_BOTTOM;
    } else if (n(L"multiLines")) {
        m_style.multiLines = ParseBool(value);
    } else if (n(L"dotted")) {
        m_style.dotted = ParseBool(value);
    } else if (n(L"wordbreak")) {
        m_style.wordBreak = ParseBool(value);
    } else if (n(L"alpha")) {
        m_style.alpha = static_cast<BYTE>(ParseInt(value));
    } else if (n(L"cursor")) {
        m_cursor = value;
        effect = Effect::None;
    } else if (n(L"cache") || n(L"tabStop") || n(L"drawFocusRect") || n(L"sep") || n(L"float") || n(L"display") ||
               n(L"hotTrack") || n(L"animate")) {
        effect = Effect::None;  // accepted, nothing to do here
    } else {
        // The value was recorded before the name was checked; an unknown name must not show up in
        // GetAttribute.
        m_attrValues.erase(SStringW(name).MakeLower());
        return E_ATTR_UNKNOWN;
    }
    if (!bLoading) {
        if (effect == Effect::Relayout) RequestRelayout();
        if (effect != Effect::None) Invalidate();
    }
    return effect == Effect::None ? S_FALSE : S_OK;
}

SStringW SWindow::GetAttribute(const SStringW& name) const {
    auto it = m_attrValues.find(SStringW(name).MakeLower());
    return it == m_attrValues.end() ? SStringW() : it->second;
}

// ---------------------------------------------------------------- text and state

const SStringW& SWindow::GetTrCtx() const {
    // The result is a reference, so the case without any context needs an object that outlives the
    // call. Otherwise the nearest ancestor with a context supplies it.
    static const SStringW empty;
    if (!m_trCtx.IsEmpty()) return m_trCtx;
    return m_parent ? m_parent->GetTrCtx() : empty;
}

void SWindow::SetWindowText(const SStringW& text) {
    m_text = text;
    OnContentChanged();
    Invalidate();
}

SStringW SWindow::GetWindowText(BOOL bRaw) const { return bRaw ? m_text : TR(m_text, GetTrCtx()); }

// New text can change the layout only if the window sizes itself to its content or arranges
// children in a box. Fixed windows get by without a layout pass.
void SWindow::OnContentChanged() {
    if (m_layout.width.isWrapContent() || m_layout.height.isWrapContent() || m_layoutType != Layout_Absolute)
        RequestRelayout();
}

void SWindow::SetVisible(BOOL visible, BOOL bUpdate) {
    bool v = visible != FALSE;
    if (v == m_visible) return;
    m_visible = v;
    if (v) m_state &= ~WndState_Invisible;
    else m_state |= WndState_Invisible;
    if (m_widget) m_widget->setVisible(v);
    // The window and every descendant that is itself visible learn of it.
    std::function<void(SWindow*)> notify = [&](SWindow* w) {
        // The last argument is 0 for the window whose flag changed and 1 for descendants affected
        // through it. Below a child that is hidden itself nobody is told, since nothing changes
        // there.
        w->SSendMessage(WM_SHOWWINDOW, v ? TRUE : FALSE, w == this ? 0 : 1);
        for (SWindow* c : w->m_children)
            if (c->m_visible) notify(c);
    };
    notify(this);
    RequestRelayout();
    // The area that appears or is uncovered belongs to the parent. bUpdate controls only this
    // repaint; the layout is requested either way.
    if (bUpdate && m_parent) m_parent->Invalidate();
}

BOOL SWindow::IsVisible(BOOL bCheckParent) const {
    if (!m_visible) return FALSE;
    if (bCheckParent && m_parent) return m_parent->IsVisible(TRUE);
    return TRUE;
}

void SWindow::EnableWindow(BOOL enable, BOOL bUpdate) {
    m_enabled = enable != FALSE;
    if (m_enabled) m_state &= ~WndState_Disable;
    else m_state |= WndState_Disable;
    if (m_widget) m_widget->setEnabled(m_enabled);
    if (bUpdate) Invalidate();
}

// Disabling a window does not touch its children's flags. They count as disabled through this walk
// upwards, and get their own state back as soon as the ancestor is enabled.
BOOL SWindow::IsDisabled(BOOL bCheckParent) const {
    if (!m_enabled) return TRUE;
    if (bCheckParent && m_parent) return m_parent->IsDisabled(TRUE);
    return FALSE;
}

DWORD SWindow::ModifyState(DWORD add, DWORD remove, BOOL bUpdate) {
    DWORD old = m_state;
    // Removal comes first, so a bit given in both masks ends up set.
    m_state = (m_state & ~remove) | add;
    if (bUpdate && old != m_state) Invalidate();
    return old;
}

void SWindow::SetCheck(BOOL check) { ModifyState(check ? DWORD(WndState_Check) : 0u, check ? 0u : DWORD(WndState_Check), TRUE); }

// The index picks both the skin state and the text colour. Disabled wins over pushed, and pushed
// over hover, so a pressed button under the pointer gives 2.
int SWindow::StateIndex() const {
    if (IsDisabled(TRUE)) return 3;
    // A checked window (a navigation button) draws like a pushed one.
    if (m_state & (WndState_PushDown | WndState_Check)) return 2;
    if (m_state & WndState_Hover) return 1;
    return 0;
}

// ---------------------------------------------------------------- geometry

CRect SWindow::GetStyleMargin() const {
    const RECT& m = m_style.margin;
    return CRect(PxInt(m.left), PxInt(m.top), PxInt(m.right), PxInt(m.bottom));
}

CRect SWindow::GetStylePadding() const {
    const RECT& m = m_style.padding;
    return CRect(PxInt(m.left), PxInt(m.top), PxInt(m.right), PxInt(m.bottom));
}

// Still in host coordinates, not starting at 0: a window from (10, 10) to (110, 60) with margins
// of 5 pixels gives (15, 15) to (105, 55). The children's area below also takes off the padding.
CRect SWindow::GetClientRect() const {
    CRect rc = m_rcWindow;
    rc.DeflateRect(GetStyleMargin());
    return rc;
}

CRect SWindow::GetChildrenLayoutRect() {
    CRect rc = GetClientRect();
    rc.DeflateRect(GetStylePadding());
    return rc;
}

// A reversed rectangle becomes an empty one at its left and top. Children are arranged even if the
// rectangle stays the same, because their own sizes or visibility may have changed; OnRectChanged
// is called only for a real change, after everything is in place.
void SWindow::Move(const RECT& rc) {
    CRect r(rc);
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    bool changed = r != m_rcWindow;
    m_rcWindow = r;
    SyncWidgetGeometry();
    UpdateChildrenPosition();
    if (changed) OnRectChanged();
}

// A negative width or height keeps the current one.
void SWindow::Move(int x, int y, int cx, int cy) {
    if (cx < 0) cx = m_rcWindow.Width();
    if (cy < 0) cy = m_rcWindow.Height();
    Move(CRect(x, y, x + cx, y + cy));
}

void SWindow::SyncWidgetGeometry() {
    if (!m_widget) return;
    // Qt positions a widget relative to its parent widget, while m_rcWindow is relative to the
    // host. With the parent's origin at x = 100, a window at 130 goes to 30. A scrolling parent
    // supplies an origin that moves with its content.
    CPoint origin = m_parent ? m_parent->GetChildrenOrigin() : CPoint(0, 0);
    m_widget->setGeometry(m_rcWindow.left - origin.x, m_rcWindow.top - origin.y, m_rcWindow.Width(),
                          m_rcWindow.Height());
}

// Carries flags to the widget that were stored before it existed, and sets the matching state
// bits, which loading leaves untouched.
void SWindow::SyncWidgetState() {
    if (!m_widget) return;
    m_widget->setVisible(m_visible);
    m_widget->setEnabled(m_enabled);
    m_widget->setAttribute(Qt::WA_TransparentForMouseEvents, m_msgTransparent);
    if (!m_enabled) m_state |= WndState_Disable;
    if (!m_visible) m_state |= WndState_Invisible;
}

// ---------------------------------------------------------------- painting

void SWindow::Invalidate() {
    if (m_widget) m_widget->update();
    else InvalidateRect(m_rcWindow);
}

// Takes host coordinates. For a widget they become local: with the window at x = 100, a rectangle
// starting at 120 updates from 20. A window without a widget passes them unchanged to its
// windowless root, if it has one.
void SWindow::InvalidateRect(const RECT& rc) {
    if (!m_widget) {
        if (IWindowlessRoot* root = FindWindowlessRoot()) root->OnWindowlessInvalidate(rc);
        return;
    }
    m_widget->update(QRect(rc.left - m_rcWindow.left, rc.top - m_rcWindow.top, rc.right - rc.left, rc.bottom - rc.top));
}

ISkinObj* SWindow::GetBkgndSkin() {
    if (m_style.skin.IsEmpty()) return nullptr;
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->GetSkin(m_style.skin, m_scale) : nullptr;
}

void SWindow::BeforePaint(IRenderTarget* rt) {
    rt->SelectFont(SApplication::getSingleton().GetFont(m_style.font, m_scale));
    int idx = StateIndex();
    COLORREF cr = m_style.crText[idx];
    // A state without its own text colour uses the normal one.
    if (cr == CR_INVALID) cr = m_style.crText[0];
    rt->SetTextColor(cr);
}

void SWindow::DrawText(IRenderTarget* rt, const SStringW& text, RECT& rc, UINT format) { rt->DrawText(text, rc, format); }

void SWindow::OnDrawBkgnd(IRenderTarget* rt) {
    // The background covers the whole window with its margins, unlike the text, which stays inside
    // margins and padding. The order matters: colour, then skin, then the border on top.
    CRect rc = m_rcWindow;
    if (m_style.crBkgnd != CR_INVALID) rt->FillSolidRect(rc, m_style.crBkgnd);
    if (ISkinObj* skin = GetBkgndSkin()) skin->Draw(rt, rc, StateIndex(), m_style.alpha);
    if (m_style.crBorder != CR_INVALID) rt->DrawRectangle(rc, m_style.crBorder);
}

void SWindow::OnPaint(IRenderTarget* rt) {
    SStringW text = GetWindowText();
    if (text.IsEmpty()) return;
    BeforePaint(rt);
    CRect rc = GetClientRect();
    rc.DeflateRect(GetStylePadding());
    DrawText(rt, text, rc, m_style.GetTextAlign());
}

void SWindow::OnWidgetPaint(QPainter* painter) {
    // Shifts the painter so that all drawing code can use host coordinates: for a window at (100,
    // 50), that point lands on the widget's (0, 0).
    painter->translate(-m_rcWindow.left, -m_rcWindow.top);
    IRenderTarget rt(painter);
    // The message carries a pointer to a local object, so handlers may use the render target only
    // during the call.
    SSendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&rt));
    SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(&rt));
}

// ---------------------------------------------------------------- messages and events

LRESULT SWindow::SSendMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL* pbMsgHandled) {
    // The handler may delete this window, so the flag is copied first and members are written
    // afterwards only if it still holds. m_msgHandled is saved and restored because handlers send
    // further messages to the same window.
    auto alive = m_alive;
    BOOL saved = m_msgHandled;
    m_msgHandled = FALSE;
    LRESULT result = 0;
    BOOL handled = ProcessSwndMessage(msg, wp, lp, result);
    if (*alive) m_msgHandled = saved;
    if (pbMsgHandled) *pbMsgHandled = handled;
    return result;
}

// Returns TRUE when the message was dealt with. Derived classes take their own messages and leave
// the rest to this switch; messages such as WM_TIMER and WM_MOUSEWHEEL are not handled here.
BOOL SWindow::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    result = 0;
    // Read as signed values, since a point left of or above the host's client area is negative.
    CPoint pt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    switch (msg) {
    case WM_ERASEBKGND:
        OnDrawBkgnd(reinterpret_cast<IRenderTarget*>(wp));
        return TRUE;
    case WM_PAINT:
        OnPaint(reinterpret_cast<IRenderTarget*>(wp));
        return TRUE;
    case WM_MOUSEHOVER:
        OnMouseHover(wp, pt);
        return TRUE;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return TRUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The window system reports a quick second press at the same spot as
        // a double click (and no press): for a control that does not take
        // double clicks itself it is a press, so a quick second click counts.
        OnLButtonDown(wp, pt);
        return TRUE;
    case WM_LBUTTONUP:
        OnLButtonUp(wp, pt);
        return TRUE;
    case WM_SHOWWINDOW:
        OnShowWindow(static_cast<BOOL>(wp));
        return TRUE;
    case WM_SETFOCUS:
        // Focus is requested only if the widget does not have it yet, so a message caused by Qt's
        // own focus change does not ask for it again.
        if (QWidget* fw = GetFocusWidget())
            if (!fw->hasFocus()) fw->setFocus(Qt::OtherFocusReason);
        Invalidate();
        return TRUE;
    case WM_KILLFOCUS:
        Invalidate();
        return TRUE;
    case WM_GETDLGCODE:
        result = OnGetDlgCode();
        return TRUE;
    case WM_KEYDOWN: {
        // Subscribers of EVT_KEYDOWN may take the key.
        EventKeyDown e(this, static_cast<UINT>(wp), static_cast<UINT>(HIWORD(static_cast<uintptr_t>(lp))));
        FireEvent(e);
        // The key counts as handled only if a subscriber sets bCancel; what FireEvent returns
        // plays no part.
        return e.bCancel ? TRUE : FALSE;
    }
    case 2024:  // set scale
        SetScale(static_cast<int>(wp));
        return TRUE;
    default:
        return FALSE;
    }
}

void SWindow::OnMouseHover(WPARAM, CPoint) {
    ModifyState(WndState_Hover, 0, TRUE);
    EventArgs e(this, EVT_MOUSE_HOVER);
    FireEvent(e);
}

void SWindow::OnMouseLeave() {
    // The push is dropped as well, so a release that comes after the pointer has left gives no
    // command.
    ModifyState(0, WndState_Hover | WndState_PushDown, TRUE);
    EventArgs e(this, EVT_MOUSE_LEAVE);
    FireEvent(e);
}

void SWindow::OnLButtonDown(WPARAM, CPoint pt) {
    if (m_focusable) SetFocus();
    ModifyState(WndState_PushDown, 0, TRUE);
    EventMouseClick e(this, EVT_LBUTTONDOWN, pt);
    FireEvent(e);
}

// A click is a press and a release on the same window: the push bit must still be set and the
// point must lie inside the rectangle. The bit is read before it is cleared. Enabled and clickable
// are tested after the button event, so a subscriber can stop the command by disabling the window.
void SWindow::OnLButtonUp(WPARAM, CPoint pt) {
    bool wasPushed = (m_state & WndState_PushDown) != 0;
    ModifyState(0, WndState_PushDown, TRUE);
    auto alive = m_alive;
    EventMouseClick e(this, EVT_LBUTTONUP, pt);
    FireEvent(e);
    if (!*alive) return;
    if (wasPushed && IsClickable() && !IsDisabled(TRUE) && m_rcWindow.PtInRect(pt)) FireCommand();
}

void SWindow::OnShowWindow(BOOL) {}

bool SWindow::subscribeEvent(int evtId, const EventSubscriber& subscriber) {
    if (!subscriber) return false;
    m_subscribers[evtId].push_back(subscriber);
    return true;
}

// Subscribers come first, and all of them run even when one has handled the event. Only an event
// nobody handled goes on: from a window without a widget to its windowless root, otherwise to the
// host. Muted windows fire nothing.
BOOL SWindow::FireEvent(EventArgs& evt) {
    if (m_muteCount > 0) return FALSE;
    auto alive = m_alive;
    auto it = m_subscribers.find(evt.GetID());
    if (it != m_subscribers.end()) {
        auto subs = it->second;  // a subscriber may subscribe more
        for (auto& s : subs) {
            if (s(&evt)) ++evt.handled;
            // If a subscriber destroyed the window, the remaining ones are skipped and no member
            // is read any more.
            if (!*alive) return TRUE;
        }
    }
    if (evt.handled == 0 && !m_widget) {
        if (IWindowlessRoot* root = FindWindowlessRoot()) {
            if (root->OnWindowlessEvent(evt)) ++evt.handled;
            // The root stands in for the host here, so the event does not go to the host a second
            // time.
            return evt.handled > 0;
        }
    }
    if (evt.handled == 0 && m_container) {
        if (m_container->OnFireEvent(evt)) ++evt.handled;
    }
    return evt.handled > 0;
}

BOOL SWindow::FireCommand() {
    EventCmd evt(this);
    return FireEvent(evt);
}

EventArgs::EventArgs(SWindow* s, int id)
    : sender(s), idFrom(s ? s->GetID() : 0), nameFrom(s ? s->GetName() : SStringW()), m_id(id) {}

// ---------------------------------------------------------------- input

IWindowlessRoot* SWindow::FindWindowlessRoot() {
    // The search starts with the window itself, and the nearest root wins when roots are nested.
    for (SWindow* w = this; w; w = w->m_parent)
        if (IWindowlessRoot* root = w->GetWindowlessRoot()) return root;
    return nullptr;
}

void SWindow::SetCapture() {
    if (!m_widget) {
        if (IWindowlessRoot* root = FindWindowlessRoot()) return root->OnWindowlessCapture(this, TRUE);
    }
    if (m_widget) m_widget->grabMouse();
    if (m_container) m_container->m_capture = this;
}

void SWindow::ReleaseCapture() {
    if (!m_widget) {
        if (IWindowlessRoot* root = FindWindowlessRoot()) return root->OnWindowlessCapture(this, FALSE);
    }
    if (m_widget) m_widget->releaseMouse();
    // Another window may have taken the capture in the meantime; its entry must stay.
    if (m_container && m_container->m_capture == this) m_container->m_capture = nullptr;
}

void SWindow::SetFocus() {
    if (!m_widget) {
        if (IWindowlessRoot* root = FindWindowlessRoot()) return root->OnWindowlessFocus(this);
    }
    if (m_container) m_container->SetFocusControl(this);
}

BOOL SWindow::OnSetCursor(const CPoint&) {
    if (m_cursor.IsEmpty()) return FALSE;
    SetCursorShape(m_cursor);
    return TRUE;
}

BOOL SWindow::OnWidgetWheel(WPARAM flags, int delta, CPoint pt) {
    if (IsDisabled(TRUE)) return FALSE;
    LPARAM lp = MAKELPARAM(static_cast<unsigned>(pt.x), static_cast<unsigned>(pt.y));
    // The delta travels in the high 16 bits of wParam, read back as a signed value: -120 is packed
    // as 0xFF88. Without the clamp, 40000 would come back as -25536.
    delta = std::clamp(delta, -32768, 32767);
    BOOL handled = FALSE;
    SSendMessage(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<unsigned>(flags), static_cast<unsigned>(delta & 0xFFFF)), lp,
                 &handled);
    // FALSE tells the caller that no handler used the wheel, which is the case for a plain window.
    return handled;
}

BOOL SWindow::OnWidgetQueryCursor(const QPoint& widgetPos, int* shape) {
    if (IsDisabled(TRUE)) return FALSE;
    // Cleared before the question, so a shape left from an earlier query cannot pass for this
    // window's answer. A shape counts only if OnSetCursor returned TRUE and also set one.
    g_cursorRequest = -1;
    BOOL chose = OnSetCursor(CPoint(widgetPos.x() + m_rcWindow.left, widgetPos.y() + m_rcWindow.top));
    if (!chose || g_cursorRequest < 0) return FALSE;
    *shape = g_cursorRequest;
    return TRUE;
}

void SWindow::KillFocus() {
    if (m_container && m_container->GetFocusControl() == this) m_container->SetFocusControl(nullptr);
}

BOOL SWindow::IsFocused() const { return m_container && m_container->GetFocusControl() == this; }

void SWindow::OnWidgetMouse(UINT msg, WPARAM flags, const QPoint& widgetPos) {
    if (IsDisabled(TRUE)) return;
    // A widget reports points relative to itself, so the window's corner is added to get host
    // coordinates. Without a widget nothing is added.
    CPoint origin = m_widget ? CPoint(m_rcWindow.left, m_rcWindow.top) : CPoint();
    LPARAM lp = MAKELPARAM(static_cast<unsigned>(widgetPos.x() + origin.x), static_cast<unsigned>(widgetPos.y() + origin.y));
    auto alive = m_alive;
    SHostWnd* host = m_container;
    // The host sees the message before the control does and may destroy the control meanwhile,
    // hence the check that follows.
    if (host) host->RelayMouseMessage(this, msg, flags, lp);
    if (!*alive) return;
    SSendMessage(msg, flags, lp);
}

void SWindow::OnWidgetEnterLeave(bool enter) {
    // A control disabled under the pointer still learns that the pointer
    // left, or it shows its hover state again once it is enabled.
    if (enter && IsDisabled(TRUE)) return;
    auto alive = m_alive;
    if (m_container) m_container->OnControlEnterLeave(this, enter);
    if (!*alive) return;
    SSendMessage(enter ? WM_MOUSEHOVER : WM_MOUSELEAVE);
}

// ---------------------------------------------------------------- timers

BOOL SWindow::SetTimer(UINT id, UINT elapseMs) {
    // Timers belong to the Qt widget, so a window without one cannot have any and gets FALSE.
    if (!m_widget) return FALSE;
    // Starting an id that is already running replaces its timer.
    KillTimer(id);
    // At least 1 ms: Qt fires a timer of 0 each time its event loop is idle.
    int qtId = m_widget->startTimer(static_cast<int>(std::max(1u, elapseMs)));
    if (!qtId) return FALSE;
    m_timers[id] = qtId;
    return TRUE;
}

void SWindow::KillTimer(UINT id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    if (m_widget) m_widget->killTimer(it->second);
    m_timers.erase(it);
}

void SWindow::OnWidgetTimer(int qtTimerId) {
    for (auto& [id, qt] : m_timers) {
        if (qt == qtTimerId) {
            SSendMessage(WM_TIMER, id);
            // The handler may start or stop timers, which changes m_timers, or delete the window,
            // so the loop must not continue after the message.
            return;
        }
    }
}

// ---------------------------------------------------------------- scale and widgets

void SWindow::SetScale(int scale) {
    // The subtree is updated through OnScaleChanged and not SetScale, so that one layout request
    // covers it all.
    OnScaleChanged(scale);
    RequestRelayout();
}

void SWindow::OnScaleChanged(int scale) {
    m_scale = scale;
    for (SWindow* c : m_children) c->OnScaleChanged(scale);
    Invalidate();
}

QWidget* SWindow::GetWidget() const { return m_widget.data(); }

QWidget* SWindow::GetFocusWidget() const { return m_widget.data(); }

// Widgets of the children are created inside this one. A class that keeps its children in an inner
// widget overrides this, and GetChildrenOrigin must then give that widget's position.
QWidget* SWindow::GetChildrenWidgetParent() const { return m_widget.data(); }

QWidget* SWindow::CreateWidget(QWidget* parentWidget) { return new SWindowWidget(this, parentWidget); }

// Goes from parent to child, because a child's widget needs its parent widget. OnWidgetCreated
// runs before the children, so an override can still set up the inner widget they go into. Widgets
// that exist are kept, which lets the call complete a partly built tree.
void SWindow::CreateWidgetTree(QWidget* parentWidget) {
    if (!m_widget) {
        m_widget = CreateWidget(parentWidget);
        SyncWidgetState();
        SyncWidgetGeometry();
        OnWidgetCreated();
    }
    for (SWindow* c : m_children) {
        if (!c->m_widget) c->CreateWidgetTree(GetChildrenWidgetParent());
    }
}

}  // namespace SOUI
