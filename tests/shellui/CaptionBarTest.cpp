// The caption bar in a main-window stand-in: the start-up sequence and its
// order, the menu's place at 100 % and 150 %, the menu commands, the close
// question and the community page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "app/shellui/SDlgWke.h"
#include "app/shellui/SPartCaption.h"
#include "app/shellui/ShellLinks.h"
#include "foundation/text/UrlUtil.h"
#include "platform/CodePage.h"
#include "platform/WinMessage.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/soui/CMgrModalStack.h"
#include "uikit/soui/SDpiScale.h"

using namespace shelltest;
using namespace SOUI;

namespace {

// The bar's outside services are replaced by recorders that write into one event list, so tests
// can check the order across services. SetUp constructs the caption bar without attaching it,
// which leaves tests room to change switches that start-up reads.
class CaptionBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramUi();
        ASSERT_NE(host.Create(nullptr, 0, 0, 40, 40, 900, 200), nullptr);
        part = dynamic_cast<SCtrlPart*>(host.Part(L"part_caption"));
        ASSERT_NE(part, nullptr);
        host.AddMsgReceiver(part);
        caption = std::make_unique<SPartCaption>(&host, part);
        SPartCaption::Services s;
        s.sendState = [this](const std::string& utf8) { events.push_back("state:" + utf8); };
        s.sendProgress = [this](int p) { events.push_back("progress:" + std::to_string(p)); };
        s.sendExit = [this] { events.push_back("exit"); };
        s.checkUpdate = [this](HWND parent, const std::wstring& apiHost, bool manual) {
            events.push_back(std::string(manual ? "check:manual" : "check:silent") +
                             (::IsWindowVisible(host.m_hWnd) ? ":shown" : ":hidden") +
                             (parent == ::GetDesktopWindow() ? ":desktop" : ":other") + ":" + Narrow(apiHost));
            // Read at the time of the call, so a test can change the updater's answer halfway
            // through.
            return updaterStarts;
        };
        s.trackMenu = [this](const SStringW& name, int x, int y, HWND owner, int scale) {
            menus.push_back({Narrow(name.c_str()), x, y, owner, scale});
        };
        caption->SetServices(s);
    }
    // The part lets go of its raw handler pointer before the caption bar is freed, and the window
    // leaves the process-wide modal stack before its handle is destroyed.
    void TearDown() override {
        if (part) part->SetHandler(nullptr);
        caption.reset();
        CMgrModalStack::Instance()->RemoveWindow(host.m_hWnd);
        if (host.m_hWnd) host.DestroyWindow();
    }
    // Setting the handler runs the first half of start-up within this call and posts the rest,
    // which waits until a test pumps messages.
    void Attach() { part->SetHandler(caption.get()); }
    // Packs the command id in the low word and the notify code in the high word; menu commands
    // carry code 0. The message is sent, not posted, so its direct effects can be checked on
    // return.
    void Command(UINT code, int id) { ::SendMessageW(host.m_hWnd, WM_COMMAND, MAKEWPARAM(id, code), 0); }

    struct Menu {
        std::string name;
        int x, y;
        HWND owner;
        int scale;
    };
    BarsHost host;
    SCtrlPart* part = nullptr;
    std::unique_ptr<SPartCaption> caption;
    std::vector<std::string> events;
    std::vector<Menu> menus;
    bool updaterStarts = false;
};

}  // namespace

