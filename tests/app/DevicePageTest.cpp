// The device page with its list: scans against a fake adb and a fake sysfs,
// the merge of scan results into the rows, each row's look, the connect road
// for Android phones and iPhones with its boxes, session rows of the other
// pages, the setup helper (arguments, results, a hung helper), the usbmuxd
// check and a foreign listener on its port, and the page's stop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "DevicePageHarness.h"

using namespace SOUI;
using devpage::AsFrame;
using devpage::DevicePageRig;
using devpage::ForeignListener;
using devpage::TestFrame;
using testsupport::PumpFor;
using testsupport::PumpUntil;

namespace {

Android::AdbDevice Adb(const wchar_t* serial, const wchar_t* name) {
    Android::AdbDevice d;
    d.serial = serial;
    d.name = name;
    d.ready = true;
    return d;
}

IOS::UsbIPhoneInfo IPhone(const wchar_t* udid, const wchar_t* name, bool driver, bool paired) {
    return IOS::UsbIPhoneInfo{udid, name, driver, paired};
}

class DevicePageTest : public ::testing::Test {
protected:
    DevicePageRig rig;

    // Two Android phones and a third one adb lists unauthorized and offline.
    void TwoAndroidPhones() {
        rig.adb.SetDevices("SER1\tdevice\nUNAUTH\tunauthorized\nOFFL\toffline\n192.168.5.9:5555\tdevice\n");
        rig.adb.SetProp("SER1", "ro.product.brand", "Google\n");
        rig.adb.SetProp("SER1", "ro.product.model", "Pixel 7\n");
        rig.adb.SetProp("192.168.5.9:5555", "ro.product.brand", "Xiaomi\n");
        rig.adb.SetProp("192.168.5.9:5555", "ro.product.model", "13\n");
    }
    void AnIPhone(bool withRule) {
        rig.usb.AddDevice("1-3", 0x05ac, 0x12a8, 0, devpage::kUdid, "usb");
        rig.usb.AddInterface("1-3", 0, 0x06, "");
        if (withRule)
            std::ofstream(rig.rules.path() / WdiHelper::RuleFileName("iphone_zv.inf", devpage::kUdid)) << "# rule\n";
    }
    const DeviceListItem& Row(int i) { return *rig.Adapter().ItemAt(i); }
    std::wstring ButtonText(int row) { return std::wstring(rig.RowChild(row, L"btn_connect")->GetWindowText()); }
    bool ButtonEnabled(int row) { return !rig.RowChild(row, L"btn_connect")->IsDisabled(TRUE); }
    std::wstring SkinOf(int row, const wchar_t* child) {
        ISkinObj* skin = rig.RowChild(row, child)->GetBkgndSkin();
        return skin ? std::wstring(skin->GetName()) : std::wstring();
    }
    // Clicks a row's button and waits until the page has handled the click.
    void Connect(int row) {
        const int before = rig.main->connectClicks;
        rig.ClickConnect(row);
        ASSERT_TRUE(PumpUntil([&] { return rig.main->connectClicks > before; }));
    }
    TestFrame* StartAndroid(int row) {
        const size_t before = rig.main->frames.size();
        Connect(row);
        if (rig.main->frames.size() != before + 1) return nullptr;
        return rig.main->frames.back().get();
    }
    LRESULT Send(UINT msg, WPARAM wp, LPARAM lp = 0) { return ::SendMessageW(rig.main->m_hWnd, msg, wp, lp); }
};

TEST_F(DevicePageTest, ScansListReadyPhonesWithTheirNamesAndCountThem) {
    TwoAndroidPhones();
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(2));
    EXPECT_EQ(rig.Names(), (std::vector<std::wstring>{L"Google Pixel 7", L"Xiaomi 13[WIFI]"}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Row(i).state, DeviceListItem::kIdle);
        EXPECT_TRUE(Row(i).usb);
        EXPECT_FALSE(Row(i).iPhone);
    }
    // The unauthorized phone is asked to reconnect on the first scan.
    EXPECT_EQ(rig.adb.CountRuns({"reconnect", "offline"}), 1u);
    SWindow* count = rig.main->FindChildByName(L"btn_checkdevice");
    EXPECT_TRUE(count->IsVisible(TRUE));
    EXPECT_EQ(std::wstring(count->GetWindowText()), L"已识别2台设备");
    EXPECT_FALSE(rig.main->FindChildByName(L"wnd_device")->IsVisible(TRUE));

    // All phones gone: the count hides and the placeholder shows.
    rig.adb.SetDevices("");
    ASSERT_TRUE(rig.Rescan());
    EXPECT_EQ(rig.Adapter().GetCount(), 0);
    EXPECT_FALSE(count->IsVisible(TRUE));
    EXPECT_TRUE(rig.main->FindChildByName(L"wnd_device")->IsVisible(TRUE));
}

