// The settings window over its real layout (offscreen): what it shows when it
// opens, every control writing its setting, the navigation and the page
// following each other, the wheel, the folder and start-with-login paths, the
// adb address test through the fake adb, the hint beside the help mark, and
// the owner's save to config.ini when the window returns.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QWheelEvent>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../uikit/BasesTestSupport.h"
#include "app/setting/MirrorSetting.h"
#include "app/settingdlg/FolderPicker.h"
#include "app/settingdlg/SDlgSetting.h"
#include "foundation/hooks/MainDlgPort.h"
#include "foundation/system/SystemFunctions.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/qt/CMessageWindow.h"
#include "support/FakeAdbFolder.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "uikit/soui/CMgrModalStack.h"
#include "uikit/soui/SScrollView.h"

using namespace SOUI;

namespace {

namespace fs = std::filesystem;
constexpr int kCeilingMs = 30000;  // bounds a hang only

// The main window as the settings window reaches it: a handle whose
// messages are recorded.
class MainWindowStandIn : public CMessageWindow, public IMainDlgPort {
public:
    // The window must exist before the port is set, since the port hands out its handle.
    MainWindowStandIn() {
        CreateMessageOnly(L"MainStandIn");
        SetMainDlgPort(this);
    }
    // The port is cleared first, so that nobody can fetch the handle of a window that is being
    // destroyed.
    ~MainWindowStandIn() override {
        SetMainDlgPort(nullptr);
        DestroyWindow();
    }
    HWND GetHwnd() override { return m_hWnd; }
    bool IsSimulatedKeyboard() override { return false; }
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD) override {
        // Other window messages are left out, so a test can compare the exact number of entries.
        // The device change message is named separately because it need not lie in the WM_USER
        // range.
        if (msg >= WM_USER || msg == SDlgSetting::kDeviceChangeMessage) received.push_back({msg, wp, lp});
        result = 0;
        return msg == SDlgSetting::kDeviceChangeMessage;
    }
    struct Msg {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
    };
    std::vector<Msg> received;
};

// Answers every message box that opens over the window: records its title
// and lines and presses its button.
class BoxAnswerer {
public:
    struct Box {
        std::wstring title;
        std::vector<std::wstring> lines;
        bool secondButtonShown = true;
    };
    // The timer fires from the event loop of the test's own thread, so it also runs while a
    // message box holds that thread in a nested modal loop.
    BoxAnswerer() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start();
    }
    std::vector<Box> boxes;

private:
    void Look() {
        // Only the topmost modal window is looked at. When that is the settings window itself the
        // cast gives null and the tick does nothing.
        HWND top = CMgrModalStack::Instance()->GetTopWindow();
        auto* box = dynamic_cast<SDlgTipChina*>(SHostWnd::FromHwnd(top));
        // A box that is not in its modal loop yet is left for a later tick.
        if (!box || !box->IsInModalLoop()) return;
        Box seen;
        if (SWindow* title = box->FindChildByName(L"title_name")) seen.title = title->GetWindowText().c_str();
        for (const SStringW& line : box->GetLines()) seen.lines.push_back(line.c_str());
        SWindow* no = box->FindChildByName(L"btn_no");
        // False both when the layout has no btn_no and when the button or one of its parents is
        // hidden.
        seen.secondButtonShown = no && no->IsVisible(TRUE);
        boxes.push_back(seen);
        // Ends the box with result 1, after everything needed from it has been copied into seen.
        box->EndDialog(1);
    }
    QTimer m_timer;
};

class SDlgSettingTest : public ::testing::Test {
protected:
    SDlgSettingTest() {
        const std::string dir = "app/resources/uires/layout/";
        res.Write("LAYOUT", "XML_SETTINGWND", tk::ReadSourceFile(dir + "xml_settingwnd.xml"));
        res.Write("LAYOUT", "XML_HOVERTIP", tk::ReadSourceFile(dir + "xml_hovertip.xml"));
        setting.SetProbeProgram(L"/nonexistent/probe");
    }

