/*
 * Gives callers the web view's functions through plain SWindow pointers, in two builds chosen by
 * TOVANEL_WITH_WEBVIEW. With the web view, each function taking a view casts it first, and another
 * kind of window gets no action or an empty figure. Without it the same signatures report no page,
 * zero sizes and code -1, so callers need no conditions of their own.
 */
#include "app/shellui/ShellWebView.h"

#include "uikit/soui/SEvents.h"
#include "uikit/soui/SWindow.h"

#if TOVANEL_WITH_WEBVIEW
#include <QString>
#include <QStringList>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

#include "uikit/web/SWkeWebkit.h"
#endif

namespace shellui {

#if TOVANEL_WITH_WEBVIEW

namespace {
// Yields null for a null pointer as well as for another kind of control, so one test covers both.
SOUI::SWkeWebkit* AsWeb(SOUI::SWindow* view) { return dynamic_cast<SOUI::SWkeWebkit*>(view); }
}  // namespace

bool HasLivePage(SOUI::SWindow* view) {
    SOUI::SWkeWebkit* web = AsWeb(view);
    return web && web->GetWebView();
}

// An empty function is not bound, so the wrapper below can call fn without testing it.
void BindPageFunction(SOUI::SWindow* view, const char* name, PageFunction fn, int argCount) {
    SOUI::SWkeWebkit* web = AsWeb(view);
    if (!web || !fn) return;
    web->BindFunction(
        name,
        [fn = std::move(fn)](SOUI::SWkeWebkit* caller, const QStringList& args) {
            std::vector<std::wstring> texts;
            texts.reserve(args.size());
            for (const QString& a : args) texts.push_back(a.toStdWString());
            return QString::fromStdWString(fn(caller, texts));
        },
        argCount);
}

void RunPageScript(SOUI::SWindow* view, const std::wstring& script) {
    if (SOUI::SWkeWebkit* web = AsWeb(view)) web->RunJS(SOUI::SStringW(script.c_str()));
}

SIZE GetPageContentSize(SOUI::SWindow* view) {
    SOUI::SWkeWebkit* web = AsWeb(view);
    return web ? web->GetContentSize() : SIZE{0, 0};
}

void EnablePageLoadTimeout(SOUI::SWindow* view, bool enable) {
    if (SOUI::SWkeWebkit* web = AsWeb(view)) web->EnableLoadTimeout(enable);
}

void RefreshPageView(SOUI::SWindow* view) {
    SOUI::SWkeWebkit* web = AsWeb(view);
    if (!web || !web->GetWebView()) return;
    // The pointer turns null when the view is deleted, so a later refresh does not touch a dead
    // widget.
    QPointer<QWebEngineView> page(web->GetWebView());
    auto refresh = [page] {
        if (!page) return;
        page->update();
        // The focus proxy is the child widget in which the engine shows the page; it needs its own
        // update besides the view's.
        if (QWidget* delegate = page->focusProxy()) delegate->update();
    };
    refresh();
    // Three more repaints follow the immediate one. The view is also the timers' context, so Qt
    // drops the pending calls when it is destroyed.
    for (int ms : {50, 200, 500}) QTimer::singleShot(ms, page, refresh);
}

// Callers must cope with both orders: without a page done runs before this returns, with one it
// runs later from the script's callback.
void QueryPageContentSize(SOUI::SWindow* view, std::function<void(SIZE)> done) {
    SOUI::SWkeWebkit* web = AsWeb(view);
    if (!done) return;
    if (!web || !web->GetWebView()) return done(GetPageContentSize(view));
    QWebEnginePage* page = web->GetWebView()->page();
    const double zoom = page->zoomFactor();
    // The flag is shared and outlives the view. The callback must test it before using web, which
    // is a bare pointer.
    std::shared_ptr<bool> alive = web->AliveFlag();
    // The script takes the larger of the root's and the body's extent, and tolerates a page that
    // has no body yet.
    page->runJavaScript(
        QStringLiteral("(function () { var d = document.documentElement, b = document.body;"
                       " return [Math.max(d.scrollWidth, b ? b.scrollWidth : 0),"
                       " Math.max(d.scrollHeight, b ? b.scrollHeight : 0)]; })()"),
        [alive, zoom, done = std::move(done), web](const QVariant& result) {
            if (!*alive) return;
            const QVariantList wh = result.toList();
            // A script that gave no pair of numbers falls back to the engine's figure.
            if (wh.size() != 2) return done(GetPageContentSize(web));
            // Script sizes are in CSS pixels, so they are multiplied by the zoom read at the time
            // of asking and rounded: 333 at zoom 1.5 is 499.5, giving 500.
            done(SIZE{static_cast<LONG>(wh[0].toDouble() * zoom + 0.5), static_cast<LONG>(wh[1].toDouble() * zoom + 0.5)});
        });
}

void AttachPageHost(SOUI::SWindow* view) {
    if (SOUI::SWkeWebkit* web = AsWeb(view)) web->AttachHostWnd();
}

void DetachPageHost(SOUI::SWindow* view) {
    if (SOUI::SWkeWebkit* web = AsWeb(view)) web->DetachHostWnd();
}

int PageNotifyEventId() { return SOUI::EventWkeNotify::EventID; }

// Null or another kind of event gives -1, which matches neither load state code.
int PageNotifyCode(SOUI::EventArgs* e) {
    auto* notify = dynamic_cast<SOUI::EventWkeNotify*>(e);
    return notify ? notify->code : -1;
}

#else  // no web view in this build

bool HasLivePage(SOUI::SWindow*) { return false; }
void BindPageFunction(SOUI::SWindow*, const char*, PageFunction, int) {}
void RunPageScript(SOUI::SWindow*, const std::wstring&) {}
SIZE GetPageContentSize(SOUI::SWindow*) { return SIZE{0, 0}; }
void EnablePageLoadTimeout(SOUI::SWindow*, bool) {}
void RefreshPageView(SOUI::SWindow*) {}
// Still answers, at once, so a caller waiting for the size goes on.
void QueryPageContentSize(SOUI::SWindow*, std::function<void(SIZE)> done) {
    if (done) done(SIZE{0, 0});
}
void AttachPageHost(SOUI::SWindow*) {}
void DetachPageHost(SOUI::SWindow*) {}
// The web view's event id (the control's own constant), never fired here.
int PageNotifyEventId() { return 32071414; }
int PageNotifyCode(SOUI::EventArgs*) { return -1; }

#endif

}  // namespace shellui
