// What the settings window does to the settings: every control's setting,
// refused selections, the output-folder rule, start with login read back,
// the wireless-adb address test through the fake adb, saving on close.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <optional>

#include "app/setting/MirrorSetting.h"
#include "app/settingdlg/AdbAddressTest.h"
#include "app/settingdlg/FolderPicker.h"
#include "app/settingdlg/SettingEditor.h"
#include "foundation/system/SystemFunctions.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/qt/QtAppHost.h"
#include "support/FakeAdbFolder.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::WidePath;

// Exercises SettingEditor on a real MirrorSetting inside a temporary home, then the address check
// and the adb connection test that belong to the same window. Store calls on the editor write
// straight into the fixture's setting, so the tests read results from that object and not from the
// editor's answer alone. Nothing reaches the settings file until SaveOnClose. The address tests
// use a fixture of their own with a fake adb, whose recorded runs show whether and how often adb
// was started; their results arrive by callback while the test pumps Qt events.
class SettingEditorTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Members are built in declaration order: dir has to stay above the three variables that take
    // their paths from it, and these above setting and editor, so that both are constructed with
    // the redirected folders in place.
    testsupport::ScopedEnv home{"HOME", dir.str()};
    testsupport::ScopedEnv configHome{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
    testsupport::ScopedEnv desktop{"XDG_DESKTOP_DIR", (dir.path() / "desk").string()};
    MirrorSetting setting;
    SettingEditor editor{setting};
};

// The settings object as plain values, to see which one a control changed.
struct Snapshot {
    int32_t resoulution, framenum, screenfmt, recordfmt, recordqualit, audio, AndroidOverTime;
    bool HwEncoderFlag, adbcontrol, fullrender, autowifiadb, keyboard, autostart;
    std::wstring outdir;
    // The defaulted comparison covers each member, so a field added here is compared at once, but
    // it only means something after Take fills it as well.
    bool operator==(const Snapshot&) const = default;
};
// The values are matched to Snapshot by position. Two swapped integers would still compile, and a
// field left out at the end would be zero in both snapshots, hiding any change to it.
Snapshot Take(const MirrorSetting& s) {
    return {s.resoulution, s.framenum,      s.screenfmt,  s.recordfmt,  s.recordqualit,
            s.audio,       s.AndroidOverTime, s.HwEncoderFlag, s.adbcontrol, s.fullrender,
            s.autowifiadb, s.keyboard,      s.autostart,  s.outdir};
}

// The setting is not reset between cases, so changes pile up and each case starts from what the
// one before left. The second cbx_maxframe case, for example, starts at framenum 2 and shows that
// index 0 really is written back.
TEST_F(SettingEditorTest, EveryControlWritesItsOwnSettingAndNothingElse) {
    const struct {
        const wchar_t* control;
        // The two kinds run in opposite directions: index 1 of cbx_hardcord, cbx_adbcontrol and
        // cbx_keyboard stores false, while 1 for a check box stores true.
        int value;  // index, or 0/1 for a check box
        std::function<void(Snapshot&)> expect;
    } cases[] = {
        {L"cbx_resoulution", 3, [](Snapshot& s) { s.resoulution = 3; }},
        {L"cbx_maxframe", 2, [](Snapshot& s) { s.framenum = 2; }},
        {L"cbx_maxframe", 0, [](Snapshot& s) { s.framenum = 0; }},
        {L"cbx_screenfmt", 2, [](Snapshot& s) { s.screenfmt = 2; }},
        {L"cbx_recordfmt", 4, [](Snapshot& s) { s.recordfmt = 4; }},
        {L"cbx_recordquality", 1, [](Snapshot& s) { s.recordqualit = 1; }},
        {L"cbx_audio", 1, [](Snapshot& s) { s.audio = 1; }},
        {L"cbx_androidovertime", 2, [](Snapshot& s) { s.AndroidOverTime = 2; }},
        {L"cbx_hardcord", 1, [](Snapshot& s) { s.HwEncoderFlag = false; }},  // "关闭"
        {L"cbx_hardcord", 0, [](Snapshot& s) { s.HwEncoderFlag = true; }},   // "启用"
        {L"cbx_adbcontrol", 1, [](Snapshot& s) { s.adbcontrol = false; }},
        {L"cbx_keyboard", 0, [](Snapshot& s) { s.keyboard = true; }},
        {L"cbx_keyboard", 1, [](Snapshot& s) { s.keyboard = false; }},
        {L"check_fullrender", 1, [](Snapshot& s) { s.fullrender = true; }},
        {L"check_autowifiadb", 0, [](Snapshot& s) { s.autowifiadb = false; }},
    };
    for (const auto& c : cases) {
        // Taken before the store and changed in one field only, so the comparison at the end of
        // the loop also catches a control that writes a second setting.
        Snapshot expected = Take(setting);
        c.expect(expected);
        const SettingControl* control = SettingEditor::FindControl(c.control);
        ASSERT_TRUE(control) << c.control;
        if (control->kind == SettingControl::Check) {
            EXPECT_TRUE(editor.StoreCheck(c.control, c.value != 0));
            EXPECT_EQ(editor.CheckFor(c.control), c.value != 0);
        } else {
            EXPECT_TRUE(editor.StoreSelection(c.control, c.value));
            EXPECT_EQ(editor.SelectionFor(c.control), c.value) << c.control;
        }
        EXPECT_TRUE(Take(setting) == expected) << c.control << " = " << c.value;
    }
    // Every control of the table has its own key.
    std::set<std::wstring> keys;
    for (const SettingControl& c : SettingEditor::Controls()) keys.insert(c.key);
    // A set drops duplicates, so two controls sharing a key would make it smaller than the table.
    EXPECT_EQ(keys.size(), SettingEditor::Controls().size());
    // The cases above name twelve different controls, ten selections and two check boxes. A
    // control added to the table fails here as a reminder to give it a case too.
    EXPECT_EQ(SettingEditor::Controls().size(), 12u);
}

