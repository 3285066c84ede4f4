// The main window with probe pages, bars and frames: the order in which it
// builds itself, routes messages and events, refuses the sixth frame, shows
// its notices, asks about the firewall and runs its close sequence.
#include <gtest/gtest.h>

#include <QTimer>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <algorithm>

#include "MainDlgHarness.h"
#include "foundation/task/CMgrMainThreadTask.h"
#include "platform/qt/CMessageLoop.h"
#include "support/CiPolicy.h"
#include "support/NetnsPair.h"
#include "support/TestFiles.h"
#include "uikit/soui/SEvents.h"
#include "uikit/soui/STabCtrl.h"
#include "uikit/soui/WndTextFunctions.h"

namespace {

using namespace mainwnd;
using SOUI::SWindow;

// An absent line gives lines.size(), because std::find then returns end(). Callers have to compare
// the result with the size before they use it as a position.
size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// Runs a message loop until WM_QUIT; false when it had to be cut off.
bool RunUntilQuit() {
    CMessageLoop loop;
    bool cutOff = false;
    // The timer is declared after the loop and the flag its lambda refers to, so it is destroyed
    // before them and cannot fire into dead locals.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        cutOff = true;
        loop.Quit(-1);
    });
    guard.start(testsupport::CeilingMs(60000));
    // Blocks until WM_QUIT or the guard's Quit(-1). The two endings are told apart by the flag
    // alone, since the result of Run is not looked at.
    loop.Run();
    return !cutOff;
}

// Looks for the word at any position of each recorded command line, so options placed before it do
// not matter.
bool AdbKillServerRan(MainDlgHarness& h) {
    for (const auto& run : h.adb.Runs())
        if (std::find(run.begin(), run.end(), "kill-server") != run.end()) return true;
    return false;
}

// ASSERT_NE leaves only this helper, not the test that called it. A missing element is therefore
// recorded as a failure and not dereferenced, and the test goes on with its next line.
void FireCommand(CMainDlg& dlg, const wchar_t* name) {
    SWindow* w = dlg.FindChildByName(name);
    ASSERT_NE(w, nullptr) << name;
    w->FireCommand();
}

TEST(MainDlg, BuildsItsPiecesInOrderAndStartsThePages) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    ASSERT_NE(dlg.m_hWnd, nullptr);
    std::vector<std::string> log = h.state.log.Lines();
    // Bars first, then the pages on their elements, then the starts.
    const std::vector<std::string> order = {"caption:initdialog", "bottom:initdialog", "android:init page_android",
                                            "ios:init page_ios",   "device:init page_device", "android:start",
                                            "ios:startairplay"};
    // Holds the position of the step before. Other lines may stand between two steps; what counts
    // is that the first occurrence of a step does not come before that of its predecessor.
    size_t last = 0;
    for (const std::string& step : order) {
        size_t at = IndexOf(log, step);
        // Needed ahead of the order check: a missing step has the position log.size(), which is
        // larger than the others and would pass EXPECT_GE.
        ASSERT_LT(at, log.size()) << step;
        EXPECT_GE(at, last) << step;
        last = at;
    }
    EXPECT_FALSE(h.Visible(L"btn_restore"));
    EXPECT_TRUE(dlg.FindChildByName(L"btn_android")->IsChecked());
    // The engines find the window through the port only once the program installs it.
    EXPECT_EQ(dlg.GetHwnd(), dlg.m_hWnd);
    // Writing the field alone changes nothing for the engines. IsSimulatedKeyboard keeps its old
    // answer until OnSettingsChanged takes the new value over.
    dlg.m_setting.keyboard = true;
    EXPECT_FALSE(dlg.IsSimulatedKeyboard());
    dlg.OnSettingsChanged();
    EXPECT_TRUE(dlg.IsSimulatedKeyboard());
}

