/*
 * Carries out Win32-style window calls on Qt widgets. Each handle is a key to a shared WindowEntry
 * holding the handler, the widget (none for message-only windows), the timers and a published copy
 * of the window's state. CreateWindowFor builds the entry and sends WM_CREATE, Impl::Call runs the
 * window's handler, and DestroyNow takes the entry apart. The lock of Impl guards the table and
 * the published state for other threads; it is not recursive and must be released before a handler
 * is called or Find is used. Widgets are touched on the window's own thread.
 */
#include "platform/qt/CQtWindowBackend.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwctype>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/LastError.h"
#include "platform/qt/CMessageLoop.h"
#include "platform/qt/CQtWindowBackendImpl.h"
#include "platform/qt/QtThreadQueue.h"
#include "platform/qt/QtWidgetBridge.h"
#include "platform/qt/QtWindowGeometry.h"
#include "platform/qt/X11Stacking.h"
#include "platform/qt/X11Iconify.h"
#include "platform/qt/X11WindowPlace.h"

using namespace qtwindow;

namespace {

constexpr DWORD kAccessDenied = 5;
constexpr UINT kMinTimerMs = 10;  // the shortest timer period Windows grants

// Milliseconds of the steady clock cut to 32 bits, so the value wraps after about 49.7 days.
// Compare two ticks by unsigned subtraction, not by size.
DWORD TickCount() {
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}


// Whether showing the top-level window w may activate it: tooltips, menus,
// tool windows beside their owner (the drawing palette keeps the keyboard
// with its frame) and windows that ask not to be activated (the owner's grey
// cover) never are.
bool TakesActivation(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Tool) return false;
    return !w->testAttribute(Qt::WA_ShowWithoutActivating) && !w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) &&
           !w->testAttribute(Qt::WA_X11DoNotAcceptFocus);
}

}  // namespace

namespace {

// Null until the backend is first constructed. The static OwnWindowProc has no object to work from
// and gets at the table through this pointer.
CQtWindowBackend::Impl* g_impl = nullptr;

}  // namespace

CQtWindowBackend::Impl* BackendImpl() { return g_impl; }

namespace {

// Ignores case, as Windows does for class names. FindWindow compares titles exactly instead.
bool SameClass(const std::wstring& a, const wchar_t* b) {
    std::wstring other = b;
    if (a.size() != other.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(other[i])) return false;
    }
    return true;
}

}  // namespace

// Returns shared ownership, so an entry stays valid for the caller even if a handler destroys the
// window meanwhile. The caller must not hold `lock`.
std::shared_ptr<WindowEntry> CQtWindowBackend::Impl::Find(HWND hwnd) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second;
}

// Copies the widget's state into the entry for readers on other threads. Call it on the widget's
// thread without holding the lock, after each change that others should see. Window styles and
// minimised state apply to top-level widgets only, so a child is never iconic or zoomed.
void CQtWindowBackend::Impl::Publish(WindowEntry& e) {
    QWidget* w = e.widget;
    if (!w) return;
    RECT r;
    if (w->isWindow()) {
        r = ToRect(WholeWindowGeometry(w));
    } else {
        QPoint origin = w->mapToGlobal(QPoint(0, 0));
        // Screen coordinates with exclusive right and bottom edges: a 200 by 30 child at (100, 50)
        // gives (100, 50, 300, 80).
        r = RECT{origin.x(), origin.y(), origin.x() + w->width(), origin.y() + w->height()};
    }
    std::lock_guard<std::mutex> guard(lock);
    e.rect = r;
    e.visible = w->isVisible();
    e.iconic = w->isWindow() && w->isMinimized();
    e.zoomed = w->isWindow() && w->isMaximized();
    e.enabled = w->isEnabled();
}

// Runs one message on the window's thread. depth counts the calls now on the stack, because
// OnFinalMessage may delete the object and so has to wait until the last of its handlers has
// returned.
LRESULT CQtWindowBackend::Impl::Call(const std::shared_ptr<WindowEntry>& e, UINT msg, WPARAM wp, LPARAM lp) {
    if (!e->proc) return 0;
    WNDPROC first;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Copied under the lock but called after its release, since the handler will call back
        // into the backend.
        first = e->wndproc;
    }
    ++e->depth;
    // A procedure set through SetWindowLong goes first. OwnWindowProc would only lead back to the
    // same object, so it is bypassed.
    LRESULT result = first && first != &OwnWindowProc ? first(e->hwnd, msg, wp, lp)
                                                      : e->proc->WindowProc(e->hwnd, msg, wp, lp);
    --e->depth;
    // If a WM_CLOSE handler destroys its window, DestroyNow runs at depth 1 and only sets
    // finalPending. OnFinalMessage follows here, once that handler has returned and depth is 0.
    if (e->depth == 0 && e->finalPending) {
        e->finalPending = false;
        IWindowProc* proc = e->proc;
        // Cleared before the last call, which may delete the object; any later Call on this entry
        // then returns 0.
        e->proc = nullptr;
        proc->OnFinalMessage(e->hwnd);
    }
    return result;
}

void CQtWindowBackend::Impl::DeliverPosted(MSG msg) {
    msg.time = TickCount();
    if (CMessageLoop* loop = CMessageLoop::Current()) {
        // The innermost loop's filters see the message first, and one that returns TRUE ends its
        // delivery.
        if (loop->PreTranslateMessage(&msg)) return;
    }
    // Looked up only now, because a filter may have destroyed the window. The message is then
    // dropped.
    if (auto e = Find(msg.hwnd)) Call(e, msg.message, msg.wParam, msg.lParam);
}

