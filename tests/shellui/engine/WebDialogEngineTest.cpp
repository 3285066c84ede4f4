// The web dialog and the advertising banner with the real web engine, their
// pages served by a loopback server inside the test's private network
// namespace: the addresses as requested, the dialog's size and pixels, page
// functions with their effects and refusals, a missing page, a page that
// never answers, a reload, and the banner talking to the stand-in library.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <mutex>

#include "../ShellTestSupport.h"
#include "app/shellui/SDlgWke.h"
#include "app/shellui/SPartBottom.h"
#include "foundation/text/UrlUtil.h"
#include "support/HttpTestServer.h"
#include "uikit/soui/CMgrModalStack.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/web/SWkeWebkit.h"
#include "uikit/web/WkeEngine.h"

using namespace shelltest;
using namespace SOUI;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;
using testsupport::PumpUntil;

namespace {

// Runs real pages in the dialog and the banner and checks what reaches the servers, the screen,
// the clipboard and the opener. The order of setup matters: a test starts its server, writes the
// server's address into a ProfileValues and only then opens the dialog or attaches the banner,
// because the page addresses are built from the profile. Dialog tests work in a lambda inside the
// modal loop, pump events until a condition holds and carry the results out in locals. Page
// scripts run asynchronously and report through document.title, which the tests poll.
constexpr int kLong = 120000;  // only bounds a hang: Chromium starts slowly on a busy machine

// The charset is stated because the test scripts hold Chinese text, which must reach the page as
// UTF-8 for the clipboard and title comparisons to hold.
HttpResponse Html(const std::string& body) {
    HttpResponse r;
    r.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    r.body = body;
    return r;
}

// A page of a given size and colour with the test's script.
std::string Page(int w, int h, const char* colour, const std::string& script) {
    // No margin and no scroll bars: the content is then exactly w x h, and the window sizes
    // expected by the tests can be worked out from it. The script is pasted in as it is, so it
    // must not contain a closing script tag.
    return "<html><head><style>html,body{margin:0;overflow:hidden}</style></head><body style='background:" +
           std::string(colour) + "'><div style='width:" + std::to_string(w) + "px;height:" + std::to_string(h) +
           "px'></div><script>" + script + "</script></body></html>";
}

// The target (path and query) a full address asks the server for.
std::string TargetOf(const std::wstring& url) {
    const std::string u = Narrow(url);
    const size_t host = u.find("//");
    return u.substr(u.find('/', host + 2));
}

// Statistics records that reach the log host.
class LogHost {
public:
    LogHost()
        : server([this](const HttpRequest& r) {
              std::lock_guard<std::mutex> lock(mutex);
              bodies.push_back(r.body);
              return HttpResponse::Status(200, "OK", "ok");
          }) {}
    // Sends off the waiting records before it takes the lock, which the handler needs to store
    // them. It then counts the bodies that contain the failure record's name; other records do not
    // matter.
    size_t Failures() {
        ProductProfile::Instance().FlushStatistics(static_cast<unsigned>(testsupport::CeilingMs()));
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const auto& b : bodies) n += b.find("load_web_page_fail") != std::string::npos;
        return n;
    }
    std::mutex mutex;
    std::vector<std::string> bodies;
    // Declared last on purpose: it starts after the mutex and the list exist and is destroyed
    // before them, so its handler never meets a dead member.
    HttpTestServer server;
};

class WebDialogEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine is asked for with true; the tests without an engine call this with no
        // argument. If the assertion after it fails, the test body is not run.
        ProgramUi(true);
        ASSERT_TRUE(WkeIsLoaded());
    }
    // Null if the dialog has no web control of that name. Title and Run use the result unchecked,
    // so they are called only once a page has been laid out.
    static QWebEngineView* ViewOf(SDlgWke& dlg) {
        auto* web = dlg.FindChildByName2<SWkeWebkit>(L"wke_test");
        return web ? web->GetWebView() : nullptr;
    }
    static QString Title(SDlgWke& dlg) { return ViewOf(dlg)->page()->title(); }
    // Returns before the script has run. To learn its outcome, let the script set the title and
    // pump until it changes.
    static void Run(SDlgWke& dlg, const QString& js) { ViewOf(dlg)->page()->runJavaScript(js); }
};

}  // namespace