    // Runs the window; fn acts inside it, then the window is closed.
    void RunWith(const std::function<void(SDlgSetting&)>& fn, int* result = nullptr) {
        // A new window is made over the shared setting on each call, so values assigned before the
        // call are the ones it opens with.
        SDlgSetting dlg(setting);
        bool ran = false;
        tk::InsideModal([&] {
            ran = true;
            fn(dlg);
            // A failed ASSERT inside fn leaves only fn, so the window is still closed here and
            // DoModal can return. The check covers an fn that has already ended the window.
            if (dlg.IsModalRunning()) dlg.FindChildByName(L"btn_close")->FireCommand();
        });
        const int r = dlg.DoModal(nullptr);
        // Without this, a window that never ran fn would pass with none of its checks made.
        EXPECT_TRUE(ran);
        if (result) *result = r;
    }

    // The order of these members matters: the two environment entries are built from dir, and
    // setting is constructed when both already point into it.
    testsupport::TempDir dir;
    testsupport::ScopedEnv home{"HOME", dir.str()};
    testsupport::ScopedEnv configHome{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
    tk::BasesResources res;
    MirrorSetting setting;
};

SComboBox* Combo(SDlgSetting& dlg, const wchar_t* name) { return dlg.FindChildByName2<SComboBox>(name); }

// Picks an item as the user does (the box's own widget), so its event fires.
void UserPicks(SDlgSetting& dlg, const wchar_t* name, int index) {
    // Qt signals a change only when the index differs from the current one, so picking the item
    // already shown fires nothing.
    Combo(dlg, name)->GetComboWidget()->setCurrentIndex(index);
}

void UserClicks(SDlgSetting& dlg, const wchar_t* name) {
    // click() toggles a check box and emits its signals as a mouse click would; a disabled button
    // ignores it. The control's focus widget has to be a QAbstractButton.
    qobject_cast<QAbstractButton*>(dlg.FindChildByName(name)->GetFocusWidget())->click();
}

// In scaled pixels: a place 508 down the page at 100 % is 762 at 150 %.
int ScrollPos(SDlgSetting& dlg) { return dlg.FindChildByName2<SScrollView>(L"scroll_setting")->GetViewOrigin().y; }

// A copy of the settings that can be compared as a whole. autostart is not part of it, so the
// tests check that one by itself.
struct Values {
    int32_t resoulution, framenum, screenfmt, recordfmt, recordqualit, audio, AndroidOverTime;
    bool HwEncoderFlag, adbcontrol, fullrender, autowifiadb, keyboard;
    std::wstring outdir;
    bool operator==(const Values&) const = default;
};
Values Take(const MirrorSetting& s) {
    // The values are matched to the members by position. Two of the same type in the wrong order
    // would still compile, so a new setting has to be added at the same place in both lists.
    return {s.resoulution, s.framenum,   s.screenfmt,  s.recordfmt,   s.recordqualit, s.audio,    s.AndroidOverTime,
            s.HwEncoderFlag, s.adbcontrol, s.fullrender, s.autowifiadb, s.keyboard,     s.outdir};
}

TEST_F(SDlgSettingTest, OpensOnTheSettingsAndChangesNothingByOpening) {
    setting.resoulution = 3;
    setting.framenum = 2;
    setting.screenfmt = 1;
    setting.recordfmt = 4;
    setting.recordqualit = 2;
    setting.audio = 1;
    setting.AndroidOverTime = 2;
    setting.HwEncoderFlag = false;
    setting.adbcontrol = true;
    setting.keyboard = false;
    setting.fullrender = true;
    setting.autowifiadb = false;
    setting.autostart = true;
    setting.outdir = L"/srv/投屏/Tovanel投屏";
    const Values before = Take(setting);
    int result = 0;
    RunWith(
        [&](SDlgSetting& dlg) {
            // The on/off boxes list "on" first: HwEncoderFlag and keyboard are false and show item
            // 1, adbcontrol is true and shows item 0.
            const struct {
                const wchar_t* combo;
                int shown;
            } combos[] = {{L"cbx_resoulution", 3},  {L"cbx_maxframe", 2},   {L"cbx_screenfmt", 1},
                          {L"cbx_recordfmt", 4},    {L"cbx_recordquality", 2}, {L"cbx_audio", 1},
                          {L"cbx_androidovertime", 2}, {L"cbx_hardcord", 1},  {L"cbx_adbcontrol", 0},
                          {L"cbx_keyboard", 1}};
            for (const auto& c : combos) EXPECT_EQ(Combo(dlg, c.combo)->GetCurSel(), c.shown) << c.combo;
            EXPECT_TRUE(dlg.FindChildByName(L"check_fullrender")->IsChecked());
            EXPECT_FALSE(dlg.FindChildByName(L"check_autowifiadb")->IsChecked());
            EXPECT_TRUE(dlg.FindChildByName(L"check_autostart")->IsChecked());
            SWindow* outdir = dlg.FindChildByName(L"edit_outdir");
            EXPECT_EQ(std::wstring(outdir->GetWindowText().c_str()), setting.outdir);
            EXPECT_EQ(std::wstring(outdir->GetToolTipText().c_str()), setting.outdir);
            // Ids 10 to 14 are the navigation buttons of sections 0 to 4, so a button's section is
            // its id less 10.
            EXPECT_TRUE(dlg.FindChildByID(10)->IsChecked());
            for (int id = 11; id <= 14; ++id) EXPECT_FALSE(dlg.FindChildByID(id)->IsChecked()) << id;
            EXPECT_EQ(dlg.GetCurrentSection(), 0);
            // The sections' places in the page, as the layout puts them.
            const int tops[] = {0, 234, 330, 538, 634};
            // The rectangles are in unscaled layout pixels. Section 1 starts at 234 and section 2
            // at 330, 96 further down; the last one runs from 634 to 978.
            for (int i = 0; i < SDlgSetting::kSectionCount; ++i)
                EXPECT_EQ(dlg.GetSectionRects()[i].top, tops[i]) << i;
            EXPECT_EQ(dlg.GetSectionRects()[4].bottom, 978);
        },
        &result);
    EXPECT_EQ(result, kDialogClosed);
    // Filling the controls from the setting must not write anything back through their change
    // events.
    EXPECT_TRUE(Take(setting) == before);
}

TEST_F(SDlgSettingTest, EveryControlWritesItsSettingAtOnce) {
    // The rows run in order in one window, each starting from what the row before left. That is
    // why a control can appear twice, first switched one way and then back.
    const struct {
        const wchar_t* control;
        int value;  // the index picked, or the click count of a check box
        std::function<void(Values&)> expect;
    } cases[] = {
        {L"cbx_resoulution", 2, [](Values& v) { v.resoulution = 2; }},
        {L"cbx_maxframe", 0, [](Values& v) { v.framenum = 0; }},
        {L"cbx_screenfmt", 2, [](Values& v) { v.screenfmt = 2; }},
        {L"cbx_recordfmt", 3, [](Values& v) { v.recordfmt = 3; }},
        {L"cbx_recordquality", 1, [](Values& v) { v.recordqualit = 1; }},
        {L"cbx_audio", 1, [](Values& v) { v.audio = 1; }},
        {L"cbx_androidovertime", 1, [](Values& v) { v.AndroidOverTime = 1; }},
        {L"cbx_hardcord", 1, [](Values& v) { v.HwEncoderFlag = false; }},  // "关闭"
        {L"cbx_hardcord", 0, [](Values& v) { v.HwEncoderFlag = true; }},   // "启用"
        {L"cbx_adbcontrol", 1, [](Values& v) { v.adbcontrol = false; }},
        {L"cbx_keyboard", 1, [](Values& v) { v.keyboard = false; }},
        {L"cbx_keyboard", 0, [](Values& v) { v.keyboard = true; }},
        {L"check_fullrender", 1, [](Values& v) { v.fullrender = true; }},
        {L"check_fullrender", 1, [](Values& v) { v.fullrender = false; }},
        {L"check_autowifiadb", 1, [](Values& v) { v.autowifiadb = true; }},
    };
    // These start values make the first row of each of these controls a real change. With
    // HwEncoderFlag already false, for example, picking item 1 would fire no event and prove
    // nothing.
    setting.HwEncoderFlag = true;
    setting.keyboard = true;
    setting.fullrender = false;
    setting.autowifiadb = false;
    RunWith([&](SDlgSetting& dlg) {
        for (const auto& c : cases) {
            // Expected is the present state with one field changed, so a control that also writes
            // a neighbouring setting fails as well as one that writes nothing.
            Values expected = Take(setting);
            c.expect(expected);
            // A check box gets one click per row, whatever the row's value: the two
            // check_fullrender rows turn it on and then off.
            if (std::wstring(c.control).rfind(L"check_", 0) == 0) {
                UserClicks(dlg, c.control);
            } else {
                UserPicks(dlg, c.control, c.value);
            }
            EXPECT_TRUE(Take(setting) == expected) << WinUtil::UnicodeToUtf8(c.control) << " " << c.value;
        }
    });
}

TEST_F(SDlgSettingTest, ASelectionOutsideTheListSelectsTheFirstItemAndStoresNothing) {
    setting.recordfmt = 2;
    setting.HwEncoderFlag = false;
    const Values before = Take(setting);
    RunWith([&](SDlgSetting& dlg) {
        for (const wchar_t* name : {L"cbx_recordfmt", L"cbx_hardcord"}) {
            // Item 4 of cbx_recordfmt is a valid choice, so 5 is the first index past its end; -1
            // is what Qt reports for no selection.
            for (int bad : {5, -1, 99}) {
                // The event is fired directly, so that the handler receives the bad index itself
                // rather than what the combo box would make of it.
                EventCBSelChange e(Combo(dlg, name), bad);
                Combo(dlg, name)->FireEvent(e);
                EXPECT_EQ(Combo(dlg, name)->GetCurSel(), 0) << bad;
            }
        }
    });
    // The boxes now show item 0 while the settings keep 2 and false. Item 0 of cbx_hardcord stands
    // for true, so storing the fallback by mistake would show here.
    EXPECT_TRUE(Take(setting) == before);
}

// Where a navigation button scrolls the page (at 100 %): 30 pixels above
// its section, within the page's range.
TEST_F(SDlgSettingTest, TheNavigationScrollsThePageAndFollowsIt) {
    for (int scale : {100, 150}) {
        tk::DpiOverride dpi(scale);
        RunWith([&](SDlgSetting& dlg) {
            ASSERT_EQ(dlg.GetScale(), scale);
            auto* page = dlg.FindChildByName2<SScrollView>(L"scroll_setting");
            // The furthest the page can scroll: the height of its content less the height that is
            // visible.
            const int range = page->GetViewSize().cy - page->GetClientRect().Height();
            // If the page were too short, the last button would stop at the end of the range and
            // the exact positions below could not be reached. At 150 % the range has to exceed
            // 906.
            ASSERT_GT(range, (634 - 30) * scale / 100) << "the last section can reach the top";
            const int order[] = {13, 11, 14, 12, 10};
            // Mixed up so that the page is sent both down and up, and never to the section it
            // already shows.
            for (int id : order) {
                const int section = id - 10;
                dlg.FindChildByID(id)->FireCommand();
                const int top = dlg.GetSectionRects()[section].top;
                // Section 3 starts at 538, so the page goes to 508 at 100 % and 762 at 150 %.
                // Section 0 would give a negative position and is held at 0.
                EXPECT_EQ(ScrollPos(dlg), std::max(0, (top - 30) * scale / 100)) << id << " at " << scale;
                EXPECT_EQ(dlg.GetCurrentSection(), section) << id << " at " << scale;
                // IsChecked gives a BOOL, made a plain bool here so that it compares correctly
                // with other == id. Exactly the pressed button may be lit.
                for (int other = 10; other <= 14; ++other)
                    EXPECT_EQ(dlg.FindChildByID(other)->IsChecked() != FALSE, other == id) << other;
                // Section 0 is left out because the page cannot scroll above its top, so that
                // section has no 30 pixel gap.
                if (section > 0) {
                    // The section starts 30 pixels (scaled) below the page's top.
                    const int shown = dlg.FindChildByName(
                                              std::array{L"wnd_mirror", L"wnd_screen", L"wnd_record", L"wnd_file",
                                                         L"wnd_test"}[section])
                                          ->GetWindowRect()
                                          .top -
                                      page->GetClientRect().top;
                    EXPECT_EQ(shown, 30 * scale / 100) << id << " at " << scale;
                }
            }
            // The page scrolled by other means: the button of the section
            // under the line 30 pixels down lights up; the last of two
            // touching sections wins.
            const struct {
                int pos;  // at 100 %
                int section;
            } scrolls[] = {{0, 0}, {203, 0}, {205, 1}, {299, 1}, {300, 2}, {508, 3}, {604, 4}, {100, 0}};
            // The line lies at pos + 30. 203 gives 233, still above section 1 at 234, and 205
            // gives 235, inside it. 299 gives 329, the last pixel of section 1, while 300 gives
            // 330, where section 1 ends and section 2 begins, and section 2 wins. The last row
            // jumps back up to section 0.
            for (const auto& s : scrolls) {
                page->SetViewOrigin(CPoint(0, s.pos * scale / 100));
                EXPECT_EQ(dlg.GetCurrentSection(), s.section) << s.pos << " at " << scale;
                EXPECT_TRUE(dlg.FindChildByID(10 + s.section)->IsChecked()) << s.pos;
            }
        });
    }
}

TEST_F(SDlgSettingTest, TheWheelAnywhereScrollsThePage) {
    RunWith([&](SDlgSetting& dlg) {
        ASSERT_EQ(ScrollPos(dlg), 0);
        // A notch down moves the page by its scroll speed; half notches add up.
        ::SendMessageW(dlg.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(-120)), 0);
        // The wheel delta is the signed high word of wParam, and 120 is one notch. Negative means
        // down, and one notch moves the page by 60 at 100 %.
        EXPECT_EQ(ScrollPos(dlg), 60);
        ::SendMessageW(dlg.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(-60)), 0);
        // Half a notch is kept and moves nothing yet; the next -60 completes 120 and moves the
        // page the full 60.
        EXPECT_EQ(ScrollPos(dlg), 60);
        ::SendMessageW(dlg.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(-60)), 0);
        EXPECT_EQ(ScrollPos(dlg), 120);
        // Turned over a combo box, the wheel scrolls the page and leaves the
        // box's selection (the setting) alone; over the navigation column too.
        const int before = setting.screenfmt;
        // The event goes straight to the inner widget, because a QComboBox left to itself changes
        // its selection on a wheel turn.
        QWidget* combo = Combo(dlg, L"cbx_screenfmt")->GetComboWidget();
        for (QWidget* target : {combo, dlg.FindChildByID(12)->GetWidget()}) {
            const int pos = ScrollPos(dlg);
            // The angle delta of -120 is one notch down, as in the messages above. The position is
            // over the combo box for both targets; what differs is the widget that receives the
            // event.
            QWheelEvent wheel(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
            EXPECT_EQ(ScrollPos(dlg), pos + 60);
        }
        EXPECT_EQ(setting.screenfmt, before);
        EXPECT_EQ(Combo(dlg, L"cbx_screenfmt")->GetCurSel(), before);
        // Up past the top stops at the top.
        ::SendMessageW(dlg.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120 * 10), 0);
        // The page stood at 240 after four full notches, and ten notches up would be 600, so the
        // position has to be cut off at 0.
        EXPECT_EQ(ScrollPos(dlg), 0);
        EXPECT_EQ(dlg.GetCurrentSection(), 0);
    });
}