void CQtWindowBackend::Impl::RunPostedCall(HWND hwnd, const std::function<void()>& call) {
    // The window may have been destroyed since the call was posted; the call is then dropped
    // without notice.
    if (Find(hwnd)) call();
}

void CQtWindowBackend::Impl::FireTimer(HWND hwnd, UINT_PTR id, TIMERPROC proc) {
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = WM_TIMER;
    msg.wParam = id;
    // Filters see the callback in lParam, as with a Win32 WM_TIMER, while the window itself gets 0
    // there.
    msg.lParam = reinterpret_cast<LPARAM>(proc);
    msg.time = TickCount();
    if (CMessageLoop* loop = CMessageLoop::Current()) {
        if (loop->PreTranslateMessage(&msg)) return;
    }
    auto e = Find(hwnd);
    if (!e) return;
    // A timer with a callback goes to the callback in place of the window's handler.
    if (proc) {
        proc(hwnd, WM_TIMER, id, msg.time);
    } else {
        Call(e, WM_TIMER, id, 0);
    }
}

// z is the backend's own record of stacking: the window raised last has the highest number, and
// FindWindow prefers it.
void CQtWindowBackend::Impl::Raise(HWND hwnd) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = windows.find(hwnd);
    if (it != windows.end()) it->second->z = ++nextZ;
}

// Order matters: WM_DESTROY, the dependent windows, the timers, WM_NCDESTROY, then the table entry
// and the widget. Handlers of both messages can thus still use the handle. Call it on the window's
// own thread.
BOOL CQtWindowBackend::Impl::DestroyNow(const std::shared_ptr<WindowEntry>& e) {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Stops a second round when a handler of WM_DESTROY calls DestroyWindow again, or when a
        // dependent was already taken down by another one.
        if (e->destroying) return TRUE;
        e->destroying = true;
    }
    if (e->widget && e->widget->isVisible()) e->widget->hide();
    Call(e, WM_DESTROY, 0, 0);

    // Children and owned windows go with their parent, the newest first.
    std::vector<std::shared_ptr<WindowEntry>> dependents;
    {
        // Only gathered under the lock; destroying them here would lock again and hang. The shared
        // pointers keep the entries alive while earlier ones are destroyed.
        std::lock_guard<std::mutex> guard(lock);
        for (auto& [h, other] : windows) {
            if (other->parent == e->hwnd && !other->destroying) dependents.push_back(other);
        }
    }
    std::sort(dependents.begin(), dependents.end(),
              [](const auto& a, const auto& b) { return a->hwnd > b->hwnd; });
    for (auto& d : dependents) {
        // Handles grow with creation, so sorting them downwards put the newest first. A dependent
        // of another thread is left alone, since its handler and timers belong to that thread.
        if (IsCurrent(d->queue)) DestroyNow(d);
    }

    e->timers.clear();
    Call(e, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> guard(lock);
        // From here on IsWindow is false and posts to the handle fail.
        windows.erase(e->hwnd);
        if (foreground == e->hwnd) foreground = nullptr;
    }
    if (QWidget* w = e->widget) {
        // The bridge goes first so that no more widget events reach the dead window. The destroyed
        // signal is disconnected because its handler would start the destruction again.
        delete e->bridge;
        e->bridge = nullptr;
        QObject::disconnect(w, &QObject::destroyed, nullptr, nullptr);
        // Deleted later, as this may run inside one of the widget's own event handlers. A widget
        // supplied by the creator is left to its owner.
        if (e->ownsWidget) w->deleteLater();
    }
    e->widget = nullptr;
    if (e->depth == 0) {
        IWindowProc* proc = e->proc;
        e->proc = nullptr;
        if (proc) proc->OnFinalMessage(e->hwnd);
    } else {
        // A handler of this window is still on the stack; Call makes the final call when the
        // outermost one returns.
        e->finalPending = true;
    }
    return TRUE;
}

void CQtWindowBackend::Impl::BroadcastDisplayChange() {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    QRect g = primary->geometry();
    std::vector<std::shared_ptr<WindowEntry>> tops;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto& [h, e] : windows) {
            // Children are skipped, as the message is meant for top-level windows. The list is
            // copied so that handlers can create or destroy windows while it is walked.
            if (!(e->style & WS_CHILD) && !e->destroying) tops.push_back(e);
        }
    }
    for (auto& e : tops) {
        // wParam is the colour depth in bits; lParam packs the size, so a 1920 by 1080 screen has
        // 1920 in the low word and 1080 in the high word.
        if (IsCurrent(e->queue)) Call(e, WM_DISPLAYCHANGE, 32, MAKELPARAM(g.width(), g.height()));
    }
}