TEST_F(DevicePageTest, WirelessAdbSwitchRunsTcpipAndConnectAndListsThePhoneOverWifi) {
    rig.adb.SetDevices("SER1\tdevice\n");
    rig.adb.SetProp("SER1", "ro.product.brand", "Google\n");
    rig.adb.SetProp("SER1", "ro.product.model", "Pixel 7\n");
    rig.adb.Write("wlan0/SER1", "192.168.50.7\n");
    rig.adb.Write("reachable/192.168.50.7:5555", "");
    rig.adb.SetProp("192.168.50.7:5555", "ro.product.brand", "Google\n");
    rig.adb.SetProp("192.168.50.7:5555", "ro.product.model", "Pixel 7\n");
    rig.Start([&](SPageDevice&) { rig.main->autoWifiAdb = true; });
    // The first scan switches the phone; a timer's scan may list it over
    // Wi-Fi before the rows are looked at, so the switch is waited for as a
    // whole (Rescan waits for the scan under way first).
    ASSERT_TRUE(rig.Rescan());
    EXPECT_EQ(rig.adb.CountRuns({"tcpip", "5555"}), 1u);
    EXPECT_EQ(rig.adb.CountRuns({"connect", "192.168.50.7:5555"}), 1u);
    ASSERT_TRUE(rig.Rescan());
    EXPECT_EQ(rig.Names(), (std::vector<std::wstring>{L"Google Pixel 7", L"Google Pixel 7[WIFI]"}));
    // Listed over Wi-Fi now: no second switch.
    ASSERT_TRUE(rig.Rescan());
    EXPECT_EQ(rig.adb.CountRuns({"tcpip", "5555"}), 1u);
}

TEST_F(DevicePageTest, ADeviceChangeScansForTenTimerMessagesThenTheTimerStops) {
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(0));
    const int afterInit = rig.Page().ScanCountdown();
    Send(WM_DEVICECHANGE, 0x8001);  // not a change the page follows
    EXPECT_EQ(rig.Page().ScanCountdown(), afterInit);

    Send(WM_DEVICECHANGE, DBT_DEVICEARRIVAL);
    EXPECT_EQ(rig.Page().ScanCountdown(), SPageDevice::kScanCountdown);
    // The system timer and the scans' own reports count down together.
    ASSERT_TRUE(PumpUntil([&] { return rig.Page().ScanCountdown() <= 0 && !rig.Page().IsScanPending(); }, 60000));
    const int settled = rig.Page().ScanCountdown();
    PumpFor(1500);  // the timer is gone: nothing counts any more
    EXPECT_EQ(rig.Page().ScanCountdown(), settled);
    EXPECT_GE(settled, -1);
}

TEST_F(DevicePageTest, TheDriverHintTurnsRedForAnAdbInterfaceNobodyCanOpen) {
    rig.usb.AddDevice("1-4", 0x18d1, 0x4ee7, 0, "SER9", "usb");
    rig.usb.AddInterface("1-4", 1, 0xff, "");
    rig.usb.SetAttribute("1-4:1.1", "bInterfaceSubClass", "42\n");
    rig.usb.SetAttribute("1-4:1.1", "bInterfaceProtocol", "01\n");
    rig.Start();
    SWindow* link = rig.main->FindChildByName(L"link_installdev");
    EXPECT_EQ(std::wstring(link->GetWindowText()), L"存在未安装驱动设备");

    // The phone's device node can be opened now.
    std::filesystem::create_directories(rig.devfs.path() / "001");
    std::ofstream(rig.devfs.path() / "001" / "005") << "";
    Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
    EXPECT_EQ(std::wstring(link->GetWindowText()), L"已连接但无法识别设备？");
}

TEST_F(DevicePageTest, ASecondRefreshWhileAScanRunsStartsNoScanButStillRedrawsTheList) {
    rig.adb.Hang("devices");
    rig.Start();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rig.adb.CountRuns({"devices"}) == 1; }));
    SWindow* flush = rig.main->FindChildByName(L"btn_flush");
    rig.Adapter().SessionItems().push_back(DeviceListItem{L"会话", L"", false, false, false, false, 1, nullptr});
    flush->FireCommand();
    flush->FireCommand();
    PumpFor(300);
    EXPECT_EQ(rig.adb.CountRuns({"devices"}), 1u);
    // The view was refreshed from the last lists: the session row shows.
    EXPECT_EQ(rig.List()->GetItemPanel(0)->FindChildByName(L"txt_devicename")->GetWindowText(), L"会话");
    EXPECT_FALSE(rig.main->FindChildByName(L"wnd_device")->IsVisible(TRUE));
}