TEST_F(WebDialogEngineTest, AboutPageGrowsToItsContentAndItsFunctionsWork) {
    // The page only defines runSteps; the test starts it after the layout has been measured. Each
    // call is awaited, so they arrive in this order, and the title set at the end shows that all
    // of them have been answered.
    std::string pageScript = R"JS(
      async function runSteps() {
        var info = await jsGetSystemInfo();
        await jsCopyTextData('复制 ok');
        await jsAboutDlgNotify(2, 'file:///bin/sh');
        await jsAboutDlgNotify(2, 'javascript:alert(1)');
        await jsAboutDlgNotify(2, 'http://127.0.0.1:9/opened');
        await jsAboutDlgNotify(7, 'http://127.0.0.1:9/other');
        document.title = 'done|' + (typeof fb_close) + '|' + info;
      })JS";
    HttpTestServer server([&](const HttpRequest&) { return Html(Page(300, 200, "#00c800", pageScript)); });
    ASSERT_TRUE(server.ok());
    ProfileValues profile(R"({"hosts": {"api": ")" + server.base() + R"(/"}, "user_id": "u-9",
                              "channel_code": "渠道-1"})");
    FakeOpener opener;
    const std::wstring url = BuildAboutPageUrl();

    // Placed away from the screen's corner, so that centring on the owner can be told from a
    // dialog left at the origin.
    BarsHost owner;  // the main window stand-in the dialog is centred on
    ASSERT_NE(owner.Create(nullptr, WS_VISIBLE, 0, 100, 120, 900, 600), nullptr);
    // Also destroys the window when an assertion leaves the test early.
    testsupport::AtScopeEnd dropOwner([&] { owner.DestroyWindow(); });
    RECT ownerRect{};
    ::GetWindowRect(owner.m_hWnd, &ownerRect);
    SDlgWke dlg;
    dlg.SetPageKind(SDlgWke::kAboutPage);
    RECT rc{};
    QColor inside, frame;
    QString title;
    bool loaded = false;
    InsideModal([&] {
        EXPECT_TRUE(dlg.IsLoadingShown());
        // The count rises when the dialog has fitted itself to a loaded page, so the rectangle
        // read next is the final one.
        loaded = PumpUntil([&] { return dlg.GetLoadedLayoutCount() == 1; }, kLong);
        // After a failed wait the dialog must still be ended, or DoModal would not return. 99
        // marks this way out.
        if (!loaded) return dlg.EndDialog(99);
        ::GetWindowRect(dlg.m_hWnd, &rc);
        // The dialog on the screen: the page inside, the shadow frame around it.
        QWidget* w = dlg.GetHostWidget();
        // The screen is read without forcing repaints: the page's frames reach the window on their own.
        PumpUntil(
            [&] {
                QImage shot = w->screen()->grabWindow(0, rc.left, rc.top, 314, 214).toImage();
                // The shot is 314 x 214, the 300 x 200 page plus 14 each way. Its centre is 157,
                // 107; the point 157, 1 lies in the top frame, since the page begins at row 7.
                // Both come from the same shot, so they belong to the same moment.
                inside = shot.pixelColor(157, 107);
                frame = shot.pixelColor(157, 1);
                return inside == QColor(0, 200, 0);
            },
            kLong);
        Run(dlg, "runSteps()");
        PumpUntil([&] { return Title(dlg).startsWith("done|"); }, kLong);
        title = Title(dlg);
        // Code -1 closes the dialog, so it comes last, after the title has been read.
        Run(dlg, "jsAboutDlgNotify(-1)");
    });
    EXPECT_EQ(dlg.DoModal(owner.m_hWnd), SDlgWke::kClosedByPage);
    ASSERT_TRUE(loaded);
    // Exactly as large as the page plus the 7-pixel frame on each side, centred on its owner.
    EXPECT_EQ(rc.right - rc.left, 314);
    EXPECT_EQ(rc.bottom - rc.top, 214);
    // For an owner at 100, 120 of 900 x 600 this gives 100 + 293 = 393 and 120 + 193 = 313. One
    // pixel is allowed for rounding.
    EXPECT_NEAR(rc.left, ownerRect.left + (ownerRect.right - ownerRect.left - 314) / 2, 1);
    EXPECT_NEAR(rc.top, ownerRect.top + (ownerRect.bottom - ownerRect.top - 214) / 2, 1);
    EXPECT_EQ(inside, QColor(0, 200, 0));
    EXPECT_NE(frame, QColor(0, 200, 0));
    // The server was asked for exactly the about address.
    ASSERT_GE(server.requestCount(), 1u);
    // Only the first request is compared. A browser may ask for more, such as an icon, and the
    // server answers any path with the same page.
    EXPECT_EQ(server.requests()[0].target, TargetOf(url));
    // The page's functions: system information (non-ASCII intact), clipboard, and only the web address opened.
    ASSERT_TRUE(title.startsWith("done|undefined|")) << title.toStdString();
    EXPECT_TRUE(title.contains(QStringLiteral("\"vform\":\"渠道-1\""))) << title.toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("复制 ok"));
    ASSERT_TRUE(opener.WaitForStarts(1));
    // The wait above ends at the first start. The extra 300 ms give a wrongly accepted address
    // time to show up: the file and javascript ones sent with code 2, or the http one sent with
    // code 7.
    testsupport::PumpFor(300);
    EXPECT_EQ(opener.Starts(), (std::vector<std::vector<std::string>>{{"http://127.0.0.1:9/opened"}}));
}