TEST_F(CaptionBarTest, StartUpRunsInOrderOnceTheMainWindowLoopRuns) {
    ProfileValues profile(R"({"hosts": {"api": "http://api.test"}})");
    Attach();
    // Initialisation: the title, the first lines, the window registered; the rest is posted.
    EXPECT_EQ(events, (std::vector<std::string>{"state:加载中...", "progress:30", "progress:60"}));
    EXPECT_EQ(part->FindChildByName(L"text_title")->GetWindowText(), SStringW(L"Tovanel投屏"));
    wchar_t title[64] = {};
    ::GetWindowTextW(host.m_hWnd, title, 64);
    EXPECT_EQ(std::wstring(title), L"Tovanel投屏");
    const auto& windows = CMgrModalStack::Instance()->GetWindows();
    EXPECT_NE(std::find(windows.begin(), windows.end(), host.m_hWnd), windows.end());
    EXPECT_FALSE(::IsWindowVisible(host.m_hWnd));

    // Three events came from Attach; progress 80, progress 100, exit and the silent check make
    // seven. The extra pumping that follows would reveal an eighth.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return events.size() >= 7; }));
    testsupport::PumpFor(100);
    // The configured host has no trailing slash, but the check receives one. The word "shown"
    // proves the window was visible before the check began.
    EXPECT_EQ(events, (std::vector<std::string>{"state:加载中...", "progress:30", "progress:60", "progress:80",
                                                "progress:100", "exit", "check:silent:shown:desktop:http://api.test/"}));
    EXPECT_TRUE(::IsWindowVisible(host.m_hWnd));
    EXPECT_FALSE(caption->IsClosingForUpdate());
    EXPECT_TRUE(host.closes.empty());
    EXPECT_EQ(caption->QueryClose(false), 1);
}

TEST_F(CaptionBarTest, StartedUpdaterClosesTheWindowAndSkipsTheQuestion) {
    // Set before Attach because the silent check belongs to start-up, and its answer is what
    // closes the window.
    updaterStarts = true;
    Attach();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !host.closes.empty(); }));
    EXPECT_TRUE(caption->IsClosingForUpdate());
    EXPECT_EQ(host.closes.size(), 1u);
    // No box: the answer is at once.
    EXPECT_EQ(caption->QueryClose(true), 1);
    EXPECT_EQ(CMgrModalStack::Instance()->GetCount(), 0);
}

TEST_F(CaptionBarTest, WithoutUpdateChecksTheWindowIsStillShown) {
    // Has to come before Attach, since the steps that Attach posts would otherwise end in a silent
    // check.
    caption->SetUpdateCheckEnabled(false);
    Attach();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return ::IsWindowVisible(host.m_hWnd); }));
    testsupport::PumpFor(100);
    EXPECT_EQ(events.back(), "exit");
    // The menu's update command does nothing either.
    Command(0, SPartCaption::kMenuUpdate);
    EXPECT_EQ(events.back(), "exit");
}

TEST_F(CaptionBarTest, UpdateCommandChecksOnlyWithNotifyCodeZero) {
    caption->SetUpdateCheckEnabled(false);
    Attach();
    caption->SetUpdateCheckEnabled(true);
    // Drops the lines Attach recorded. Nothing pumps messages before the checks below, so the
    // posted half of start-up adds no events in between.
    events.clear();
    Command(1, SPartCaption::kMenuUpdate);  // an accelerator or control notification: not the menu
    EXPECT_TRUE(events.empty());
    Command(0, SPartCaption::kMenuUpdate);
    ASSERT_EQ(events.size(), 1u);
    // Searching from position 0 for a match at 0 tests the prefix alone; visibility, parent and
    // host do not matter here.
    EXPECT_EQ(events[0].rfind("check:manual", 0), 0u);
    // The settings item is the main window's: it goes on past the bar, as does the ignored notification.
    Command(0, SPartCaption::kMenuSettings);
    // The host records a command only when no part handled it. The update command with code 0 is
    // therefore absent, while the one with code 1 and the settings item are listed in order.
    EXPECT_EQ(host.commands, (std::vector<WPARAM>{MAKEWPARAM(SPartCaption::kMenuUpdate, 1),
                                                  MAKEWPARAM(SPartCaption::kMenuSettings, 0)}));
    // A started updater closes the main window.
    updaterStarts = true;
    Command(0, SPartCaption::kMenuUpdate);
    EXPECT_TRUE(caption->IsClosingForUpdate());
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !host.closes.empty(); }));
}