// Several indexes lie just past the last item: cbx_resoulution takes 3 above but not 4, and
// cbx_recordfmt takes 4 but not 5. The wrong kind of call is refused in both directions, a
// selection on a check box and a check on a selection.
TEST_F(SettingEditorTest, SelectionsOutsideTheItemsAndUnknownControlsStoreNothing) {
    const Snapshot before = Take(setting);
    const struct {
        const wchar_t* control;
        int index;
    } refused[] = {
        {L"cbx_resoulution", 4}, {L"cbx_maxframe", -1}, {L"cbx_screenfmt", 3}, {L"cbx_recordfmt", 5},
        {L"cbx_audio", 2},       {L"cbx_hardcord", 2},  {L"cbx_keyboard", -1}, {L"cbx_nothing", 0},
        {L"check_fullrender", 0},  // a check box has no selection
    };
    for (const auto& r : refused) EXPECT_FALSE(editor.StoreSelection(r.control, r.index)) << r.control;
    EXPECT_FALSE(editor.StoreCheck(L"cbx_audio", true));
    EXPECT_FALSE(editor.StoreCheck(L"check_autostart", true));  // start with login has its own path
    EXPECT_TRUE(Take(setting) == before);
    EXPECT_EQ(editor.SelectionFor(L"cbx_nothing"), -1);
}

// A trailing slash is dropped before the product folder is added, and a path already ending in
// that folder is kept, so picking the stored folder again does not nest it. The root keeps its
// single slash.
TEST_F(SettingEditorTest, PickedFoldersEndInTheProductFolder) {
    const struct {
        const wchar_t* picked;
        const wchar_t* stored;
    } cases[] = {
        {L"/home/u/Videos", L"/home/u/Videos/Tovanel投屏"},
        {L"/home/u/Videos/", L"/home/u/Videos/Tovanel投屏"},
        {L"/home/u/Videos/Tovanel投屏", L"/home/u/Videos/Tovanel投屏"},
        {L"/home/u/Videos/Tovanel投屏/", L"/home/u/Videos/Tovanel投屏"},
        {L"/", L"/Tovanel投屏"},
        {L"/media/用户/视频", L"/media/用户/视频/Tovanel投屏"},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingEditor::OutputFolderFor(c.picked), c.stored) << c.picked;

    const std::wstring before = setting.outdir;
    // An empty list is what a cancelled dialog leaves: no value comes back and outdir stays as it
    // was.
    EXPECT_FALSE(editor.StorePickedFolders({}).has_value());
    EXPECT_EQ(setting.outdir, before);
    // With several folders picked, the first one counts.
    EXPECT_EQ(editor.StorePickedFolders({L"/data/a", L"/data/b"}).value_or(L""), L"/data/a/Tovanel投屏");
    EXPECT_EQ(setting.outdir, L"/data/a/Tovanel投屏");
}

// A picker that answers like a user would.
class AnsweringPicker : public IFolderPicker {
public:
    HRESULT result = S_OK;
    std::vector<std::wstring> answer;
    int calls = 0;
    bool lastSingle = false;
    HRESULT Pick(HWND, bool single, const std::wstring&, std::vector<std::wstring>& paths) override {
        ++calls;
        lastSingle = single;
        // Paths are appended, not replaced, and only for a succeeding result, so a caller that
        // reuses its vector has to clear it first.
        if (SUCCEEDED(result)) paths.insert(paths.end(), answer.begin(), answer.end());
        return result;
    }
};