TEST_F(DevicePageTest, ScanMergeKeepsRowStatesAndFailedRowsUntilAForcedRefresh) {
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(0));
    ASSERT_TRUE(rig.EndTimedScans());  // the rows below are the test's own
    DeviceAdapter& a = rig.Adapter();
    TestFrame frameA, frameB;
    ASSERT_TRUE(frameA.Create(nullptr, 0, 0, 0, 0, 60, 40));
    ASSERT_TRUE(frameB.Create(nullptr, 0, 0, 0, 0, 60, 40));
    a.Update({Adb(L"A", L"a"), Adb(L"B", L"b"), Adb(L"C", L"c")}, {}, false);
    a.UsbItems()[0].state = DeviceListItem::kRunning;
    a.UsbItems()[0].frame = AsFrame(&frameA);
    a.UsbItems()[1].state = DeviceListItem::kFailed;
    a.UsbItems()[1].frame = AsFrame(&frameB);
    a.UsbItems()[2].state = DeviceListItem::kRunning;

    // C (running) and B (failed) are gone, D is new: A keeps its state and
    // frame, C's row goes, B stays listed after the new rows.
    a.Update({Adb(L"D", L"d"), Adb(L"A", L"a")}, {}, false);
    ASSERT_EQ(rig.Names(), (std::vector<std::wstring>{L"a", L"d", L"b"}));
    EXPECT_EQ(Row(0).state, DeviceListItem::kRunning);
    EXPECT_EQ(Row(0).frame, AsFrame(&frameA));
    EXPECT_EQ(Row(2).state, DeviceListItem::kFailed);
    a.Update({Adb(L"D", L"d"), Adb(L"A", L"a")}, {}, false);
    EXPECT_EQ(rig.Names(), (std::vector<std::wstring>{L"a", L"d", L"b"}));

    // A forced refresh drops the failed row whose phone is gone and closes its frame.
    a.Update({Adb(L"D", L"d"), Adb(L"A", L"a")}, {}, true);
    EXPECT_EQ(rig.Names(), (std::vector<std::wstring>{L"a", L"d"}));
    ASSERT_TRUE(PumpUntil([&] { return !rig.main->showFrame.empty(); }));
    EXPECT_EQ(rig.main->showFrame.front(), std::make_pair(&frameB, 0));

    // A failed row still present: a forced refresh makes it idle without a frame.
    a.UsbItems()[1].state = DeviceListItem::kFailed;
    a.UsbItems()[1].frame = AsFrame(&frameA);
    a.Update({Adb(L"D", L"d"), Adb(L"A", L"a")}, {}, true);
    EXPECT_EQ(Row(1).state, DeviceListItem::kIdle);
    EXPECT_EQ(Row(1).frame, nullptr);

    // Session rows: a failed one goes only with a forced refresh.
    a.SessionItems() = {DeviceListItem{L"s1", L"", false, false, false, false, DeviceListItem::kFailed, nullptr},
                        DeviceListItem{L"s2", L"", false, false, false, false, DeviceListItem::kRunning, nullptr}};
    a.Update({}, {}, false);
    EXPECT_EQ(rig.Names(), (std::vector<std::wstring>{L"s1", L"s2"}));
    a.Update({}, {}, true);
    EXPECT_EQ(rig.Names(), (std::vector<std::wstring>{L"s2"}));
}

TEST_F(DevicePageTest, AnIPhoneRowTakesItsNameUntilItIsPairedAndHasItsDriver) {
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(0));
    DeviceAdapter& a = rig.Adapter();
    a.Update({}, {IPhone(L"U1", L"U1(未安装驱动)", false, false)}, false);
    EXPECT_TRUE(Row(0).iPhone);
    EXPECT_TRUE(Row(0).driverMissing);
    EXPECT_FALSE(Row(0).paired);

    a.Update({}, {IPhone(L"U1", L"U1", true, false)}, false);  // the driver came
    EXPECT_EQ(Row(0).name, L"U1");
    EXPECT_FALSE(Row(0).driverMissing);
    a.Update({}, {IPhone(L"U1", L"Tom 的 iPhone", true, true)}, false);  // trusted now
    EXPECT_EQ(Row(0).name, L"Tom 的 iPhone");
    EXPECT_TRUE(Row(0).paired);
    // Paired with its driver: a scan that could not read the name keeps it.
    a.Update({}, {IPhone(L"U1", L"U1", true, false)}, false);
    EXPECT_EQ(Row(0).name, L"Tom 的 iPhone");
    EXPECT_TRUE(Row(0).paired);
}