TEST(MainDlg, MessagesGoToTheWindowThenAndroidIosDeviceThenTheBars) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    // WM_USER is 1024, so the two numbers appear in the log as 1524 and 1525.
    const UINT takenByIos = WM_USER + 500, nobodys = WM_USER + 501;
    h.state.ios->m_handles.insert(takenByIos);
    h.state.log.Clear();

    // 77 is the probe page's answer. The iPhone page takes the message, so the log ends with its
    // line and neither the device page nor the bars see it.
    EXPECT_EQ(::SendMessageW(dlg.m_hWnd, takenByIos, 0, 0), 77);
    EXPECT_EQ(h.state.log.With("msg 1524"), (std::vector<std::string>{"android:msg 1524", "ios:msg 1524"}));

    ::SendMessageW(dlg.m_hWnd, nobodys, 0, 0);
    EXPECT_EQ(h.state.log.With("msg 1525"), (std::vector<std::string>{"android:msg 1525", "ios:msg 1525",
                                                                      "device:msg 1525", "caption:msg 1525",
                                                                      "bottom:msg 1525"}));

    // The window's own messages: the limit notice stays with it, the
    // disconnect text and the network signal go on to the pages.
    h.state.log.Clear();
    ::SendMessageW(dlg.m_hWnd, UM_DEVICE_LIMIT, 0, 0);
    // A local is enough although its address travels as a WPARAM: SendMessageW to a window of the
    // same thread returns only after the message has been handled.
    const std::wstring reason = L"r";
    ::SendMessageW(dlg.m_hWnd, UM_DISCONNECT_TEXT, reinterpret_cast<WPARAM>(&reason), 0);
    ::SendMessageW(dlg.m_hWnd, WM_DEVICECHANGE, 5, 0);
    // The limit message leaves no line here. The disconnect text, 1025, passes through the pages
    // and both bars, while WM_DEVICECHANGE, 0x219 or 537, ends after the three pages.
    EXPECT_EQ(h.state.log.With(":msg"),
              (std::vector<std::string>{"android:msg 1025", "ios:msg 1025", "device:msg 1025", "caption:msg 1025",
                                        "bottom:msg 1025", "android:msg 537", "ios:msg 537", "device:msg 537"}));

    // No frames: 1, unless a page answers the question first.
    EXPECT_EQ(::SendMessageW(dlg.m_hWnd, UM_QUERY_NO_FRAMES, 0, 0), 1);
    // The device page is the last of the three to be asked, and its 77 still replaces the window's
    // own 1. The window's answer is thus used only when the pages leave the question alone.
    h.state.device->m_handles.insert(UM_QUERY_NO_FRAMES);
    EXPECT_EQ(::SendMessageW(dlg.m_hWnd, UM_QUERY_NO_FRAMES, 0, 0), 77);
}

TEST(MainDlg, EventsTheWindowDoesNotTakeGoToThePagesInOrder) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    // With the iPhone page taking this name, the device page must not appear in the list below.
    h.state.ios->m_takesEvents.insert(L"probe_ctrl");
    h.state.log.Clear();
    SOUI::EventCmd evt(dlg.GetRoot());
    // The event comes from the root element but carries another name, and it is this name that the
    // probe page goes by.
    evt.nameFrom = L"probe_ctrl";
    EXPECT_TRUE(dlg.OnFireEvent(evt));
    EXPECT_EQ(h.state.log.With("event"), (std::vector<std::string>{"android:event probe_ctrl", "ios:event probe_ctrl"}));

    // The window's own elements never reach the pages.
    h.state.log.Clear();
    FireCommand(dlg, L"btn_setting");
    // The click was handled by the window itself, which ran the settings once. Together with the
    // empty event list this shows that a handled event is not passed on as well.
    EXPECT_EQ(h.state.settingsRuns, 1);
    EXPECT_TRUE(h.state.log.With("event").empty());
}

TEST(MainDlg, NavigationShowsThePageOfEachButton) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    auto* tab = dlg.FindChildByName2<SOUI::STabCtrl>(L"tab_home");
    ASSERT_NE(tab, nullptr);
    // Each row gives the element to press, the navigation button that must then be checked, and
    // the page index. btn_checkdevice is not a navigation button itself, so btn_device gets the
    // mark. The last row presses a button that is already checked, which must not uncheck it.
    const struct {
        const wchar_t* button;
        const wchar_t* checked;
        int page;
    } steps[] = {{L"btn_ios", L"btn_ios", 1},           {L"btn_usb", L"btn_usb", 2},
                 {L"btn_device", L"btn_device", 3},     {L"btn_android", L"btn_android", 0},
                 {L"btn_checkdevice", L"btn_device", 3}, {L"btn_device", L"btn_device", 3}};
    for (const auto& s : steps) {
        FireCommand(dlg, s.button);
        EXPECT_EQ(tab->GetCurSel(), s.page) << WinUtil::UnicodeToUtf8(s.button);
        // Compares the four buttons one by one, so a second button left checked fails as surely as
        // a missing mark.
        for (const wchar_t* nav : {L"btn_android", L"btn_ios", L"btn_usb", L"btn_device"})
            EXPECT_EQ(dlg.FindChildByName(nav)->IsChecked(), std::wstring(nav) == s.checked)
                << WinUtil::UnicodeToUtf8(s.button) << " " << WinUtil::UnicodeToUtf8(nav);
    }
    // The USB page's course and back.
    auto* usb = dlg.FindChildByName2<SOUI::STabCtrl>(L"tab_usb");
    ASSERT_NE(usb, nullptr);
    FireCommand(dlg, L"wnd_usbhelp");
    // Page 1 of the inner tab is the course and page 0 the normal view. The outer tab is not
    // involved.
    EXPECT_EQ(usb->GetCurSel(), 1);
    FireCommand(dlg, L"btn_closecourse");
    EXPECT_EQ(usb->GetCurSel(), 0);
}