void CQtWindowBackend::Impl::SendDpiChanged(HWND hwnd) {
    auto e = Find(hwnd);
    if (!e || !e->widget) return;
    UINT dpi = EffectiveDpi(e->widget->screen());
    // Moving to a screen of the same DPI sends nothing. lastDpi is updated before the message, so
    // a handler that moves the window does not set off the same notice again.
    if (dpi == e->lastDpi) return;
    e->lastDpi = dpi;
    Publish(*e);
    RECT suggested;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The suggested rectangle is simply the window's current one. It lives on this stack
        // frame, so a handler must copy what it wants to keep.
        suggested = e->rect;
    }
    Call(e, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

// Removes the windows of one thread queue from the table without sending them any message. Their
// handles then count as invalid.
void CQtWindowBackend::Impl::ForgetThreadWindows(ThreadQueue* queue) {
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = windows.begin(); it != windows.end();) {
        if (it->second->queue.get() == queue) {
            it = windows.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------

CQtWindowBackend& CQtWindowBackend::Instance() {
    static CQtWindowBackend* backend = new CQtWindowBackend();  // lives until the process ends
    return *backend;
}

CQtWindowBackend::CQtWindowBackend() : m_impl(new Impl) {
    g_impl = m_impl;
    SetThreadQueueSink(m_impl);
}

void CQtWindowBackend::Install() {
    CQtWindowBackend& self = Instance();
    Impl* impl = self.m_impl;
    // The first call makes the calling thread's queue the UI queue and starts watching the
    // screens, so the application object has to exist by then. Later calls only set the message
    // backend again.
    if (!impl->uiQueue) {
        impl->uiQueue = CurrentQueue();
        EnsureWaker(impl->uiQueue);
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (app) {
            InstallX11WindowPlaceRepair();
            InstallX11OwnedWindowStacking();
            // As context object the waker makes these lambdas run on its thread, and the
            // connections end with it.
            QObject* context = impl->uiQueue->waker;
            auto watch = [impl, context](QScreen* screen) {
                QObject::connect(screen, &QScreen::geometryChanged, context,
                                 [impl] { impl->BroadcastDisplayChange(); });
            };
            // Screens present now are watched here, those plugged in later through screenAdded.
            for (QScreen* screen : QGuiApplication::screens()) watch(screen);
            QObject::connect(app, &QGuiApplication::screenAdded, context, [impl, watch](QScreen* screen) {
                watch(screen);
                impl->BroadcastDisplayChange();
            });
            QObject::connect(app, &QGuiApplication::screenRemoved, context,
                             [impl] { impl->BroadcastDisplayChange(); });
            QObject::connect(app, &QGuiApplication::primaryScreenChanged, context,
                             [impl] { impl->BroadcastDisplayChange(); });
        }
    }
    SetWindowMessageBackend(&self);
}

// Returns null with the last error set for an unknown parent or a widget window off the UI thread,
// and null when WM_CREATE answers -1. The new window belongs to the calling thread; message-only
// windows may be made on any thread.
HWND CQtWindowBackend::CreateWindowFor(IWindowProc* proc, const WindowCreateInfo& info) {
    Impl& d = *m_impl;
    std::shared_ptr<WindowEntry> parent;
    if (info.parent) {
        parent = d.Find(info.parent);
        if (!parent) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    bool child = (info.style & WS_CHILD) != 0;
    if (!info.messageOnly && QThread::currentThread() != qApp->thread()) {
        SetLastError(kAccessDenied);  // widgets live on the UI thread only
        return nullptr;
    }
    auto queue = CurrentQueue();
    EnsureWaker(queue);

    auto e = std::make_shared<WindowEntry>();
    e->queue = queue;
    e->className = info.className;
    e->text = info.title;
    // Visibility is kept in e->visible rather than in the style bits; GetWindowLong puts
    // WS_VISIBLE back in when asked.
    e->style = info.style & ~WS_VISIBLE;
    e->exStyle = info.exStyle;
    e->dialogKeys = info.dialogKeys;
    e->parent = info.parent;
    e->proc = proc;
    e->rect = info.rect;
    e->enabled = !(info.style & WS_DISABLED);

    if (!info.messageOnly) {
        QWidget* w = info.widget;
        if (!w) {
            QWidget* parentWidget = parent ? parent->widget.data() : nullptr;
            // Owned top-level windows get no Qt parent: disabling an owner must
            // not disable the windows it owns (a modal dialog over it).
            w = child ? new QWidget(parentWidget) : new QWidget(nullptr, Qt::Window);
            // Marks a widget made here, which is deleted along with the window.
            e->ownsWidget = true;
        }
        if (!child) {
            w->setWindowTitle(QString::fromStdWString(info.title));
            if (info.exStyle & WS_EX_TOPMOST) w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        }
        if (!child) w->winId();  // the native window (and its frame) exists from now on
        // An empty rectangle leaves place and size to Qt. Otherwise (100, 50, 500, 350) moves the
        // window to (100, 50) and sizes it 400 by 300.
        if (!IsEmpty(info.rect)) {
            MoveWholeWindow(w, info.rect.left, info.rect.top);
            ResizeWholeWindow(w, info.rect.right - info.rect.left, info.rect.bottom - info.rect.top);
        }
        if (info.style & WS_DISABLED) w->setEnabled(false);
        e->widget = w;
    }

    {
        std::lock_guard<std::mutex> guard(d.lock);
        e->hwnd = reinterpret_cast<HWND>(d.nextHandle);
        // The counter only moves forward here, so the handle of a destroyed window does not come
        // to mean a newer one. DestroyNow relies on the growing order too.
        d.nextHandle += 4;
        e->z = ++d.nextZ;
        // In the table before WM_CREATE is sent, so the handler can already use its handle in
        // other calls.
        d.windows[e->hwnd] = e;
    }
    HWND hwnd = e->hwnd;

    if (QWidget* w = e->widget) {
        auto* bridge = new WidgetBridge(hwnd);
        e->bridge = bridge;
        w->installEventFilter(bridge);
        QObject::connect(w, &QObject::destroyed, queue->waker, [this, hwnd] {
            // The widget went away under the window: the window goes too.
            if (auto gone = m_impl->Find(hwnd)) {
                // The widget is being destructed already. With widget and bridge cleared first,
                // DestroyNow skips its widget steps and still sends the closing messages.
                gone->widget = nullptr;
                delete gone->bridge;
                gone->bridge = nullptr;
                m_impl->DestroyNow(gone);
            }
        });
        if (!child) {
            w->winId();  // the native window exists from now on
            if (parent && parent->widget) {
                // Creates the owner's native window if needed, as the transient link joins two
                // QWindows. The link stands in for the Qt parent that an owned window does not
                // get.
                parent->widget->window()->winId();
                w->windowHandle()->setTransientParent(parent->widget->window()->windowHandle());
            }
            bridge->WatchScreen(w->windowHandle());
            // Records the starting DPI, so that SendDpiChanged reports only a later change.
            e->lastDpi = EffectiveDpi(w->screen());
        }
        d.Publish(*e);
    }

    // The strings point into info and the struct is on the stack, so a WM_CREATE handler must not
    // keep either. The style is the requested one, WS_VISIBLE included, though the window is still
    // hidden.
    CREATESTRUCTW cs;
    cs.lpCreateParams = info.createParam;
    cs.hwndParent = info.parent;
    cs.x = info.rect.left;
    cs.y = info.rect.top;
    cs.cx = info.rect.right - info.rect.left;
    cs.cy = info.rect.bottom - info.rect.top;
    cs.style = info.style;
    cs.dwExStyle = info.exStyle;
    cs.lpszName = info.title.c_str();
    cs.lpszClass = info.className.c_str();
    if (d.Call(e, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        d.DestroyNow(e);
        return nullptr;
    }
    // Shown only after WM_CREATE succeeded, and looked up again because the handler may have
    // destroyed the window.
    if ((info.style & WS_VISIBLE) && d.Find(hwnd)) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

// Drops the window of an object that is being deleted: no message and no OnFinalMessage are sent.
// Has no effect from a thread other than the window's.
void CQtWindowBackend::DetachWindow(HWND hwnd) {
    Impl& d = *m_impl;
    auto e = d.Find(hwnd);
    if (!e || !IsCurrent(e->queue)) return;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        e->destroying = true;
        d.windows.erase(hwnd);
        if (d.foreground == hwnd) d.foreground = nullptr;
    }
    // Also covers a handler of this window still on the stack: Call finds no pending final message
    // when it unwinds and leaves the object alone.
    e->proc = nullptr;
    e->finalPending = false;
    e->timers.clear();
    if (QWidget* w = e->widget) {
        delete e->bridge;
        e->bridge = nullptr;
        QObject::disconnect(w, &QObject::destroyed, nullptr, nullptr);
        if (e->ownsWidget) {
            // deleteLater waits for the event loop, so the widget is hidden now to vanish at once.
            w->hide();
            w->deleteLater();
        }
    }
    e->widget = nullptr;
}

QWidget* CQtWindowBackend::GetWidget(HWND hwnd) {
    auto e = m_impl->Find(hwnd);
    // Null on other threads, which must not touch the widget.
    return e && IsCurrent(e->queue) ? e->widget.data() : nullptr;
}

// Walks up from the widget to the nearest ancestor that has a window, so a control inside a frame
// yields the frame's handle. Windows being destroyed are passed over.
HWND CQtWindowBackend::FromWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        for (auto& [h, e] : m_impl->windows) {
            if (e->widget == w && !e->destroying) return h;
        }
    }
    return nullptr;
}

BOOL CQtWindowBackend::Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto e = m_impl->Find(hwnd);
    if (!e) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    // Held from the test of the waker to the post, so the queue's state cannot change in between.
    // TRUE means queued, not handled.
    std::lock_guard<std::mutex> guard(e->queue->lock);
    if (!e->queue->alive || !e->queue->waker) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    PostToWaker(*e->queue, new PostedMessageEvent(m));
    return TRUE;
}

BOOL CQtWindowBackend::PostCall(HWND hwnd, std::function<void()> call) {
    auto e = m_impl->Find(hwnd);
    if (!e) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(e->queue->lock);
    if (!e->queue->alive || !e->queue->waker) return FALSE;
    PostToWaker(*e->queue, new PostedCallEvent(hwnd, std::move(call)));
    return TRUE;
}

LRESULT CQtWindowBackend::Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    // 0xFFFFFFFF asks SendTimeout for no time limit. A result of 0 may come from the handler or
    // from a failed send.
    SendTimeout(hwnd, msg, wp, lp, SMTO_NORMAL, 0xFFFFFFFFu, &result);
    return result;
}

BOOL CQtWindowBackend::SendTimeout(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT /*flags*/, UINT timeoutMs,
                                   LRESULT* result) {
    if (result) *result = 0;
    auto e = m_impl->Find(hwnd);
    if (!e) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // On the window's own thread this is a plain nested call, and the timeout plays no part.
    if (IsCurrent(e->queue)) {
        LRESULT r = m_impl->Call(e, msg, wp, lp);
        if (result) *result = r;
        return TRUE;
    }
    Impl* d = m_impl;
    // The limit becomes an int with -1 for no limit: 500 stays 500, and 0x90000000 is capped at
    // 0x7FFFFFFF so that it does not turn negative.
    int limit = timeoutMs == 0xFFFFFFFFu ? -1 : static_cast<int>(std::min<UINT>(timeoutMs, 0x7FFFFFFF));
    bool ok = CallOnThread(
        e->queue,
        [d, hwnd, msg, wp, lp]() -> LRESULT {
            // Searched again on the target thread, as the window may have gone while the call was
            // waiting. The result is then 0.
            auto target = d->Find(hwnd);
            return target ? d->Call(target, msg, wp, lp) : 0;
        },
        limit, result);
    if (!ok) SetLastError(ERROR_TIMEOUT);
    return ok ? TRUE : FALSE;
}

BOOL CQtWindowBackend::IsWindow(HWND hwnd) { return hwnd && m_impl->Find(hwnd) ? TRUE : FALSE; }

void CQtWindowBackend::PostQuit(int exitCode) { CMessageLoop::PostQuitForCurrentThread(exitCode); }

LRESULT CQtWindowBackend::DefProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT: {
        auto e = m_impl->Find(hwnd);
        if (!e) return FALSE;
        std::wstring text = lp ? reinterpret_cast<const wchar_t*>(lp) : L"";
        {
            std::lock_guard<std::mutex> guard(m_impl->lock);
            e->text = text;
        }
        // The stored text changes from any thread, the title bar only on the window's own. A child
        // widget has no title to set.
        if (IsCurrent(e->queue) && e->widget && e->widget->isWindow()) {
            e->widget->setWindowTitle(QString::fromStdWString(text));
        }
        return TRUE;
    }
    case WM_GETTEXT: {
        std::wstring text;
        GetWindowText(hwnd, &text);
        auto* buffer = reinterpret_cast<wchar_t*>(lp);
        if (!buffer || wp == 0) return 0;
        // wp counts the buffer's characters including the terminator: "Hello" with wp 4 copies
        // "Hel", adds the zero and returns 3.
        size_t n = std::min<size_t>(text.size(), wp - 1);
        std::copy_n(text.data(), n, buffer);
        buffer[n] = L'\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        std::wstring text;
        return GetWindowText(hwnd, &text);
    }
    case WM_SYSCOMMAND:
        // The system uses the low four bits of a WM_SYSCOMMAND parameter itself, so they are
        // masked off: 0xF023 is handled as SC_MINIMIZE, 0xF020.
        switch (wp & 0xFFF0) {
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        // Sent as a message rather than destroying directly, so the window's own WM_CLOSE handler
        // can refuse or ask first.
        case SC_CLOSE: Send(hwnd, WM_CLOSE, 0, 0); break;
        default: break;
        }
        return 0;
    default:
        return 0;
    }
}