TEST_F(CaptionBarTest, MenuOpensBelowTheButtonByTheScaledOffset) {
    caption->SetUpdateCheckEnabled(false);
    Attach();
    ::ShowWindow(host.m_hWnd, SW_SHOW);
    // Forces the layout now, so the button's rectangle is valid without waiting for a paint or a
    // posted layout.
    host.UpdateLayoutNow(true);
    for (int scale : {100, 150}) {
        ::SendMessageW(host.m_hWnd, UM_SETSCALE, static_cast<WPARAM>(scale), 0);
        host.UpdateLayoutNow(true);
        SWindow* button = part->FindChildByName(L"btn_menu");
        ASSERT_NE(button, nullptr);
        // Makes sure the scale reached the button; otherwise the offset below would be measured
        // against a stale layout.
        ASSERT_EQ(button->GetScale(), scale);
        menus.clear();
        button->FireCommand();
        ASSERT_EQ(menus.size(), 1u);
        const CRect rc = button->GetWindowRect();
        // The control's rectangle is relative to the host's client area, while the menu takes
        // screen coordinates, so the corner is converted before comparing. The gap is 10 pixels at
        // 100 and 15 at 150.
        POINT bottomLeft{rc.left, rc.bottom};
        ::ClientToScreen(host.m_hWnd, &bottomLeft);
        EXPECT_EQ(menus[0].x, bottomLeft.x) << scale;
        EXPECT_EQ(menus[0].y, bottomLeft.y + (scale == 100 ? 10 : 15)) << scale;
        EXPECT_EQ(menus[0].name, "SMENUEX:menu");
        EXPECT_EQ(menus[0].owner, host.m_hWnd);
        EXPECT_EQ(menus[0].scale, scale);
    }
    // Calls the calculation directly for scales the loop skips. With the bottom edge at 44, scale
    // 125 gives 10 * 1.25 = 12.5, so y is 57; scale 200 gives 64.
    const RECT r{100, 20, 124, 44};
    EXPECT_EQ(SPartCaption::MenuPoint(r, 125).y, 44 + 13);  // 12.5 rounds up
    EXPECT_EQ(SPartCaption::MenuPoint(r, 200).y, 44 + 20);
}