TEST(MainDlg, TheSixthFrameIsRefusedWithTheLimitNotice) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    std::vector<SDlgFrame*> frames;
    for (int i = 0; i < 6; ++i) {
        // Both pointers start as null in each turn. Otherwise the refused sixth request could show
        // the values left over from the fifth.
        SDlgPlayWnd* play = nullptr;
        SDlgFrame* frame = nullptr;
        // The window writes its results through the two addresses. It returns 0 when a frame was
        // made and 1 when it was refused, which happens here at i == 5.
        LRESULT r = ::SendMessageW(dlg.m_hWnd, UM_CREATE_MIRROR_WINDOWS, reinterpret_cast<WPARAM>(&play),
                                   reinterpret_cast<LPARAM>(&frame));
        if (i < 5) {
            EXPECT_EQ(r, 0) << i;
            EXPECT_NE(frame, nullptr) << i;
            frames.push_back(frame);
        } else {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(frame, nullptr);
            EXPECT_EQ(play, nullptr);
        }
    }
    EXPECT_TRUE(dlg.IsDeviceLimitReached());
    // The same question gives 1 in a window without frames; with five open it gives 0.
    EXPECT_EQ(::SendMessageW(dlg.m_hWnd, UM_QUERY_NO_FRAMES, 0, 0), 0);
    // The notice is waited for with the loop running, not read straight after the refusal.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return h.Visible(L"wnd_showresult"); }));
    EXPECT_EQ(h.Text(L"text_result"), L"设备总数达上限");
    // The limit concerns no single device, so the name part of the notice stays empty.
    EXPECT_EQ(h.Text(L"txt_device"), L"");
    // Timer 51 takes the notice away; other timers are not its business.
    ::SendMessageW(dlg.m_hWnd, WM_TIMER, 52, 0);
    EXPECT_TRUE(h.Visible(L"wnd_showresult"));
    ::SendMessageW(dlg.m_hWnd, WM_TIMER, CMainDlg::kResultTimerId, 0);
    EXPECT_FALSE(h.Visible(L"wnd_showresult"));

    // A finished frame leaves the table, and the pages hear of it too.
    h.state.log.Clear();
    ::SendMessageW(dlg.m_hWnd, UM_FRAME_FINISHED, reinterpret_cast<WPARAM>(frames[0]), 0);
    // Four frames are left of five, so a new one would be accepted again.
    EXPECT_FALSE(dlg.IsDeviceLimitReached());
    EXPECT_EQ(h.state.log.Count("device:msg " + std::to_string(UM_FRAME_FINISHED)), 1u);
}

TEST(MainDlg, ResultNoticeCutsANameWiderThan300PixelsWithAnEllipsis) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    SWindow* name = dlg.FindChildByName(L"txt_device");
    ASSERT_NE(name, nullptr);
    const std::wstring shortName = L"Pixel 7";
    // Grown until it measures more than 400 pixels, which puts it clearly past the limit of 300
    // whatever font this machine supplies.
    std::wstring longName;
    while (SOUI::MeasureTextSize(name, longName.c_str()).cx <= 400) longName += L"很长的设备名称";
    for (const std::wstring& n : {shortName, longName}) {
        dlg.ShowResult(n, L"已连接");
        // The rectangles read below belong to the last layout. Without a forced one they could
        // still describe the text shown before.
        dlg.UpdateLayoutNow(true);
        const int natural = SOUI::MeasureTextSize(name, n.c_str()).cx;
        // A width of zero would take the short-name branch and could match an empty rectangle,
        // proving nothing.
        ASSERT_GT(natural, 0);
        // The element keeps the full name even when it is too wide; the cut concerns only its
        // width and the way it is drawn.
        EXPECT_EQ(h.Text(L"txt_device"), n);
        if (natural <= 300) {
            EXPECT_EQ(name->GetWindowRect().Width(), natural);
            EXPECT_EQ(name->GetAttribute(L"dotted"), L"0");
        } else {
            // The width stops at exactly 300 and the dotted attribute turns on the ellipsis. A
            // name of 300 pixels or less keeps its natural width with the attribute at 0.
            EXPECT_EQ(name->GetWindowRect().Width(), 300);
            EXPECT_EQ(name->GetAttribute(L"dotted"), L"1");
        }
    }
}

TEST(MainDlg, DisconnectTextsAreShownAsTextWithTheFramesName) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* frame = nullptr;
    ::SendMessageW(dlg.m_hWnd, UM_CREATE_MIRROR_WINDOWS, reinterpret_cast<WPARAM>(&play),
                   reinterpret_cast<LPARAM>(&frame));
    ASSERT_NE(frame, nullptr);
    // The name and the reason carry printf marks on purpose. Used as a format string, %s or %n
    // would be swallowed or would read and write memory; both have to come out letter for letter.
    h.state.frames->m_names[frame] = L"%s phone";
    const std::wstring reason = L"%n%s 服务停止";
    ::SendMessageW(dlg.m_hWnd, UM_DISCONNECT_TEXT, reinterpret_cast<WPARAM>(&reason), reinterpret_cast<LPARAM>(frame));
    EXPECT_EQ(h.Text(L"text_result"), L"连接断开,请重新连接(%n%s 服务停止)");
    EXPECT_EQ(h.Text(L"txt_device"), L"%s phone");
    EXPECT_TRUE(h.Visible(L"wnd_showresult"));
    // Showing the notice does not use the message up: the Android page still receives it once.
    EXPECT_EQ(h.state.log.Count("android:msg " + std::to_string(UM_DISCONNECT_TEXT)), 1u);
}

