// The bottom bar in a main-window stand-in with the stand-in advertising
// library: version text, the update button's rule, the links, the update
// command reaching the caption bar, ads switched off and a missing library.
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "app/shellui/SPartBottom.h"
#include "app/shellui/SPartCaption.h"
#include "app/shellui/ShellLinks.h"
#include "platform/WinMessage.h"
#include "uikit/soui/CMgrModalStack.h"

using namespace shelltest;
using namespace SOUI;

namespace {

// The fixture builds the host window and registers the bottom part as a message receiver, but
// leaves the bar itself to Attach. That gap lets a test put profile values or a library path in
// place before the bar is constructed.
class BottomBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramUi();
        ASSERT_NE(host.Create(nullptr, 0, 0, 40, 40, 900, 200), nullptr);
        bottomPart = dynamic_cast<SCtrlPart*>(host.Part(L"part_bottom"));
        ASSERT_NE(bottomPart, nullptr);
        host.AddMsgReceiver(bottomPart);
    }
    // Googletest runs this even after a failed assertion in SetUp, hence the null checks. The part
    // holds a raw pointer to the bar, so it is detached before the bar is freed, and the window
    // goes last because the bar was built on it.
    void TearDown() override {
        if (bottomPart) bottomPart->SetHandler(nullptr);
        bottom.reset();
        // The path is set through a static function, so the one from the missing-library test
        // would otherwise carry over into later tests.
        CBLLAdvertiseMgrLoader::SetLibraryPath(L"");
        if (host.m_hWnd) host.DestroyWindow();
    }
    // Assigning a second bar frees the first while the part still points at it. A test that
    // attaches twice must therefore call SetHandler(nullptr) and reset the old bar beforehand.
    SPartBottom& Attach() {
        bottom = std::make_unique<SPartBottom>(&host, bottomPart);
        bottomPart->SetHandler(bottom.get());
        return *bottom;
    }
    SWindow* Child(const wchar_t* name) { return bottomPart->FindChildByName(name); }
    // A build without the web view has no banner control at all.
    bool BannerHidden() const { return !bottom->GetBanner() || !bottom->GetBanner()->IsVisible(); }

    BarsHost host;
    SCtrlPart* bottomPart = nullptr;
    std::unique_ptr<SPartBottom> bottom;
};

}  // namespace

TEST(BottomBarRules, UpdateIsDueWhenTheLatestVersionComparesGreaterAsText) {
    // The rows pin text order around 241, not numeric order. "2410" is greater because it extends
    // "241", "3" is greater because its first character beats '2', and the empty text sorts before
    // everything. An equal version is not due.
    const struct {
        const wchar_t* latest;
        bool due;
    } cases[] = {{L"242", true}, {L"241", false}, {L"2410", true}, {L"240", false}, {L"", false}, {L"3", true}};
    for (const auto& c : cases) EXPECT_EQ(SPartBottom::IsUpdateDue(c.latest), c.due) << Narrow(c.latest);
}

TEST_F(BottomBarTest, ShowsVersionAndTheUpdateButtonOnlyWhenDue) {
    for (const char* latest : {"242", "241"}) {
        ProfileValues profile(std::string(R"({"latest_version": ")") + latest + R"("})");
        // On the second pass the first bar is still attached; it has to be detached and freed
        // before Attach builds one that sees the new profile.
        if (bottom) {
            bottomPart->SetHandler(nullptr);
            bottom.reset();
        }
        Attach();
        EXPECT_TRUE(bottom->IsInitialised());
        EXPECT_EQ(Child(L"version")->GetWindowText(), SStringW(L"版本号：v2.4.1"));
        // IsVisible yields a BOOL, so it is compared with FALSE to get a real bool for the
        // comparison: true is expected for 242, false for 241.
        EXPECT_EQ(Child(L"btn_update")->IsVisible() != FALSE, std::string(latest) == "242") << latest;
        EXPECT_NE(Child(L"btn_web"), nullptr);
        EXPECT_NE(Child(L"btn_customer"), nullptr);
    }
}

TEST_F(BottomBarTest, UpdateButtonRunsTheCaptionBarsManualCheck) {
    ProfileValues profile(R"({"latest_version": "250"})");
    auto* captionPart = dynamic_cast<SCtrlPart*>(host.Part(L"part_caption"));
    ASSERT_NE(captionPart, nullptr);
    host.AddMsgReceiver(captionPart);
    // Declared after the fixture's window exists and destroyed when the test body ends, before
    // TearDown runs, so the part must drop its pointer to it at the end of this test.
    SPartCaption caption(&host, captionPart);
    std::vector<bool> checks;
    SPartCaption::Services s;
    s.sendState = [](const std::string&) {};
    s.sendProgress = [](int) {};
    s.sendExit = [] {};
    s.checkUpdate = [&](HWND, const std::wstring&, bool manual) {
        checks.push_back(manual);
        // False reports that no updater was started, so the caption bar does not go on to close
        // the window.
        return false;
    };
    caption.SetServices(s);
    caption.SetUpdateCheckEnabled(false);  // no silent check at start-up
    captionPart->SetHandler(&caption);
    Attach();
    // Attaching the caption bar posts part of its start-up. Those steps run here while checks are
    // off, so the single true expected in the list below can come from the button alone.
    testsupport::PumpFor(50);
    caption.SetUpdateCheckEnabled(true);
    Child(L"btn_update")->FireCommand();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !checks.empty(); }));
    EXPECT_EQ(checks, (std::vector<bool>{true}));
    captionPart->SetHandler(nullptr);
    // The caption bar's start-up registers the host window in the modal stack, which outlives the
    // test. The fixture's TearDown does not undo that, so it is done here while the handle is
    // still valid.
    CMgrModalStack::Instance()->RemoveWindow(host.m_hWnd);
}