class AnsweringPicker : public IFolderPicker {
public:
    HRESULT result = 0;  // S_OK
    std::vector<std::wstring> answer;
    int calls = 0;
    HRESULT Pick(HWND, bool single, const std::wstring& start, std::vector<std::wstring>& paths) override {
        ++calls;
        EXPECT_TRUE(single);
        // The window passes no start folder, even when an output folder is already set.
        EXPECT_TRUE(start.empty());
        // Folders are handed over only with a success code, so a cancelled pick leaves the
        // caller's list untouched.
        if (SUCCEEDED(result)) paths.insert(paths.end(), answer.begin(), answer.end());
        return result;
    }
};

TEST_F(SDlgSettingTest, ThePickedFolderIsShownAndStoredAndACancelChangesNothing) {
    AnsweringPicker picker;
    SetFolderPicker(&picker);
    // Declared after the picker and so destroyed before it: the global pointer is cleared while
    // the picker still exists, however the test ends.
    struct Restore {
        ~Restore() { SetFolderPicker(nullptr); }
    } restore;
    setting.outdir = L"/before/Tovanel投屏";
    RunWith([&](SDlgSetting& dlg) {
        SWindow* edit = dlg.FindChildByName(L"edit_outdir");
        picker.result = kFolderPickCancelled;
        dlg.FindChildByName(L"btn_dirselect")->FireCommand();
        EXPECT_EQ(setting.outdir, L"/before/Tovanel投屏");
        EXPECT_EQ(std::wstring(edit->GetWindowText().c_str()), L"/before/Tovanel投屏");

        picker.result = 0;  // S_OK
        picker.answer = {L"/media/视频/"};
        dlg.FindChildByName(L"btn_dirselect")->FireCommand();
        // The program's own folder name is appended to the picked one, and the slash already at
        // the end of the pick is not doubled.
        EXPECT_EQ(setting.outdir, L"/media/视频/Tovanel投屏");
        EXPECT_EQ(std::wstring(edit->GetWindowText().c_str()), L"/media/视频/Tovanel投屏");
        EXPECT_EQ(std::wstring(edit->GetToolTipText().c_str()), L"/media/视频/Tovanel投屏");
    });
    // One call per press, which shows that the cancelled press did reach the picker and was not
    // simply ignored.
    EXPECT_EQ(picker.calls, 2);
}

