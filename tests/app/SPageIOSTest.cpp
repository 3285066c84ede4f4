// The iPhone page in a small main window of the tests, with the program's
// own layouts: the receiver name, the Bonjour service in each of its states
// (fake systemctl, the real setup helper), the start results and their boxes,
// the device limit at the connection query, AirPlay sessions of the stand-in
// library opening and closing frames, and a stop that never hangs on a start.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PageTestHost.h"
#include "app/pages/SPageIOS.h"
#include "foundation/ui/UserMessages.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "ios/airplaylib/ZvSimController.h"
#include "platform/WinMessage.h"
#include "support/FakeSystemctl.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "support/Waits.h"
#include "uikit/soui/SWindow.h"

using namespace pagetest;
using testsupport::CeilingMs;
using testsupport::PumpUntil;

namespace {

const char* kAvahi = "avahi-daemon.service";
const char* kRunning = "LoadState=loaded\nActiveState=active\nSubState=running\n";
const char* kStopped = "LoadState=loaded\nActiveState=inactive\nSubState=dead\n";

TEST(SPageIOSName, ReceiverNameIsCutToTwentyCharacters) {
    const struct {
        std::wstring computer;
        std::string expected;
    } cases[] = {
        {L"OFFICE-PC-WORKSTATION-7", "[Zv]OFFICE-PC-WORKST..."},
        {L"ABCDEFGHIJKLMNOP", "[Zv]ABCDEFGHIJKLMNOP"},  // exactly 20 with the prefix
        {L"ABCDEFGHIJKLMNOPQ", "[Zv]ABCDEFGHIJKLMNOP..."},
        {L"获取失败", "[Zv]获取失败"},
        // Chinese characters count one each although they take three bytes.
        {L"一二三四五六七八九十一二三四五六七", "[Zv]一二三四五六七八九十一二三四五六..."},
        {L"", "[Zv]"},
    };
    for (const auto& c : cases) EXPECT_EQ(SPageIOS::ReceiverName(c.computer), c.expected);

    // A character whose first byte promises more bytes than are left ends
    // the cut at the end of the text, never beyond it.
    EXPECT_EQ(SPageIOS::Utf8Truncate("ab\xF0\x9F", 5), "ab\xF0\x9F");
    EXPECT_EQ(SPageIOS::Utf8Truncate("a\xE4\xB8\xADz", 2), "a\xE4\xB8\xAD");
    EXPECT_EQ(SPageIOS::Utf8Truncate("\xF0\x9F\x98\x80xy", 2), "\xF0\x9F\x98\x80x");
}

class SPageIOSTest : public testing::Test {
protected:
    void SetUp() override {
        sim = SimController();
        if (!sim) GTEST_SKIP() << "the stand-in AirPlay library is not beside the tests: "
                               << IOS::AirPlayLibrary::Instance().LoadError();
        toolkit = std::make_unique<PageToolkit>();
        host = std::make_unique<PageTestHost>(L"LAYOUT:page_host");
        ASSERT_TRUE(host->Create());
        page = std::make_unique<SPageIOS>();
        page->SetHelperPath((testsupport::BinDir() / "kelprep").wstring());
        page->Init(host->FindChildByName(L"page_ios"));
        host->SetPages({page.get()});
        host->startIPhoneService = [this] { return page->StartAirPlay(); };
    }
    void TearDown() override {
        if (page) {
            page->Stop();
            EXPECT_TRUE(PumpUntil([&] { return page->IsStopped(); })) << "the page stops";
        }
        page.reset();
        host.reset();
        toolkit.reset();
    }

    bool LoadingVisible() { return host->FindChildByName(L"do_loading")->IsVisible(); }
    std::wstring LoadingTip() { return host->FindChildByName(L"txt_loadtip")->GetWindowText().c_str(); }

    // Connects a phone on a thread of its own (the library answers on its
    // threads, while this thread handles the page's messages).
    int Connect(const std::string& key, const std::string& name) {
        std::atomic<bool> done{false};
        int id = -2;
        std::thread phone([&] {
            id = sim->Connect(key, name, CeilingMs());
            done = true;
        });
        PumpUntil([&] { return done.load(); });
        phone.join();
        return id;
    }