TEST(MainDlg, MaximiseAndRestoreSwapTheirButtonsMinimiseLeavesThem) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    ASSERT_NE(h.Find(L"btn_max"), nullptr);
    // Minimising comes once after each of the other two states. After SIZE_MAXIMIZED the restore
    // button stays visible, after SIZE_RESTORED the maximise button does, so a minimise that reset
    // the buttons would fail one of the rows.
    const struct {
        WPARAM type;
        bool maxShown;
    } steps[] = {{SIZE_MAXIMIZED, false}, {SIZE_MINIMIZED, false}, {SIZE_RESTORED, true}, {SIZE_MINIMIZED, true}};
    for (const auto& s : steps) {
        ::SendMessageW(dlg.m_hWnd, WM_SIZE, s.type, MAKELPARAM(800, 600));
        EXPECT_EQ(h.Find(L"btn_max")->IsVisible(), s.maxShown) << s.type;
        EXPECT_EQ(h.Find(L"btn_restore")->IsVisible(), !s.maxShown) << s.type;
    }
}

TEST(MainDlg, TheFirstUseGuideShowsOnceAndStaysHiddenInLaterRuns) {
    MainDlgHarness h;
    {
        CMainDlg& dlg = h.Make();
        EXPECT_TRUE(h.Visible(L"guide_install"));
        // The flag is already cleared while the guide is still on screen, before its button is
        // pressed. Showing it is what counts, not confirming it.
        EXPECT_FALSE(dlg.m_setting.AndroidGuide);
        FireCommand(dlg, L"btn_installed");
        EXPECT_FALSE(h.Visible(L"guide_install"));
        // The dialog reference is dead from here on, which is why it lives in a block of its own.
        // The harness stays, and with it the home folder that the next window loads its settings
        // from.
        h.Destroy();  // saves the settings
    }
    h.Make();
    EXPECT_FALSE(h.Visible(L"guide_install"));
}

TEST(MainDlg, AFailedIPhoneServiceShowsTheWarningWhoseTipRetries) {
    MainDlgHarness h;
    // Has to be set before Make, because the service is started while the window is being built.
    h.state.airPlayResult = -1;
    CMainDlg& dlg = h.Make();
    EXPECT_TRUE(h.Visible(L"wnd_reconnect"));
    EXPECT_FALSE(h.Visible(L"wnd_flushtip"));
    // Pressing the warning only opens the tip. The retry itself hangs on the tip's own button.
    FireCommand(dlg, L"wnd_reconnect");
    EXPECT_TRUE(h.Visible(L"wnd_flushtip"));
    h.state.airPlayResult = 0;
    FireCommand(dlg, L"btn_flush_ios");
    EXPECT_FALSE(h.Visible(L"wnd_flushtip"));
    EXPECT_FALSE(h.Visible(L"wnd_reconnect"));
    // One attempt belongs to the start of the window and one to the retry; opening the tip made
    // none.
    EXPECT_EQ(h.state.log.Count("ios:startairplay"), 2u);
}

TEST(MainDlg, FirewallQuestionAndSetupHelperOnlyWithoutBothRules) {
    // Rules in the store before the start, the question, and the helper's arguments.
    const struct {
        const char* what;
        std::vector<long> protocols;
        bool enabled;
        bool asks;
    } cases[] = {{"empty store", {}, true, true},
                 {"tcp only", {NET_FW_IP_PROTOCOL_TCP}, true, true},
                 {"both disabled", {NET_FW_IP_PROTOCOL_TCP, NET_FW_IP_PROTOCOL_UDP}, false, true},
                 {"both", {NET_FW_IP_PROTOCOL_TCP, NET_FW_IP_PROTOCOL_UDP}, true, false}};
    for (const auto& c : cases) {
        // A new harness for each case, made with false so that the store holds just the rules
        // added below. The first case relies on an empty store.
        MainDlgHarness h(false);
        CFirewallRuleStore store(h.ruleStore);
        for (long protocol : c.protocols) {
            FirewallRuleData rule;
            rule.Name = L"Tovanel投屏";
            rule.ApplicationName = ProgramPathForTests();
            rule.Protocol = protocol;
            rule.Profiles = NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
            // A disabled rule counts as missing: the third case has both protocols in the store
            // and is still asked about.
            rule.Enabled = c.enabled;
            store.Add(rule);
        }
        // Has to exist before Make, because the question comes up while the window is being built
        // and would otherwise wait for an answer. 1 accepts and 2 declines.
        BoxAnswerer answer(1);
        h.Make();
        // An assertion and not an expectation, since boxes[0] is read further down.
        ASSERT_EQ(answer.boxes.size(), c.asks ? 1u : 0u) << c.what;
        if (!c.asks) {
            EXPECT_TRUE(h.KelprepRuns().empty()) << c.what;
            continue;
        }
        EXPECT_EQ(answer.boxes[0], (std::vector<std::wstring>{L"检测到防火墙规则未启用，可能会影响软件运行,是否启用规则？"}));
        // The helper's arguments come one by one, followed by "---". The mark appears once in the
        // expected list, so a second run of the helper would fail the comparison.
        EXPECT_EQ(h.KelprepRuns(), (std::vector<std::string>{"--type", "createrule", "--path",
                                                             WinUtil::UnicodeToUtf8(ProgramPathForTests()), "--name",
                                                             "Tovanel投屏", "---"}))
            << c.what;
    }
}