TEST_F(DevicePageTest, EachStateGivesTheRowItsButtonAndSessionRowsTheWifiIcon) {
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(0));
    ASSERT_TRUE(rig.EndTimedScans());  // the rows below are the test's own
    DeviceAdapter& a = rig.Adapter();
    a.Update({Adb(L"A", L"a"), Adb(L"B", L"b"), Adb(L"C", L"c"), Adb(L"D", L"d")}, {}, false);
    for (int s = 0; s < 4; ++s) a.UsbItems()[static_cast<size_t>(s)].state = s;
    a.SessionItems().push_back(DeviceListItem{L"AirPlay", L"", false, false, true, false, 1, nullptr});
    a.RedrawAll();
    PumpFor(0);
    const struct {
        const wchar_t* skin;
        const wchar_t* text;
        bool enabled;
    } looks[] = {{L"btn_lv_connect", L"连接", true},
                 {L"btn_lv_disconnect", L"断开", true},
                 {L"btn_lv_connecting", L"", false},
                 {L"btn_lv_error", L"", false}};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(SkinOf(s, L"btn_connect"), looks[s].skin);
        EXPECT_EQ(ButtonText(s), looks[s].text);
        EXPECT_EQ(ButtonEnabled(s), looks[s].enabled);
        EXPECT_EQ(SkinOf(s, L"img_type"), L"icon_usb");
    }
    EXPECT_EQ(SkinOf(4, L"img_type"), L"icon_wifi");
    EXPECT_EQ(ButtonText(4), L"断开");

    // The same panel shows another state after a redraw.
    a.UsbItems()[2].state = DeviceListItem::kIdle;
    a.RedrawItem(2);
    EXPECT_EQ(ButtonText(2), L"连接");
    EXPECT_TRUE(ButtonEnabled(2));

    // Pressing a disabled button sends nothing.
    const int clicks = rig.main->connectClicks;
    rig.ClickConnect(3);
    PumpFor(100);
    EXPECT_EQ(rig.main->connectClicks, clicks);
}

TEST_F(DevicePageTest, ClickingTheNameRaisesTheRowsFrameOnlyWhenItHasOne) {
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(0));
    ASSERT_TRUE(rig.EndTimedScans());  // the rows below are the test's own
    TestFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, 0, 0, 0, 0, 60, 40));
    rig.Adapter().Update({Adb(L"A", L"a"), Adb(L"B", L"b")}, {}, false);
    rig.Adapter().UsbItems()[1].frame = AsFrame(&frame);
    rig.Adapter().RedrawAll();
    PumpFor(0);
    rig.ClickName(0);
    rig.ClickName(1);
    ASSERT_TRUE(PumpUntil([&] { return !rig.main->showFrame.empty(); }));
    PumpFor(50);
    EXPECT_EQ(rig.main->showFrame, (std::vector<std::pair<TestFrame*, int>>{{&frame, 1}}));
}

// A phone lost mid-session: its row shows the failure while the frame closes,
// and once the frame has gone the row's 连接 starts a new session.
TEST_F(DevicePageTest, ALostPhonesRowConnectsAgainOnceItsFrameHasGone) {
    TwoAndroidPhones();
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(2));
    TestFrame* lost = StartAndroid(0);
    ASSERT_NE(lost, nullptr);
    Send(UM_SESSION_STARTED, reinterpret_cast<WPARAM>(lost));
    lost->connected = true;
    const std::wstring reason = L"手机已断开";
    Send(UM_DISCONNECT_TEXT, reinterpret_cast<WPARAM>(&reason), reinterpret_cast<LPARAM>(lost));
    EXPECT_EQ(lost->received, std::vector<UINT>{UM_CLOSE_FRAME});
    EXPECT_EQ(Row(0).state, DeviceListItem::kFailed);

    Send(UM_FRAME_FINISHED, reinterpret_cast<WPARAM>(lost));
    EXPECT_EQ(rig.main->frameOps.destroyed, std::vector<TestFrame*>{lost});
    EXPECT_EQ(Row(0).state, DeviceListItem::kIdle);
    EXPECT_EQ(Row(0).frame, nullptr);
    EXPECT_TRUE(ButtonEnabled(0));
    EXPECT_EQ(ButtonText(0), L"连接");
    TestFrame* again = StartAndroid(0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Row(0).state, DeviceListItem::kConnecting);
    EXPECT_EQ(Row(0).frame, AsFrame(again));
}