TEST_F(WebDialogEngineTest, FeedbackPageIsSignedAndClosesByItsFunctions) {
    std::string pageScript = R"JS(
      async function openSome() {
        await fb_OpenUrl('file:///bin/sh');
        await fb_OpenUrl('javascript:alert(1)');
        await fb_OpenUrl('https://127.0.0.1:9/fb');
        document.title = 'opened|' + (typeof jsAboutDlgNotify);
      })JS";
    HttpTestServer server([&](const HttpRequest&) { return Html(Page(200, 150, "#0000c8", pageScript)); });
    ASSERT_TRUE(server.ok());
    ProfileValues profile(R"({"hosts": {"feedback": ")" + server.base() + R"("}, "user_id": "u-9",
                              "session_id": "s-1", "feedback_sign_key": "0123456789abcdefghijklmnopqr"})");
    FakeOpener opener;
    // Built once here and again by the dialog. The later comparison with the requested target
    // therefore also needs the signature to come out the same both times.
    const std::wstring url = BuildFeedbackPageUrl();
    ASSERT_NE(url.find(L"&sign="), std::wstring::npos);

    // Two page functions close the dialog with different results: fb_close counts as closed by the
    // page, jsCommonTipDlg as closed by the user.
    const struct {
        const char* close;
        int result;
    } cases[] = {{"fb_close()", SDlgWke::kClosedByPage}, {"jsCommonTipDlg('x')", SDlgWke::kClosedByUser}};
    bool first = true;
    for (const auto& c : cases) {
        SDlgWke dlg;
        dlg.SetPageKind(SDlgWke::kFeedbackPage);
        QString title;
        bool loaded = false;
        // The addresses are tried only in the first round. A second round would add another start
        // and break the comparison with a single one at the end.
        const bool openHere = first;
        InsideModal([&] {
            loaded = PumpUntil([&] { return dlg.GetLoadedLayoutCount() == 1; }, kLong);
            if (!loaded) return dlg.EndDialog(99);
            if (openHere) {
                Run(dlg, "openSome()");
                PumpUntil([&] { return Title(dlg).startsWith("opened|"); }, kLong);
                title = Title(dlg);
            }
            Run(dlg, c.close);
        });
        EXPECT_EQ(dlg.DoModal(nullptr), c.result) << c.close;
        ASSERT_TRUE(loaded);
        if (openHere) {
            // The about page's notify function must be missing on the feedback page, the mirror
            // image of the check in the about test.
            EXPECT_EQ(title, QStringLiteral("opened|undefined"));
        }
        first = false;
    }
    EXPECT_EQ(server.requests().at(0).target, TargetOf(url));
    ASSERT_TRUE(opener.WaitForStarts(1));
    testsupport::PumpFor(300);
    EXPECT_EQ(opener.Starts(), (std::vector<std::vector<std::string>>{{"https://127.0.0.1:9/fb"}}));
}

