#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/utility/FileUtil.h"
#include "foundation/utility/PathUtil.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

std::wstring W(const fs::path& p) { return PathFromNative(p.string()); }

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileTestsTest, KindsOfPathsAndSizes) {
    TempDir tmp;
    fs::path file = tmp.path() / "f.bin";
    WriteFile(file, "12345");
    fs::path empty = tmp.path() / "empty";
    WriteFile(empty, "");
    fs::create_symlink(file, tmp.path() / "link");
    fs::create_symlink(tmp.path() / "gone", tmp.path() / "dangling");

    EXPECT_TRUE(PathExists(W(file)));
    EXPECT_TRUE(PathExists(W(tmp.path())));
    EXPECT_FALSE(PathExists(W(tmp.path() / "dangling")));
    EXPECT_FALSE(PathExists(L""));
    EXPECT_TRUE(PathIsDir(W(tmp.path())));
    EXPECT_FALSE(PathIsDir(W(file)));
    EXPECT_TRUE(FileExists(W(file)));
    EXPECT_TRUE(FileExists(W(tmp.path() / "link")));
    EXPECT_FALSE(FileExists(W(tmp.path())));
    EXPECT_FALSE(FileExists(L"/dev/null"));  // a device is no file

    EXPECT_EQ(FileGetSize(W(file).c_str()), 5);
    EXPECT_EQ(FileGetSize(W(empty).c_str()), 0);
    EXPECT_EQ(FileGetSize(W(tmp.path() / "missing").c_str()), -1);
    EXPECT_EQ(FileGetSize(W(tmp.path()).c_str()), -1);
    EXPECT_EQ(FileGetSize(nullptr), -1);

    EXPECT_TRUE(FileCanRead(W(file)));
    EXPECT_TRUE(FileCanWrite(W(file)));
    EXPECT_FALSE(FileIsReadOnly(W(file)));
    chmod(file.c_str(), 0444);
    EXPECT_TRUE(FileIsReadOnly(W(file)));
    if (geteuid() != 0) {
        EXPECT_FALSE(FileCanWrite(W(file)));  // root writes anyway
    }
    EXPECT_FALSE(FileCanRead(W(tmp.path() / "missing")));
}

TEST(FileWriteTest, WritesAnewAndRefusesEmptyInput) {
    TempDir tmp;
    fs::path file = tmp.path() / "w.bin";
    EXPECT_FALSE(FileWriteBytes(W(file), "x", 0));
    EXPECT_FALSE(fs::exists(file));  // nothing created for no data
    EXPECT_FALSE(FileWriteBytes(W(file), nullptr, 3));
    EXPECT_FALSE(FileWriteBytes(L"", "x", 1));

    WriteFile(file, std::string(100, 'z'));
    const char ten[] = "0123456789";
    ASSERT_TRUE(FileWriteBytes(W(file), ten, 10));
    EXPECT_EQ(ReadFile(file), "0123456789");  // the longer file is emptied first
    EXPECT_FALSE(FileWriteBytes(W(tmp.path() / "no" / "dir"), ten, 10));
}