TEST_F(DevicePageTest, AnAndroidRowRunsThroughConnectingRunningAndBackToIdle) {
    TwoAndroidPhones();
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(2));
    TestFrame* frame = StartAndroid(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->calls, (std::vector<std::string>{"android Google Pixel 7|SER1|1280x720", "show"}));
    EXPECT_EQ(Row(0).state, DeviceListItem::kConnecting);
    EXPECT_EQ(Row(0).frame, AsFrame(frame));
    EXPECT_FALSE(ButtonEnabled(0));

    // A session start for a frame the page did not make is left to the other pages.
    TestFrame foreign;
    LRESULT result = 0;
    EXPECT_FALSE(rig.Page().ProcessWindowMessage(rig.main->m_hWnd, UM_SESSION_STARTED,
                                                 reinterpret_cast<WPARAM>(&foreign), 0, result));

    Send(UM_SESSION_STARTED, reinterpret_cast<WPARAM>(frame));
    EXPECT_EQ(Row(0).state, DeviceListItem::kRunning);
    EXPECT_EQ(ButtonText(0), L"断开");
    EXPECT_EQ(std::vector<std::string>(frame->calls.begin() + 2, frame->calls.end()),
              (std::vector<std::string>{"show centred", "rate -1"}));

    // "断开" closes the frame (a message posted to it).
    Connect(0);
    ASSERT_TRUE(PumpUntil([&] { return !frame->received.empty(); }));
    EXPECT_EQ(frame->received, std::vector<UINT>{WM_CLOSE});

    // The page holds usbmuxd once its first check has reported.
    ASSERT_TRUE(PumpUntil([&] { return rig.Page().IsUsbMuxdHeld(); }));
    const size_t statusQueries = rig.systemctl.Calls().size();
    Send(UM_SESSION_STOPPED, reinterpret_cast<WPARAM>(frame));
    EXPECT_EQ(Row(0).state, DeviceListItem::kIdle);
    EXPECT_EQ(Row(0).frame, nullptr);
    EXPECT_EQ(frame->calls.back(), "close");
    // Back at idle the page makes sure usbmuxd runs again.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rig.systemctl.Calls().size() > statusQueries; }));
    EXPECT_FALSE(rig.Page().IsStopped());
    Send(UM_FRAME_FINISHED, reinterpret_cast<WPARAM>(frame));
    EXPECT_EQ(rig.main->frameOps.destroyed, std::vector<TestFrame*>{frame});
    EXPECT_TRUE(PumpUntil([&] { return rig.Page().IsStopped(); }));
}

TEST_F(DevicePageTest, AClickActsOnThePhoneItWasMadeForEvenWhenTheRowsMoved) {
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(0));
    ASSERT_TRUE(rig.EndTimedScans());  // the rows below are the test's own
    DeviceAdapter& a = rig.Adapter();
    a.Update({Adb(L"A", L"phone a"), Adb(L"B", L"phone b")}, {}, false);
    PumpFor(0);
    rig.ClickConnect(0);  // phone a, posted
    // Before the click is handled a scan moves phone a behind phone b.
    a.Update({Adb(L"B", L"phone b")}, {}, false);
    a.Update({Adb(L"B", L"phone b"), Adb(L"A", L"phone a")}, {}, false);
    ASSERT_TRUE(PumpUntil([&] { return rig.main->framesAsked == 1; }));
    ASSERT_EQ(rig.main->frames.size(), 1u);
    EXPECT_EQ(rig.main->frames[0]->calls.front(), "android phone a|A|1280x720");
    EXPECT_EQ(Row(1).state, DeviceListItem::kConnecting);
    EXPECT_EQ(Row(0).state, DeviceListItem::kIdle);

    // A click whose phone is gone before it is handled does nothing.
    rig.ClickConnect(0);  // phone b
    a.Update({Adb(L"A", L"phone a")}, {}, false);
    PumpFor(100);
    EXPECT_EQ(rig.main->framesAsked, 1);
}

TEST_F(DevicePageTest, ARefusedFrameLeavesTheRowIdle) {
    TwoAndroidPhones();
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(2));
    rig.main->refuseFrames = true;
    Connect(0);
    EXPECT_EQ(rig.main->framesAsked, 1);
    EXPECT_EQ(Row(0).state, DeviceListItem::kIdle);
    EXPECT_EQ(Row(0).frame, nullptr);
    // No frame is held; a scan that a timer started meanwhile still ends.
    EXPECT_TRUE(PumpUntil([&] { return rig.Page().IsStopped(); }));
}