TEST_F(SDlgSettingTest, StartWithLoginIsWrittenAndAFailedWriteUnchecksAndTellsTheUser) {
    BoxAnswerer answerer;
    RunWith([&](SDlgSetting& dlg) {
        UserClicks(dlg, L"check_autostart");
        // Asks the system's autostart entry and not the setting, so both the write and the later
        // removal are seen to happen.
        EXPECT_TRUE(IsAutoRun(MirrorSetting::kAutoRunName));
        EXPECT_TRUE(setting.autostart);
        UserClicks(dlg, L"check_autostart");
        EXPECT_FALSE(IsAutoRun(MirrorSetting::kAutoRunName));
        EXPECT_FALSE(setting.autostart);
        EXPECT_TRUE(answerer.boxes.empty());

        // The autostart folder cannot be made: the box goes back off.
        fs::remove_all(dir.path() / "config" / "autostart");
        // A plain file under the folder's name makes the write fail whatever rights the test runs
        // with; taking away permissions would not stop a privileged user.
        testsupport::WriteBytes(dir.path() / "config" / "autostart", "not a folder");
        UserClicks(dlg, L"check_autostart");
        EXPECT_FALSE(dlg.FindChildByName(L"check_autostart")->IsChecked());
        EXPECT_FALSE(setting.autostart);
    });
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].lines, std::vector<std::wstring>{L"开机自启动设置失败"});
}

