/*
 * Embeds a web engine view in the toolkit's window tree and turns engine signals into toolkit
 * notifications and posted host messages. An address is stored first and loaded once a view
 * exists; each navigation arms a time-out that the host's timeline ticks until a finish, failure
 * or expiry ends it. Page script reaches native functions through an injected script and a channel
 * object, and the calls come back to the control for a name and origin check. Teardown clears the
 * view and page pointers before deleting the view, so most methods test them first.
 */
#include "uikit/web/SWkeWebkit.h"

#include <QEvent>
#include <QFile>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "foundation/ui/UserMessages.h"
#include "platform/WinMessage.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/web/CWkePageBridge.h"
#include "uikit/web/WkeEngine.h"

namespace SOUI {

namespace {

// Built on first use. An entry lives from CreateWidget to DestroyView, so a lookup cannot return a
// control whose view is gone.
std::map<wkeWebView, SWkeWebkit*>& ViewMap() {
    static std::map<wkeWebView, SWkeWebkit*> map;
    return map;
}

const char kBridgeScriptName[] = "tovanel-bridge";

// The page of a view: a new window the page asks for stays in the same view.
class CWkePage : public QWebEnginePage {
public:
    CWkePage(QWebEngineProfile* profile, SWkeWebkit* owner, QObject* parent)
        : QWebEnginePage(profile, parent), m_owner(owner) {}

protected:
    // Returning this page makes the engine load the new window's address here instead of opening
    // another view; the owner is notified before that happens.
    QWebEnginePage* createWindow(WebWindowType) override {
        m_owner->OnEngineCreateView();
        return this;
    }
    // Left empty so that console output of pages does not reach Qt's default logging.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    SWkeWebkit* m_owner;
};

// Every request of the view: reported as a begin on the UI thread.
class CWkeRequestInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    CWkeRequestInterceptor(SWkeWebkit* owner, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_owner(owner) {}
    // The request itself is left untouched. The report is queued on the page, so handlers run
    // after the engine's callback has returned, and Qt drops the call if the page is destroyed
    // first.
    void interceptRequest(QWebEngineUrlRequestInfo&) override {
        // Copied to a local so that the queued lambda holds the control's pointer and does not
        // depend on the interceptor.
        SWkeWebkit* owner = m_owner;
        QMetaObject::invokeMethod(parent(), [owner] { owner->OnEngineRequestBegin(); }, Qt::QueuedConnection);
    }

private:
    SWkeWebkit* m_owner;
};

QString ChannelLibrary() {
    QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// Makes a JavaScript string literal of a function name. Backslashes are doubled first; in the
// other order, the ones added before quotes would be doubled too. For example, a"b becomes "a\"b"
// with its outer quotes.
QString Quoted(const std::string& name) {
    QString s = QString::fromStdString(name);
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

}  // namespace

// A left press in the caption band moves the host window: the window
// manager's move where it offers one, else a move by hand.
class CWkeCaptionFilter : public QObject {
public:
    CWkeCaptionFilter(SWkeWebkit* owner, QObject* parent) : QObject(parent), m_owner(owner) {}
    bool eventFilter(QObject* obj, QEvent* ev) override { return m_owner->eventFilterCaption(obj, ev); }

private:
    SWkeWebkit* m_owner;
};

// ---------------------------------------------------------------- control

SWkeWebkit::SWkeWebkit() : m_captionHeight(40.f, SLayoutSize::defUnit()) {}

SWkeWebkit::~SWkeWebkit() { DestroyView(); }

SWkeWebkit* SWkeWebkit::FromWebView(wkeWebView view) {
    auto it = ViewMap().find(view);
    return it == ViewMap().end() ? nullptr : it->second;
}

// Builds the view, page, channel and bridge, but loads nothing: OnWidgetCreated starts the stored
// address. Everything hangs below the view in Qt's ownership tree, so deleting the view frees it
// all.
QWidget* SWkeWebkit::CreateWidget(QWidget* parentWidget) {
    QWebEngineProfile* profile = WkeGetProfile();
    if (!profile) return SWindow::CreateWidget(parentWidget);  // no engine: an empty area
    m_view = new QWebEngineView(parentWidget);
    auto* page = new CWkePage(profile, this, m_view);
    m_page = page;
    m_view->setPage(page);
    ViewMap()[m_view] = this;
    m_page->setBackgroundColor(m_style.crBkgnd == CR_INVALID ? QColor(Qt::transparent) : ToQColor(m_style.crBkgnd));
    m_page->setUrlRequestInterceptor(new CWkeRequestInterceptor(this, m_page));
    m_channel = new QWebChannel(m_page);
    m_bridge = new CWkePageBridge(this, m_channel);
    m_channel->registerObject(QStringLiteral("tovanelBridge"), m_bridge);
    m_page->setWebChannel(m_channel);
    // Functions bound before the view existed are already in m_functions, so this first
    // installation defines them too.
    InstallBridgeScript();
    QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_page,
                     [this](const QWebEngineLoadingInfo& info) { OnEngineLoadingChanged(info); });
    QObject::connect(m_page, &QWebEnginePage::urlChanged, m_page, [this](const QUrl&) { FireWkeNotify(kUrlChanged); });
    // A dead render process counts as a failed request without an address, so it takes the same
    // path through the time-out tracker as other failures.
    QObject::connect(m_view, &QWebEngineView::renderProcessTerminated, m_view,
                     [this](QWebEnginePage::RenderProcessTerminationStatus, int) { OnEngineRequestFailed(QString()); });
    m_captionFilter = new CWkeCaptionFilter(this, m_view);
    m_view->installEventFilter(m_captionFilter);
    m_focusable = true;
    // The scale may have been set while there was no page to zoom.
    ApplyZoom();
    return m_view;
}

void SWkeWebkit::OnWidgetCreated() {
    // The address a layout gave loads once the view exists.
    if (m_view && !m_url.IsEmpty()) Navigate();
}

// Reached from both WM_DESTROY and the destructor; the second call finds no view and returns. The
// timeline handler is removed first, even without a view, so the host keeps no pointer to this
// control.
void SWkeWebkit::DestroyView() {
    SetArmed(false);
    if (!m_view) return;
    ViewMap().erase(m_view);
    QWebEngineView* view = m_view;
    // All pointers are cleared before the delete, so anything that runs during it and tests m_view
    // or m_page sees no view.
    m_view = nullptr;
    m_page = nullptr;
    m_channel = nullptr;
    m_bridge = nullptr;
    m_captionFilter = nullptr;
    delete view;  // the page, its channel and interceptor are its children
}

HRESULT SWkeWebkit::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    auto n = [&](const wchar_t* x) { return EqualNoCase(name, x); };
    if (n(L"url")) {
        SetUrl(value);
        return S_OK;
    }
    if (n(L"url_changeLoad")) {
        m_urlChangeLoad = ParseInt(value) != 0;
        return S_FALSE;
    }
    if (n(L"corner")) {
        m_corner = ParseInt(value);
        ApplyCorner();
        return S_OK;
    }
    if (n(L"caption_height")) {
        m_captionHeight = SLayoutSize::FromText(value);
        return S_FALSE;
    }
    HRESULT hr = SWindow::SetAttribute(name, value, bLoading);
    // Runs after the base class, since the colour is read back from m_style. Without a page
    // nothing is lost: CreateWidget applies the same style.
    if (n(L"colorBkgnd") && m_page)
        m_page->setBackgroundColor(m_style.crBkgnd == CR_INVALID ? QColor(Qt::transparent) : ToQColor(m_style.crBkgnd));
    return hr;
}

// With url_changeLoad set, giving the current address again does nothing; otherwise it loads the
// page again.
void SWkeWebkit::SetUrl(const SStringW& url) {
    if (m_urlChangeLoad && url == m_url) return;
    m_url = url;
    Navigate();
}

void SWkeWebkit::Navigate() {
    if (!m_view) return;
    // Ticking goes on if this call armed the time-out or an earlier one is still armed. It is set
    // up before load() so that the wait covers the whole load.
    SetArmed(m_timeout.Arm(std::wstring(m_url.c_str()), m_loadTimeoutEnabled) || m_timeout.IsArmed());
    m_page->load(QUrl(QString::fromStdWString(std::wstring(m_url.c_str()))));
}

// Keeps the timeline registration in step with the time-out. Repeated calls with the same value
// change nothing, and arming without a host registers nothing.
void SWkeWebkit::SetArmed(bool armed) {
    SHostWnd* host = GetContainer();
    if (armed && !m_tickRegistered && host) {
        host->RegisterTimelineHandler(this);
        m_tickRegistered = true;
        // Remembered so that unregistering goes to the host that was registered with, even if
        // GetContainer() has changed since.
        m_tickHost = host;
    } else if (!armed && m_tickRegistered) {
        if (m_tickHost && SHostWnd::FromHwnd(m_tickHost->m_hWnd) == m_tickHost)
            m_tickHost->UnregisterTimelineHandler(this);
        m_tickRegistered = false;
        m_tickHost = nullptr;
    }
}

void SWkeWebkit::OnNextFrame() {
    if (!m_view) return;
    // Tick is true when the wait has run out: the load is stopped first, then the host and
    // listeners are told.
    if (m_timeout.Tick(m_loadTimeoutEnabled, std::wstring(m_url.c_str()))) {
        m_page->triggerAction(QWebEnginePage::Stop);
        PostLoadResult(kResultTimedOut);
        FireWkeNotify(kTimedOut);
    }
    // Asked again after the notification, because a handler may have navigated and armed a new
    // wait, which must keep its ticks.
    if (!m_timeout.IsArmed()) SetArmed(false);
}

void SWkeWebkit::OnEngineLoadingChanged(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
    // Nothing to report at the start: Navigate has armed the time-out and the interceptor reports
    // the begins.
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        FireWkeNotify(kRequestEnd);
        OnEngineRequestFailed(info.url().toString());
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus: {
        // A stopped load also ends the request, but is passed to the tracker as unsuccessful; the
        // tracker's answer decides whether "loaded" is reported.
        FireWkeNotify(kRequestEnd);
        CWkeLoadTimeout::Report r =
            m_timeout.OnFinish(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
        // Disarmed before the notification below, so a handler that navigates again registers
        // afresh and is not undone here.
        if (!m_timeout.IsArmed()) SetArmed(false);
        if (r == CWkeLoadTimeout::Report::Loaded) {
            PostLoadResult(kResultLoaded);
            FireWkeNotify(kLoaded);
        }
        return;
    }
    }
}

// Shared by failed page loads, sub-resource errors from the injected script and a lost render
// process. The tracker decides which of them is reported, so a failure may pass silently.
void SWkeWebkit::OnEngineRequestFailed(const QString&) {
    CWkeLoadTimeout::Report r = m_timeout.OnFail();
    if (!m_timeout.IsArmed()) SetArmed(false);
    if (r != CWkeLoadTimeout::Report::Failed) return;
    PostLoadResult(kResultFailed);
    FireWkeNotify(kRequestFailed);
}

void SWkeWebkit::OnEngineRequestBegin() {
    if (m_view) FireWkeNotify(kRequestBegin);
}

void SWkeWebkit::OnEngineRequestEnd() {
    if (m_view) FireWkeNotify(kRequestEnd);
}

void SWkeWebkit::OnEngineCreateView() { FireWkeNotify(kNewWindow); }

// Posted, not sent: the host handles it from its message queue, after the notification that the
// callers fire next.
void SWkeWebkit::PostLoadResult(WPARAM code) {
    if (GetContainer() && GetHostHwnd()) ::PostMessageW(GetHostHwnd(), WM_WKEDLG_LOAD_RESULT, code, reinterpret_cast<LPARAM>(this));
}

void SWkeWebkit::FireWkeNotify(int code) {
    EventWkeNotify evt(this, code);
    FireEvent(evt);
}

bool SWkeWebkit::PageOnAllowedOrigin() const {
    if (!m_page) return false;
    QUrl page = m_page->url();
    QUrl home(QString::fromStdWString(std::wstring(m_url.c_str())));
    if (!page.isValid() || !home.isValid()) return false;
    // The same scheme, host and port as the address the program opened.
    return page.scheme() == home.scheme() && page.host() == home.host() && page.port() == home.port();
}

QString SWkeWebkit::OnPageCall(const QString& name, const QStringList& args) {
    auto it = m_functions.find(name.toStdString());
    // An unknown name and a foreign origin give the same null text, and no function runs.
    if (it == m_functions.end() || !PageOnAllowedOrigin()) return QString();
    return it->second(this, args);
}

void SWkeWebkit::BindFunction(const char* name, PageFunction fn, int) {
    if (!name || !*name) return;
    // Binding a name again replaces its function; the page's wrapper calls by name and so reaches
    // the new one.
    m_functions[name] = std::move(fn);
    InstallBridgeScript();
    // The reinstalled script only acts on documents created later, so the current page is told
    // directly. The test for __tovanel skips a page where the script has not run.
    if (m_page)
        m_page->runJavaScript(QStringLiteral("if (window.__tovanel) window.__tovanel.define(%1);").arg(Quoted(name)));
}

void SWkeWebkit::InstallBridgeScript() {
    if (!m_page) return;
    static const QString library = ChannelLibrary();
    QString defines;
    for (const auto& [name, fn] : m_functions) defines += QStringLiteral("t.define(%1);\n").arg(Quoted(name));
    // Calls made before the channel is connected wait in a queue and then run in order. The error
    // listener uses the capture phase because resource errors do not bubble, and "buffered" also
    // delivers resources that finished before the observer existed. Arguments are turned into
    // strings to fit invoke's string list.
    QString source = QStringLiteral(R"JS((function () {
if (window.__tovanel) return;
%1
var queue = [], bridge = null;
function withBridge(f) { if (bridge) f(); else queue.push(f); }
if (typeof qt !== 'undefined' && qt.webChannelTransport)
  new QWebChannel(qt.webChannelTransport, function (ch) {
    bridge = ch.objects.tovanelBridge;
    var q = queue; queue = [];
    q.forEach(function (f) { f(); });
  });
var t = window.__tovanel = {
  define: function (name) {
    window[name] = function () {
      var a = [];
      for (var i = 0; i < arguments.length; i++) a.push(String(arguments[i]));
      return new Promise(function (resolve) { withBridge(function () { bridge.invoke(name, a, resolve); }); });
    };
  }
};
window.addEventListener('error', function (e) {
  var el = e.target;
  if (!el || el === window || !el.tagName) return;
  var u = String(el.currentSrc || el.src || el.href || '');
  withBridge(function () { bridge.requestFailed(u); });
}, true);
try {
  new PerformanceObserver(function (list) {
    list.getEntries().forEach(function (e) { withBridge(function () { bridge.requestEnded(String(e.name)); }); });
  }).observe({type: 'resource', buffered: true});
} catch (err) {}
%2
})();)JS")
                         .arg(library, defines);
    // Scripts are kept as copies, so a changed list of functions needs the old one removed;
    // otherwise two would be injected and the first would win through its __tovanel guard.
    QWebEngineScriptCollection& scripts = m_page->scripts();
    for (const QWebEngineScript& old : scripts.find(QString::fromLatin1(kBridgeScriptName))) scripts.remove(old);
    QWebEngineScript script;
    script.setName(QString::fromLatin1(kBridgeScriptName));
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world is shared with the page's own scripts, which is what lets them call the
    // defined functions.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    scripts.insert(script);
}

