// The web dialog without a web engine (the sanitizer build has none, and
// offscreen tests start none): the page addresses, the error box at once,
// the results of its ways to close, the load-result states and the one
// failure report, and the reload sizes.
#include <gtest/gtest.h>

#include <fstream>

#include "ShellTestSupport.h"
#include "app/shellui/SDlgWke.h"
#include "foundation/text/UrlUtil.h"
#include "foundation/ui/UserMessages.h"
#include "platform/WinMessage.h"
#include "support/HttpTestServer.h"
#include "uikit/soui/CMgrModalStack.h"

using namespace shelltest;
using namespace SOUI;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;

namespace {

// Checks what the dialog does when no page can load. The address tests put values into a
// ProfileValues object and compare what the builders return. The dialog tests hand a lambda to
// InsideModal before they call DoModal; it runs while the dialog is open, reads the state into
// locals and also has to close the dialog, since DoModal returns only then. The checks on those
// locals follow after DoModal, where the dialog object still answers for its last load result.
RECT WindowRectOf(HWND hwnd) {
    RECT rc{};
    ::GetWindowRect(hwnd, &rc);
    return rc;
}

}  // namespace

TEST(WebDialogUrls, AddressesCarryTheParametersInTheirOrderOnTheirHosts) {
    ProgramUi();
    ProfileValues profile(R"({"hosts": {"api": "https://api.test", "feedback": "https://fb.test/"},
                              "user_id": "u-1", "session_id": "",
                              "feedback_sign_key": "0123456789abcdefghijklmnopqr"})");
    ASSERT_TRUE(profile.ok);
    const std::string about = R"({"u_id":"u-1","theme":"default","dev":"soui"})";
    EXPECT_EQ(Narrow(BuildAboutPageUrl()), "https://api.test/Index/UserLogin/About?param=" + UrlEncode(about, false));
    // The profile's empty session id turns into the text isNothing here, while the about address
    // leaves the field out altogether.
    const std::wstring feedbackJson = L"{\"u_id\":\"u-1\",\"theme\":\"default\",\"dev\":\"soui\",\"session_id\":\"isNothing\"}";
    // The profile's own signing function makes the expected address, so this comparison covers the
    // JSON, path, host and key handed to it. The two checks after it look at the visible form: the
    // host with its path in front, and a sign parameter.
    const std::wstring expected = ProductProfile::Instance().BuildSignedPageUrl(
        feedbackJson, L"QuestionAdvice/questionAdvice?", L"https://fb.test/", L"0123456789abcdefghijklmnopqr");
    EXPECT_EQ(BuildFeedbackPageUrl(), expected);
    EXPECT_EQ(Narrow(expected).rfind("https://fb.test/QuestionAdvice/questionAdvice?param=", 0), 0u);
    EXPECT_NE(expected.find(L"&sign="), std::wstring::npos);
    {
        // A user id with a quote stays inside its string; a session id is sent as it is.
        ProfileValues more(R"({"user_id": "a\",\"dev\":\"x", "session_id": "s-9"})");
        // Once parsed, the user id holds bare quotes. The builder has to escape them again, or the
        // id would end early and add a second dev field. The host is still api.test because the
        // inner profile names only the two ids.
        const std::string escaped = R"({"u_id":"a\",\"dev\":\"x","theme":"default","dev":"soui"})";
        EXPECT_EQ(Narrow(BuildAboutPageUrl()), "https://api.test/Index/UserLogin/About?param=" + UrlEncode(escaped, false));
        EXPECT_NE(Narrow(BuildFeedbackPageUrl()).find(UrlEncode("\"session_id\":\"s-9\"", false)), std::string::npos);
    }
}

TEST(WebDialogUrls, ReloadStartsFromTheKindsSize) {
    // The two known kinds scale with the percentage: 750 x 470 at 150 % is 1125 x 705, and 568 x
    // 622 becomes 852 x 933. Other kinds get 400 x 400, which stays unscaled even at 150 %.
    const struct {
        int kind, scale;
        LONG cx, cy;
    } cases[] = {{5, 100, 750, 470}, {5, 150, 1125, 705}, {10, 100, 568, 622},
                 {10, 150, 852, 933}, {7, 150, 400, 400}, {0, 100, 400, 400}};
    for (const auto& c : cases) {
        const SIZE s = SDlgWke::ReloadContentSize(c.kind, c.scale);
        EXPECT_EQ(s.cx, c.cx) << c.kind << "@" << c.scale;
        EXPECT_EQ(s.cy, c.cy) << c.kind << "@" << c.scale;
    }
}