TEST_F(CaptionBarTest, TutorialOpensTheServersPageOrTheBuiltInOneButNothingElse) {
    caption->SetUpdateCheckEnabled(false);
    Attach();
    FakeOpener opener;
    {
        ProfileValues profile(R"({"server_settings": {"jcurl": ""}})");
        Command(0, SPartCaption::kMenuTutorial);
        ASSERT_TRUE(opener.WaitForStarts(1));
        EXPECT_EQ(opener.Starts()[0], (std::vector<std::string>{Narrow(shellui::kTutorialPageUrl)}));
    }
    {
        // A refused address produces no record to wait for. This one and the next, which contains
        // a space, are caught by the final count of two starts.
        ProfileValues profile(R"({"server_settings": {"jcurl": "file:///bin/sh"}})");
        Command(0, SPartCaption::kMenuTutorial);
    }
    {
        ProfileValues profile(R"({"server_settings": {"jcurl": "https://guide.test/a b"}})");
        Command(0, SPartCaption::kMenuTutorial);
    }
    {
        ProfileValues profile(R"({"server_settings": {"jcurl": "https://guide.test/start?x=1"}})");
        Command(0, SPartCaption::kMenuTutorial);
        ASSERT_TRUE(opener.WaitForStarts(2));
    }
    // Gives a wrongly started opener time to write its record before the starts are counted.
    testsupport::PumpFor(200);
    const auto starts = opener.Starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1], (std::vector<std::string>{"https://guide.test/start?x=1"}));
}

TEST_F(CaptionBarTest, CustomerServiceFromTheMenuNamesTheMenuAsSource) {
    caption->SetUpdateCheckEnabled(false);
    Attach();
    FakeOpener opener;
    // Stays alive to the end of the test, because the expected address is built from the same
    // profile values.
    ProfileValues profile(R"({"hosts": {"api": "https://api.test/"}, "user_id": "u1"})");
    Command(0, SPartCaption::kMenuCustomer);
    ASSERT_TRUE(opener.WaitForStarts(1));
    const std::string url = opener.Starts()[0].at(0);
    EXPECT_EQ(url, Narrow(ProductProfile::Instance().BuildCustomerServiceUrl(L"Tovanel投屏", L"pc_menu", 0,
                                                                            L"https://api.test/")));
    // Looks for the source in the address itself, since the comparison above would also pass if
    // the builder dropped that argument on both sides.
    EXPECT_NE(url.find("source=pc_menu"), std::string::npos);
}

TEST_F(CaptionBarTest, CloseQuestionAsksWithTheBoxAndReturnsItsAnswer) {
    caption->SetUpdateCheckEnabled(false);
    Attach();
    EXPECT_EQ(caption->QueryClose(false), 1);
    // The dialog's close button has its own result, 8, which callers can tell apart from the plain
    // no, 2.
    const struct {
        const wchar_t* button;
        int result;
    } cases[] = {{L"btn_ok", 1}, {L"btn_no", 2}, {L"btn_close", 8}};
    for (const auto& c : cases) {
        std::vector<SStringW> lines;
        SStringW title;
        // Queued before QueryClose because that call blocks in the box's modal loop until a button
        // is pressed. Texts are copied out inside the callback, as the box is gone once the call
        // returns.
        InsideModal([&] {
            auto* box = dynamic_cast<SDlgTipChina*>(SHostWnd::FromHwnd(CMgrModalStack::Instance()->GetTopWindow()));
            ASSERT_NE(box, nullptr);
            lines = box->GetLines();
            title = box->FindChildByName(L"title_name")->GetWindowText();
            box->FindChildByName(c.button)->FireCommand();
        });
        EXPECT_EQ(caption->QueryClose(true), c.result);
        EXPECT_EQ(lines, (std::vector<SStringW>{L"是否关闭客户端?"}));
        EXPECT_EQ(title, SStringW(L"提示"));
    }
}

TEST_F(CaptionBarTest, FeedbackAndAboutOpenTheirPagesInTheWebDialog) {
    caption->SetUpdateCheckEnabled(false);
    Attach();
    ProfileValues profile(R"({"hosts": {"api": "http://api.test/", "feedback": "http://fb.test/"},
                              "feedback_sign_key": "0123456789abcdefghijklmnopqr"})");
    // Built after the profile values are in place, so the expected addresses come from the same
    // hosts and key the dialogs will read.
    const struct {
        int id;
        int kind;
        std::wstring url;
    } cases[] = {{SPartCaption::kMenuFeedback, SDlgWke::kFeedbackPage, BuildFeedbackPageUrl()},
                 {SPartCaption::kMenuAbout, SDlgWke::kAboutPage, BuildAboutPageUrl()}};
    for (const auto& c : cases) {
        int kind = 0;
        std::wstring url;
        HWND owner = nullptr;
        // Reads everything from the dialog before firing its close button, which ends the modal
        // loop and lets the Command call below return.
        InsideModal([&] {
            auto* dlg = dynamic_cast<SDlgWke*>(SHostWnd::FromHwnd(CMgrModalStack::Instance()->GetTopWindow()));
            ASSERT_NE(dlg, nullptr);
            kind = dlg->GetPageKind();
            url = dlg->GetPageUrl();
            owner = ::GetParent(dlg->m_hWnd);
            dlg->FindChildByName(L"btn_close")->FireCommand();
        });
        Command(0, c.id);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(url, c.url);
        EXPECT_NE(owner, nullptr);
        // Attach put the host in the same stack, yet 0 is expected: the count covers open modal
        // dialogs, not registered windows.
        EXPECT_EQ(CMgrModalStack::Instance()->GetCount(), 0);
    }
}

TEST_F(CaptionBarTest, CommunityPageGoesThroughTheApiHostForAKnownUser) {
    caption->SetUpdateCheckEnabled(false);
    Attach();
    FakeOpener opener;
    {
        // The quote in the user id checks the escaping: u"1 must appear as u\"1 inside the JSON,
        // which is then URL-encoded as a whole into the param value.
        ProfileValues profile(R"({"hosts": {"api": "https://api.test/"}, "user_id": "u\"1"})");
        caption->OpenCommunityPage(L"https://club.test/t?id=5");
        ASSERT_TRUE(opener.WaitForStarts(1));
        const std::string json = R"({"url":"https://club.test/t?id=5","u_id":"u\"1"})";
        EXPECT_EQ(opener.Starts()[0].at(0),
                  "https://api.test/Index/UserLogin/Ferrolin?param=" + UrlEncode(json, false));
    }
    {
        ProfileValues profile(R"({"user_id": ""})");
        caption->OpenCommunityPage(L"file:///bin/sh");  // refused
        caption->OpenCommunityPage(L"");
        // The opener has already counted the start from the block above, so two means one new
        // start from these two calls: the built-in page for the empty address.
        ASSERT_TRUE(opener.WaitForStarts(2));
    }
    testsupport::PumpFor(200);
    ASSERT_EQ(opener.Starts().size(), 2u);
    EXPECT_EQ(opener.Starts()[1].at(0), Narrow(shellui::kCommunityPageUrl));
}
