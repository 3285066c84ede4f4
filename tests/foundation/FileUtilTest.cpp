/*
 * Checks the wide-path file helpers against real files: path queries, whole-file writes, text
 * reads in UTF-16 and a Chinese code page, and copy, move and delete with wildcards and links.
 * Each test builds its own TempDir, so the tests share no files and can run in any order. Fixtures
 * are laid out and most results inspected through std::filesystem, ReadBytes and WriteBytes
 * instead of the helpers under test, so an error in one helper does not hide behind another.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/utility/FileUtil.h"
#include "foundation/utility/PathUtil.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WidePath;
using testsupport::WriteBytes;

TEST(FileTestsTest, KindsOfPathsAndSizes) {
    TempDir tmp;
    fs::path file = tmp.path() / "f.bin";
    WriteBytes(file, "12345");
    fs::path empty = tmp.path() / "empty";
    WriteBytes(empty, "");
    fs::create_symlink(file, tmp.path() / "link");
    // The target "gone" does not exist, so a check that follows links finds nothing here even
    // though the link itself is in the folder.
    fs::create_symlink(tmp.path() / "gone", tmp.path() / "dangling");

    EXPECT_TRUE(PathExists(WidePath(file)));
    EXPECT_TRUE(PathExists(WidePath(tmp.path())));
    EXPECT_FALSE(PathExists(WidePath(tmp.path() / "dangling")));
    EXPECT_FALSE(PathExists(L""));
    EXPECT_TRUE(PathIsDir(WidePath(tmp.path())));
    EXPECT_FALSE(PathIsDir(WidePath(file)));
    EXPECT_TRUE(FileExists(WidePath(file)));
    // Links are followed: this one counts as a file because f.bin is one.
    EXPECT_TRUE(FileExists(WidePath(tmp.path() / "link")));
    EXPECT_FALSE(FileExists(WidePath(tmp.path())));
    EXPECT_FALSE(FileExists(L"/dev/null"));  // a device is no file

    // The failure value is -1 so that an empty file (0) stays distinct from a missing path, a
    // folder or a null pointer.
    EXPECT_EQ(FileGetSize(WidePath(file).c_str()), 5);
    EXPECT_EQ(FileGetSize(WidePath(empty).c_str()), 0);
    EXPECT_EQ(FileGetSize(WidePath(tmp.path() / "missing").c_str()), -1);
    EXPECT_EQ(FileGetSize(WidePath(tmp.path()).c_str()), -1);
    EXPECT_EQ(FileGetSize(nullptr), -1);

    EXPECT_TRUE(FileCanRead(WidePath(file)));
    EXPECT_TRUE(FileCanWrite(WidePath(file)));
    EXPECT_FALSE(FileIsReadOnly(WidePath(file)));
    // Mode 0444 has no write bit for anyone. Read-only is expected to follow from the mode even
    // for root, while FileCanWrite depends on who asks.
    chmod(file.c_str(), 0444);
    EXPECT_TRUE(FileIsReadOnly(WidePath(file)));
    if (geteuid() != 0) {
        EXPECT_FALSE(FileCanWrite(WidePath(file)));  // root writes anyway
    }
    EXPECT_FALSE(FileCanRead(WidePath(tmp.path() / "missing")));
}

TEST(FileWriteTest, WritesAnewAndRefusesEmptyInput) {
    TempDir tmp;
    fs::path file = tmp.path() / "w.bin";
    // The refusal has to come before the file is opened for writing, or an empty file would be
    // left behind.
    EXPECT_FALSE(FileWriteBytes(WidePath(file), "x", 0));
    EXPECT_FALSE(fs::exists(file));  // nothing created for no data
    EXPECT_FALSE(FileWriteBytes(WidePath(file), nullptr, 3));
    EXPECT_FALSE(FileWriteBytes(L"", "x", 1));

    // The old content is longer on purpose: a write that only overlaid the start would leave 90
    // 'z' after the ten digits.
    WriteBytes(file, std::string(100, 'z'));
    // The array holds 11 bytes with its closing zero; passing 10 keeps that zero out of the file.
    const char ten[] = "0123456789";
    ASSERT_TRUE(FileWriteBytes(WidePath(file), ten, 10));
    EXPECT_EQ(ReadBytes(file), "0123456789");  // the longer file is emptied first
    // The parent folder "no" does not exist, and the write is expected to fail instead of creating
    // it.
    EXPECT_FALSE(FileWriteBytes(WidePath(tmp.path() / "no" / "dir"), ten, 10));
}

// Writes each code unit low byte first, whatever the byte order of the host: U+4E2D becomes 2D 4E.
// A surrogate pair goes out as its two units, four bytes in all.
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
    WriteBytes(file, Utf16Le(u"\xFEFF") + Utf16Le(text));
    std::wstring out;
    ASSERT_TRUE(FileReadText(WidePath(file), out));
    // The byte order mark is kept as the first character, and the surrogate pair becomes one wide
    // character. So 301 code units in the file (1 + 258 + 2 + 40) give 300 characters in the
    // result.
    std::wstring expected = L"\xFEFF" + std::wstring(257, L'a') + L"a" + std::wstring(1, static_cast<wchar_t>(0x1F600)) +
                            std::wstring(40, L'中');
    EXPECT_EQ(out, expected);

    WriteBytes(file, "");
    // The string still holds the text of the previous read, so success on an empty file must also
    // clear it.
    EXPECT_TRUE(FileReadText(WidePath(file), out));
    EXPECT_EQ(out, L"");
    EXPECT_FALSE(FileReadText(WidePath(tmp.path() / "missing"), out));
    EXPECT_FALSE(FileReadText(WidePath(tmp.path()), out));
}

TEST(FileReadTextTest, ReadsChineseCodePageWithoutTouchingTheLocale) {
    TempDir tmp;
    fs::path file = tmp.path() / "gbk.txt";
    WriteBytes(file, "\xD6\xD0\xCE\xC4 ok");  // "中文 ok" in code page 936
    // A null argument only queries the locale. The answer is copied into a string because a later
    // setlocale call may overwrite the storage it points to.
    std::string before = setlocale(LC_ALL, nullptr);

    std::wstring text;
    ASSERT_TRUE(FileReadLocaleString(WidePath(file), text));
    EXPECT_EQ(text, L"中文 ok");

    wchar_t buffer[16] = {};
    // The size is given in bytes, not in characters.
    ASSERT_TRUE(FileReadLocaleText(WidePath(file), buffer, sizeof(buffer)));
    EXPECT_EQ(std::wstring(buffer), L"中文 ok");
    // With a four-byte wchar_t this is 16 bytes, so the size check on the 7-byte file passes and
    // only the room for the decoded text can fail.
    wchar_t small[4] = {};
    EXPECT_FALSE(FileReadLocaleText(WidePath(file), small, sizeof(small)));  // 7 bytes fit, 5 characters do not
    EXPECT_EQ(small[0], L'\0');
    EXPECT_FALSE(FileReadLocaleText(WidePath(file), buffer, 7));  // the file must be smaller than the buffer
    EXPECT_FALSE(FileReadLocaleString(L"", text));
    EXPECT_FALSE(FileReadLocaleString(WidePath(tmp.path() / "missing"), text));

    EXPECT_EQ(before, setlocale(LC_ALL, nullptr));
}

TEST(FileShellOpsTest, CopyMoveAndRenameOnCollision) {
    TempDir tmp;
    fs::path src = tmp.path() / "src";
    fs::create_directories(src / "sub");
    WriteBytes(src / "a.txt", "A");
    WriteBytes(src / "sub" / "b.txt", "B");
    fs::path dst = tmp.path() / "dst";
    fs::create_directories(dst);

    // Into an existing folder, keeping the name; a folder with its contents.
    ASSERT_TRUE(FileCopy(WidePath(src / "a.txt"), WidePath(dst), false));
    // The folder itself is copied, landing as dst/src; its contents are not merged into dst.
    ASSERT_TRUE(FileCopy(WidePath(src), WidePath(dst), false));
    EXPECT_EQ(ReadBytes(dst / "a.txt"), "A");
    EXPECT_EQ(ReadBytes(dst / "src" / "sub" / "b.txt"), "B");

    // A collision replaces silently, or picks a free name when asked.
    WriteBytes(src / "a.txt", "A2");
    ASSERT_TRUE(FileCopy(WidePath(src / "a.txt"), WidePath(dst), false));
    EXPECT_EQ(ReadBytes(dst / "a.txt"), "A2");
    // Numbering starts at 2: the first copy finds a.txt taken and becomes "a (2).txt", the second
    // finds both and becomes "a (3).txt".
    ASSERT_TRUE(FileCopy(WidePath(src / "a.txt"), WidePath(dst), true));
    ASSERT_TRUE(FileCopy(WidePath(src / "a.txt"), WidePath(dst), true));
    EXPECT_EQ(ReadBytes(dst / "a (2).txt"), "A2");
    EXPECT_EQ(ReadBytes(dst / "a (3).txt"), "A2");

    // To a new name, and by wildcard.
    ASSERT_TRUE(FileCopy(WidePath(src / "a.txt"), WidePath(tmp.path() / "renamed.txt"), false));
    EXPECT_EQ(ReadBytes(tmp.path() / "renamed.txt"), "A2");
    fs::path wild = tmp.path() / "wild";
    fs::create_directories(wild);
    // Three entries of dst match: a.txt and its two numbered copies. The folder dst/src does not.
    ASSERT_TRUE(FileCopy(WidePath(dst / "a*.txt"), WidePath(wild), false));
    EXPECT_EQ(std::distance(fs::directory_iterator(wild), fs::directory_iterator()), 3);

    ASSERT_TRUE(FileMove(WidePath(tmp.path() / "renamed.txt"), WidePath(wild / "moved.txt"), false));
    EXPECT_FALSE(fs::exists(tmp.path() / "renamed.txt"));
    EXPECT_EQ(ReadBytes(wild / "moved.txt"), "A2");
    // Since src2 does not exist yet, the folder takes that name, contents included.
    ASSERT_TRUE(FileMove(WidePath(src), WidePath(tmp.path() / "src2"), false));
    EXPECT_EQ(ReadBytes(tmp.path() / "src2" / "sub" / "b.txt"), "B");

    EXPECT_FALSE(FileCopy(WidePath(tmp.path() / "missing"), WidePath(dst), false));
    // A pattern without a match is an error, not a success with nothing done.
    EXPECT_FALSE(FileCopy(WidePath(dst / "nothing*"), WidePath(dst), false));
    EXPECT_FALSE(FileMove(L"", WidePath(dst), false));
}

TEST(FileShellOpsTest, DeleteRemovesFoldersButNeverFollowsLinks) {
    TempDir tmp;
    fs::path outside = tmp.path() / "outside";
    fs::create_directories(outside);
    WriteBytes(outside / "keep.txt", "K");
    fs::path victim = tmp.path() / "victim";
    fs::create_directories(victim / "deep");
    WriteBytes(victim / "deep" / "x", "x");
    // One link leads to a folder, deep inside the tree, the other to a file at its top. Following
    // the first while deleting would take keep.txt along.
    fs::create_directory_symlink(outside, victim / "deep" / "to-outside");
    fs::create_symlink(outside / "keep.txt", victim / "file-link");

    ASSERT_TRUE(FileDelete(WidePath(victim)));
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_EQ(ReadBytes(outside / "keep.txt"), "K");

    fs::create_directories(victim);
    WriteBytes(victim / "1.log", "");
    WriteBytes(victim / "2.log", "");
    WriteBytes(victim / "3.txt", "");
    // Only the entries that match go; the folder and 3.txt stay.
    ASSERT_TRUE(FileDelete(WidePath(victim / "*.log")));
    EXPECT_TRUE(fs::exists(victim / "3.txt"));
    EXPECT_FALSE(fs::exists(victim / "1.log"));
    EXPECT_FALSE(FileDelete(WidePath(victim / "missing")));
    EXPECT_FALSE(FileDelete(L""));
}

}  // namespace