TEST_F(WebDialogEngineTest, MissingPageShowsTheErrorBoxOnceAndRefreshLoadsIt) {
    LogHost log;
    ASSERT_TRUE(log.server.ok());
    // Atomic because the test sets it while the server's handler reads it. It lets the same
    // address fail first and succeed later.
    std::atomic<bool> present{false};
    HttpTestServer server([&](const HttpRequest&) {
        if (!present) return HttpResponse::Status(404, "Not Found", "<html><body>gone</body></html>");
        return Html(Page(260, 180, "#c80000", ""));
    });
    ASSERT_TRUE(server.ok());
    ProfileValues profile(R"({"statistics_switch": "1", "hosts": {"api": ")" + server.base() + R"(/", "log": ")" +
                          log.server.base() + R"(/"}})");
    SDlgWke dlg;
    dlg.SetPageKind(SDlgWke::kAboutPage);
    bool failed = false, reloaded = false;
    RECT errorRect{}, reloadRect{}, loadedRect{};
    QColor link;
    InsideModal([&] {
        failed = PumpUntil([&] { return dlg.IsErrorShown(); }, kLong);
        if (!failed) return dlg.EndDialog(99);
        ::GetWindowRect(dlg.m_hWnd, &errorRect);
        // The error box on the screen: its refresh link in the link colour.
        SWindow* flush = dlg.FindChildByName(L"btn_flush");
        // The link's rectangle is relative to the dialog, so the dialog's screen position is added
        // for the grab.
        const CRect lr = flush->GetWindowRect();
        QWidget* w = dlg.GetHostWidget();
        PumpUntil(
            [&] {
                w->repaint();
                QImage shot = w->screen()->grabWindow(0, errorRect.left + lr.left, errorRect.top + lr.top,
                                                      lr.Width(), lr.Height()).toImage();
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x) {
                        QColor c = shot.pixelColor(x, y);
                        // White also has a high blue value; the limit on red is what rules out the
                        // background and grey edge pixels.
                        if (c.blue() > 200 && c.red() < 120) {
                            // A default QColor is invalid, so the validity check after DoModal
                            // fails if no link pixel was ever found.
                            link = c;
                            return true;
                        }
                    }
                return false;
            },
            kLong);
        // Must be set before the click, which starts the new request; otherwise that request could
        // still get the 404.
        present = true;
        // The command is handled before this returns, and the test pumps no events before it reads
        // the rectangle. That is how the starting size can be seen before the loaded page takes
        // effect.
        flush->FireCommand();
        ::GetWindowRect(dlg.m_hWnd, &reloadRect);  // the kind's size before the page answers
        // Still 1, not 2: the failed first load did not count as a loaded layout.
        reloaded = PumpUntil([&] { return dlg.GetLoadedLayoutCount() == 1; }, kLong);
        ::GetWindowRect(dlg.m_hWnd, &loadedRect);
        dlg.FindChildByName(L"btn_close")->FireCommand();
    });
    EXPECT_EQ(dlg.DoModal(nullptr), SDlgWke::kClosedByUser);
    ASSERT_TRUE(failed);
    EXPECT_EQ(errorRect.right - errorRect.left, 160);
    EXPECT_EQ(errorRect.bottom - errorRect.top, 160);
    EXPECT_TRUE(link.isValid());
    // 750 x 470 plus the 7-pixel frame on both sides makes 764 x 484.
    EXPECT_EQ(reloadRect.right - reloadRect.left, 750 + 14);
    EXPECT_EQ(reloadRect.bottom - reloadRect.top, 470 + 14);
    ASSERT_TRUE(reloaded);
    // The page now lays itself out in the kind's area, which is larger than its content: the size stays.
    EXPECT_EQ(loadedRect.right - loadedRect.left, 750 + 14);
    EXPECT_EQ(loadedRect.bottom - loadedRect.top, 470 + 14);
    // The 404 gives the one record; the successful reload adds none.
    EXPECT_EQ(log.Failures(), 1u);
}