TEST_F(BottomBarTest, LinksOpenTheProductSiteAndCustomerService) {
    FakeOpener opener;
    ProfileValues profile(R"({"product_page_url": "https://product.test/", "hosts": {"api": "https://api.test/"}})");
    Attach();
    Child(L"btn_web")->FireCommand();
    // The opener is shared by both links and its count is cumulative, so the second wait asks for
    // two.
    ASSERT_TRUE(opener.WaitForStarts(1));
    Child(L"btn_customer")->FireCommand();
    ASSERT_TRUE(opener.WaitForStarts(2));
    std::vector<std::string> got;
    for (const auto& start : opener.Starts()) got.push_back(start.at(0));
    // Records are ordered by when the child processes finished, so both lists are sorted to
    // compare the addresses regardless of that order.
    std::sort(got.begin(), got.end());
    const std::string service = Narrow(
        ProductProfile::Instance().BuildCustomerServiceUrl(L"Tovanel投屏", L"pc_button", 0, L"https://api.test/"));
    std::vector<std::string> want = {"https://product.test/", service};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST_F(BottomBarTest, WithoutAdsTheBannerStaysHiddenButTheLibraryIsLoaded) {
    ProfileValues profile(R"({"ads_enabled": false, "hosts": {"ads": "http://ads.test/"}})");
    SPartBottom& bar = Attach();
    EXPECT_TRUE(BannerHidden());
    if (bar.GetBanner()) {
        // An ads host is configured, so an empty url shows that switching ads off keeps the
        // address from being set, beyond merely hiding the control.
        EXPECT_TRUE(bar.GetBanner()->GetAttribute(L"url").IsEmpty());
    }
    EXPECT_TRUE(bar.GetAdUi().IsLibraryLoaded());
    EXPECT_NE(bar.GetAdUi().GetManager(), nullptr);
}

TEST_F(BottomBarTest, MissingLibraryHidesTheBannerAndTheRestWorks) {
    // Ads are enabled and have a host, so where a banner exists, its being hidden comes from the
    // missing library and not from the profile. Version 242 makes the update button due, to show
    // the rest of the bar still follows its own rules.
    ProfileValues profile(R"({"ads_enabled": true, "latest_version": "242", "hosts": {"ads": "http://ads.test/"}})");
    CBLLAdvertiseMgrLoader::SetLibraryPath(L"/nonexistent/adv.so");
    SPartBottom& bar = Attach();
    EXPECT_FALSE(bar.GetAdUi().IsLibraryLoaded());
    EXPECT_TRUE(BannerHidden());
    EXPECT_TRUE(bar.IsInitialised());
    EXPECT_TRUE(Child(L"btn_update")->IsVisible());
    EXPECT_EQ(Child(L"version")->GetWindowText(), SStringW(L"版本号：v2.4.1"));
    // A page click without a library only asks for nothing.
    bar.GetAdUi().OnAdClick({L"a", L"b", L"c"});
    // Copy-data records are not scripts any more: ignored.
    ::SendMessageW(host.m_hWnd, WM_COPYDATA, 0, 0);
}