    // Starts the receiver with the service running; the result message arrives.
    void StartRunning() {
        systemctl.SetUnit(kAvahi, kRunning);
        ASSERT_EQ(page->StartAirPlay(), 0);
        ASSERT_TRUE(PumpUntil([&] { return !LoadingVisible(); }));
        ASSERT_TRUE(sim->IsRunning());
    }

    IZvSimController* sim = nullptr;
    testsupport::FakeSystemctl systemctl;
    std::unique_ptr<PageToolkit> toolkit;
    std::unique_ptr<PageTestHost> host;
    std::unique_ptr<SPageIOS> page;
};

TEST_F(SPageIOSTest, RunningServiceStartsTheReceiverUnderTheComputersName) {
    host->settings.resoulution = 1;  // 1280 x 720
    host->FindChildByName(L"text_devicename")->SetWindowText(L"OFFICE-PC-WORKSTATION-7");
    systemctl.SetUnit(kAvahi, kRunning);
    BoxWatcher boxes;
    ASSERT_EQ(page->StartAirPlay(), 0);
    EXPECT_TRUE(LoadingVisible());
    EXPECT_EQ(LoadingTip(), L"投屏服务启动中");
    ASSERT_TRUE(PumpUntil([&] { return !LoadingVisible(); })) << "the result hides the overlay";
    EXPECT_TRUE(boxes.Boxes().empty());

    const ZvSimReceiverLog log = sim->ReceiverLog();
    EXPECT_EQ(log.name, "[Zv]OFFICE-PC-WORKST...");
    EXPECT_EQ(log.width, 1280);
    EXPECT_EQ(log.height, 720);
    EXPECT_EQ(log.mirrorWidth, 1280);
    EXPECT_EQ(log.mirrorHeight, 720);
    EXPECT_EQ(log.mirrorArgs[0], 60);
    EXPECT_EQ(log.mirrorArgs[1], 60);
    EXPECT_TRUE(sim->IsRunning());
    EXPECT_TRUE(systemctl.Changes().empty()) << "a running service is left alone";

    // The settings dialog closed with another resolution.
    host->settings.resoulution = 2;  // 854 x 480
    page->ApplyMirrorSettings();
    EXPECT_EQ(sim->ReceiverLog().mirrorWidth, 854);
    EXPECT_EQ(page->GetMirrorHeight(), 480);
}

TEST_F(SPageIOSTest, StartResultsShowTheirTexts) {
    const struct {
        int result;
        const wchar_t* text;  // null: no box
    } cases[] = {{0, nullptr}, {-1, L"Bonjour服务异常,请修复"}, {1, L"未知错误"}, {2, L"未知错误"}, {-7, L"未知错误"}};
    systemctl.SetUnit(kAvahi, kRunning);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        sim->SetStartResult(c.result);
        BoxWatcher boxes;
        ASSERT_EQ(page->StartAirPlay(), 0);
        ASSERT_TRUE(PumpUntil([&] { return !LoadingVisible() && (!c.text || !boxes.Boxes().empty()); }));
        if (!c.text) {
            EXPECT_TRUE(boxes.Boxes().empty());
            continue;
        }
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const SeenBox box = boxes.Boxes()[0];
        EXPECT_EQ(box.title, L"错误");
        EXPECT_EQ(box.okText, L"确认");
        EXPECT_EQ(box.noText, L"");
        EXPECT_EQ(box.lines, std::vector<std::wstring>{c.text});
    }
}

TEST_F(SPageIOSTest, StoppedServiceIsStartedByTheHelperAndTheReceiverStartsAgain) {
    systemctl.SetUnit(kAvahi, kStopped);
    systemctl.SetAfter(kAvahi, "start", kRunning);
    BoxWatcher boxes(1);
    EXPECT_EQ(page->StartAirPlay(), SPageIOS::kBonjourNotReady);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, L"提示");
    EXPECT_EQ(boxes.Boxes()[0].okText, L"启动服务");
    EXPECT_EQ(boxes.Boxes()[0].lines,
              std::vector<std::wstring>{L"检测到Bonjour服务处于关闭状态,苹果投屏需要Bonjour服务支持"});
    EXPECT_EQ(page->BonjourJobCommandLine(), L"--type 1 --name Bonjour Service");
    EXPECT_FALSE(sim->IsRunning());

    // The once-a-second poll finds the service running and starts again,
    // with no user action.
    ASSERT_TRUE(PumpUntil([&] { return host->Record().airPlayStarts == 1; }));
    EXPECT_EQ(host->Record().airPlayStartResults, std::vector<int>{0});
    EXPECT_EQ(systemctl.Changes(), std::vector<std::string>{"start avahi-daemon.service"});
    EXPECT_FALSE(page->HasBonjourJob());
    ASSERT_TRUE(PumpUntil([&] { return sim->IsRunning() && !LoadingVisible(); }));
    EXPECT_EQ(boxes.Boxes().size(), 1u);

    // The poll has ended: more time gives no further start and no more
    // systemctl calls but the helper's last query, which it may have started
    // just before it was stopped (stopping it leaves its child running).
    const std::vector<std::string> before = systemctl.Calls();
    PumpUntil([] { return false; }, 2500);
    EXPECT_EQ(host->Record().airPlayStarts, 1);
    const std::vector<std::string> after = systemctl.Calls();
    ASSERT_GE(after.size(), before.size());
    EXPECT_LE(after.size(), before.size() + 1);
    if (after.size() > before.size()) EXPECT_EQ(after.back().rfind("show", 0), 0u) << after.back();
}

