/*
 * Covers size and time texts, file names, copying, standard folders, font lookup, opening a folder
 * and administrator rights. Surroundings are replaced where a result depends on them: environment
 * variables point into temporary folders, a fixed clock stands in for local time, and a recording
 * port takes the place of the message box. Ports and clocks set this way are shared by the
 * process, so each test clears them before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "foundation/hooks/MessageBoxPort.h"
#include "foundation/text/StringConvert.h"
#include "foundation/utility/winutil/WinUtilMore.h"
#include "platform/LocalTime.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/Waits.h"

namespace {

using testsupport::ReadBytes;

TEST(WinUtilMoreTest, SizeTexts) {
    // The tenths are cut, not rounded: 2047 / 1024 is 1.999 and gives 1.9. GB is the largest unit,
    // so 2 TB reads as 2048.0GB.
    const std::pair<uint64_t, const wchar_t*> cases[] = {
        {0, L"0.0B"},
        {1023, L"1023.0B"},
        {1024, L"1.0KB"},
        {1536, L"1.5KB"},
        {2047, L"1.9KB"},  // the tenths digit stops at 9
        {1572864, L"1.5MB"},
        {3ULL * 1024 * 1024 * 1024 + 1023ULL * 1024 * 1024, L"3.9GB"},
        {2ULL * 1024 * 1024 * 1024 * 1024, L"2048.0GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(WinUtil::FormatSize(bytes), text) << bytes;
}

TEST(WinUtilMoreTest, PreviewSizesAndTimeTexts) {
    // The picture must fit 395 by 295 with its proportions kept. 1920x1080 is limited by width:
    // 1080 * 395 / 1920 = 222.1875. 1080x1920 is limited by height. 300x200 already fits and is
    // not enlarged.
    const struct {
        double w, h, fw, fh;
    } cases[] = {{1920, 1080, 395, 222.1875}, {1080, 1920, 165.9375, 295}, {300, 200, 300, 200}, {400, 100, 395, 98.75}};
    for (const auto& c : cases) {
        // Copies are needed because the call changes its arguments in place.
        double w = c.w, h = c.h;
        WinUtil::FitPreviewSize(w, h);
        EXPECT_DOUBLE_EQ(w, c.fw) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(h, c.fh) << c.w << "x" << c.h;
    }

    SYSTEMTIME t;
    t.wYear = 2024;
    t.wMonth = 1;
    t.wDay = 31;
    t.wHour = 23;
    t.wMinute = 59;
    t.wSecond = 58;
    // Two decimal digits per field from the year down: 24 01 31 23 59 58.
    EXPECT_EQ(WinUtil::UtcStampOf(t), 240131235958ULL);
    EXPECT_GT(WinUtil::GetUtcStamp(), 240101000000ULL);
    LocalTime::SetSource([t] { return t; });
    EXPECT_EQ(WinUtil::GetTimeText(), L"23:59:58");
    LocalTime::SetSource(nullptr);
}

TEST(WinUtilMoreTest, NamesAndExtensions) {
    // The text after the last dot of the whole path is returned, even when that dot belongs to a
    // folder.
    EXPECT_EQ(WinUtil::GetExtension(L"/home/a.b/c"), L"b/c");
    EXPECT_EQ(WinUtil::GetExtension(L"abc"), L"");
    EXPECT_EQ(WinUtil::GetExtensionS(L"/x/clip.final.mp4"), L"mp4");
    // Length is limited to 255 bytes of UTF-8, not characters: 255 times "x" passes, while 100
    // characters of three bytes each do not.
    const std::pair<std::wstring, bool> names[] = {
        {L"screen_20240131.png", true}, {L"录屏 1.mp4", true}, {L"a:b", false},       {L"what?", false},
        {L"a/b", false},                {L"", false},          {L"..", false},        {std::wstring(259, L'x'), false},
        {std::wstring(255, L'x'), true}, {std::wstring(100, L'录'), false},  // 300 bytes
    };
    for (const auto& [name, valid] : names) EXPECT_EQ(WinUtil::IsValidFileName(L"/tmp", name), valid) << name.size();
    EXPECT_TRUE(WinUtil::CheckOsVersion());
    EXPECT_TRUE(WinUtil::CheckOsVersionOf(6, 1));
    EXPECT_FALSE(WinUtil::CheckOsVersionOf(10, 0));
    EXPECT_FALSE(WinUtil::CheckOsVersionOf(6, 3));
}

TEST(WinUtilMoreTest, CopyFileOverReplacesWholeOrNothing) {
    testsupport::TempDir dir;
    const auto src = dir.path() / "src.bin";
    const auto dst = dir.path() / "dst.bin";
    // One odd byte inside a large file lets a shifted or shortened copy show up.
    std::string big(300000, 'x');
    big[12345] = 'y';
    std::ofstream(src, std::ios::binary) << big;
    ::chmod(src.c_str(), 0640);
    std::ofstream(dst) << "old";
    EXPECT_TRUE(WinUtil::CopyFileOver(src.wstring(), dst.wstring()));
    EXPECT_EQ(ReadBytes(dst), big);
    struct stat st {};
    ASSERT_EQ(::stat(dst.c_str(), &st), 0);
    // The target takes over the permissions of the source.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Just source and target remain, so no helper file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

    // A missing source leaves the target as it was.
    EXPECT_FALSE(WinUtil::CopyFileOver((dir.path() / "none").wstring(), dst.wstring()));
    EXPECT_EQ(ReadBytes(dst), big);
    EXPECT_FALSE(WinUtil::CopyFileOver(src.wstring(), (dir.path() / "no" / "dst").wstring()));
    // A folder is refused as source.
    EXPECT_FALSE(WinUtil::CopyFileOver(dir.path().wstring(), dst.wstring()));

    EXPECT_EQ(WinUtil::GetFileSize64(src.wstring()), big.size());
    // A folder and a missing path both report 0, so 0 does not prove that an empty file exists.
    EXPECT_EQ(WinUtil::GetFileSize64(dir.path().wstring()), 0u);
    EXPECT_EQ(WinUtil::GetFileSize64((dir.path() / "none").wstring()), 0u);
    EXPECT_GT(WinUtil::GetDiskFreeBytes(dir.path().wstring()), 0u);
    EXPECT_EQ(WinUtil::GetDiskFreeBytes((dir.path() / "none").wstring()), 0u);
}

TEST(WinUtilMoreTest, StandardFoldersAndBoldFont) {
    testsupport::TempDir home;
    testsupport::ScopedEnv homeEnv("HOME", home.str());
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", home.str() + "/.config");
    testsupport::ScopedEnv data("XDG_DATA_HOME", home.str() + "/data");
    EXPECT_EQ(WinUtil::GetPublicMusicDir(), (home.path() / "Music").wstring());
    EXPECT_EQ(WinUtil::GetPublicVideoDir(), (home.path() / "Videos").wstring());
    std::filesystem::create_directories(home.path() / ".config");
    // With this file present its entry beats the default, and $HOME inside it is expanded.
    std::ofstream(home.path() / ".config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/音乐\"\n";
    EXPECT_EQ(WinUtil::GetPublicMusicDir(), home.path().wstring() + L"/音乐");

    EXPECT_EQ(WinUtil::GetBoldFontPath(), L"");
    // The colon in the folder name must come back as "\:", and the font is found although it lies
    // one level below "fonts".
    const auto fonts = home.path() / "data" / "fonts" / "a:b";
    std::filesystem::create_directories(fonts);
    std::ofstream(fonts / "msyhbd.otf") << "font";
    // Both fonts are present, so the result shows that the .ttc is preferred to the .otf.
    std::ofstream(fonts / "msyhbd.ttc") << "font";
    EXPECT_EQ(WinUtil::GetBoldFontPath(), (home.path() / "data" / "fonts").wstring() + L"/a\\:b/msyhbd.ttc");
}

// Records the last call instead of showing a box, and answers 1.
struct CapturingBox : IMessageBoxPort {
    std::wstring text, caption;
    UINT flags = 0;
    int MessageBoxW(HWND, const std::wstring& t, const std::wstring& c, UINT f) override {
        text = t;
        caption = c;
        flags = f;
        return 1;
    }
};

TEST(WinUtilMoreTest, OpenFolderOpensOrSaysItIsMissing) {
    CapturingBox box;
    SetMessageBoxPort(&box);
    // The "%d" must reach the message unchanged, which shows that the path is not used as a
    // format.
    WinUtil::OpenFolder(nullptr, L"/no/such 100%d folder");
    // The port points at a local object, so it is cleared before that object goes out of scope.
    SetMessageBoxPort(nullptr);
    EXPECT_EQ(box.text, L"/no/such 100%d folder\n该目录不存在");
    EXPECT_EQ(box.caption, L"提示");
    EXPECT_EQ(box.flags & 0xF, 1u);  // OK and Cancel

    // An existing folder goes to the desktop's opener, as one argument.
    testsupport::TempDir dir;
    const auto bin = dir.path() / "bin";
    std::filesystem::create_directories(bin);
    const auto out = dir.path() / "opened.txt";
    {
        // The script writes to a ".part" file and then renames it, so once opened.txt exists it is
        // complete. The inner scope closes the script before it is run.
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << out.string() << ".part' && mv '" << out.string()
               << ".part' '" << out.string() << "'\n";
    }
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const auto target = dir.path() / "my folder";
    std::filesystem::create_directories(target);
    {
        // The folder with the fake opener comes first in PATH, and the system folders stay so that
        // the script finds mv.
        testsupport::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
        WinUtil::OpenFolder(nullptr, target.wstring());
    }
    // The opener may still be running when OpenFolder returns, so the result is waited for.
    testsupport::WaitUntil([&] { return std::filesystem::exists(out); });
    // One line means one argument. A path split at its blank would give two.
    EXPECT_EQ(ReadBytes(out), target.string() + "\n");
}

TEST(WinUtilMoreTest, AdministratorRights) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root to know the answer";
    EXPECT_TRUE(WinUtil::IsAdmin());
    EXPECT_FALSE(WinUtil::RunAsAdmin());  // already root: nothing started
}

}  // namespace
