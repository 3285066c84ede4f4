/*
 * Tests the helpers for program folders, temporary files, resources, device ids, text conversion
 * and the desktop's file manager. Tests that touch user folders first create a TempHome, so paths
 * derived from HOME end up in a temporary folder, and write the files they need there. Clearing
 * the temp folder returns a lease whose lifetime decides whether a later call may delete. Resource
 * registrations, the clock and the charset are shared by the process and are put back after use.
 * Desktop calls run against recording scripts placed first in PATH.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/CodePage.h"
#include "platform/EmbeddedResources.h"
#include "platform/LocalTime.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/Waits.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WidePath;
using testsupport::WriteBytes;

// A temporary HOME, with the program's data folder inside it.
struct TempHome : testsupport::TempHome {
    // Builds the path but does not create the folder. One test relies on it being absent.
    fs::path DataDir() const { return path() / ".local" / "share" / "Tovanel"; }
};

TEST(WinUtilFoldersTest, DataFolderLivesUnderTheXdgDataHome) {
    TempHome home;
    std::wstring root = WidePath(home.dir.path());
    EXPECT_EQ(WinUtil::GetCommonAppDataDir(), root + L"/.local/share");
    EXPECT_EQ(WinUtil::GetAppDataDir(), root + L"/.local/share/Tovanel/");
    EXPECT_EQ(WinUtil::GetConfigPath(), root + L"/.local/share/Tovanel/config.ini");
    EXPECT_EQ(WinUtil::GetTempDir(), root + L"/.local/share/Tovanel/temp/");

    // The same call now gives another answer, so the variable is read again on each call rather
    // than remembered.
    ScopedEnv data("XDG_DATA_HOME", (home.dir.path() / "d").string());
    EXPECT_EQ(WinUtil::GetAppDataDir(), root + L"/d/Tovanel/");
}

// The sources are added from weakest to strongest: first the default, then user-dirs.dirs, then
// the environment variable. Each step must override the one before.
TEST(WinUtilFoldersTest, DesktopFolderFromEnvironmentUserDirsOrDefault) {
    TempHome home;
    std::wstring root = WidePath(home.dir.path());
    EXPECT_EQ(WinUtil::GetDesktopDir(), root + L"/Desktop");

    fs::create_directories(home.dir.path() / ".config");
    // The comment and the download entry must be passed over, and $HOME must be replaced by the
    // temporary home.
    WriteBytes(home.dir.path() / ".config" / "user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    EXPECT_EQ(WinUtil::GetDesktopDir(), root + L"/桌面");

    ScopedEnv env("XDG_DESKTOP_DIR", "/srv/desk/");
    // The trailing slash of the variable is dropped.
    EXPECT_EQ(WinUtil::GetDesktopDir(), L"/srv/desk");
}

TEST(WinUtilFoldersTest, CreateDirsMakesEveryLevel) {
    TempDir tmp;
    std::wstring deep = WidePath(tmp.path()) + L"/x/y/z";
    EXPECT_TRUE(WinUtil::CreateDirs(deep));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "x" / "y" / "z"));
    EXPECT_TRUE(WinUtil::CreateDirs(deep + L"/"));  // again, and in folder form

    WriteBytes(tmp.path() / "file", "");
    // A regular file stands where a folder is needed, so the deeper level cannot be made.
    EXPECT_FALSE(WinUtil::CreateDirs(WidePath(tmp.path()) + L"/file/sub"));
    EXPECT_FALSE(WinUtil::CreateDirs(L""));

    // EnsureDir makes only the last level.
    WinUtil::EnsureDir(WidePath(tmp.path()) + L"/p/q");
    EXPECT_FALSE(fs::exists(tmp.path() / "p"));
    WinUtil::EnsureDir(WidePath(tmp.path()) + L"/p");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "p"));
}

TEST(WinUtilFoldersTest, ClearTempDirDeletesOnlyFilesAndNeverFollowsLinks) {
    TempHome home;
    fs::path temp = home.DataDir() / "temp";
    fs::create_directories(temp / "sub");
    fs::path outside = home.dir.path() / "outside";
    fs::create_directories(outside);
    WriteBytes(outside / "target.txt", "T");
    WriteBytes(outside / "inner.txt", "I");
    WriteBytes(temp / "scrcpy-server.apk", "old");
    WriteBytes(temp / ".hidden", "h");
    WriteBytes(temp / "sub" / "kept.txt", "K");
    // If clearing went through this link, inner.txt outside the temp folder would be lost.
    fs::create_directory_symlink(outside, temp / "folder-link");
    fs::create_symlink(outside / "target.txt", temp / "file-link");

    CTempDirLease lease = WinUtil::ClearTempDir();
    EXPECT_TRUE(lease.Held());
    // Held says that this caller has a share in the temp folder, Cleared that the files were
    // deleted on this call. The next test shows the two differing.
    EXPECT_TRUE(lease.Cleared());
    EXPECT_FALSE(fs::exists(temp / "scrcpy-server.apk"));
    EXPECT_FALSE(fs::exists(temp / ".hidden"));
    // symlink_status looks at the link itself. A plain exists would follow it and also report
    // false for a link whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "file-link")));  // the link goes ...
    EXPECT_EQ(ReadBytes(outside / "target.txt"), "T");                  // ... its target stays
    // Subfolders are left alone together with their contents.
    EXPECT_EQ(ReadBytes(temp / "sub" / "kept.txt"), "K");
    EXPECT_TRUE(fs::is_symlink(temp / "folder-link"));
    EXPECT_EQ(ReadBytes(outside / "inner.txt"), "I");
}

TEST(WinUtilFoldersTest, ClearTempDirLeavesTheFolderOfARunningInstance) {
    TempHome home;
    fs::path temp = home.DataDir() / "temp";
    // The data folder has to exist, otherwise no lease is given. The temp folder inside it is made
    // by the call.
    fs::create_directories(home.DataDir());

    // The lease has to stay in a named variable. A discarded result would end at once, and the
    // second call could clear.
    CTempDirLease first = WinUtil::ClearTempDir();
    ASSERT_TRUE(first.Cleared());
    ASSERT_TRUE(fs::is_directory(temp));  // made when missing
    WriteBytes(temp / "scrcpy-server.apk", "being pushed");

    // A second instance while the first runs must not delete its files.
    CTempDirLease second = WinUtil::ClearTempDir();
    // The second caller joins and holds a lease too, so the folder stays protected until both have
    // let go.
    EXPECT_TRUE(second.Held());
    EXPECT_FALSE(second.Cleared());
    EXPECT_EQ(ReadBytes(temp / "scrcpy-server.apk"), "being pushed");

    // Once every instance has gone, the next start clears again.
    first.Release();
    second.Release();
    CTempDirLease third = WinUtil::ClearTempDir();
    EXPECT_TRUE(third.Cleared());
    EXPECT_FALSE(fs::exists(temp / "scrcpy-server.apk"));
}

TEST(WinUtilFoldersTest, ClearTempDirWithoutDataFolderDoesNothing) {
    TempHome home;
    CTempDirLease lease = WinUtil::ClearTempDir();
    // The lease comes back empty and the data folder is not created as a side effect.
    EXPECT_FALSE(lease.Held());
    EXPECT_FALSE(fs::exists(home.DataDir()));
}

TEST(WinUtilFilesTest, ProductFolderAvoidsAFileInTheWay) {
    TempDir tmp;
    std::wstring base = WidePath(tmp.path() / "out");
    fs::create_directories(tmp.path() / "out");
    EXPECT_EQ(WinUtil::MakeProductDir(base), base + L"/Tovanel投屏/");
    // The trailing slash makes no difference, and the folder made by the first call is used again
    // instead of getting a number.
    EXPECT_EQ(WinUtil::MakeProductDir(base + L"/"), base + L"/Tovanel投屏/");
    EXPECT_TRUE(fs::is_directory(PathToNative(base + L"/Tovanel投屏")));

    TempDir other;
    std::wstring base2 = WidePath(other.path());
    // Regular files take both the plain name and "(0)", so the search moves on to "(1)". A file
    // blocks a name, a folder does not.
    WriteBytes(PathToNative(base2 + L"/Tovanel投屏"), "");
    WriteBytes(PathToNative(base2 + L"/Tovanel投屏(0)"), "");
    EXPECT_EQ(WinUtil::MakeProductDir(base2), base2 + L"/Tovanel投屏(1)/");
    EXPECT_TRUE(fs::is_directory(PathToNative(base2 + L"/Tovanel投屏(1)")));
}

TEST(WinUtilFilesTest, UniqueFileTriesNumberedNamesUpToNine) {
    TempDir tmp;
    std::wstring folder = WidePath(tmp.path());
    // The limit of 10 covers the plain name and then (1) to (9). This call also creates rec.mp4,
    // which takes the plain name for the calls below.
    EXPECT_EQ(WinUtil::MakeUniqueFile(folder, L"rec", L"mp4", 10), folder + L"/rec.mp4");
    // Eight more names are filled, so (9) is the last one free within the limit.
    for (int i = 1; i <= 8; ++i) WriteBytes(tmp.path() / ("rec(" + std::to_string(i) + ").mp4"), "x");
    std::wstring ninth = WinUtil::MakeUniqueFile(folder + L"/", L"rec", L"mp4", 10);
    EXPECT_EQ(ninth, folder + L"/rec(9).mp4");
    // The file is created at once, which reserves the name for the caller.
    EXPECT_EQ(fs::file_size(PathToNative(ninth)), 0u);  // an empty placeholder

    auto count = [&] { return std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()); };
    auto before = count();
    // Ten names are taken, so the result is empty text rather than a "(10)".
    EXPECT_EQ(WinUtil::MakeUniqueFile(folder, L"rec", L"mp4", 10), L"");
    EXPECT_EQ(count(), before);  // nothing created
    // With a limit of 0 no name is tried at all.
    EXPECT_EQ(WinUtil::MakeUniqueFile(folder, L"rec", L"mp4", 0), L"");
    EXPECT_EQ(WinUtil::MakeUniqueFile(folder + L"/missing", L"rec", L"mp4", 3), L"");
}

TEST(WinUtilFilesTest, FileTitleAndFolderOfAPath) {
    // The title lies between the last slash and the last dot, so "x.tar.gz" gives "x.tar". It is
    // empty when the path has no slash, or when the last dot comes before the last slash as in
    // "/a.d/b". The folder keeps its slash, and a path without a slash comes back whole.
    struct Case {
        std::wstring path, title, dir;
    } cases[] = {
        {L"/a/b.mp4", L"b", L"/a/"},   {L"/a/b", L"b", L"/a/"},      {L"b.mp4", L"", L"b.mp4"},
        {L"/a.d/b", L"", L"/a.d/"},    {L"/a/", L"", L"/a/"},        {L"/a/x.tar.gz", L"x.tar", L"/a/"},
        {L"/out/Tovanel投屏", L"Tovanel投屏", L"/out/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WinUtil::GetFileTitle(c.path), c.title) << c.path;
        EXPECT_EQ(WinUtil::GetFileDir(c.path), c.dir) << c.path;
    }
}

TEST(WinUtilFilesTest, TimeNameFromLocalTime) {
    LocalTime::SetSource([] {
        SYSTEMTIME t;
        t.wYear = 2024;
        t.wMonth = 1;
        t.wDay = 31;
        t.wHour = 23;
        t.wMinute = 5;
        t.wSecond = 9;
        return t;
    });
    EXPECT_EQ(WinUtil::GetTimeName(), L"20240131_230509");
    LocalTime::SetSource({});
    // With the source removed the real clock is used, so just the length is fixed: 8 digits, "_"
    // and 6 digits.
    EXPECT_EQ(WinUtil::GetTimeName().size(), 15u);
}

TEST(WinUtilResourcesTest, SavesRegisteredResourceAndFailsCleanlyWhenAbsent) {
    TempDir tmp;
    // Zero bytes in the middle show that the length is used and that the data is not handled as
    // text.
    static const unsigned char kBlob[] = {0x50, 0x4B, 0x03, 0x04, 0x00, 0xFF, 0x00, 0x01};
    EmbeddedResources::Register(L"TESTBLOB", EmbeddedResources::IdName(7), kBlob, sizeof(kBlob));
    fs::path target = tmp.path() / "out.bin";
    // If the file were not cut to the new length, old "o" bytes would remain after the eighth
    // byte.
    WriteBytes(target, std::string(64, 'o'));  // an existing longer file is replaced
    // The type is looked up without regard to case: registered in capitals, asked for in small
    // letters.
    ASSERT_TRUE(WinUtil::SaveResToFile(L"testblob", 7, WidePath(target)));
    EXPECT_EQ(ReadBytes(target), std::string(reinterpret_cast<const char*>(kBlob), sizeof(kBlob)));
    EXPECT_FALSE(WinUtil::SaveResToFile(L"TESTBLOB", 7, WidePath(tmp.path() / "no" / "dir.bin")));
    EmbeddedResources::Unregister(L"TESTBLOB", EmbeddedResources::IdName(7));

    fs::path absent = tmp.path() / "absent.bin";
    EXPECT_FALSE(WinUtil::SaveResToFile(L"TESTBLOB", 7, WidePath(absent)));
    // The lookup must fail before the target is opened, or an empty file would be left.
    EXPECT_FALSE(fs::exists(absent));

    // A resource shipped as a file beside the program (absolute here).
    WriteBytes(tmp.path() / "shipped.apk", "apk bytes");
    EmbeddedResources::RegisterFile(L"TESTFILE", L"NAMED", (tmp.path() / "shipped.apk").string());
    ASSERT_TRUE(WinUtil::SaveResToFile(L"TESTFILE", L"named", WidePath(tmp.path() / "copy.apk")));
    EXPECT_EQ(ReadBytes(tmp.path() / "copy.apk"), "apk bytes");
    // With the shipped file gone, saving fails although the entry is still registered, so the
    // content is read when it is saved and not when it is registered.
    fs::remove(tmp.path() / "shipped.apk");
    EXPECT_FALSE(WinUtil::SaveResToFile(L"TESTFILE", L"named", WidePath(tmp.path() / "copy2.apk")));
    EXPECT_FALSE(fs::exists(tmp.path() / "copy2.apk"));
    EmbeddedResources::Unregister(L"TESTFILE", L"NAMED");
}

TEST(WinUtilResourcesTest, ScrcpyServerResourceMatchesWhatTheBuildShips) {
    // Embedded at build time, or read from scrcpy/ beside the program; when
    // neither exists the resource is absent and nothing is written.
    TempDir tmp;
    size_t count = 0;
    const EmbeddedResources::Blob* table = EmbeddedResources::BuiltinTable(&count);
    bool embedded = false;
    // Looks for the entry that SaveResToFile(L"APK", 118, ...) would use. A numeric id appears in
    // the table as "#118".
    for (size_t i = 0; i < count; ++i)
        if (std::wstring(table[i].type) == L"APK" && std::wstring(table[i].name) == L"#118") embedded = true;
    std::wstring dir;
    ASSERT_TRUE(GetModuleDir(dir));
    // The module folder ends with a slash, so the relative path is appended directly.
    bool beside = fs::exists(PathToNative(dir + L"scrcpy/scrcpy-server-release.apk"));
    fs::path target = tmp.path() / "scrcpy-server.apk";
    // The outcome depends on the build, so the call is compared with the two possible sources
    // instead of a fixed answer.
    EXPECT_EQ(WinUtil::SaveResToFile(L"APK", 118, WidePath(target)), embedded || beside);
    EXPECT_EQ(fs::exists(target), embedded || beside);
}

TEST(WinUtilResourcesTest, DeviceIdBytesFromIdentifierText) {
    using Bytes = std::vector<uint8_t>;
    // Dashes are skipped and the bytes are taken from the end backwards, so 6F comes first.
    EXPECT_EQ(WinUtil::DeviceIdBytesFromText("1a-2b-3c-4d-5e-6f"), (Bytes{0x6F, 0x5E, 0x4D, 0x3C, 0x2B, 0x1A}));
    // Three bytes are available, EF CD AB, and the remaining places are filled with FF.
    EXPECT_EQ(WinUtil::DeviceIdBytesFromText("ABCDEF"), (Bytes{0xEF, 0xCD, 0xAB, 0xFF, 0xFF, 0xFF}));
    // Sixteen bytes are given and the last six are used, again backwards.
    EXPECT_EQ(WinUtil::DeviceIdBytesFromText("00112233445566778899aabbccddeeff"),
              (Bytes{0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA}));
    // Three digits are too few, and with a random result the size is the one thing that can be
    // checked.
    EXPECT_EQ(WinUtil::DeviceIdBytesFromText("abc").size(), 6u);  // random fallback

    std::vector<uint8_t> a = WinUtil::GetDeviceIdBytes();
    ASSERT_EQ(a.size(), 6u);
    std::string id = WinUtil::GetMachineIdText();
    // Without an id there is nothing to compare. The guard also matters for the search below,
    // because empty text is found in any string.
    if (!id.empty()) {
        EXPECT_EQ(a, WinUtil::GetDeviceIdBytes());  // stable on one machine
        std::ifstream in("/etc/machine-id");
        std::string raw;
        std::getline(in, raw);
        EXPECT_EQ(raw.find(id), std::string::npos);  // the machine id itself is not exposed
    }
}

TEST(WinUtilTextTest, ConversionsAndDurations) {
    // The five bytes are three for the Chinese character, one for "a" and the NUL, where the
    // conversion stops. The wide case counts characters instead, so 4 reaches past the NUL to "b".
    EXPECT_EQ(WinUtil::Utf8ToUnicode(std::string("中a\0b", 5)), L"中a");
    EXPECT_EQ(WinUtil::UnicodeToUtf8(std::wstring(L"中a\0b", 4)), "中a");
    EXPECT_EQ(WinUtil::Utf8ToUnicode(""), L"");
    EXPECT_EQ(WinUtil::UnicodeToUtf8S(L"x"), "x");
    EXPECT_EQ(WinUtil::Utf8ToSStr("x"), L"x");
    CodePage::SetNarrowCharset(CodePage::Kind::Ansi, "GBK");
    EXPECT_EQ(WinUtil::AnsiToUnicode("\xD6\xD0"), L"中");
    CodePage::SetNarrowCharset(CodePage::Kind::Ansi, "");

    // 3725 s is 1 h 2 min 5 s. FormatMinSec drops whole hours and gives 02:05, while the hours of
    // the longer form may pass 99. Negative values give the text for unknown.
    struct Case {
        int seconds;
        std::wstring minSec, hourMinSec;
    } cases[] = {{3725, L"02:05", L"01:02:05"}, {360000, L"00:00", L"100:00:00"},
                 {0, L"00:00", L"00:00:00"},     {-1, L"未知", L"未知"},
                 {59, L"00:59", L"00:00:59"}};
    for (const Case& c : cases) {
        EXPECT_EQ(WinUtil::FormatMinSec(c.seconds), c.minSec) << c.seconds;
        EXPECT_EQ(WinUtil::FormatHourMinSec(c.seconds), c.hourMinSec) << c.seconds;
    }
}

TEST(WinUtilSystemTest, GuidTextAndArchitecture) {
    GUID g = WinUtil::StrToGuid("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    EXPECT_EQ(g.Data1, 0x6B29FC40u);
    EXPECT_EQ(g.Data2, 0xCA47);
    EXPECT_EQ(g.Data3, 0x1067);
    // The last eight bytes keep the order of the text, while the first three fields are compared
    // as numbers.
    const uint8_t d4[8] = {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA};
    EXPECT_EQ(std::memcmp(g.Data4, d4, 8), 0);
    // Without the braces the text is rejected and the fields checked here are zero.
    GUID none = WinUtil::StrToGuid("6B29FC40-CA47-1067-B31D-00DD010662DA");
    EXPECT_EQ(none.Data1, 0u);
    EXPECT_EQ(none.Data2, 0);
#if defined(__aarch64__)
    EXPECT_TRUE(WinUtil::IsArm64());
#elif defined(__x86_64__)
    EXPECT_FALSE(WinUtil::IsArm64());
#endif
}

// Stand-ins for dbus-send and xdg-open that record their arguments.
struct FakeDesktop {
    // Must stay declared before path, whose initializer uses dir. It also outlives path, so PATH
    // is dealt with before the folder is removed.
    TempDir dir;
    ScopedEnv path;
    // The exit code given to dbus-send plays a file manager that answers (0) or one that fails.
    // xdg-open succeeds in both.
    explicit FakeDesktop(int dbusExit)
        : path("PATH", dir.str() + ":/usr/bin:/bin") {
        Script("dbus-send", dbusExit);
        Script("xdg-open", 0);
    }
    void Script(const std::string& name, int exitCode) {
        fs::path p = dir.path() / name;
        // The script writes one argument per line to a ".tmp" file, renames it and then exits with
        // the given code. A reader that sees the ".args" file therefore sees it complete.
        WriteBytes(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (dir.path() / (name + ".args")).string() +
                         ".tmp\"\nmv \"" + (dir.path() / (name + ".args")).string() + ".tmp\" \"" +
                         (dir.path() / (name + ".args")).string() + "\"\nexit " + std::to_string(exitCode) + "\n");
        chmod(p.c_str(), 0755);
    }
    // The arguments the script was run with; waits for the file up to the
    // scaled ceiling when the script runs apart from the call (wait).
    std::string Args(const std::string& name, bool wait) const {
        fs::path p = dir.path() / (name + ".args");
        // Without wait the file must already exist, which suits a script that the call itself
        // waits for.
        if (wait) testsupport::WaitUntil([&] { return fs::exists(p); });
        return ReadBytes(p);
    }
};

TEST(WinUtilSystemTest, ShowInExplorerAsksTheFileManagerOverDBus) {
    FakeDesktop desk(0);
    WinUtil::ShowInExplorer(nullptr, L"/videos/my rec 1.mp4");
    // No waiting is needed, because the exit code of dbus-send decides about the fallback and so
    // the script has ended before the call returns.
    std::string args = desk.Args("dbus-send", false);
    EXPECT_NE(args.find("--dest=org.freedesktop.FileManager1\n"), std::string::npos) << args;
    EXPECT_NE(args.find("org.freedesktop.FileManager1.ShowItems\n"), std::string::npos);
    // The path is sent as a file URI with its blanks written as %20.
    EXPECT_NE(args.find("array:string:file:///videos/my%20rec%201.mp4\n"), std::string::npos) << args;
    // A program that should not start gives nothing to wait for, so a short pause gives a wrongly
    // started xdg-open time to leave its file.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(desk.dir.path() / "xdg-open.args"));
}

TEST(WinUtilSystemTest, ShowInExplorerFallsBackToOpeningTheFolder) {
    FakeDesktop desk(1);
    WinUtil::ShowInExplorer(nullptr, L"/videos/a,b.mp4");
    // After the failed request the containing folder is opened, not the file. The opener runs
    // apart from the call, hence the wait.
    EXPECT_EQ(desk.Args("xdg-open", true), "/videos/\n");
}

}  // namespace