TEST_F(SDlgSettingTest, TheAdbAddressTestAnswersAndAGoodOneRefreshesTheDevices) {
    testsupport::FakeAdbFolder adb;
    adb.Write("reachable/10.0.0.5:5555", "");
    MainWindowStandIn mainWindow;
    BoxAnswerer answerer;
    const struct {
        const wchar_t* address;
        const wchar_t* text;
        const wchar_t* title;
        bool refresh;
    } cases[] = {
        {L"1.2.3.4:5555;x", L"连接失败", L"错误", false},
        {L"", L"连接失败", L"错误", false},
        {L"-s evil", L"连接失败", L"错误", false},
        {L"10.0.0.6:5555", L"连接失败", L"错误", false},
        {L"10.0.0.5:5555", L"连接成功", L"提示", true},
    };
    RunWith([&](SDlgSetting& dlg) {
        for (const auto& c : cases) {
            // Counted before the press, so that the wait below ends on this row's box and not on
            // an earlier one.
            const size_t boxes = answerer.boxes.size();
            mainWindow.received.clear();
            dlg.FindChildByName(L"edit_adbaddr")->SetWindowText(c.address);
            dlg.FindChildByName(L"btn_adbaddr")->FireCommand();
            ASSERT_TRUE(tk::PumpUntil([&] { return answerer.boxes.size() > boxes; }, kCeilingMs))
                << WinUtil::UnicodeToUtf8(c.address);
            const BoxAnswerer::Box& box = answerer.boxes.back();
            EXPECT_EQ(box.lines, std::vector<std::wstring>{c.text});
            EXPECT_EQ(box.title, c.title);
            EXPECT_FALSE(box.secondButtonShown);
            EXPECT_FALSE(dlg.FindChildByName(L"btn_adbaddr")->IsDisabled());
            // The refresh is posted: let it arrive.
            tk::Pump(50);
            // For a row without a refresh the condition holds at once. Such a row relies on the 50
            // ms before it, in which an unwanted message would have arrived and been counted
            // below.
            ASSERT_TRUE(tk::PumpUntil([&] { return !c.refresh || !mainWindow.received.empty(); }, kCeilingMs));
            ASSERT_EQ(mainWindow.received.size(), c.refresh ? 1u : 0u) << WinUtil::UnicodeToUtf8(c.address);
            if (c.refresh) {
                EXPECT_EQ(mainWindow.received[0].msg, SDlgSetting::kDeviceChangeMessage);
                EXPECT_EQ(mainWindow.received[0].wp, SDlgSetting::kDevNodesChanged);
                EXPECT_EQ(mainWindow.received[0].lp, 0);
            }
        }
    });
    // Only the two well-formed addresses reached adb, each as one argument.
    EXPECT_EQ(adb.CountRuns({"connect"}), 2u);
    // One run for each address adds up to the two counted in total, so none is left over for the
    // three malformed entries.
    EXPECT_EQ(adb.CountRuns({"connect", "10.0.0.5:5555"}), 1u);
    EXPECT_EQ(adb.CountRuns({"connect", "10.0.0.6:5555"}), 1u);
}