TEST_F(DevicePageTest, AnErrorMarksTheRowFailedAndClosesOnlyAStartedSession) {
    TwoAndroidPhones();
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(2));
    TestFrame* started = StartAndroid(0);
    TestFrame* never = StartAndroid(1);
    ASSERT_TRUE(started && never);
    started->connected = true;
    const std::wstring reason = L"手机已断开";
    Send(UM_DISCONNECT_TEXT, reinterpret_cast<WPARAM>(&reason), reinterpret_cast<LPARAM>(started));
    Send(UM_DISCONNECT_TEXT, reinterpret_cast<WPARAM>(&reason), reinterpret_cast<LPARAM>(never));
    EXPECT_EQ(started->received, std::vector<UINT>{UM_CLOSE_FRAME});
    EXPECT_TRUE(never->received.empty());
    EXPECT_EQ(Row(0).state, DeviceListItem::kFailed);
    EXPECT_EQ(Row(1).state, DeviceListItem::kFailed);
    EXPECT_FALSE(ButtonEnabled(1));

    // A failed row takes no clicks; a forced refresh closes its frame and makes it idle.
    rig.Adapter().OnButtonClick(1);
    PumpFor(50);
    EXPECT_EQ(rig.main->framesAsked, 2);
    rig.main->FindChildByName(L"btn_flush")->FireCommand();
    ASSERT_TRUE(PumpUntil([&] { return rig.main->showFrame.size() == 2; }));
    EXPECT_EQ(Row(1).state, DeviceListItem::kIdle);
    EXPECT_EQ(Row(1).frame, nullptr);
}

TEST_F(DevicePageTest, SessionRowsOfTheOtherPagesComeChangeAndGo) {
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(0));
    TestFrame wifi;
    ASSERT_TRUE(wifi.Create(nullptr, 0, 0, 0, 0, 60, 40));
    DeviceListItem record{L"Redmi Note 12", L"", false, false, false, false, DeviceListItem::kConnecting,
                          AsFrame(&wifi)};
    Send(UM_DEVICE_LIST_UPDATE, reinterpret_cast<WPARAM>(&record));
    ASSERT_EQ(rig.Adapter().SessionItems().size(), 1u);
    EXPECT_FALSE(rig.main->FindChildByName(L"wnd_device")->IsVisible(TRUE));
    EXPECT_FALSE(rig.main->FindChildByName(L"btn_checkdevice")->IsVisible(TRUE));

    record.state = DeviceListItem::kRunning;
    Send(UM_DEVICE_LIST_UPDATE, reinterpret_cast<WPARAM>(&record));
    ASSERT_EQ(rig.Adapter().SessionItems().size(), 1u);
    EXPECT_EQ(ButtonText(0), L"断开");
    EXPECT_EQ(SkinOf(0, L"img_type"), L"icon_wifi");
    // "断开" on a session row asks the main window to close that frame.
    Connect(0);
    ASSERT_TRUE(PumpUntil([&] { return !rig.main->showFrame.empty(); }));
    EXPECT_EQ(rig.main->showFrame.front(), std::make_pair(&wifi, 0));

    record.state = DeviceListItem::kRemove;
    Send(UM_DEVICE_LIST_UPDATE, reinterpret_cast<WPARAM>(&record));
    EXPECT_TRUE(rig.Adapter().SessionItems().empty());
    EXPECT_TRUE(rig.main->FindChildByName(L"wnd_device")->IsVisible(TRUE));
    // Removing a row that is not there adds nothing; a record without a frame names no row.
    Send(UM_DEVICE_LIST_UPDATE, reinterpret_cast<WPARAM>(&record));
    EXPECT_EQ(rig.Adapter().GetCount(), 0);
    rig.Adapter().Update({Adb(L"A", L"a")}, {}, false);
    DeviceListItem frameless{L"", L"", false, false, false, false, DeviceListItem::kRunning, nullptr};
    Send(UM_DEVICE_LIST_UPDATE, reinterpret_cast<WPARAM>(&frameless));
    EXPECT_EQ(Row(0).state, DeviceListItem::kIdle);
}

TEST_F(DevicePageTest, AnIPhoneWithoutItsDriverAsksAndRunsTheSetupHelperWithPlainArguments) {
    AnIPhone(false);
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(1));
    EXPECT_TRUE(Row(0).iPhone);
    EXPECT_TRUE(Row(0).driverMissing);
    EXPECT_FALSE(rig.main->FindChildByName(L"btn_restoreitunes")->IsVisible(TRUE));

    {  // Declined: nothing runs.
        tk::ScriptedBoxes boxes(rig.main->m_hWnd, {2});
        Connect(0);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].title, L"提示");
        EXPECT_EQ(boxes.shown[0].lines, std::vector<std::wstring>{L"首次使用苹果USB投屏，需安装苹果驱动后才能进行投屏！"});
        EXPECT_EQ(boxes.shown[0].okText, L"安装驱动");
        EXPECT_EQ(boxes.shown[0].noText, L"取消");
        EXPECT_TRUE(boxes.shown[0].ownerDisabled);
    }
    PumpFor(100);
    EXPECT_FALSE(rig.HelperRan());

    // Accepted: the helper gets the serial as one plain argument; on success
    // the page rescans and says so.
    tk::ScriptedBoxes boxes(rig.main->m_hWnd, {1, 1});
    Connect(0);
    ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 2; }));
    EXPECT_EQ(rig.HelperArgs(),
              (std::vector<std::string>{"--type", "install_libusbwin32", "--serial", devpage::kUdid}));
    EXPECT_EQ(boxes.shown[1].lines, std::vector<std::wstring>{SPageDevice::kDriverInstalledText});
    EXPECT_EQ(boxes.shown[1].okText, L"确认");
    EXPECT_EQ(boxes.shown[1].noText, L"取消");
    EXPECT_EQ(rig.main->framesAsked, 0);
}

