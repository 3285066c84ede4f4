#pragma once
// "wkeWebkit": a web page inside a layout. The control's widget is a
// QWebEngineView (Chromium through Qt WebEngine), so mouse, keys, wheel,
// input method and cursor reach the page through Qt. The control adds:
// - "url" (SetUrl / Navigate), "url_changeLoad", "corner" (rounded mask),
//   "caption_height" (a left press in that top band moves the host window),
//   the style's background colour as the page background, zoom = the
//   toolkit scale (/100);
// - load reports: EventWkeNotify codes 0..7 and WM_WKEDLG_LOAD_RESULT to the
//   host (0 loaded, -9999 a request failed, -9998 timed out; lParam = this);
// - the 31 s load time-out (CWkeLoadTimeout), ticked by the host's timeline
//   only while a load is armed, so an idle view costs no CPU;
// - page functions bound to this view only (BindFunction), reached from the
//   page through QWebChannel, refused unless the page is still on the origin
//   the control navigated to.
// The map from view to control (FromWebView) lets page functions find their
// control. UI thread only.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "uikit/soui/SInterfaces.h"
#include "uikit/soui/SWindow.h"
#include "uikit/web/CWkeLoadTimeout.h"

class QWebEngineView;
class QWebEnginePage;
class QWebEngineLoadingInfo;
class QWebChannel;
class QEvent;
class QObject;

namespace SOUI {

using wkeWebView = QWebEngineView*;

class EventWkeNotify : public EventArgs {
public:
    enum { EventID = 32071414 };
    static const wchar_t* GetEventName() { return L"on_wkenotify"; }
    EventWkeNotify(SWindow* sender, int c) : EventArgs(sender, EventID), code(c) {}
    int code;
};

class CWkePageBridge;

class SWkeWebkit : public SWindow, public ITimelineHandler {
    SOUI_CLASS_NAME(SWindow, L"wkeWebkit")
public:
    enum NotifyCode {
        kNewWindow = 0, kLoaded = 1, kRequestFailed = 2, kRequestBegin = 3, kRequestEnd = 4,
        kPaintUpdated = 5, kUrlChanged = 6, kTimedOut = 7,
    };
    static constexpr WPARAM kResultLoaded = 0;
    static constexpr WPARAM kResultFailed = static_cast<WPARAM>(-9999);
    static constexpr WPARAM kResultTimedOut = static_cast<WPARAM>(-9998);

    // A page function: the calling control and the arguments as texts; the
    // text returned resolves the page's promise.
    using PageFunction = std::function<QString(SWkeWebkit* caller, const QStringList& args)>;

    SWkeWebkit();
    ~SWkeWebkit() override;

    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    SIZE GetDesiredSize(int wid, int hei) override;
    void OnScaleChanged(int scale) override;
    void OnNextFrame() override;

    void SetUrl(const SStringW& url);
    void Navigate();
    const SStringW& GetUrl() const { return m_url; }
    wkeWebView GetWebView() const { return m_view; }
    SIZE GetContentSize() const;
    void EnableLoadTimeout(bool enable) { m_loadTimeoutEnabled = enable; }
    void AttachHostWnd() {}
    void DetachHostWnd() {}
    int GetCorner() const { return m_corner; }
    int GetCaptionHeightPx() const;
    const CWkeLoadTimeout& GetLoadTimeout() const { return m_timeout; }
    // Runs a script in the page (its result is not used).
    void RunJS(const SStringW& script);
    // Binds a page function to this view only; argCount is informative.
    void BindFunction(const char* name, PageFunction fn, int argCount);

    static SWkeWebkit* FromWebView(wkeWebView view);
    void FireWkeNotify(int code);

    // Engine reports (also the bridge's entry points).
    void OnEngineLoadingChanged(const QWebEngineLoadingInfo& info);
    void OnEngineRequestFailed(const QString& url);
    void OnEngineRequestBegin();
    void OnEngineRequestEnd();
    void OnEngineCreateView();
    QString OnPageCall(const QString& name, const QStringList& args);

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
    void OnWidgetCreated() override;
    void OnRectChanged() override;
    void OnPaint(IRenderTarget* rt) override;

private:
    void DestroyView();
    void PostLoadResult(WPARAM code);
    void SetArmed(bool armed);
    void ApplyZoom();
    void ApplyCorner();
    void InstallBridgeScript();
    bool PageOnAllowedOrigin() const;
    bool eventFilterCaption(QObject* obj, QEvent* ev);

    friend class CWkeCaptionFilter;

    wkeWebView m_view = nullptr;
    QWebEnginePage* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    CWkePageBridge* m_bridge = nullptr;
    QObject* m_captionFilter = nullptr;
    SStringW m_url;
    bool m_urlChangeLoad = false;
    int m_corner = 0;
    bool m_dragging = false;
    SLayoutSize m_captionHeight;
    bool m_loadTimeoutEnabled = true;
    CWkeLoadTimeout m_timeout;
    bool m_tickRegistered = false;
    SHostWnd* m_tickHost = nullptr;
    std::map<std::string, PageFunction> m_functions;
};

}  // namespace SOUI