TEST_F(SDlgSettingTest, ClosingWhileAdbHangsEndsTheTestWithTheWindow) {
    testsupport::FakeAdbFolder adb;
    adb.Hang("connect");
    BoxAnswerer answerer;
    RunWith([&](SDlgSetting& dlg) {
        dlg.FindChildByName(L"edit_adbaddr")->SetWindowText(L"10.0.0.9:5555");
        dlg.FindChildByName(L"btn_adbaddr")->FireCommand();
        // Waits until adb has really been started, so that the window is closed on a running
        // process and not on one still to come.
        ASSERT_TRUE(tk::PumpUntil([&] { return adb.CountRuns({"connect"}) == 1u; }, kCeilingMs));
        // The window still answers; the button waits for the running test.
        EXPECT_TRUE(dlg.IsAdbTestRunning());
        EXPECT_TRUE(dlg.FindChildByName(L"btn_adbaddr")->IsDisabled());
        // A section change during the hang shows that the window's thread is not the one waiting
        // for adb.
        dlg.FindChildByID(12)->FireCommand();
        EXPECT_EQ(dlg.GetCurrentSection(), 2);
    });
    // Gives a late result time to arrive. The window is gone by now, so no box may open for it.
    tk::Pump(50);
    EXPECT_TRUE(answerer.boxes.empty());
}