std::string Utf16Le(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

TEST(FileReadTextTest, ReadsUtf16AcrossBlocks) {
    TempDir tmp;
    // 300 characters make 600 bytes: two blocks of 518 and 82 bytes; the
    // surrogate pair straddles the block border at byte 518.
    std::u16string text(258, u'a');
    text += u"\xD83D\xDE00";  // U+1F600 at bytes 516..519
    text += std::u16string(40, u'中');
    fs::path file = tmp.path() / "u16.txt";
    WriteFile(file, Utf16Le(u"\xFEFF") + Utf16Le(text));
    std::wstring out;
    ASSERT_TRUE(FileReadText(W(file), out));
    std::wstring expected = L"\xFEFF" + std::wstring(257, L'a') + L"a" + std::wstring(1, static_cast<wchar_t>(0x1F600)) +
                            std::wstring(40, L'中');
    EXPECT_EQ(out, expected);

    WriteFile(file, "");
    EXPECT_TRUE(FileReadText(W(file), out));
    EXPECT_EQ(out, L"");
    EXPECT_FALSE(FileReadText(W(tmp.path() / "missing"), out));
    EXPECT_FALSE(FileReadText(W(tmp.path()), out));
}

TEST(FileReadTextTest, ReadsChineseCodePageWithoutTouchingTheLocale) {
    TempDir tmp;
    fs::path file = tmp.path() / "gbk.txt";
    WriteFile(file, "\xD6\xD0\xCE\xC4 ok");  // "中文 ok" in code page 936
    std::string before = setlocale(LC_ALL, nullptr);

    std::wstring text;
    ASSERT_TRUE(FileReadLocaleString(W(file), text));
    EXPECT_EQ(text, L"中文 ok");

    wchar_t buffer[16] = {};
    ASSERT_TRUE(FileReadLocaleText(W(file), buffer, sizeof(buffer)));
    EXPECT_EQ(std::wstring(buffer), L"中文 ok");
    wchar_t small[4] = {};
    EXPECT_FALSE(FileReadLocaleText(W(file), small, sizeof(small)));  // 7 bytes fit, 5 characters do not
    EXPECT_EQ(small[0], L'\0');
    EXPECT_FALSE(FileReadLocaleText(W(file), buffer, 7));  // the file must be smaller than the buffer
    EXPECT_FALSE(FileReadLocaleString(L"", text));
    EXPECT_FALSE(FileReadLocaleString(W(tmp.path() / "missing"), text));

    EXPECT_EQ(before, setlocale(LC_ALL, nullptr));
}

TEST(FileShellOpsTest, CopyMoveAndRenameOnCollision) {
    TempDir tmp;
    fs::path src = tmp.path() / "src";
    fs::create_directories(src / "sub");
    WriteFile(src / "a.txt", "A");
    WriteFile(src / "sub" / "b.txt", "B");
    fs::path dst = tmp.path() / "dst";
    fs::create_directories(dst);

    // Into an existing folder, keeping the name; a folder with its contents.
    ASSERT_TRUE(FileCopy(W(src / "a.txt"), W(dst), false));
    ASSERT_TRUE(FileCopy(W(src), W(dst), false));
    EXPECT_EQ(ReadFile(dst / "a.txt"), "A");
    EXPECT_EQ(ReadFile(dst / "src" / "sub" / "b.txt"), "B");

    // A collision replaces silently, or picks a free name when asked.
    WriteFile(src / "a.txt", "A2");
    ASSERT_TRUE(FileCopy(W(src / "a.txt"), W(dst), false));
    EXPECT_EQ(ReadFile(dst / "a.txt"), "A2");
    ASSERT_TRUE(FileCopy(W(src / "a.txt"), W(dst), true));
    ASSERT_TRUE(FileCopy(W(src / "a.txt"), W(dst), true));
    EXPECT_EQ(ReadFile(dst / "a (2).txt"), "A2");
    EXPECT_EQ(ReadFile(dst / "a (3).txt"), "A2");

    // To a new name, and by wildcard.
    ASSERT_TRUE(FileCopy(W(src / "a.txt"), W(tmp.path() / "renamed.txt"), false));
    EXPECT_EQ(ReadFile(tmp.path() / "renamed.txt"), "A2");
    fs::path wild = tmp.path() / "wild";
    fs::create_directories(wild);
    ASSERT_TRUE(FileCopy(W(dst / "a*.txt"), W(wild), false));
    EXPECT_EQ(std::distance(fs::directory_iterator(wild), fs::directory_iterator()), 3);

    ASSERT_TRUE(FileMove(W(tmp.path() / "renamed.txt"), W(wild / "moved.txt"), false));
    EXPECT_FALSE(fs::exists(tmp.path() / "renamed.txt"));
    EXPECT_EQ(ReadFile(wild / "moved.txt"), "A2");
    ASSERT_TRUE(FileMove(W(src), W(tmp.path() / "src2"), false));
    EXPECT_EQ(ReadFile(tmp.path() / "src2" / "sub" / "b.txt"), "B");

    EXPECT_FALSE(FileCopy(W(tmp.path() / "missing"), W(dst), false));
    EXPECT_FALSE(FileCopy(W(dst / "nothing*"), W(dst), false));
    EXPECT_FALSE(FileMove(L"", W(dst), false));
}

TEST(FileShellOpsTest, DeleteRemovesFoldersButNeverFollowsLinks) {
    TempDir tmp;
    fs::path outside = tmp.path() / "outside";
    fs::create_directories(outside);
    WriteFile(outside / "keep.txt", "K");
    fs::path victim = tmp.path() / "victim";
    fs::create_directories(victim / "deep");
    WriteFile(victim / "deep" / "x", "x");
    fs::create_directory_symlink(outside, victim / "deep" / "to-outside");
    fs::create_symlink(outside / "keep.txt", victim / "file-link");

    ASSERT_TRUE(FileDelete(W(victim)));
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "K");

    fs::create_directories(victim);
    WriteFile(victim / "1.log", "");
    WriteFile(victim / "2.log", "");
    WriteFile(victim / "3.txt", "");
    ASSERT_TRUE(FileDelete(W(victim / "*.log")));
    EXPECT_TRUE(fs::exists(victim / "3.txt"));
    EXPECT_FALSE(fs::exists(victim / "1.log"));
    EXPECT_FALSE(FileDelete(W(victim / "missing")));
    EXPECT_FALSE(FileDelete(L""));
}

}  // namespace
