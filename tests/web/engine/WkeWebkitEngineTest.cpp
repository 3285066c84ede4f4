// The web view over the real engine, under Xvfb in a private network
// namespace: a page checked by its pixels, page functions bound per view and
// refused elsewhere, a missing page, a page that never answers, and zoom.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>
#include <vector>

#include "foundation/ui/UserMessages.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "support/HttpTestServer.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/SResProvider.h"
#include "uikit/web/SWkeWebkit.h"
#include "uikit/web/WkeEngine.h"

#include <filesystem>
#include <fstream>

using namespace SOUI;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;
using testsupport::PumpUntil;

namespace {

// Loads pages from local HTTP servers into real web views and checks what comes back: load results
// posted to the host window, notice codes gathered per view, page titles and pixels. Setting a
// view's url attribute starts a load, and its outcome arrives through the event loop, so the tests
// pump until the awaited result is there before they compare. The application is built once and
// shared, while the layout folder, resource provider and host window are made anew for each test.
// The result codes are 0 for loaded, -9999 for a failure and -9998 for a time-out.
constexpr int kLong = 120000;  // only bounds a hang: Chromium starts slowly on a busy machine

// Built on the first call and kept until the process exits, because a process can hold only one
// QApplication and the engine is started once for all the tests.
SApplication* App() {
    static std::unique_ptr<SApplication> app = [] {
        // Has to come before the QApplication: Qt WebEngine needs its process-wide settings in
        // place by then.
        WkePrepareProcess();
        EnsureQApplication();
        CQtWindowBackend::Install();
        auto a = std::make_unique<SApplication>(L"WebTestHost");
        // The layouts name wkeWebkit elements, so the class must be known before a host is created
        // from them.
        a->RegisterWindowClass<SWkeWebkit>();
        WkeInit();
        return a;
    }();
    return app.get();
}

// A host that records the load results its web views post.
class ResultHost : public SHostWnd {
public:
    explicit ResultHost(const wchar_t* layout) : SHostWnd(layout) {}
    // Code and sending view, in order of arrival. The views of one host share this list, so a
    // reader must filter by the second value.
    std::vector<std::pair<int, LPARAM>> results;

    // Only the load result is taken here; the chain entry passes the other messages on, without
    // which the host would lose its normal window behaviour.
    BEGIN_MSG_MAP(ResultHost)
        MESSAGE_HANDLER(WM_WKEDLG_LOAD_RESULT, OnLoadResult)
        CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