// Runs on the window's thread because the QTimer lives and fires there. The timer repeats until
// KillTimer or the end of the window, and a window already being destroyed gets none.
UINT_PTR CQtWindowBackend::SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    Impl* d = m_impl;
    return d->OnWindowThread<UINT_PTR>(hwnd, 0, [d, id, elapseMs, proc](const std::shared_ptr<WindowEntry>& e) {
        if (e->destroying) return UINT_PTR(0);
        auto& timer = e->timers[id];
        if (!timer) {
            timer = std::make_unique<QTimer>();
            // The lambda keeps the handle rather than the entry, so a timer held by the entry does
            // not in turn keep the entry alive.
            HWND h = e->hwnd;
            QObject::connect(timer.get(), &QTimer::timeout, [d, h, id, proc] { d->FireTimer(h, id, proc); });
        }
        // A request for 1 ms runs every 10 ms, the floor set by kMinTimerMs.
        timer->start(static_cast<int>(std::max(elapseMs, kMinTimerMs)));  // restarts a running timer
        return id == 0 ? UINT_PTR(1) : id;
    });
}

BOOL CQtWindowBackend::KillTimer(HWND hwnd, UINT_PTR id) {
    return m_impl->OnWindowThread<BOOL>(hwnd, FALSE, [id](const std::shared_ptr<WindowEntry>& e) {
        // Erasing the map entry deletes the QTimer, which stops it. FALSE means that no timer had
        // this id.
        return e->timers.erase(id) ? TRUE : FALSE;
    });
}