void SWkeWebkit::RunJS(const SStringW& script) {
    if (m_page) m_page->runJavaScript(QString::fromStdWString(std::wstring(script.c_str())));
}

SIZE SWkeWebkit::GetContentSize() const {
    if (!m_page) return SIZE{0, 0};
    QSizeF s = m_page->contentsSize();
    return SIZE{static_cast<LONG>(s.width()), static_cast<LONG>(s.height())};
}

SIZE SWkeWebkit::GetDesiredSize(int, int) { return GetContentSize(); }

int SWkeWebkit::GetCaptionHeightPx() const { return m_captionHeight.toPixelSize(m_scale); }

void SWkeWebkit::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    ApplyZoom();
}

void SWkeWebkit::ApplyZoom() {
    // The scale is a percentage and the zoom a factor: 150 gives 1.5.
    if (m_page) m_page->setZoomFactor(m_scale / 100.0);
}

// The mask has a fixed size, so it is rebuilt on each change of rectangle. A radius of 0 or less,
// or an empty rectangle, removes it.
void SWkeWebkit::ApplyCorner() {
    if (!m_view) return;
    CRect rc = GetClientRect();
    if (m_corner <= 0 || rc.IsRectEmpty()) {
        m_view->clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, rc.Width(), rc.Height()), m_corner, m_corner);
    m_view->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void SWkeWebkit::OnRectChanged() { ApplyCorner(); }