TEST_F(SDlgSettingTest, TheHintStandsBesideTheHelpMarkAtOneHundredAndOneHundredFiftyPercent) {
    for (int scale : {100, 150}) {
        // Set before RunWith makes the window, so that the window and its hint are laid out at
        // this scale from the start.
        tk::DpiOverride dpi(scale);
        // Kept outside RunWith so that the handle can still be tested after the window has been
        // destroyed.
        HWND tip = nullptr;
        RunWith([&](SDlgSetting& dlg) {
            tip = dlg.GetHoverTipWnd();
            ASSERT_TRUE(tip && ::IsWindow(tip));
            EXPECT_FALSE(::IsWindowVisible(tip));
            SWindow* mark = dlg.FindChildByName(L"btn_fullrenderQ");
            EventArgs hover(mark, EVT_MOUSE_HOVER);
            // The hover is fired as an event on the mark, so the test needs no real pointer and no
            // hover delay.
            mark->FireEvent(hover);
            EXPECT_TRUE(::IsWindowVisible(tip)) << scale;
            // The hint is placed from the mark's top right corner, which is in client coordinates
            // and has to be turned into screen coordinates before comparing.
            POINT corner{mark->GetWindowRect().right, mark->GetWindowRect().top};
            ::ClientToScreen(dlg.m_hWnd, &corner);
            RECT rc{};
            ::GetWindowRect(tip, &rc);
            EXPECT_EQ(rc.left, corner.x) << scale;
            // Integer division rounds down: 15 pixels become 22 at 150 %, and the size of 255 by
            // 95 becomes 382 by 142.
            EXPECT_EQ(rc.top, corner.y - 15 * scale / 100) << scale;
            // The hint keeps its own (scaled) size.
            EXPECT_EQ(rc.right - rc.left, 255 * scale / 100) << scale;
            EXPECT_EQ(rc.bottom - rc.top, 95 * scale / 100) << scale;
            // Showing the hint must not take the keyboard focus away from the settings window.
            EXPECT_NE(::GetFocus(), tip);
            EventArgs leave(mark, EVT_MOUSE_LEAVE);
            mark->FireEvent(leave);
            EXPECT_FALSE(::IsWindowVisible(tip)) << scale;
            // A second hover shows that leaving only hides the hint, so the same window can be
            // used again.
            EventArgs again(mark, EVT_MOUSE_HOVER);
            mark->FireEvent(again);
            EXPECT_TRUE(::IsWindowVisible(tip)) << scale;
        });
        // The hint goes with the window.
        EXPECT_FALSE(::IsWindow(tip)) << scale;
    }
}