BOOL CQtWindowBackend::DestroyWindow(HWND hwnd) {
    auto e = m_impl->Find(hwnd);
    if (!e) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!IsCurrent(e->queue)) {
        SetLastError(kAccessDenied);  // only the window's own thread may destroy it
        return FALSE;
    }
    return m_impl->DestroyNow(e);
}

BOOL CQtWindowBackend::IsWindowVisible(HWND hwnd) {
    auto e = m_impl->Find(hwnd);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    // A child is visible only while every ancestor is.
    for (WindowEntry* w = e.get(); w;) {
        if (!w->visible) return FALSE;
        // The walk ends at the first window that is not a child: hiding an owner does not make its
        // owned windows count as hidden.
        if (!(w->style & WS_CHILD) || !w->parent) break;
        auto it = m_impl->windows.find(w->parent);
        w = it == m_impl->windows.end() ? nullptr : it->second.get();
    }
    return TRUE;
}

// This and the two queries below read the published copy under the lock, so they work from any
// thread without touching the widget. They answer FALSE for an unknown handle.
BOOL CQtWindowBackend::IsIconic(HWND hwnd) {
    auto e = m_impl->Find(hwnd);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return e->iconic ? TRUE : FALSE;
}

BOOL CQtWindowBackend::IsZoomed(HWND hwnd) {
    auto e = m_impl->Find(hwnd);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return e->zoomed ? TRUE : FALSE;
}

BOOL CQtWindowBackend::IsWindowEnabled(HWND hwnd) {
    auto e = m_impl->Find(hwnd);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return e->enabled ? TRUE : FALSE;
}