TEST(MainDlg, DecliningTheFirewallQuestionStartsNothingAndTheNextStartAsksAgain) {
    MainDlgHarness h(false);
    {
        // Declines the question and goes out of scope with the first window, so that the second
        // start gets an answerer with an empty list.
        BoxAnswerer answer(2);
        h.Make();
        EXPECT_EQ(answer.boxes.size(), 1u);
        h.Destroy();
    }
    EXPECT_TRUE(h.KelprepRuns().empty());
    // The helper added the rules meanwhile: no question any more.
    h.AddRules();
    // Would accept a question if one came up, so the empty list below means that none was asked.
    BoxAnswerer answer(1);
    h.Make();
    EXPECT_TRUE(answer.boxes.empty());
}

TEST(MainDlg, DriverRestoreAsksOnceAndReportsTheHelpersResult) {
    {
        // The first window and its harness are gone at the end of this block. The second half
        // needs a fresh window, as the single restore of this one is spent.
        MainDlgHarness h;
        CMainDlg& dlg = h.Make();
        BoxAnswerer decline(2);
        FireCommand(dlg, L"btn_restoreitunes");
        // The first press was declined, and yet the second brings up no box. The attempt is used
        // up by asking, not by accepting.
        FireCommand(dlg, L"btn_restoreitunes");  // the one restore of the run is used up
        EXPECT_EQ(decline.boxes.size(), 1u);
        EXPECT_TRUE(h.KelprepRuns().empty());
    }
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    BoxAnswerer accept(1);
    FireCommand(dlg, L"btn_restoreitunes");
    ASSERT_EQ(accept.boxes.size(), 1u);
    EXPECT_EQ(accept.boxes[0][0], L"还原iTunes驱动后需要重启电脑生效，并且需要重新安装驱动才能进行投屏");
    // The helper's result reaches the window as a message some time after the click, so the loop
    // has to run until the device page has logged it.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return h.state.log.Count("device:msg " + std::to_string(UM_DRIVER_RESTORED)) == 1; }));
    EXPECT_EQ(h.state.device->LastWParam(UM_DRIVER_RESTORED), 0u);  // the helper succeeded
    EXPECT_EQ(h.KelprepRuns(), (std::vector<std::string>{"--type", "uninstall_libusbwin32", "---"}));
}

TEST(MainDlg, AudioFailureShowsOneBoxAtATime) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    std::vector<std::vector<std::wstring>> seen;
    // Queued before the failure is sent, because that SendMessageW does not return while the box
    // is up. The box's own loop is what runs this lambda.
    QTimer::singleShot(0, [&] {
        // A second failure while the box is up adds nothing.
        ::SendMessageW(dlg.m_hWnd, UM_AUDIO_INIT_FAILED, 0, 0);
        if (SOUI::SDlgTipChina* box = TopMessageBox()) {
            std::vector<std::wstring> lines;
            for (const auto& l : box->GetLines()) lines.push_back(l);
            seen.push_back(lines);
            // Ends the box, which lets the outer SendMessageW below return. Without it the test
            // would hang there.
            box->EndDialog(1);
        }
    });
    ::SendMessageW(dlg.m_hWnd, UM_AUDIO_INIT_FAILED, 0, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::vector<std::wstring>{L"音频环境初始化失败,请检测音频输出设备是否正常工作"}));
    // An entry left on the stack would mean that a second box had been opened beneath the first.
    EXPECT_EQ(SOUI::CMgrModalStack::Instance()->GetCount(), 0);
}

// The close sequence.

TEST(MainDlg, ClosingWithoutFramesAsksNothingStopsThePagesInOrderAndQuits) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    BoxAnswerer answer(1);
    h.state.log.Clear();
    ::PostMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
    // The close request was posted, so it is handled inside this loop, as is the WM_QUIT that ends
    // the sequence.
    ASSERT_TRUE(RunUntilQuit());
    EXPECT_TRUE(answer.boxes.empty());
    EXPECT_EQ(h.Text(L"txt_loadtip"), L"程序关闭中");
    EXPECT_TRUE(h.Visible(L"do_loading"));
    // The device page stops first, although it is the last one to be set up at the start.
    EXPECT_EQ(h.state.log.With(":stop"), (std::vector<std::string>{"device:stop", "android:stop", "ios:stop"}));
    EXPECT_EQ(h.state.log.Count("caption:queryclose 0"), 1u);
    EXPECT_TRUE(AdbKillServerRan(h));
}