TEST_F(SettingEditorTest, TheFolderPickerSeamAnswersInsteadOfTheDialog) {
    AnsweringPicker picker;
    SetFolderPicker(&picker);
    // Declared after picker and therefore destroyed before it, so the global pointer is reset
    // while the picker it points to still exists.
    struct Restore {
        ~Restore() { SetFolderPicker(nullptr); }
    } restore;
    picker.answer = {L"/srv/clips"};
    std::vector<std::wstring> paths;
    EXPECT_EQ(PickFolders(nullptr, true, L"", paths), S_OK);
    EXPECT_TRUE(picker.lastSingle);
    EXPECT_EQ(editor.StorePickedFolders(paths).value_or(L""), L"/srv/clips/Tovanel投屏");

    picker.result = kFolderPickCancelled;
    // Without this the earlier /srv/clips would still be in the vector and be stored again. The
    // picker's answer still holds it too, so the empty list below shows that the cancel code added
    // nothing.
    paths.clear();
    EXPECT_EQ(PickFolders(nullptr, true, L"", paths), kFolderPickCancelled);
    EXPECT_FALSE(editor.StorePickedFolders(paths).has_value());
    EXPECT_EQ(setting.outdir, L"/srv/clips/Tovanel投屏");
}

TEST_F(SettingEditorTest, StartWithLoginIsReadBackAndAFailedWriteUnchecks) {
    const std::wstring program = L"/opt/tovanel/tovanel";
    auto r = editor.ApplyAutoStart(true, program);
    EXPECT_TRUE(r.enabled);
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(setting.autostart);
    // Asks the system's autostart entry itself, apart from the flag the editor keeps in the
    // setting.
    EXPECT_TRUE(IsAutoRun(MirrorSetting::kAutoRunName));

    r = editor.ApplyAutoStart(false, program);
    EXPECT_FALSE(r.enabled);
    EXPECT_FALSE(r.failed);
    EXPECT_FALSE(setting.autostart);

    // The autostart folder cannot be made: the box goes back off and the
    // user is told.
    fs::remove_all(dir.path() / "config" / "autostart");
    // A plain file in the folder's place blocks the entry even for a root user, whom permission
    // bits would not stop. The old folder must be gone first, since a file cannot be written over
    // it.
    testsupport::WriteBytes(dir.path() / "config" / "autostart", "not a folder");
    r = editor.ApplyAutoStart(true, program);
    EXPECT_FALSE(r.enabled);
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(setting.autostart);
    EXPECT_STRNE(kAutoStartFailedText, L"");

    // The command is this program's own path.
    EXPECT_FALSE(SettingEditor::AutoStartCommand().empty());
    EXPECT_EQ(SettingEditor::AutoStartCommand().front(), L'/');
}

TEST_F(SettingEditorTest, SettingsReachTheFileWhenTheWindowCloses) {
    const fs::path file = dir.path() / "config.ini";
    // Set before Load on both objects, so that no real program can run as the probe.
    setting.SetProbeProgram(L"/nonexistent/probe");
    setting.SetFile(WidePath(file).c_str());
    setting.Load();
    ASSERT_TRUE(editor.StoreSelection(L"cbx_recordfmt", 3));
    ASSERT_TRUE(editor.StoreSelection(L"cbx_hardcord", 1));
    ASSERT_TRUE(editor.StorePickedFolders({L"/srv/out"}));
    ASSERT_TRUE(editor.SaveOnClose());

    // The file's bytes (UTF-16 LE) hold the new values.
    const std::string bytes = ReadBytes(file);
    // Emits the low byte first, two bytes per character: 投 (U+6295) becomes 95 62. This holds for
    // characters up to U+FFFF; higher ones would need surrogate pairs.
    auto utf16 = [](const std::wstring& text) {
        std::string out;
        for (wchar_t c : text) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>((c >> 8) & 0xFF));
        }
        return out;
    };
    // The line end belongs to the search text, so a longer value such as 30 would not match.
    EXPECT_NE(bytes.find(utf16(L"recordfmt=3\r\n")), std::string::npos);
    EXPECT_NE(bytes.find(utf16(L"HwEncoderFlag=0\r\n")), std::string::npos);
    EXPECT_NE(bytes.find(utf16(L"outdir=/srv/out/Tovanel投屏\r\n")), std::string::npos);

    // A fresh object, so the values below can only have come through the file.
    MirrorSetting again;
    again.SetProbeProgram(L"/nonexistent/probe");
    again.SetFile(WidePath(file).c_str());
    again.Load();
    EXPECT_EQ(again.recordfmt, 3);
    EXPECT_FALSE(again.HwEncoderFlag);
    EXPECT_EQ(again.outdir, L"/srv/out/Tovanel投屏");
}