BOOL CQtWindowBackend::EnableWindow(HWND hwnd, BOOL enable) {
    Impl* d = m_impl;
    return d->OnWindowThread<BOOL>(hwnd, FALSE, [d, enable](const std::shared_ptr<WindowEntry>& e) {
        bool wasEnabled;
        {
            std::lock_guard<std::mutex> guard(d->lock);
            wasEnabled = e->enabled;
            e->enabled = enable != FALSE;
        }
        if (e->widget) {
            e->widget->setEnabled(enable != FALSE);
            d->Publish(*e);
        }
        // WM_ENABLE is sent only on a real change and after the lock is released. The return value
        // follows Win32: TRUE when the window was disabled before.
        if (wasEnabled != (enable != FALSE)) d->Call(e, WM_ENABLE, enable ? TRUE : FALSE, 0);
        return wasEnabled ? FALSE : TRUE;
    });
}

BOOL CQtWindowBackend::ShowWindow(HWND hwnd, int cmd) {
    Impl* d = m_impl;
    return d->OnWindowThread<BOOL>(hwnd, FALSE, [d, cmd](const std::shared_ptr<WindowEntry>& e) {
        bool wasVisible;
        {
            std::lock_guard<std::mutex> guard(d->lock);
            // Taken before anything changes: it is the return value and later tells whether the
            // window is being opened.
            wasVisible = e->visible;
        }
        QWidget* w = e->widget;
        // A window without a widget only records the state, for IsWindowVisible and the other
        // queries to report.
        if (!w) {
            std::lock_guard<std::mutex> guard(d->lock);
            e->visible = cmd != SW_HIDE;
            e->iconic = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE;
            if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) e->iconic = e->zoomed = false;
            if (cmd == SW_SHOWMAXIMIZED) e->zoomed = true;
            return wasVisible ? TRUE : FALSE;
        }
        bool top = w->isWindow();
        switch (cmd) {
        case SW_HIDE:
            w->hide();
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            // Children have no normal, minimised or maximised state of their own here, so they are
            // just shown, or hidden for the minimise commands.
            top ? w->showNormal() : w->show();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            if (!top) {
                w->hide();
                break;
            }
            w->showMinimized();
            IconifyWithoutWindowManager(w);
            break;
        case SW_SHOWMAXIMIZED:
            top ? w->showMaximized() : w->show();
            break;
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA: {
            // The attribute is set for this one show and then put back, so a later SW_SHOW can
            // activate the window as usual.
            bool had = w->testAttribute(Qt::WA_ShowWithoutActivating);
            w->setAttribute(Qt::WA_ShowWithoutActivating, true);
            w->show();
            w->setAttribute(Qt::WA_ShowWithoutActivating, had);
            break;
        }
        default:
            w->show();
            break;
        }
        // Keeps the backend's stacking record in step with the window just shown.
        if (cmd != SW_HIDE && top) d->Raise(e->hwnd);
        bool enabled;
        {
            std::lock_guard<std::mutex> guard(d->lock);
            // Read after the show, whose events may have run handlers. A disabled window, such as
            // an owner behind its modal dialog, must not take the keyboard.
            enabled = e->enabled;
        }
        // As Windows does, these commands activate the top-level window they
        // show, so that a window opened for the user (a dialog, a frame) or
        // put into full screen takes the keyboard, with a window manager or
        // without. Shown again while already up, a window stays as it is.
        const bool activating = cmd == SW_SHOWNORMAL || cmd == SW_SHOW || cmd == SW_SHOWMAXIMIZED || cmd == SW_RESTORE;
        // SW_SHOW on a window already visible gives false and leaves the activation alone, while
        // SW_RESTORE gives true even then.
        const bool opened = !wasVisible || cmd == SW_SHOWMAXIMIZED || cmd == SW_RESTORE;
        if (top && enabled && activating && opened && TakesActivation(w))
            w->activateWindow();
        // Comes last so that other threads see the state after all the steps above.
        d->Publish(*e);
        return wasVisible ? TRUE : FALSE;
    });
}

BOOL CQtWindowBackend::SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Impl* d = m_impl;
    return d->OnWindowThread<BOOL>(hwnd, FALSE, [=](const std::shared_ptr<WindowEntry>& e) {
        QWidget* w = e->widget;
        if (!w) {
            std::lock_guard<std::mutex> guard(d->lock);
            RECT& r = e->rect;
            if (!(flags & SWP_NOMOVE)) {
                LONG width = r.right - r.left, height = r.bottom - r.top;
                // Moving keeps the size: (10, 10, 110, 60) moved to (30, 40) becomes (30, 40, 130,
                // 90). The resize below then counts from the new corner.
                r = RECT{x, y, x + width, y + height};
            }
            if (!(flags & SWP_NOSIZE)) {
                r.right = r.left + cx;
                r.bottom = r.top + cy;
            }
            if (flags & SWP_SHOWWINDOW) e->visible = true;
            if (flags & SWP_HIDEWINDOW) e->visible = false;
            return TRUE;
        }
        // Stacking is changed for top-level widgets only, and SWP_NOZORDER skips it altogether.
        if (!(flags & SWP_NOZORDER) && w->isWindow()) {
            if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
                bool topmost = insertAfter == HWND_TOPMOST;
                if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != topmost) {
                    // Changed on the existing native window: QWidget::setWindowFlag
                    // would re-create it, and with it the native children (the
                    // video window SDL draws into keeps the old window id).
                    Qt::WindowFlags f = w->windowFlags();
                    f.setFlag(Qt::WindowStaysOnTopHint, topmost);
                    w->overrideWindowFlags(f);
                    if (QWindow* native = w->windowHandle()) native->setFlags(f);
                }
                // Keeps WS_EX_TOPMOST in line with the widget flag, so GetWindowLong reports the
                // window as it now is.
                std::lock_guard<std::mutex> guard(d->lock);
                if (topmost) e->exStyle |= WS_EX_TOPMOST; else e->exStyle &= ~WS_EX_TOPMOST;
            }
            if (insertAfter == HWND_BOTTOM) {
                w->lower();
                std::lock_guard<std::mutex> guard(d->lock);
                // Raise hands out numbers from a growing counter, so 0 puts the window behind the
                // raised ones in FindWindow.
                e->z = 0;
            } else {
                w->raise();
                d->Raise(e->hwnd);
            }
        }
        if (!(flags & SWP_NOMOVE)) MoveWholeWindow(w, x, y);
        if (!(flags & SWP_NOSIZE)) ResizeWholeWindow(w, cx, cy);
        if (flags & SWP_SHOWWINDOW) w->show();
        if (flags & SWP_HIDEWINDOW) w->hide();
        d->Publish(*e);
        return TRUE;
    });
}