TEST_F(SPageIOSTest, MissingServiceOffersTheInstallerAndStopsPollingWhenItFails) {
    // No unit at all: the query fails as for a service that is not installed.
    BoxWatcher boxes(1);
    EXPECT_EQ(page->StartAirPlay(), SPageIOS::kBonjourNotReady);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, L"错误");
    EXPECT_EQ(boxes.Boxes()[0].okText, L"安装服务");
    EXPECT_EQ(boxes.Boxes()[0].lines,
              std::vector<std::wstring>{L"苹果投屏需要Bonjour服务支持,请进行Bonjour服务的安装"});
    EXPECT_EQ(page->BonjourJobCommandLine(), L"--type 0 --name Bonjour Service");

    // The helper cannot install the package here and ends; the poll sees
    // that nothing will start the service any more and stops.
    ASSERT_TRUE(PumpUntil([&] { return !page->HasBonjourJob(); }));
    const size_t calls = systemctl.Calls().size();
    PumpUntil([] { return false; }, 2500);
    EXPECT_EQ(systemctl.Calls().size(), calls) << "no polling after the helper gave up";
    EXPECT_EQ(host->Record().airPlayStarts, 0);
    EXPECT_TRUE(systemctl.Changes().empty());

    // A retry asks again; declining changes nothing and starts no helper.
    boxes.SetAnswer(8);
    EXPECT_EQ(page->StartAirPlay(), SPageIOS::kBonjourNotReady);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_FALSE(page->HasBonjourJob());
}

TEST_F(SPageIOSTest, AHelperStillRunningIsReportedInsteadOfAnotherStart) {
    systemctl.SetUnit(kAvahi, kStopped);
    // A helper that takes its time (the page ends it when it goes).
    testsupport::TempDir dir("tovanel-slowhelper");
    const auto helper = dir.path() / "kelprep";
    std::ofstream(helper) << "#!/bin/sh\nexec sleep 600\n";
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    page->SetHelperPath(helper.wstring());
    BoxWatcher boxes(1);
    EXPECT_EQ(page->StartAirPlay(), SPageIOS::kBonjourNotReady);
    ASSERT_TRUE(page->HasBonjourJob());
    EXPECT_EQ(page->StartAirPlay(), SPageIOS::kBonjourNotReady);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].title, L"错误");
    EXPECT_EQ(boxes.Boxes()[1].lines, std::vector<std::wstring>{L"Bonjour服务支持启动组件正在运行"});
}