TEST_F(SDlgSettingTest, ClosedByTheButtonEscOrTheWindowSystemAndRecalledByTheStack) {
    const struct {
        const char* how;
        std::function<void(SDlgSetting&)> act;
        int result;
    } cases[] = {
        {"close button", [](SDlgSetting& d) { d.FindChildByName(L"btn_close")->FireCommand(); }, 8},
        {"Esc", [](SDlgSetting& d) { d.OnAccelerator(L"esc"); }, 8},
        {"window system", [](SDlgSetting& d) { ::SendMessageW(d.m_hWnd, WM_CLOSE, 0, 0); }, 8},
        {"modal stack", [](SDlgSetting& d) { d.Recall(); }, kDialogRecalled},
    };
    // A dialog ends once, so each way of closing gets its own. The three closings by the user give
    // 8, the value of kDialogClosed; a recall gives its own result, so the owner can tell them
    // apart.
    for (const auto& c : cases) {
        SDlgSetting dlg(setting);
        tk::InsideModal([&] { c.act(dlg); });
        EXPECT_EQ(dlg.DoModal(nullptr), c.result) << c.how;
    }
}

TEST_F(SDlgSettingTest, TheOwnersRunSavesTheChoicesToConfigIni) {
    const fs::path file = dir.path() / "config.ini";
    setting.SetFile(testsupport::WidePath(file).c_str());
    setting.Load();
    AnsweringPicker picker;
    picker.answer = {L"/srv/out"};
    SetFolderPicker(&picker);
    struct Restore {
        ~Restore() { SetFolderPicker(nullptr); }
    } restore;
    bool saved = false;
    int result = 0;
    tk::InsideModal([] {
        // RunSettingDialog makes the window itself, so the steps have to find it as the top of the
        // modal stack.
        auto* dlg = dynamic_cast<SDlgSetting*>(SHostWnd::FromHwnd(CMgrModalStack::Instance()->GetTopWindow()));
        ASSERT_TRUE(dlg);
        UserPicks(*dlg, L"cbx_recordfmt", 3);
        UserPicks(*dlg, L"cbx_hardcord", 1);
        dlg->FindChildByName(L"btn_dirselect")->FireCommand();
        dlg->FindChildByName(L"btn_close")->FireCommand();
    });
    // The steps above were only queued; they run inside this call, which returns after btn_close
    // has ended the window.
    result = RunSettingDialog(setting, nullptr, &saved);
    EXPECT_EQ(result, kDialogClosed);
    EXPECT_TRUE(saved);

    const std::string bytes = testsupport::ReadBytes(file);
    // Writes each character as two bytes, low byte first: 投 (U+6295) becomes 95 62. That is enough
    // for text whose characters each fit in one UTF-16 unit.
    auto utf16 = [](const std::wstring& text) {
        std::string out;
        for (wchar_t c : text) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>((c >> 8) & 0xFF));
        }
        return out;
    };
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the byte order mark of little-endian UTF-16.
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    // The line end is part of the search, so that a longer number such as 30 would not match.
    EXPECT_NE(bytes.find(utf16(L"recordfmt=3\r\n")), std::string::npos);
    EXPECT_NE(bytes.find(utf16(L"HwEncoderFlag=0\r\n")), std::string::npos);
    EXPECT_NE(bytes.find(utf16(L"outdir=/srv/out/Tovanel投屏\r\n")), std::string::npos);
}

}  // namespace