    LRESULT OnLoadResult(UINT, WPARAM wp, LPARAM lp, BOOL&) {
        results.emplace_back(static_cast<int>(wp), lp);
        return 0;
    }
};

class WkeWebkitEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // Without a running engine the views have nothing to show, so the test stops here instead
        // of waiting out the long limits.
        ASSERT_TRUE(WkeIsLoaded());
        std::filesystem::create_directories(m_dir.path() / "layout");
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the provider reads it as LAYOUT:web.
        std::ofstream(m_dir.path() / "layout" / "web") << R"(<SOUI title="web" width="300" height="200">
          <root colorBkgnd="#ffffff">
            <wkeWebkit name="a" pos="0,0,150,200" caption_height="0"/>
            <wkeWebkit name="b" pos="150,0,-0,-0" caption_height="0"/>
          </root></SOUI>)";
        m_provider.Init(SStringW(m_dir.path().wstring()));
        // The application is given the address of a fixture member, so TearDown must take it out
        // again before the fixture goes.
        App()->AddResProvider(&m_provider);
        m_host = std::make_unique<ResultHost>(L"LAYOUT:web");
        // The size matches the layout: view a covers the left 150 pixels and view b the rest, each
        // 150 by 200. The pixel positions in the tests rely on this.
        ASSERT_NE(m_host->Create(nullptr, WS_VISIBLE, 0, 10, 10, 300, 200), nullptr);
        a = m_host->FindChildByName2<SWkeWebkit>(L"a");
        b = m_host->FindChildByName2<SWkeWebkit>(L"b");
        ASSERT_TRUE(a && b && a->GetWebView() && b->GetWebView());
        // Subscribed only after Create, so a notice sent while the window is being made is not in
        // codes. v is captured by value because it changes with each round of the loop.
        for (SWkeWebkit* v : {a, b})
            v->subscribeEvent(EventWkeNotify::EventID, [this, v](EventArgs* e) {
                codes[v].push_back(static_cast<EventWkeNotify*>(e)->code);
                return false;
            });
    }
    void TearDown() override {
        // SetUp may have failed before the host was made. The window goes first, while its
        // resources are still registered.
        if (m_host) {
            m_host->DestroyWindow();
            m_host.reset();
        }
        App()->RemoveResProvider(&m_provider);
        // The condition is never true, so this simply pumps for 50 ms and lets deferred deletions
        // and late engine events run before the next test.
        PumpUntil([] { return false; }, 50);
    }
    bool Has(SWkeWebkit* v, int code) {
        for (int c : codes[v])
            if (c == code) return true;
        return false;
    }
    int Count(SWkeWebkit* v, int code) {
        int n = 0;
        for (int c : codes[v]) n += c == code;
        return n;
    }
    // Counts results with this code that came from this view, by comparing the posted pointer.
    // Without that, a result of the other view would be counted too.
    int ResultsOf(SWkeWebkit* v, int code) {
        int n = 0;
        for (auto& [c, lp] : m_host->results) n += c == code && lp == reinterpret_cast<LPARAM>(v);
        return n;
    }
    // Widens byte by byte, which is right for ASCII only; the local server addresses passed in are
    // ASCII.
    static SStringW W(const std::string& s) { return SStringW(std::wstring(s.begin(), s.end()).c_str()); }
    // Renders the view's widget into an image instead of reading the screen, so x and y count from
    // the view's own top left corner.
    QColor PixelOf(SWkeWebkit* v, int x, int y) { return v->GetWebView()->grab().toImage().pixelColor(x, y); }

    // Declared first and so destroyed last, after the provider and the host that use the folder.
    testsupport::TempDir m_dir{"tovanel-weblayout"};
    SResProviderFiles m_provider;
    std::unique_ptr<ResultHost> m_host;
    SWkeWebkit* a = nullptr;
    SWkeWebkit* b = nullptr;
    std::map<SWkeWebkit*, std::vector<int>> codes;
};

HttpResponse Html(const std::string& body) {
    HttpResponse r;
    r.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    r.body = body;
    return r;
}

}  // namespace

TEST_F(WkeWebkitEngineTest, SolidColourPageIsShownAndReported) {
    HttpTestServer server([](const HttpRequest&) {
        return Html("<html><body style='margin:0;background:#00c800'></body></html>");
    });
    ASSERT_TRUE(server.ok());
    a->SetAttribute(L"url", W(server.base() + "/green"));
    // Exactly one success is expected. It can arrive before the page is painted, which is why the
    // colour gets a wait of its own below.
    ASSERT_TRUE(PumpUntil([&] { return ResultsOf(a, 0) == 1; }, kLong));
    EXPECT_TRUE(Has(a, SWkeWebkit::kLoaded));
    EXPECT_TRUE(Has(a, SWkeWebkit::kUrlChanged));
    EXPECT_TRUE(Has(a, SWkeWebkit::kRequestBegin));
    EXPECT_FALSE(a->GetLoadTimeout().IsArmed());
    EXPECT_EQ(m_host->GetTimelineHandlerCount(), 0u);  // idle: no ticking
    ASSERT_TRUE(PumpUntil([&] { return PixelOf(a, 75, 100) == QColor(0, 200, 0); }, kLong));
    // Near two opposite corners of the 150 by 200 view: the page fills all of it, not just the
    // middle.
    EXPECT_EQ(PixelOf(a, 2, 2), QColor(0, 200, 0));
    EXPECT_EQ(PixelOf(a, 147, 197), QColor(0, 200, 0));
}