TEST_F(SPageIOSTest, SessionsOpenFramesAndTheLimitRefusesNewPhones) {
    StartRunning();
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i) {
        const int id = Connect("phone-" + std::to_string(i), "iPhone " + std::to_string(i));
        ASSERT_GT(id, 0);
        ids.push_back(id);
    }
    EXPECT_EQ(host->FrameCount(), 5u);
    EXPECT_EQ(page->FrameCount(), 5u);
    HostRecord r = host->Record();
    ASSERT_EQ(r.listUpdates.size(), 5u);
    EXPECT_EQ(r.listUpdates[0].name, L"iPhone 0");
    EXPECT_EQ(r.listUpdates[0].state, 1);
    EXPECT_TRUE(r.listUpdates[0].iPhone);
    EXPECT_EQ(r.listUpdates[0].frame, reinterpret_cast<SDlgFrame*>(host->Frame(0)));
    ASSERT_NE(host->Frame(0)->airplay, nullptr);
    EXPECT_EQ(host->Frame(0)->deviceName, L"iPhone 0");

    // A sixth phone is refused at its query, and the main window says why.
    EXPECT_EQ(Connect("phone-new", "iPhone new"), 0);
    ASSERT_TRUE(PumpUntil([&] { return host->Record().deviceLimits == 1; }));
    // A known phone passes the query; the main window then makes no frame.
    EXPECT_GT(Connect("phone-1", "iPhone 1"), 0);
    ASSERT_TRUE(PumpUntil([&] { return host->Record().deviceLimits == 2; }));
    EXPECT_EQ(host->FrameCount(), 5u);
    EXPECT_EQ(page->FrameCount(), 5u);

    // The known phone's second session had no frame and was ended at once;
    // that end forgot phone-1 (all its entries).
    EXPECT_TRUE(PumpUntil([&] { return page->KnownDeviceCount() == 4u; }));

    // A phone ends mirroring: its session stops, its frame closes and goes,
    // and its row leaves the list.
    ASSERT_TRUE(sim->PhoneStop(ids[2]));
    // The session's end reaches the page through messages: keep handling them.
    ASSERT_TRUE(PumpUntil([&] { return page->FrameCount() == 4; }));
    EXPECT_TRUE(PumpUntil([&] { return sim->PhoneState(ids[2]) == ZvSimPhoneState::Ended; }));
    EXPECT_EQ(page->KnownDeviceCount(), 3u) << "the ended phone is forgotten";
    PageTestFrame* ended = host->Frame(2);
    const auto messages = ended->Messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), L"close"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), L"destroyed"), messages.end());
    r = host->Record();
    const DeviceListItem& last = r.listUpdates.back();
    EXPECT_EQ(last.state, 4);
    EXPECT_EQ(last.frame, reinterpret_cast<SDlgFrame*>(ended));
    EXPECT_TRUE(last.name.empty());
    // Room again for a new phone.
    EXPECT_GT(Connect("phone-new", "iPhone new"), 0);
    EXPECT_EQ(page->FrameCount(), 5u);
}

TEST_F(SPageIOSTest, PhoneNamesAreCappedValues) {
    StartRunning();
    const std::string longName = "%s%n%d" + std::string(200, 'x');
    ASSERT_GT(Connect("phone-a", longName), 0);
    const HostRecord r = host->Record();
    ASSERT_EQ(r.listUpdates.size(), 1u);
    EXPECT_EQ(r.listUpdates[0].name.size(), 64u);
    EXPECT_EQ(r.listUpdates[0].name.substr(0, 6), L"%s%n%d");
}

TEST_F(SPageIOSTest, KnownDevicesAreForgottenByConnectionId) {
    // The library's connection ids: a phone may connect more than once.
    EXPECT_TRUE(page->OnConnectQuery(901, "same-phone", 10));
    EXPECT_TRUE(page->OnConnectQuery(902, "same-phone", 10));
    EXPECT_TRUE(page->OnConnectQuery(903, "other", 5));
    EXPECT_TRUE(page->OnConnectQuery(904, nullptr, -1)) << "no identity bytes: an empty key";
    EXPECT_EQ(page->KnownDeviceCount(), 4u);
    // The end of one connection forgets every entry of its phone.
    page->OnSessionEnd(902);
    EXPECT_EQ(page->KnownDeviceCount(), 2u);
    page->OnSessionEnd(12345);  // unknown: nothing
    EXPECT_EQ(page->KnownDeviceCount(), 2u);
    page->OnSessionEnd(903);
    page->OnSessionEnd(904);
    EXPECT_EQ(page->KnownDeviceCount(), 0u);
}

TEST_F(SPageIOSTest, StopNeverHangsOnAStartThatIsStillRunning) {
    systemctl.SetUnit(kAvahi, kRunning);
    StartRunning();
    // The next start has to wait for a slow library stop.
    sim->SetStopDelayMs(CeilingMs(5000));
    ASSERT_EQ(page->StartAirPlay(), 0);
    page->Stop();
    EXPECT_FALSE(page->IsStopped()) << "returns while the start thread still waits";
    EXPECT_TRUE(PumpUntil([&] { return page->IsStopped(); }, CeilingMs(30000)));
}

}  // namespace