TEST_F(DevicePageTest, AFailingHelperShowsTheFailure) {
    AnIPhone(false);
    rig.HelperExits(1);
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(1));
    tk::ScriptedBoxes boxes(rig.main->m_hWnd, {1, 1});
    Connect(0);
    ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 2; }));
    EXPECT_EQ(boxes.shown[1].lines, std::vector<std::wstring>{SPageDevice::kDriverInstallFailedText});
    EXPECT_EQ(boxes.shown[1].noText, L"");
}

TEST_F(DevicePageTest, WhileTheHelperRunsTheNextClickOnlyAsksForPatience) {
    AnIPhone(false);
    rig.HelperHangs();
    rig.Start();  // the helper's own limit is minutes: it runs until the page goes
    ASSERT_TRUE(rig.WaitForRows(1));
    tk::ScriptedBoxes boxes(rig.main->m_hWnd, {1, 1});
    Connect(0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rig.HelperRan(); }));
    Connect(0);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].lines,
              std::vector<std::wstring>{L"服务未完成，请耐心等待（如果超过3分钟，请重启电脑重试）"});
    EXPECT_EQ(boxes.shown[1].noText, L"");
}

TEST_F(DevicePageTest, AHungHelperIsCutOffAtItsLimitAndTheNextClickOffersTheInstallAgain) {
    AnIPhone(false);
    rig.HelperHangs();
    // However late the helper gets going on a busy machine, it is cut off.
    rig.Start([](SPageDevice& page) { page.SetHelperLimit(std::chrono::milliseconds(1500)); });
    ASSERT_TRUE(rig.WaitForRows(1));
    tk::ScriptedBoxes boxes(rig.main->m_hWnd, {1, 1, 2});
    Connect(0);
    ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 2; }));
    EXPECT_EQ(boxes.shown[1].lines, std::vector<std::wstring>{SPageDevice::kDriverInstallFailedText});
    // Reported means ended: a click straight after the report is no
    // "please wait" but the install question again (declined here).
    Connect(0);
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[2].lines, boxes.shown[0].lines);
}

TEST_F(DevicePageTest, ClosingThePageEndsAHungHelper) {
    AnIPhone(false);
    rig.HelperHangs();
    rig.Start();  // the helper's own limit is minutes
    ASSERT_TRUE(rig.WaitForRows(1));
    tk::ScriptedBoxes boxes(rig.main->m_hWnd, {1});
    Connect(0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rig.HelperRan(); }));
    const std::vector<pid_t> before = testsupport::LiveChildren();
    rig.Page().Stop();
    rig.main->page.reset();  // returns: the job ended the helper
    for (pid_t pid : before) EXPECT_NE(kill(pid, 0), 0) << "child " << pid << " still runs";
    EXPECT_EQ(boxes.shown.size(), 1u) << "nothing is shown after the stop";
}

TEST_F(DevicePageTest, AnIPhoneWithItsDriverButNotTrustedAsksToPair) {
    AnIPhone(true);
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(1));
    EXPECT_FALSE(Row(0).driverMissing);
    EXPECT_TRUE(rig.main->FindChildByName(L"btn_restoreitunes")->IsVisible(TRUE));
    tk::ScriptedBoxes boxes(rig.main->m_hWnd, {1, 1});
    Connect(0);
    Connect(0);
    ASSERT_EQ(boxes.shown.size(), 2u);
    for (const auto& box : boxes.shown) {
        EXPECT_EQ(box.lines, std::vector<std::wstring>{L"手机未完成配对！请在手机上点击信任并在配对后点击刷新。"});
        EXPECT_EQ(box.noText, L"");
    }
    EXPECT_EQ(rig.main->framesAsked, 0);
    EXPECT_FALSE(rig.HelperRan());

    // Trusted: the capture starts with the phone's UDID.
    rig.Adapter().UsbItems()[0].paired = true;
    Connect(0);
    ASSERT_EQ(rig.main->frames.size(), 1u);
    EXPECT_EQ(rig.main->frames[0]->calls.front(),
              std::string("quicktime ") + devpage::kUdid + "|" + devpage::kUdid);
    EXPECT_EQ(Row(0).state, DeviceListItem::kConnecting);
}