TEST_F(WebDialogEngineTest, RefreshAt150PercentStartsFromTheFeedbackSize) {
    std::atomic<bool> present{false};
    HttpTestServer server([&](const HttpRequest&) {
        if (!present) return HttpResponse::Status(404, "Not Found", "gone");
        return Html(Page(100, 100, "#c80000", ""));
    });
    ASSERT_TRUE(server.ok());
    ProfileValues profile(R"({"hosts": {"feedback": ")" + server.base() + R"("}})");
    SetDpiScaleOverride(150);
    // The override is not tied to this dialog, so it is set back to 0 on every way out; later
    // tests in the same process would otherwise run at 150 %.
    testsupport::AtScopeEnd resetDpi([] { SetDpiScaleOverride(0); });
    SDlgWke dlg;
    dlg.SetPageKind(SDlgWke::kFeedbackPage);
    RECT errorRect{}, reloadRect{};
    bool failed = false, reloaded = false;
    double zoom = 0;
    InsideModal([&] {
        failed = PumpUntil([&] { return dlg.IsErrorShown(); }, kLong);
        if (!failed) return dlg.EndDialog(99);
        ::GetWindowRect(dlg.m_hWnd, &errorRect);
        present = true;
        dlg.FindChildByName(L"btn_flush")->FireCommand();
        ::GetWindowRect(dlg.m_hWnd, &reloadRect);
        reloaded = PumpUntil([&] { return dlg.GetLoadedLayoutCount() == 1; }, kLong);
        zoom = ViewOf(dlg)->page()->zoomFactor();
        dlg.EndDialog(2);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), 2);
    ASSERT_TRUE(failed);
    EXPECT_EQ(errorRect.right - errorRect.left, 240);
    // 568 x 622 at 150 % plus the frame, 7 pixels at 150 % on each side.
    EXPECT_EQ(reloadRect.right - reloadRect.left, 852 + 22);
    // 7 pixels at 150 % are 10.5 and count as 11 on each side, hence 22: the window is 874 x 955.
    EXPECT_EQ(reloadRect.bottom - reloadRect.top, 933 + 22);
    EXPECT_TRUE(reloaded);
    // The page is zoomed along with the window: 852 pixels at 1.5 give it the same 568 units of
    // width as at 100 %.
    EXPECT_DOUBLE_EQ(zoom, 1.5);
}