TEST(MainDlg, ClosingWithFramesAsksAndDecliningKeepsTheProgram) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* frame = nullptr;
    ::SendMessageW(dlg.m_hWnd, UM_CREATE_MIRROR_WINDOWS, reinterpret_cast<WPARAM>(&play),
                   reinterpret_cast<LPARAM>(&frame));
    {
        BoxAnswerer decline(2);
        ::SendMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
        // Checked before boxes[0] is read. The open frame is what brings the question up; the same
        // request without frames asks nothing.
        ASSERT_EQ(decline.boxes.size(), 1u);
        EXPECT_EQ(decline.boxes[0], (std::vector<std::wstring>{L"手机正在投屏，确定关闭软件并自动退出", L"投屏吗？"}));
    }
    EXPECT_FALSE(h.Visible(L"do_loading"));
    // Declining leaves no trace: neither the loading panel nor the closing state, so a later
    // request starts from the beginning.
    EXPECT_FALSE(dlg.IsClosing());
    // The caption bar may still refuse.
    h.state.queryClose = 0;
    {
        BoxAnswerer accept(1);
        ::SendMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
        // The question was accepted this time, but the caption bar answers 0 and the window stays
        // open. The bar therefore has its say after the user.
        EXPECT_EQ(accept.boxes.size(), 1u);
    }
    EXPECT_FALSE(dlg.IsClosing());
    // Closing for an update skips the question; a request while closing is ignored.
    h.state.queryClose = 1;
    h.state.closingForUpdate = true;
    BoxAnswerer none(1);
    FireCommand(dlg, L"btn_close");
    // The closing state is set before the click returns. This is what makes the two requests that
    // follow fall through.
    EXPECT_TRUE(dlg.IsClosing());
    FireCommand(dlg, L"btn_close");
    ::SendMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(RunUntilQuit());
    EXPECT_TRUE(none.boxes.empty());
    // One query comes from the attempt the caption bar refused and one from the close for the
    // update. The declined attempt never got that far, and the repeated requests did not ask
    // again.
    EXPECT_EQ(h.state.log.Count("caption:queryclose 0"), 2u);
    EXPECT_EQ(h.state.log.Count("device:stop"), 1u);
}

TEST(MainDlg, ACloseRequestWhileTheLoadingPanelShowsIsIgnored) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    h.Find(L"do_loading")->SetVisible(TRUE);
    ::SendMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(dlg.IsClosing());
    // The request is dropped before the caption bar is asked, so the bar cannot start any work of
    // its own for it.
    EXPECT_EQ(h.state.log.Count("caption:queryclose 0"), 0u);
}

TEST(MainDlg, AHangingAdbKillServerIsCutOffAtItsBound) {
    MainDlgHarness h;
    h.adb.Hang("kill-server");
    // Set before Make, together with the hanging command. The short bound keeps the test quick;
    // the guard of RunUntilQuit is far longer.
    h.adbBoundMs = 300;
    CMainDlg& dlg = h.Make();
    ::PostMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
    // The loop ends although adb never would.
    ASSERT_TRUE(RunUntilQuit());
    // The three pages were stopped as usual, so a stuck adb costs time but skips no page.
    EXPECT_EQ(h.state.log.With(":stop").size(), 3u);
}

TEST(MainDlg, PagesThatTakeTimeToStopAreWaitedFor) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    h.state.android->m_stopsAtOnce = false;
    ::PostMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
    // Pumps instead of running the loop to its end, so that the test gets control back in the
    // middle of the close sequence.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return h.state.android->m_stopRequested.load(); }));
    // The iPhone page is not asked before the Android page reports stopped.
    EXPECT_EQ(h.state.log.Count("ios:stop"), 0u);
    // Lets the Android page report itself stopped. The sequence then continues within the loop
    // below, without a new request.
    h.state.android->m_stopsAtOnce = true;
    ASSERT_TRUE(RunUntilQuit());
    EXPECT_EQ(h.state.log.With(":stop"), (std::vector<std::string>{"device:stop", "android:stop", "ios:stop"}));
}

// The end of the user's session (Windows' WM_ENDSESSION, from SIGTERM and its kin).

SDlgFrame* OpenFrame(CMainDlg& dlg) {
    // Both locals are filled in before SendMessageW returns. The play window is dropped because
    // the callers need just the frame, which stays null when the request is refused.
    SDlgPlayWnd* play = nullptr;
    SDlgFrame* frame = nullptr;
    ::SendMessageW(dlg.m_hWnd, UM_CREATE_MIRROR_WINDOWS, reinterpret_cast<WPARAM>(&play),
                   reinterpret_cast<LPARAM>(&frame));
    return frame;
}

