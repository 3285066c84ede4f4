#include "platform/qt/X11Stacking.h"

#include "platform/qt/X11Compositing.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace {

Display* X11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// Adds states to _NET_WM_STATE of a window that is not mapped yet: Qt merges
// what it finds there with its own states when it maps the window (and a
// manager keeps them while the window stays mapped).
void AddStatesBeforeMap(QWidget* window, std::initializer_list<const char*> names) {
    Display* display = X11Display();
    if (!display || !window) return;
    const Window xid = window->winId();
    const Atom property = XInternAtom(display, "_NET_WM_STATE", False);
    std::vector<Atom> states;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, xid, property, 0, 1024, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);  // Xlib hands 32-bit items as longs
            states.assign(atoms, atoms + count);
        }
        XFree(data);
    }
    for (const char* name : names) {
        const Atom state = XInternAtom(display, name, False);
        if (std::find(states.begin(), states.end(), state) == states.end()) states.push_back(state);
    }
    XChangeProperty(display, xid, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
    XFlush(display);
}

// The transient parent chain of a window, from the window to its root owner.
std::vector<QWindow*> OwnerChain(QWindow* window) {
    std::vector<QWindow*> chain;
    for (QWindow* w = window; w && chain.size() < 64; w = w->transientParent()) chain.push_back(w);
    return chain;
}

bool Owns(QWindow* owner, QWindow* window) {
    const std::vector<QWindow*> chain = OwnerChain(window);
    return std::find(chain.begin() + 1, chain.end(), owner) != chain.end();
}

QWidget* TopLevelWidgetOf(QWindow* window) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window) return top;
    return nullptr;
}

// The modal dialog that blocks a disabled window: a shown, enabled dialog
// the window owns (through its cover), else the most deeply owned shown
// dialog (the top of the modal stack), as a frame that the modal stack
// disabled has no dialog of its own.
QWidget* BlockingDialog(QWidget* blocked) {
    QWidget* best = nullptr;
    bool bestOwned = false;
    size_t bestDepth = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowType() != Qt::Dialog || !w->isVisible() || !w->isEnabled() || !w->windowHandle()) continue;
        const bool owned = blocked->windowHandle() && Owns(blocked->windowHandle(), w->windowHandle());
        const size_t depth = OwnerChain(w->windowHandle()).size();
        if (!best || (owned && !bestOwned) || (owned == bestOwned && depth > bestDepth)) {
            best = w;
            bestOwned = owned;
            bestDepth = depth;
        }
    }
    return best;
}

// Raises the dialog with its owners (each above the one it is transient for)
// and gives it the keyboard, as a click on a disabled owner does on Windows.
void BringForward(QWidget* dialog) {
    std::vector<QWindow*> chain = OwnerChain(dialog->windowHandle());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->isVisible()) (*it)->raise();
    dialog->windowHandle()->requestActivate();
}

void BringDialogOf(QPointer<QWidget> blocked) {
    if (!blocked || blocked->isEnabled() || !blocked->isVisible()) return;
    if (QWidget* dialog = BlockingDialog(blocked)) BringForward(dialog);
}

// Without a manager: every shown window of ours that lies below a window it
// is transient for is raised, with the windows it owns above it in their
// order, until none does.
void KeepOwnedAbove() {
    Display* display = X11Display();
    if (!display || IsWindowManagerRunning()) return;
    std::map<Window, QWindow*> ours;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle() && w->isVisible()) ours[w->winId()] = w;
    for (size_t round = 0; round < ours.size(); ++round) {
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return;
        std::vector<Window> order(children, children + count);  // bottom to top
        if (children) XFree(children);
        std::map<QWindow*, size_t> at;
        for (size_t i = 0; i < order.size(); ++i)
            if (auto it = ours.find(order[i]); it != ours.end()) at[it->second] = i;
        QWindow* low = nullptr;
        for (const auto& [window, place] : at) {
            QWindow* owner = window->transientParent();
            const auto ownerAt = owner ? at.find(owner) : at.end();
            if (ownerAt != at.end() && ownerAt->second > place && (!low || place < at[low])) low = window;
        }
        if (!low) break;
        std::vector<std::pair<size_t, QWindow*>> raise = {{at[low], low}};
        for (const auto& [window, place] : at)
            if (Owns(low, window)) raise.push_back({place, window});
        std::sort(raise.begin(), raise.end());
        for (const auto& item : raise) XRaiseWindow(display, item.second->winId());
    }
    XFlush(display);
}

class OwnedWindowStacking : public QObject, public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_BUTTON_PRESS: {
            // After Qt has seen the press (its time stamps the activation).
            const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
            QWidget* clicked = QWidget::find(press->event);
            QPointer<QWidget> top = clicked ? clicked->window() : nullptr;
            if (top && !top->isEnabled()) QTimer::singleShot(0, this, [top] { BringDialogOf(top); });
            break;
        }
        case XCB_MAP_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
            ScheduleRestack();
            break;
        default:
            break;
        }
        return false;
    }

    // A window of ours took the focus (the manager activated it, Alt+Tab):
    // a disabled one hands it to the dialog that blocks it.
    void FocusChanged(QWindow* window) {
        QPointer<QWidget> top = window ? TopLevelWidgetOf(window) : nullptr;
        if (top && !top->isEnabled()) QTimer::singleShot(0, this, [top] { BringDialogOf(top); });
    }

private:
    void ScheduleRestack() {
        if (m_restackPending) return;
        m_restackPending = true;
        QTimer::singleShot(0, this, [this] {
            m_restackPending = false;
            KeepOwnedAbove();
        });
    }

    bool m_restackPending = false;
};

}  // namespace

void InstallX11OwnedWindowStacking() {
    static QPointer<QGuiApplication> installedOn;
    if (!qGuiApp || installedOn == qGuiApp || !X11Display()) return;
    installedOn = qGuiApp;
    // Kept until the process exits, as the application may still hand it
    // events while it shuts down.
    static std::unique_ptr<OwnedWindowStacking> stacking;
    stacking = std::make_unique<OwnedWindowStacking>();
    qGuiApp->installNativeEventFilter(stacking.get());
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, stacking.get(),
                     [s = stacking.get()](QWindow* window) { s->FocusChanged(window); });
}

void MarkOwnerCover(QWidget* window) {
    if (!window || !window->isWindow()) return;
    Qt::WindowFlags flags = window->windowFlags();
    flags = (flags & ~Qt::WindowType_Mask) | Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    // Told to the existing native window: re-creating it would lose the owner link.
    window->overrideWindowFlags(flags);
    if (QWindow* native = window->windowHandle()) native->setFlags(flags);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->setAttribute(Qt::WA_X11DoNotAcceptFocus, true);
    AddStatesBeforeMap(window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
}

void MarkModalDialog(QWidget* window) {
    if (!window || !window->isWindow()) return;
    AddStatesBeforeMap(window, {"_NET_WM_STATE_MODAL"});
}

void UpdateShownWindowOwner(QWidget* window) {
    Display* display = X11Display();
    if (!display || !window || !window->isWindow() || !window->isVisible() || !window->windowHandle()) return;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Dialog && type != Qt::Tool) return;  // Qt makes no other type transient
    QWindow* owner = window->windowHandle()->transientParent();
    if (owner && owner->handle())
        XSetTransientForHint(display, window->winId(), owner->winId());
    else
        XDeleteProperty(display, window->winId(), XA_WM_TRANSIENT_FOR);
    XFlush(display);
}