TEST_F(WebDialogEngineTest, PageThatNeverAnswersEndsInTheErrorBoxWithOneReport) {
    LogHost log;
    ASSERT_TRUE(log.server.ok());
    HttpTestServer server([](const HttpRequest&) {
        HttpResponse r;
        r.neverAnswer = true;
        return r;
    });
    ASSERT_TRUE(server.ok());
    // Runs after the dialog is gone and before the server's destructor, while the unanswered
    // request may still be open.
    testsupport::AtScopeEnd stop([&] { server.stop(); });
    ProfileValues profile(R"({"statistics_switch": "1", "hosts": {"api": ")" + server.base() + R"(/", "log": ")" +
                          log.server.base() + R"(/"}})");
    SDlgWke dlg;
    dlg.SetPageKind(SDlgWke::kAboutPage);
    bool failed = false;
    InsideModal([&] {
        // About 31 s of the view's load time-out; the ceiling only bounds a hang.
        failed = PumpUntil([&] { return dlg.IsErrorShown(); }, 180000);
        testsupport::PumpFor(1000);  // nothing more arrives
        dlg.EndDialog(2);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), 2);
    ASSERT_TRUE(failed);
    // A time-out ends in the same state as a refused page, with no value of its own.
    EXPECT_EQ(dlg.GetLoadResult(), SDlgWke::kResultFailed);
    EXPECT_EQ(log.Failures(), 1u);
}