void SWkeWebkit::OnPaint(IRenderTarget*) {}

BOOL SWkeWebkit::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_DESTROY:
        DestroyView();
        result = 0;
        return TRUE;
    case WM_SETFOCUS:
        if (m_view) m_view->setFocus(Qt::OtherFocusReason);
        result = 0;
        return TRUE;
    case WM_KILLFOCUS:
        if (m_view) m_view->clearFocus();
        result = 0;
        return TRUE;
    default:
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }
}

// Returning true keeps an event from the page. The press is let through, while the moves and the
// release of a drag are swallowed.
bool SWkeWebkit::eventFilterCaption(QObject* obj, QEvent* ev) {
    if (ev->type() == QEvent::ChildAdded) {
        // The engine's render widget arrives with the first page: watch it too.
        auto* ce = static_cast<QChildEvent*>(ev);
        if (obj == m_view && ce->child() && ce->child()->isWidgetType() && m_captionFilter)
            ce->child()->installEventFilter(m_captionFilter);
        return false;
    }
    SHostWnd* host = GetContainer();
    QWidget* top = host ? host->GetHostWidget() : nullptr;
    if (!top) return false;
    auto* me = static_cast<QMouseEvent*>(ev);
    switch (ev->type()) {
    case QEvent::MouseButtonPress: {
        // The height itself still counts as inside: with 40 pixels, y = 40 starts a drag and y =
        // 41 does not.
        if (me->button() != Qt::LeftButton || me->position().y() > GetCaptionHeightPx()) return false;
        SetFocus();
        // The window follows the pointer by the program's own moves, with a
        // window manager or without: a move handed to the manager is lost
        // when the press reaches it only after the button is up again.
        m_dragging = true;
        host->BeginDrag(me->globalPosition().toPoint());
        return false;
    }
    case QEvent::MouseMove:
        if (!m_dragging) return false;
        host->DragTo(me->globalPosition().toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_dragging) return false;
        m_dragging = false;
        host->EndDrag();
        return true;  // the button-up after a drag is not the page's
    default:
        return false;
    }
}

}  // namespace SOUI
