/*
 * Routes a window's messages through shared static procedures to the objects attached to it.
 * CSubclassWnd and CjHookWndProc do this separately, each with its own static tables keyed by
 * window handle. The first Attach for a window saves its procedure and installs SharedProc; later
 * ones only add callbacks, and the last Detach puts the saved procedure back. SharedProc finds the
 * callbacks by handle and works on copies of them, because they may change the tables while it
 * runs.
 */
#include "uikit/subclass/CSubclassWnd.h"

#include <map>
#include <vector>

namespace {

// Per window: the procedure it had before, and the callbacks of every object
// attached to it, in the order of the objects' addresses (fixed while they live).
struct SubclassTables {
    std::map<HWND, WNDPROC> saved;
    std::map<HWND, std::map<const CSubclassWnd*, CSubclassWnd::Callback>> before;
    std::map<HWND, std::map<const CSubclassWnd*, CSubclassWnd::Callback>> after;
};

SubclassTables& Tables() {
    static SubclassTables tables;
    return tables;
}

// Counterpart of SubclassTables for CjHookWndProc, with one callback map because there is no after
// step. A window used by both classes has an entry in both sets of tables, and the procedure saved
// by the later one is the other's SharedProc.
struct HookTables {
    std::map<HWND, WNDPROC> saved;
    std::map<HWND, std::map<CjHookWndProc*, std::function<long(HWND, UINT, WPARAM, LPARAM)>>> hooks;
};

HookTables& Hooks() {
    static HookTables tables;
    return tables;
}

// Copies the callbacks first: a callback may detach its own object or others.
template <class Map>
std::vector<typename Map::mapped_type> Snapshot(const Map& inner) {
    std::vector<typename Map::mapped_type> list;
    for (auto& [obj, cb] : inner) list.push_back(cb);
    return list;
}

}  // namespace

CSubclassWnd::~CSubclassWnd() { Detach(); }

int CSubclassWnd::Attach(HWND hwnd, Callback before, Callback after) {
    if (!::IsWindow(hwnd) || m_hwnd) return -1;
    SubclassTables& t = Tables();
    // Only the first object swaps the procedure. A second swap would save SharedProc as the
    // window's previous procedure, and passing a message on would then call itself without end.
    if (!t.saved.count(hwnd)) {
        WNDPROC previous = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWL_WNDPROC));
        if (!previous) return -1;
        // SetWindowLongPtrW returns the old value, which was just found to be non-null, so 0 here
        // means failure. Nothing has been stored yet, so the object stays detached.
        if (!::SetWindowLongPtrW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&SharedProc))) return -1;
        t.saved[hwnd] = previous;
    }
    t.before[hwnd][this] = std::move(before);
    t.after[hwnd][this] = std::move(after);
    m_hwnd = hwnd;
    return 0;
}

int CSubclassWnd::Detach() {
    if (!m_hwnd) return 0;
    SubclassTables& t = Tables();
    auto it = t.before.find(m_hwnd);
    if (it != t.before.end()) {
        it->second.erase(this);
        t.after[m_hwnd].erase(this);
        // Other objects may still be attached to this window; the procedure goes back and the
        // three entries go away only with the last one.
        if (it->second.empty()) {
            auto saved = t.saved.find(m_hwnd);
            // The window may already be destroyed, in which case only the tables are cleared.
            if (saved != t.saved.end() && ::IsWindow(m_hwnd))
                ::SetWindowLongPtrW(m_hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(saved->second));
            t.saved.erase(m_hwnd);
            t.before.erase(it);
            t.after.erase(m_hwnd);
        }
    }
    m_hwnd = nullptr;
    return 0;
}

LRESULT CSubclassWnd::SharedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    SubclassTables& t = Tables();
    auto it = t.before.find(hwnd);
    if (it == t.before.end()) return 0;
    // Taken before any callback runs, because a callback that detaches the last object erases this
    // entry.
    WNDPROC saved = t.saved[hwnd];
    auto after = Snapshot(t.after[hwnd]);
    LRESULT result = 1;
    for (auto& cb : Snapshot(it->second)) {
        // An empty callback counts as 1 and lets the message through.
        result = cb ? cb(hwnd, msg, wp, lp) : 1;
        if (result == 0) break;
    }
    // Only the last value counts: before callbacks returning 5 and then 1 still reach the window,
    // while 1 and then 5 give the result 5 without it.
    if (result == 1) result = ::CallWindowProcW(saved, hwnd, msg, wp, lp);
    // These run even when a before callback swallowed the message with 0.
    for (auto& cb : after) {
        if (cb && cb(hwnd, msg, wp, lp) == 0) break;
    }
    return result;
}

// While this constructor runs, virtual calls still resolve to this class, so a message arriving
// now gets the OnWndProc below, which passes it on.
CjHookWndProc::CjHookWndProc(HWND hwnd) {
    if (hwnd) Attach(hwnd);
}

CjHookWndProc::~CjHookWndProc() { Detach(); }

long CjHookWndProc::OnWndProc(HWND, UINT, WPARAM, LPARAM) { return 1; }

int CjHookWndProc::Attach(HWND hwnd) {
    if (!::IsWindow(hwnd) || m_hwnd) return -1;
    HookTables& t = Hooks();
    if (!t.saved.count(hwnd)) {
        WNDPROC previous = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWL_WNDPROC));
        if (!previous) return -1;
        if (!::SetWindowLongPtrW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&SharedProc))) return -1;
        t.saved[hwnd] = previous;
    }
    // The call through this is virtual, so a derived override receives the messages once the
    // object is fully built.
    t.hooks[hwnd][this] = [this](HWND h, UINT m, WPARAM w, LPARAM l) { return OnWndProc(h, m, w, l); };
    m_hwnd = hwnd;
    return 0;
}

int CjHookWndProc::Detach() {
    if (!m_hwnd) return 0;
    HookTables& t = Hooks();
    auto it = t.hooks.find(m_hwnd);
    if (it != t.hooks.end()) {
        it->second.erase(this);
        if (it->second.empty()) {
            auto saved = t.saved.find(m_hwnd);
            if (saved != t.saved.end() && ::IsWindow(m_hwnd))
                ::SetWindowLongPtrW(m_hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(saved->second));
            t.saved.erase(m_hwnd);
            t.hooks.erase(it);
        }
    }
    m_hwnd = nullptr;
    return 0;
}

LRESULT CjHookWndProc::SharedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    HookTables& t = Hooks();
    auto it = t.hooks.find(hwnd);
    if (it == t.hooks.end()) return 0;
    WNDPROC saved = t.saved[hwnd];
    LRESULT result = 1;
    // No check for an empty callback is needed here, since Attach stores a lambda for each object.
    for (auto& cb : Snapshot(it->second)) {
        result = cb(hwnd, msg, wp, lp);
        if (result == 0) break;
    }
    if (result == 1) result = ::CallWindowProcW(saved, hwnd, msg, wp, lp);
    return result;
}