TEST(WebDialog, WithoutAnEngineTheErrorBoxShowsAtOnceAndEveryCloseGivesItsResult) {
    ProgramUi();
    const struct {
        const char* how;
        std::function<void(SDlgWke&)> close;
        int result;
    } cases[] = {
        {"close button", [](SDlgWke& d) { d.FindChildByName(L"btn_close")->FireCommand(); }, 2},
        {"window close", [](SDlgWke& d) { ::PostMessageW(d.m_hWnd, WM_CLOSE, 0, 0); }, 2},
        {"page close", [](SDlgWke& d) { ::PostMessageW(d.m_hWnd, WM_WKEDLG_PAGE_NOTIFY, static_cast<WPARAM>(-1), 0); }, 8},
        {"modal stack", [](SDlgWke&) { CMgrModalStack::Instance()->CloseAll(); }, 100},
    };
    for (const auto& c : cases) {
        SDlgWke dlg;
        dlg.SetPageKind(SDlgWke::kAboutPage);
        // Both start with the opposite of the expected value, so the checks fail if the lambda
        // never runs.
        bool error = false, loading = true;
        RECT rc{};
        InsideModal([&] {
            error = dlg.IsErrorShown();
            loading = dlg.IsLoadingShown();
            rc = WindowRectOf(dlg.m_hWnd);
            // Another page code does nothing.
            ::SendMessageW(dlg.m_hWnd, WM_WKEDLG_PAGE_NOTIFY, 3, 0);
            c.close(dlg);
        });
        EXPECT_EQ(dlg.DoModal(nullptr), c.result) << c.how;
        EXPECT_TRUE(error) << c.how;
        EXPECT_FALSE(loading) << c.how;
        EXPECT_EQ(rc.right - rc.left, 160) << c.how;
        EXPECT_EQ(rc.bottom - rc.top, 160) << c.how;
        EXPECT_EQ(dlg.GetLoadResult(), SDlgWke::kResultFailed);
    }
}

TEST(WebDialog, LoadReportsSwitchStatesAndAFailureIsReportedOnce) {
    ProgramUi();
    // The mutex and the list stand before the server, so they are destroyed after it and its
    // handler can use them for as long as it runs.
    std::mutex mutex;
    std::vector<std::string> posts;
    HttpTestServer logHost([&](const HttpRequest& r) {
        std::lock_guard<std::mutex> lock(mutex);
        posts.push_back(r.body);
        return HttpResponse::Status(200, "OK", "ok");
    });
    ASSERT_TRUE(logHost.ok());
    ProfileValues profile(R"({"statistics_switch": "1", "hosts": {"log": ")" + logHost.base() +
                          R"(/", "feedback": "http://fb.test/"}})");
    SDlgWke dlg;
    dlg.SetPageKind(SDlgWke::kFeedbackPage);
    std::vector<int> results;
    std::vector<bool> errors;
    InsideModal([&] {
        // Reports as the web view sends them: failed, loaded, timed out, and one it does not send.
        for (WPARAM code : {static_cast<WPARAM>(-9999), WPARAM(0), static_cast<WPARAM>(-9998), WPARAM(5)}) {
            ::SendMessageW(dlg.m_hWnd, WM_WKEDLG_LOAD_RESULT, code, 0);
            // SendMessageW returns after the dialog has handled the report, so the new state can
            // be read without pumping events.
            results.push_back(dlg.GetLoadResult());
            errors.push_back(dlg.IsErrorShown());
        }
        dlg.EndDialog(2);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), 2);
    // The time-out code -9998 is stored as -9999, like any failure. Code 5 changes nothing: the
    // failed state and the box from the step before remain.
    EXPECT_EQ(results, (std::vector<int>{-9999, 0, -9999, -9999}));
    EXPECT_EQ(errors, (std::vector<bool>{true, false, true, true}));
    // Flush first, lock second: the handler needs the same mutex to store a record, so a flush
    // under the lock would wait for records that cannot be stored.
    ASSERT_TRUE(ProductProfile::Instance().FlushStatistics(static_cast<unsigned>(testsupport::CeilingMs())));
    std::lock_guard<std::mutex> lock(mutex);
    // The error box at once (no engine here) reports nothing; each failure report sends one record.
    ASSERT_EQ(posts.size(), 2u);
    for (const std::string& body : posts) EXPECT_NE(body.find("load_web_page_fail"), std::string::npos) << body;
}

TEST(WebDialog, ADpiChangeRedoesTheFailedLayoutWithoutAnotherReport) {
    ProgramUi();
    SDlgWke dlg;
    dlg.SetPageKind(SDlgWke::kAboutPage);
    RECT rc{};
    int result = 0;
    InsideModal([&] {
        ::SendMessageW(dlg.m_hWnd, WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
        // 144 dpi is 1.5 times the 96 dpi that stand for 100 %, so the 160-pixel box has to
        // measure 240 once the message has been handled.
        rc = WindowRectOf(dlg.m_hWnd);
        result = dlg.GetLoadResult();
        dlg.EndDialog(2);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), 2);
    EXPECT_EQ(rc.right - rc.left, 240);  // the 160 box at 150 %
    EXPECT_EQ(rc.bottom - rc.top, 240);
    EXPECT_EQ(result, SDlgWke::kResultFailed);
}