// The port is optional but must be 1 to 65535 in plain digits, hence no "+55". Text made only of
// numbers and dots needs four parts of at most 255, so "1.2.3" is not taken as a host name. A
// leading dash is refused because adb would read it as an option.
TEST(AdbAddressCheck, OnlyHostAndPortPass) {
    const struct {
        const wchar_t* text;
        bool ok;
    } cases[] = {
        {L"192.168.1.2:5555", true},
        {L"192.168.1.2", true},
        {L"10.0.0.1:1", true},
        {L"10.0.0.1:65535", true},
        {L"phone.local:5555", true},
        {L"my-phone", true},
        {L"", false},
        {L"1.2.3.4:5555;x", false},
        {L"1.2.3.4:5555 extra", false},
        {L"1.2.3.4:0", false},
        {L"1.2.3.4:65536", false},
        {L"1.2.3.4:", false},
        {L"1.2.3.4:+55", false},
        {L"1.2.3.256", false},
        {L"1.2.3", false},
        {L"1.2.3.4.5", false},
        {L"-s evil", false},
        {L"-phone", false},
        {L"phone-.local", false},
        {L"a..b", false},
        {L"$(reboot)", false},
        {L"`id`:5555", false},
        {L"host:55:55", false},
        {L"[::1]:5555", false},
        {L"手机:5555", false},
        {L"a\nconnect b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidAdbAddress(c.text), c.ok) << WinUtil::UnicodeToUtf8(c.text);
}

class AdbAddressTestFixture : public ::testing::Test {
protected:
    void SetUp() override { EnsureQApplication(); }
    testsupport::FakeAdbFolder adb;
    QObject context;

    // Start returns true even for an address that is then refused; the verdict comes through the
    // callback, which is why events are pumped until the result is set.
    std::optional<AdbAddressTest::Result> Run(AdbAddressTest& test, const std::wstring& address) {
        std::optional<AdbAddressTest::Result> result;
        EXPECT_TRUE(test.Start(address, [&](AdbAddressTest::Result r) { result = r; }));
        EXPECT_TRUE(testsupport::PumpUntil([&] { return result.has_value(); }, 30000)) << "no result";
        return result;
    }
};

TEST_F(AdbAddressTestFixture, HostileAddressesAreRefusedWithoutRunningAdb) {
    AdbAddressTest test(&context, 20000);
    for (const wchar_t* bad : {L"1.2.3.4:5555;x", L"", L"-s evil", L"1.2.3.4:5555 extra"}) {
        EXPECT_EQ(Run(test, bad), AdbAddressTest::Result::Refused) << WinUtil::UnicodeToUtf8(bad);
    }
    EXPECT_EQ(adb.Runs().size(), 0u);
    // Refused and Failed show the user the same text, so only the Result value tells them apart.
    EXPECT_STREQ(AdbAddressTest::ResultText(AdbAddressTest::Result::Refused), L"连接失败");
}

TEST_F(AdbAddressTestFixture, AGoodAddressIsTestedThroughAdbOffTheUiThread) {
    AdbAddressTest test(&context, 20000);
    adb.Write("reachable/10.0.0.5:5555", "");
    EXPECT_EQ(Run(test, L"10.0.0.5:5555"), AdbAddressTest::Result::Connected);
    EXPECT_EQ(adb.CountRuns({"connect", "10.0.0.5:5555"}), 1u);
    EXPECT_STREQ(AdbAddressTest::ResultText(AdbAddressTest::Result::Connected), L"连接成功");

    // The same object is used again, which works because the first result has already been
    // delivered.
    EXPECT_EQ(Run(test, L"10.0.0.6:5555"), AdbAddressTest::Result::Failed);
    EXPECT_EQ(adb.CountRuns({"connect", "10.0.0.6:5555"}), 1u);
    EXPECT_STREQ(AdbAddressTest::ResultText(AdbAddressTest::Result::Failed), L"连接失败");
}

TEST_F(AdbAddressTestFixture, AHangingAdbKeepsTheWindowFreeAndIsStoppedWithTheTest) {
    adb.Hang("connect");
    // Lives outside the inner block because the callback refers to it and it is read after the
    // test object is gone.
    bool answered = false;
    {
        AdbAddressTest test(&context, 60000);
        ASSERT_TRUE(test.Start(L"10.0.0.9:5555", [&](AdbAddressTest::Result) { answered = true; }));
        // The UI thread is free while adb runs; a second test waits its turn.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return adb.CountRuns({"connect"}) == 1u; }, 30000));
        EXPECT_TRUE(test.Running());
        // While one run is active Start returns false and does not begin another.
        EXPECT_FALSE(test.Start(L"10.0.0.9:5555", [](AdbAddressTest::Result) {}));
    }  // the window closes: adb is ended, the worker joined
    // Delivers whatever the ended run may still have queued, so a late callback would be caught by
    // the check below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

}  // namespace