TEST_F(DevicePageTest, DriverRestoreResultsAreShownAsTheyAre) {
    rig.Start();
    const struct {
        WPARAM code;
        const wchar_t* text;
    } cases[] = {{0, SPageDevice::kDriverRestoredText}, {1, SPageDevice::kDriverRestoreFailedText}};
    for (const auto& c : cases) {
        tk::ScriptedBoxes boxes(rig.main->m_hWnd, {1});
        ::PostMessageW(rig.main->m_hWnd, UM_DRIVER_RESTORED, c.code, 0);
        ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 1; }));
        EXPECT_EQ(boxes.shown[0].lines, std::vector<std::wstring>{c.text});
    }
}

TEST_F(DevicePageTest, UsbmuxdIsStartedWhenStoppedOnceHeldAndAgainAfterAFailedStart) {
    rig.systemctl.SetUnit("usbmuxd.service", "LoadState=loaded\nActiveState=inactive\nSubState=dead\n");
    rig.systemctl.SetError("usbmuxd.service", "start", 1, "Failed to start usbmuxd.service");
    rig.Start();
    auto starts = [&] {
        const auto changes = rig.systemctl.Changes();
        return std::count(changes.begin(), changes.end(), "start usbmuxd.service");
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return starts() == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return !rig.Page().IsUsbMuxdStarting(); }));
    EXPECT_FALSE(rig.Page().IsUsbMuxdHeld());

    // The failed start left nothing behind: the next ask starts again, and now it runs.
    testsupport::FakeSystemctl& sc = rig.systemctl;
    std::filesystem::remove(std::filesystem::path(sc.Dir()) / "units" / "usbmuxd.service.error-start");
    sc.SetAfter("usbmuxd.service", "start", "LoadState=loaded\nActiveState=active\nSubState=running\n");
    Send(UM_USBMUXD, 1);
    ASSERT_TRUE(PumpUntil([&] { return rig.Page().IsUsbMuxdHeld(); }));
    EXPECT_EQ(starts(), 2);
    // Held: a further ask does nothing.
    const size_t calls = sc.Calls().size();
    Send(UM_USBMUXD, 1);
    PumpFor(100);
    EXPECT_EQ(sc.Calls().size(), calls);
}

TEST_F(DevicePageTest, AForeignListenerOnTheUsbmuxdPortIsReportedAndLeftRunning) {
    ForeignListener listener;
    ASSERT_TRUE(listener.Alive());
    rig.usbmuxdPort = listener.port;
    tk::ScriptedBoxes boxes(nullptr, {1});
    rig.Start();
    ASSERT_TRUE(PumpUntil([&] { return boxes.shown.size() == 1; }));
    ASSERT_EQ(boxes.shown[0].lines.size(), 2u);
    const std::wstring text = boxes.shown[0].lines[0] + boxes.shown[0].lines[1];
    EXPECT_NE(text.find(std::to_wstring(listener.port)), std::wstring::npos) << Unicode2Utf8Str(text);
    EXPECT_NE(text.find(L"进程" + std::to_wstring(listener.pid)), std::wstring::npos) << Unicode2Utf8Str(text);
    EXPECT_TRUE(listener.Alive());
    // Reported once: a later check of usbmuxd says nothing more.
    Send(UM_USBMUXD, 0);
    Send(UM_USBMUXD, 1);
    PumpFor(200);
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(listener.Alive());
}

TEST_F(DevicePageTest, StopClosesTheFramesAndThePageIsStoppedWhenTheyHaveFinished) {
    TwoAndroidPhones();
    rig.Start();
    ASSERT_TRUE(rig.WaitForRows(2));
    TestFrame* a = StartAndroid(0);
    TestFrame* b = StartAndroid(1);
    ASSERT_TRUE(a && b);
    rig.Page().Stop();
    ASSERT_TRUE(PumpUntil([&] { return a->received.size() == 1 && b->received.size() == 1; }));
    EXPECT_EQ(a->received, std::vector<UINT>{UM_CLOSE_FRAME});
    EXPECT_FALSE(rig.Page().IsStopped());
    Send(UM_FRAME_FINISHED, reinterpret_cast<WPARAM>(a));
    EXPECT_FALSE(rig.Page().IsStopped());
    Send(UM_FRAME_FINISHED, reinterpret_cast<WPARAM>(b));
    EXPECT_TRUE(PumpUntil([&] { return rig.Page().IsStopped(); }));
    // Stopping: a refresh starts no scan.
    const size_t scans = rig.adb.CountRuns({"devices"});
    rig.Page().Scan(true);
    PumpFor(100);
    EXPECT_EQ(rig.adb.CountRuns({"devices"}), scans);
}

}  // namespace