BOOL CQtWindowBackend::GetWindowRect(HWND hwnd, RECT* rect) {
    auto e = m_impl->Find(hwnd);
    if (!e) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The window's own thread measures afresh; other threads get the rectangle last published.
    if (IsCurrent(e->queue) && e->widget) m_impl->Publish(*e);
    std::lock_guard<std::mutex> guard(m_impl->lock);
    *rect = e->rect;
    return TRUE;
}

BOOL CQtWindowBackend::GetClientRect(HWND hwnd, RECT* rect) {
    auto e = m_impl->Find(hwnd);
    if (!e) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A widget's width and height leave out the window frame, and the client area starts at (0, 0)
    // by definition.
    if (IsCurrent(e->queue) && e->widget) {
        *rect = RECT{0, 0, e->widget->width(), e->widget->height()};
        return TRUE;
    }
    std::lock_guard<std::mutex> guard(m_impl->lock);
    *rect = RECT{0, 0, e->rect.right - e->rect.left, e->rect.bottom - e->rect.top};
    return TRUE;
}

HWND CQtWindowBackend::GetParent(HWND hwnd) {
    auto e = m_impl->Find(hwnd);
    if (!e) return nullptr;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    // For a top-level window this is its owner, since both relations share one field.
    return e->parent;
}

// Moves a widget into another one. Windows that were transient for its native window have to be
// pointed at the new top-level window, or they would stay tied to one that is no longer at the
// top.
void CQtWindowBackend::EmbedWidget(QWidget* w, QWidget* parent) {
    if (!w || !parent || w->parentWidget() == parent) return;
    QWindow* moved = w->windowHandle();
    w->setParent(parent);
    if (!moved) return;
    for (QWindow* top : QGuiApplication::topLevelWindows()) {
        if (top->transientParent() != moved) continue;
        QWindow* newTop = w->window()->windowHandle();
        // A window cannot be its own transient parent, so the link is removed if the new top is
        // the dependent window itself.
        top->setTransientParent(newTop == top ? nullptr : newTop);
    }
}