std::string SavedSettings(const MainDlgHarness& h) {
    const std::string bytes =
        testsupport::ReadBytes(h.home.path() / ".local" / "share" / "Tovanel" / "config.ini");
    std::string text;  // UTF-16LE with ASCII keys
    // Starts at 2 to skip the byte order mark and keeps the low byte of each unit whose high byte
    // is 0: FF FE 41 00 gives "A". Chinese characters have a non-zero high byte and drop out.
    // Empty input gives an empty text.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        if (bytes[i + 1] == 0) text += bytes[i];
    return text;
}

TEST(MainDlg, SessionEndClosesWithoutAskingEndsOpenQuestionsAndSavesFirst) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    ASSERT_NE(OpenFrame(dlg), nullptr);
    // A question is open (the sound warning) when the session ends; the
    // ending answers it as declined and asks nothing of its own, although a
    // frame is open.
    bool sawSettings = false;
    // Runs inside the loop of the sound warning opened below. It posts the ending instead of
    // sending it, so the ending is handled by that same loop.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(TopMessageBox(), nullptr);
        ::PostMessageW(dlg.m_hWnd, CMainDlg::kEndSessionMessage, TRUE, 0);
        // The file is read on a later turn of the loop, once the ending has been posted.
        QTimer::singleShot(0, [&] {
            // The first-use guide's answer of this run is in the file before anything stops.
            sawSettings = SavedSettings(h).find("AndroidGuide=0") != std::string::npos;
        });
    });
    ::SendMessageW(dlg.m_hWnd, UM_AUDIO_INIT_FAILED, 0, 0);
    // SendMessageW has returned although nobody pressed a button, so the ending itself took the
    // box away.
    EXPECT_EQ(SOUI::CMgrModalStack::Instance()->GetCount(), 0);
    // Made only after the first box has gone, so that it cannot be the one that answered it. From
    // here on it would record a question of the close sequence.
    BoxAnswerer none(1);
    ASSERT_TRUE(RunUntilQuit());
    EXPECT_TRUE(none.boxes.empty());
    EXPECT_TRUE(sawSettings) << SavedSettings(h);
    EXPECT_EQ(h.Text(L"txt_loadtip"), L"程序关闭中");
    // The caption bar could refuse a normal close. At the end of the session it is not asked.
    EXPECT_EQ(h.state.log.Count("caption:queryclose 0"), 0u);
    EXPECT_EQ(h.state.log.With(":stop"), (std::vector<std::string>{"device:stop", "android:stop", "ios:stop"}));
    EXPECT_TRUE(AdbKillServerRan(h));
    // A second ending while it closes changes nothing.
    ::SendMessageW(dlg.m_hWnd, CMainDlg::kEndSessionMessage, TRUE, 0);
    EXPECT_EQ(h.state.log.Count("device:stop"), 1u);
}

TEST(MainDlg, SessionEndWhileTheIPhoneServiceStartsClosesOnceItHasStarted) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    // The visible panel is how the window knows that the service is still starting. A plain
    // WM_CLOSE in this state is dropped for good.
    h.Find(L"do_loading")->SetVisible(TRUE);
    ::SendMessageW(dlg.m_hWnd, CMainDlg::kEndSessionMessage, TRUE, 0);
    EXPECT_FALSE(dlg.IsClosing());
    // The ending is not sent again. Hiding the panel has to be enough, so the window must have
    // remembered the request.
    QTimer::singleShot(300, [&] { h.Find(L"do_loading")->SetVisible(FALSE); });
    ASSERT_TRUE(RunUntilQuit());
    EXPECT_EQ(h.state.log.Count("device:stop"), 1u);
}

TEST(MainDlg, TheSoundWarningEndsWithTheLastFrame) {
    MainDlgHarness h;
    CMainDlg& dlg = h.Make();
    // The elements of a braced list are evaluated from left to right, so frames[0] is the older of
    // the two.
    SDlgFrame* frames[2] = {OpenFrame(dlg), OpenFrame(dlg)};
    ASSERT_TRUE(frames[0] && frames[1]);
    bool upAfterFirst = false;
    QTimer::singleShot(0, [&] {
        ::SendMessageW(dlg.m_hWnd, UM_FRAME_FINISHED, reinterpret_cast<WPARAM>(frames[0]), 0);
        // Another session still runs: the warning may concern it.
        QTimer::singleShot(50, [&] {
            // Read after 50 ms of running loop, which gives a wrongly closed box the time to
            // disappear.
            upAfterFirst = TopMessageBox() != nullptr;
            ::SendMessageW(dlg.m_hWnd, UM_FRAME_FINISHED, reinterpret_cast<WPARAM>(frames[1]), 0);
        });
    });
    // Returns once the box has gone, without anyone answering it.
    ::SendMessageW(dlg.m_hWnd, UM_AUDIO_INIT_FAILED, 0, 0);
    EXPECT_TRUE(upAfterFirst);
    EXPECT_EQ(SOUI::CMgrModalStack::Instance()->GetCount(), 0);
    // A modal box disables its owner. That has to be undone on this path too, where no button was
    // pressed, or the main window would stay dead to input.
    EXPECT_TRUE(::IsWindowEnabled(dlg.m_hWnd));
}