namespace {

// Adds a host window with the bottom bar's part to the engine fixture. The bar itself is created
// later, in Attach, because a test first has to set the profile with its server's address.
class BannerEngineTest : public WebDialogEngineTest {
protected:
    void SetUp() override {
        WebDialogEngineTest::SetUp();
        ASSERT_NE(host.Create(nullptr, WS_VISIBLE, 0, 0, 0, 900, 200), nullptr);
        part = dynamic_cast<SCtrlPart*>(host.Part(L"part_bottom"));
        ASSERT_NE(part, nullptr);
        host.AddMsgReceiver(part);
    }
    // Runs even if SetUp stopped halfway, hence the null checks. The order counts: the part lets
    // go of its handler before the bar is destroyed, and the bar goes before the host window it
    // was built on.
    void TearDown() override {
        if (part) part->SetHandler(nullptr);
        bar.reset();
        if (host.m_hWnd) host.DestroyWindow();
    }
    // Call it only with ads_enabled set in the current profile: the banner is used at once,
    // without a null check.
    void Attach() {
        bar = std::make_unique<SPartBottom>(&host, part);
        part->SetHandler(bar.get());
        // Subscribed before the test pumps events again, so a load result delivered through the
        // event loop still lands in codes.
        bar->GetBanner()->subscribeEvent(EventWkeNotify::EventID, [this](EventArgs* e) {
            codes.push_back(static_cast<EventWkeNotify*>(e)->code);
            return false;
        });
    }
    QWebEnginePage* BannerPage() { return static_cast<SWkeWebkit*>(bar->GetBanner())->GetWebView()->page(); }
    bool Has(int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

    BarsHost host;
    SCtrlPart* part = nullptr;
    std::unique_ptr<SPartBottom> bar;
    std::vector<int> codes;
};

std::wstring TakeStandInLog() {
    // RTLD_NOLOAD only finds a library that is already in the process. The log thus comes from the
    // very instance the banner talks to, and a null handle means that it was never loaded.
    void* h = dlopen(Narrow(CBLLAdvertiseMgrLoader::DefaultLibraryPath()).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return L"(not loaded)";
    auto take = reinterpret_cast<AdvStandInTakeLogFn>(dlsym(h, kAdvStandInTakeLog));
    // The first call, with no buffer, asks for the length; 64 characters are added as room. The
    // second call fills the buffer and returns the length to cut it to.
    std::wstring text(static_cast<size_t>(take(nullptr, 0)) + 64, L'\0');
    text.resize(static_cast<size_t>(take(text.data(), static_cast<int>(text.size()))));
    // Gives back only the reference taken by dlopen above; the program's own one keeps the library
    // loaded.
    dlclose(h);
    return text;
}

// Returns void because ASSERT_NE leaves the function with a plain return. The caller carries on,
// with the failure recorded.
void EmitStatus(const wchar_t* status) {
    void* h = dlopen(Narrow(CBLLAdvertiseMgrLoader::DefaultLibraryPath()).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    reinterpret_cast<AdvStandInEmitStatusFn>(dlsym(h, kAdvStandInEmitStatus))(status);
    dlclose(h);
}

}  // namespace

TEST_F(BannerEngineTest, BannerShowsItsPageAndTalksToTheLibrary) {
    HttpTestServer server([](const HttpRequest&) {
        return Html(Page(100, 30, "#c86400",
                         "window.statuses = []; function adStatus(s) { statuses.push(s); document.title = 'status:' + s; }"));
    });
    ASSERT_TRUE(server.ok());
    ProfileValues profile(R"({"ads_enabled": true, "user_id": "u-5", "hosts": {"ads": ")" + server.base() + R"(/"}})");
    Attach();
    // The banner starts hidden and appears only after its page has loaded, so the wait for
    // visibility is also the wait for the page.
    EXPECT_FALSE(bar->GetBanner()->IsVisible());
    ASSERT_TRUE(PumpUntil([&] { return bar->GetBanner()->IsVisible(); }, kLong));
    EXPECT_EQ(server.requests().at(0).target,
              "/Index/Ad/newClientAd?param=" + UrlEncode(R"({"theme":"default","dev":"soui"})", false));
    // Throws away what was logged during start-up, so that the next take holds the clicks alone.
    TakeStandInLog();

    // Clicks: the user id first, a click only with a first text. The dialog's functions do not exist here.
    BannerPage()->runJavaScript("adClick('a1', '推广', \"c'1\").then(function () { return adClick('', 'x', 'y'); })"
                          ".then(function () { document.title = 'clicked|' + typeof fb_close + '|' + typeof jsCopyTextData; });");
    ASSERT_TRUE(PumpUntil([&] { return BannerPage()->title().startsWith("clicked|"); }, kLong));
    EXPECT_EQ(BannerPage()->title(), QStringLiteral("clicked|undefined|undefined"));
    // The first adClick gives a user line and a click line. The second has an empty first text and
    // gives only its user line. The title is set after both, so the log is complete when it is
    // taken.
    EXPECT_EQ(TakeStandInLog(), L"user\tu-5\nclick\ta1\t推广\tc'1\nuser\tu-5\n");

    // A status with quotes and a script end arrives in the page as it was sent.
    const std::wstring status = L"it's \"on\" \\ </script><b>x</b>";
    // The text travels from the library through the banner into the page's adStatus, which puts it
    // in the title. Pasted into a script unescaped, its quotes and backslash would end or change
    // the string.
    EmitStatus(status.c_str());
    ASSERT_TRUE(PumpUntil([&] { return BannerPage()->title().startsWith("status:"); }, kLong));
    EXPECT_EQ(BannerPage()->title(), QStringLiteral("status:") + QString::fromStdWString(status));

    // The banner shows its page.
    QWebEngineView* view = static_cast<SWkeWebkit*>(bar->GetBanner())->GetWebView();
    QColor c;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Draws the view itself instead of reading the screen. The point 5, 5 lies inside the
            // 100 x 30 page, whose colour #c86400 is the one compared.
            c = view->grab().toImage().pixelColor(5, 5);
            return c == QColor(0xc8, 0x64, 0x00);
        },
        kLong))
        << c.name().toStdString();
}

TEST_F(BannerEngineTest, FailingBannerPageStaysHidden) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::Status(404, "Not Found", "no ad"); });
    ASSERT_TRUE(server.ok());
    ProfileValues profile(R"({"ads_enabled": true, "hosts": {"ads": ")" + server.base() + R"(/"}})");
    Attach();
    ASSERT_TRUE(PumpUntil([&] { return Has(SWkeWebkit::kRequestFailed); }, kLong));
    // Time for a late show to happen; without it the check could pass merely because it came too
    // early.
    testsupport::PumpFor(300);
    EXPECT_FALSE(bar->GetBanner()->IsVisible());
}