// Returns the previous parent. Null can mean that there was none or that the call failed.
HWND CQtWindowBackend::SetParent(HWND child, HWND newParent) {
    Impl* d = m_impl;
    if (newParent && !d->Find(newParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return d->OnWindowThread<HWND>(child, nullptr, [d, newParent](const std::shared_ptr<WindowEntry>& e) {
        HWND old;
        {
            std::lock_guard<std::mutex> guard(d->lock);
            old = e->parent;
            e->parent = newParent;
        }
        QWidget* w = e->widget;
        auto p = newParent ? d->Find(newParent) : nullptr;
        QWidget* pw = p ? p->widget.data() : nullptr;
        if (w) {
            bool shown = w->isVisible();
            // A child moves into the new widget. A top-level window only changes its transient
            // owner, so it stays a separate window, and a null parent clears the owner.
            if (e->style & WS_CHILD) {
                if (pw) w->setParent(pw);
            } else if (w->windowHandle()) {
                if (pw) pw->window()->winId();
                w->windowHandle()->setTransientParent(pw ? pw->window()->windowHandle() : nullptr);
                UpdateShownWindowOwner(w);
            }
            // QWidget::setParent hides the widget, so one that was visible is shown again.
            if (shown && !w->isVisible()) w->show();
            d->Publish(*e);
        }
        return old;
    });
}

BOOL CQtWindowBackend::SetForegroundWindow(HWND hwnd) {
    Impl* d = m_impl;
    return d->OnWindowThread<BOOL>(hwnd, FALSE, [d](const std::shared_ptr<WindowEntry>& e) {
        if (QWidget* w = e->widget) {
            // For a child the top-level window around it is raised and activated, while the handle
            // recorded below is the one asked for.
            QWidget* top = w->window();
            top->raise();
            top->activateWindow();  // the window system may still decline
            if (top->windowHandle()) top->windowHandle()->requestActivate();
        }
        d->Raise(e->hwnd);
        std::lock_guard<std::mutex> guard(d->lock);
        // Recorded even if the window system declines. GetForegroundWindow falls back on it when
        // Qt names no active window of ours.
        d->foreground = e->hwnd;
        return TRUE;
    });
}

HWND CQtWindowBackend::GetForegroundWindow() {
    // Qt may be asked for its active window on the UI thread only; other threads get the recorded
    // handle.
    if (QThread::currentThread() == qApp->thread()) {
        if (QWidget* active = QApplication::activeWindow()) {
            if (HWND h = FromWidget(active)) return h;
        }
    }
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->foreground;
}

HWND CQtWindowBackend::GetFocus() {
    // Focus belongs to the UI thread's widgets, so other threads get null, as if nothing had the
    // focus.
    if (QThread::currentThread() != qApp->thread()) return nullptr;
    QWidget* focus = QApplication::focusWidget();
    return focus ? FromWidget(focus) : nullptr;
}

HWND CQtWindowBackend::SetFocus(HWND hwnd) {
    // Read before the change, because afterwards it would name the new window. Null is returned
    // both when nothing had the focus and when the call failed.
    HWND previous = GetFocus();
    BOOL ok = m_impl->OnWindowThread<BOOL>(hwnd, FALSE, [](const std::shared_ptr<WindowEntry>& e) {
        if (!e->widget) return FALSE;
        e->widget->setFocus(Qt::OtherFocusReason);
        return TRUE;
    });
    return ok ? previous : nullptr;
}

int CQtWindowBackend::GetWindowText(HWND hwnd, std::wstring* text) {
    auto e = m_impl->Find(hwnd);
    if (!e) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> guard(m_impl->lock);
    *text = e->text;
    return static_cast<int>(text->size());
}

BOOL CQtWindowBackend::SetWindowText(HWND hwnd, const std::wstring& text) {
    if (!m_impl->Find(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Through the window, which may keep or refuse the text; unhandled it
    // reaches DefWindowProcW.
    return Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) ? TRUE : FALSE;
}

int CQtWindowBackend::GetClassName(HWND hwnd, std::wstring* name) {
    // The class name is set before the entry enters the table, so it is read below without the
    // lock.
    auto e = m_impl->Find(hwnd);
    if (!e) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    *name = e->className;
    return static_cast<int>(name->size());
}

// The object's handler in the form of a plain function. GetWindowLong hands it out as the first
// procedure, so a replacement can pass messages on to it. It answers 0 on a foreign thread or once
// the object is gone.
LRESULT CQtWindowBackend::Impl::OwnWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto e = g_impl ? g_impl->Find(hwnd) : nullptr;
    if (!e || !e->proc || !IsCurrent(e->queue)) return 0;
    return e->proc->WindowProc(hwnd, msg, wp, lp);
}

LONG_PTR CQtWindowBackend::SetWindowLong(HWND hwnd, int index, LONG_PTR value) {
    auto e = m_impl->Find(hwnd);
    if (!e) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Asked before the lock is taken, since GetWindowLong takes the same lock and would hang.
    LONG_PTR old = GetWindowLong(hwnd, index);
    std::lock_guard<std::mutex> guard(m_impl->lock);
    switch (index) {
    case GWL_STYLE: {
        // Whether a window is a child, visible or enabled is its state, not a
        // bit to flip: those stay as the window is.
        DWORD kept = WS_CHILD | WS_VISIBLE | WS_DISABLED;
        // Of the three kept bits only WS_CHILD is carried over from the old style. The other two
        // live in visible and enabled, so passing WS_VISIBLE here shows nothing.
        e->style = (static_cast<DWORD>(value) & ~kept) | (e->style & WS_CHILD);
        return old;
    }
    case GWL_EXSTYLE:
        e->exStyle = static_cast<DWORD>(value);
        return old;
    case GWL_WNDPROC:
        // Handlers run on the window's thread, so only that thread may replace the procedure. A
        // null value is refused with 0.
        if (!IsCurrent(e->queue) || !value) return 0;
        e->wndproc = reinterpret_cast<WNDPROC>(value);
        return old;
    default:
        return 0;
    }
}

LONG_PTR CQtWindowBackend::GetWindowLong(HWND hwnd, int index) {
    auto e = m_impl->Find(hwnd);
    if (!e) return 0;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    // Never null for a live window: without a replacement it is OwnWindowProc, which can be stored
    // back later to undo one.
    if (index == GWL_WNDPROC) return reinterpret_cast<LONG_PTR>(e->wndproc ? e->wndproc : &Impl::OwnWindowProc);
    // Builds the two state bits from the current flags, so a disabled, visible window reports both
    // WS_DISABLED and WS_VISIBLE.
    if (index == GWL_STYLE) return static_cast<LONG_PTR>(e->style | (e->visible ? WS_VISIBLE : 0) |
                                                        (e->enabled ? 0 : WS_DISABLED));
    if (index == GWL_EXSTYLE) return static_cast<LONG_PTR>(e->exStyle);
    return 0;
}

// A null class or title matches any window. Among several matches the one raised last wins, judged
// by the backend's own z numbers.
HWND CQtWindowBackend::FindWindow(const wchar_t* className, const wchar_t* title) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    WindowEntry* best = nullptr;
    for (auto& [h, e] : m_impl->windows) {
        if ((e->style & WS_CHILD) || e->destroying) continue;
        if (className && !SameClass(e->className, className)) continue;
        if (title && e->text != title) continue;
        if (!best || e->z > best->z) best = e.get();
    }
    return best ? best->hwnd : nullptr;
}

DWORD CQtWindowBackend::GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    auto e = m_impl->Find(hwnd);
    if (!e) return 0;
    // The table holds windows of this process only, so the process id is our own for each of them.
    // The thread id is that of the window's queue.
    if (processId) *processId = static_cast<DWORD>(getpid());
    return e->queue->tid;
}