// The header line and the interface monitor of a window made inside a
// private namespace: eth0 with 10.77.0.1, then an address added and removed
// (one update each, seen by the window and the Android page), then no adapter.
TEST(MainDlgNetns, HeaderFollowsTheAdaptersOfThePC) {
    testsupport::NetnsPair ns;
    if (!ns.Ok()) TOVANEL_SKIP_UNLESS_CI("network namespaces cannot be made here: " << ns.Error());
    // The pair is made with its links running (the kernel's late report of
    // that has gone out): the window's monitor sees only the test's changes.
    // The window reads adapters and opens its netlink socket on this thread.
    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    // The way back needs a descriptor of the old namespace, and it has to be opened before the
    // thread enters the new one.
    ASSERT_GE(home, 0);
    // Declared before the harness and so run after the harness is destroyed. It also runs when an
    // assertion leaves the test early, which keeps later tests out of the private namespace.
    testsupport::AtScopeEnd goHome([&] {
        ::setns(home, CLONE_NEWNET);
        ::close(home);
    });
    // A network namespace belongs to the thread. Entering has to come before Make, because the
    // adapters are read and the monitor's socket is opened there.
    ASSERT_TRUE(ns.EnterOnThisThread("pc"));
    MainDlgHarness h;
    h.Make();
    EXPECT_EQ(h.Text(L"text_netinfo"), L"eth0");
    EXPECT_EQ(h.Text(L"text_ipaddress"), L"10.77.0.1");
    EXPECT_EQ(h.Find(L"text_ipaddress")->GetAttribute(L"class"), L"ft-wryh-14--ct-252525");
    const std::string signal = "android:msg " + std::to_string(WM_DEVICECHANGE);
    // Drops the lines of the start-up, so the counts 1, 2 and 3 below stand for the test's own
    // changes.
    h.state.log.Clear();
    const std::string pc = ns.Namespace("pc");
    // Returns nothing because ASSERT_EQ needs a void function. A failed command ends this lambda
    // but not the test.
    auto run = [&](std::vector<std::string> cmd) {
        auto r = testsupport::RunProcess(cmd, testsupport::Ceiling());
        ASSERT_EQ(r.exitCode, 0) << r.output;
    };

    run({"ip", "-n", pc, "addr", "add", "10.77.8.1/24", "dev", "eth0"});
    ASSERT_TRUE(testsupport::PumpUntil([&] { return h.state.log.Count(signal) >= 1; }));
    // The second address was noticed, but the header stays with the first for as long as it
    // exists.
    EXPECT_EQ(h.Text(L"text_ipaddress"), L"10.77.0.1");
    run({"ip", "-n", pc, "addr", "del", "10.77.0.1/24", "dev", "eth0"});
    ASSERT_TRUE(testsupport::PumpUntil([&] { return h.state.log.Count(signal) >= 2; }));
    EXPECT_EQ(h.Text(L"text_ipaddress"), L"10.77.8.1");
    EXPECT_EQ(h.state.log.Count(signal), 2u);  // one update per change, not one per kernel message

    // The veth pair gone: only the loopback interface is left.
    run({"ip", "-n", pc, "link", "del", "eth0"});
    // Waits for the text and not for the count, since the header is what the user sees. The count
    // is compared afterwards.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return h.Text(L"text_netinfo") == L"无网络"; }));
    EXPECT_EQ(h.Text(L"text_ipaddress"), L"请检查网络设置");
    EXPECT_EQ(h.Find(L"text_ipaddress")->GetAttribute(L"class"), L"ft-wryh-14--ct-dd2421");
    EXPECT_EQ(h.state.log.Count(signal), 3u);
    // The window is taken down while the thread is still inside the namespace where its monitor
    // was opened.
    h.Destroy();
}

}  // namespace

namespace {

TEST(MainDlgWindow, MadeHiddenOnFirstUseAndInstalledAsTheEnginesPort) {
    // No harness sets things up in this test, so the toolkit has to be brought up before the first
    // window is made.
    mainwnd::Toolkit::Get();
    CMainDlg* first = GetMainDlgWindow();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->m_hWnd, nullptr);
    EXPECT_EQ(GetMainDlgWindow(), first);
    EXPECT_FALSE(::IsWindowVisible(first->m_hWnd));
    // The cast gives the address of the port part of the object, which is what the getter returns
    // and which may differ from the address of the dialog.
    EXPECT_EQ(GetMainDlg(), static_cast<IMainDlgPort*>(first));
    EXPECT_EQ(GetMainDlg()->GetHwnd(), first->m_hWnd);
    EXPECT_EQ(CMainThreadDispatcher::Instance()->GetWindow(), first->m_hWnd);
    // The pointer first is dead from here on, so the last check goes through the port getter.
    DeleteMainDlgWindow();
    // The engines fall back to the port that answers "no window".
    EXPECT_EQ(GetMainDlg()->GetHwnd(), nullptr);
}

}  // namespace