TEST_F(WkeWebkitEngineTest, PageFunctionIsBoundToItsViewAndItsOrigin) {
    // A second server has another port, which makes it another origin even on the same machine.
    // Its page tries the same function and writes the outcome into its title.
    HttpTestServer other([](const HttpRequest&) {
        return Html("<html><body><script>"
                    "function go(){ if (typeof jsEcho !== 'function') { document.title='missing'; return; }"
                    " jsEcho('from-other').then(function(r){ document.title='answer:' + r; }); }"
                    "window.addEventListener('load', function(){ setTimeout(go, 100); });"
                    "</script></body></html>");
    });
    ASSERT_TRUE(other.ok());
    const std::string otherUrl = other.base() + "/elsewhere";
    HttpTestServer server([&](const HttpRequest& req) {
        // The page leaves by its own script, so the host never sets the other server's address
        // itself.
        if (req.target == "/leave")
            return Html("<html><body><script>location.href='" + otherUrl + "';</script></body></html>");
        return Html("<html><body><script>"
                    "function go(){ if (typeof jsEcho !== 'function') { document.title='missing'; return; }"
                    " jsEcho('hello', 2).then(function(r){ document.title='answer:' + r; }); }"
                    "window.addEventListener('load', function(){ setTimeout(go, 100); });"
                    "</script></body></html>");
    });
    ASSERT_TRUE(server.ok());
    std::vector<std::pair<SWkeWebkit*, QStringList>> calls;
    // Bound on view a alone. The handler notes who called and with what, so a call that should
    // have been refused would show up in calls.
    a->BindFunction("jsEcho", [&](SWkeWebkit* caller, const QStringList& args) {
        calls.emplace_back(caller, args);
        return QStringLiteral("pong-") + args.value(0);
    }, 2);
    a->SetAttribute(L"url", W(server.base() + "/page"));
    b->SetAttribute(L"url", W(server.base() + "/page"));
    auto title = [](SWkeWebkit* v) { return v->GetWebView()->page()->title(); };
    // Both views load the same page, and only a finds the function. Waiting for both titles makes
    // sure that b has really tried before calls is counted.
    ASSERT_TRUE(PumpUntil([&] { return title(a).startsWith("answer:") && title(b) == "missing"; }, kLong))
        << title(a).toStdString() << " / " << title(b).toStdString();
    EXPECT_EQ(title(a), QStringLiteral("answer:pong-hello"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, a);
    // The script passes the number 2, and the handler receives it as the text "2".
    EXPECT_EQ(calls[0].second, (QStringList{"hello", "2"}));

    // The page of view a wanders to another origin: the function answers nothing there.
    // The address can change a moment before the title of the old page goes:
    // wait for an answer the new page gave.
    const QString oldAnswer = title(a);
    a->SetAttribute(L"url", W(server.base() + "/leave"));
    ASSERT_TRUE(PumpUntil(
        [&] {
            // All three conditions are needed: the prefix shows that the script ran, the
            // difference rules out the old title, and the port shows that the view is on the other
            // server.
            return title(a).startsWith("answer:") && title(a) != oldAnswer &&
                   a->GetWebView()->url().port() == other.port();
        },
        kLong))
        << title(a).toStdString();
    // The function can still be called there, but its promise yields an empty answer and the
    // handler is not run, so calls stays at 1.
    EXPECT_EQ(title(a), QStringLiteral("answer:"));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(WkeWebkitEngineTest, MissingPageAndFailedSubRequestReportFailure) {
    HttpTestServer server([](const HttpRequest& req) {
        // The page itself exists but its picture does not; every other address gets a 404.
        if (req.target == "/page")
            return Html("<html><body style='margin:0'><img src='/missing.png'></body></html>");
        return HttpResponse::Status(404, "Not Found", "<html><body>nothing here</body></html>");
    });
    ASSERT_TRUE(server.ok());
    b->SetAttribute(L"url", W(server.base() + "/nothing"));
    // At least one rather than exactly one, since failed requests within a load can each be
    // reported.
    ASSERT_TRUE(PumpUntil([&] { return ResultsOf(b, -9999) >= 1; }, kLong));
    EXPECT_TRUE(Has(b, SWkeWebkit::kRequestFailed));
    // The 404 has a body that could be displayed, yet it must not count as a successful load.
    EXPECT_EQ(ResultsOf(b, 0), 0);

    // A failed picture, then the page itself loads: -9999, then 0, in that order.
    a->SetAttribute(L"url", W(server.base() + "/page"));
    ASSERT_TRUE(PumpUntil([&] { return ResultsOf(a, 0) == 1 && ResultsOf(a, -9999) >= 1; }, kLong));
    int firstFail = -1, firstLoad = -1;
    for (size_t i = 0; i < m_host->results.size(); ++i) {
        auto [c, lp] = m_host->results[i];
        // View b's failures from the first half are still in the list and would otherwise be taken
        // for the first failure of a.
        if (lp != reinterpret_cast<LPARAM>(a)) continue;
        if (c == -9999 && firstFail < 0) firstFail = static_cast<int>(i);
        if (c == 0 && firstLoad < 0) firstLoad = static_cast<int>(i);
    }
    // The wait above saw both codes for a, so neither index is still -1 here.
    EXPECT_LT(firstFail, firstLoad);
}

TEST_F(WkeWebkitEngineTest, PageThatNeverAnswersTimesOutOnce) {
    HttpTestServer server([](const HttpRequest&) {
        HttpResponse r;
        // The request is accepted but gets no response, so neither a finish nor a failure can end
        // the load before the time-out does.
        r.neverAnswer = true;
        return r;
    });
    ASSERT_TRUE(server.ok());
    a->SetAttribute(L"url", W(server.base() + "/silent"));
    // Armed within the SetAttribute call itself, so this can be checked without pumping.
    EXPECT_TRUE(a->GetLoadTimeout().IsArmed());
    // The time-out is counted in ticks of the host's timeline, on which the view holds one handler
    // while it loads: 3100 ticks of 10 ms make 31 s.
    EXPECT_EQ(m_host->GetTimelineHandlerCount(), 1u);
    // About 31 s of frame ticks; the ceiling only bounds a hang.
    ASSERT_TRUE(PumpUntil([&] { return ResultsOf(a, -9998) == 1; }, 180000));
    EXPECT_EQ(Count(a, SWkeWebkit::kTimedOut), 1);
    // The handler is given back when the time-out fires, so an idle host stops ticking.
    EXPECT_EQ(m_host->GetTimelineHandlerCount(), 0u);
    // The stop's own report is swallowed: nothing else arrives.
    PumpUntil([] { return false; }, 2000);
    EXPECT_EQ(ResultsOf(a, -9999), 0);
    EXPECT_EQ(ResultsOf(a, 0), 0);
    EXPECT_EQ(ResultsOf(a, -9998), 1);
    server.stop();
}

TEST_F(WkeWebkitEngineTest, ZoomFollowsTheToolkitScale) {
    HttpTestServer server([](const HttpRequest&) {
        return Html("<html><body style='margin:0;background:#ff0000'>"
                    "<div style='width:40px;height:40px;background:#0000ff'></div></body></html>");
    });
    ASSERT_TRUE(server.ok());
    ::SendMessageW(m_host->m_hWnd, UM_SETSCALE, 150, 0);
    // SendMessage returns only after the message is handled, so the zoom is already 150 / 100 =
    // 1.5. It is set before the load and has to survive it.
    EXPECT_DOUBLE_EQ(a->GetWebView()->page()->zoomFactor(), 1.5);
    a->SetAttribute(L"url", W(server.base() + "/box"));
    ASSERT_TRUE(PumpUntil([&] { return ResultsOf(a, 0) == 1; }, kLong));
    // 40 CSS pixels at 150 % cover 60 device pixels.
    ASSERT_TRUE(PumpUntil([&] { return PixelOf(a, 55, 55) == QColor(0, 0, 255); }, kLong));
    // The edge of the box lies at 40 * 1.5 = 60: 55 is inside and 65 outside. Unscaled, the box
    // would end at 40 and 55 would be red.
    EXPECT_EQ(PixelOf(a, 65, 65), QColor(255, 0, 0));
    EXPECT_EQ(PixelOf(a, 5, 5), QColor(0, 0, 255));
}

TEST_F(WkeWebkitEngineTest, ViewWithoutUrlLoadsNothingAndCaptionBandMovesTheHost) {
    // Neither view was given an address: nothing armed, nothing ticking.
    EXPECT_FALSE(a->GetLoadTimeout().IsArmed());
    EXPECT_EQ(m_host->GetTimelineHandlerCount(), 0u);
    EXPECT_TRUE(m_host->results.empty());

    HttpTestServer server([](const HttpRequest&) { return Html("<html><body style='margin:0'>x</body></html>"); });
    ASSERT_TRUE(server.ok());
    // Replaces the 0 from the layout, so the top 40 pixels of the view now act as a handle for the
    // window.
    a->SetAttribute(L"caption_height", L"40");
    a->SetAttribute(L"url", W(server.base() + "/page"));
    // The focus proxy is the inner widget that takes the mouse input of a QWebEngineView. It may
    // not exist at once, so the wait covers it as well as the load.
    ASSERT_TRUE(PumpUntil([&] { return ResultsOf(a, 0) == 1 && a->GetWebView()->focusProxy(); }, kLong));
    QWidget* render = a->GetWebView()->focusProxy();
    RECT before{};
    ::GetWindowRect(m_host->m_hWnd, &before);
    // Delivers the event straight to the inner widget, without the X server. The global point is
    // worked out afresh each time, because the window may have moved since the last event.
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QPoint global = render->mapToGlobal(local);
        QMouseEvent ev(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(render, &ev);
    };
    // Without a window manager (Xvfb) the control moves the window itself.
    send(QEvent::MouseButtonPress, QPoint(20, 10), Qt::LeftButton);
    // From (20, 10) to (50, 30) is 30 right and 20 down, just the shift awaited below. The press
    // at y = 10 lies inside the band of 40.
    send(QEvent::MouseMove, QPoint(50, 30), Qt::LeftButton);
    // Qt reports the buttons still held after the event, hence none for a release.
    send(QEvent::MouseButtonRelease, QPoint(50, 30), Qt::NoButton);
    ASSERT_TRUE(PumpUntil(
        [&] {
            RECT now{};
            ::GetWindowRect(m_host->m_hWnd, &now);
            return now.left == before.left + 30 && now.top == before.top + 20;
        },
        kLong));
    // The drag must let go of the mouse when it ends, or later input would keep going to the view.
    EXPECT_EQ(m_host->GetCapture(), nullptr);
    // A press below the band is the page's: the window stays.
    RECT after{};
    ::GetWindowRect(m_host->m_hWnd, &after);
    // y = 100 is below the band of 40.
    send(QEvent::MouseButtonPress, QPoint(20, 100), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(60, 140), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(60, 140), Qt::NoButton);
    // Gives an unwanted move time to show before the position is compared.
    PumpUntil([] { return false; }, 200);
    RECT last{};
    ::GetWindowRect(m_host->m_hWnd, &last);
    EXPECT_EQ(last.left, after.left);
    EXPECT_EQ(last.top, after.top);
}

TEST_F(WkeWebkitEngineTest, AddressGivenByTheLayoutLoadsWithTheWindow) {
    HttpTestServer server([](const HttpRequest&) {
        return Html("<html><body style='margin:0;background:#0000c8'></body></html>");
    });
    ASSERT_TRUE(server.ok());
    // The port is known only once the server runs, so this layout is written here, into the folder
    // the provider already serves.
    std::ofstream(m_dir.path() / "layout" / "web_url")
        << "<SOUI title=\"web\" width=\"120\" height=\"90\"><root><wkeWebkit name=\"c\" pos=\"0,0,-0,-0\" url=\""
        << server.base() << "/blue\"/></root></SOUI>";
    // A second host beside the fixture's; at x = 400 it stays clear of that one, which ends at
    // 310.
    ResultHost host(L"LAYOUT:web_url");
    ASSERT_NE(host.Create(nullptr, WS_VISIBLE, 0, 400, 10, 120, 90), nullptr);
    auto* c = host.FindChildByName2<SWkeWebkit>(L"c");
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !host.results.empty(); }, kLong));
    // The first result of all must be the success, so a failure reported before it would be caught
    // too.
    EXPECT_EQ(host.results.front().first, 0);
    EXPECT_EQ(host.results.front().second, reinterpret_cast<LPARAM>(c));
    ASSERT_TRUE(PumpUntil([&] { return PixelOf(c, 60, 45) == QColor(0, 0, 200); }, kLong));
    // TearDown looks after m_host only, so this window is closed here, before the server goes.
    host.DestroyWindow();
}
