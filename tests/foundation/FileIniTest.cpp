/*
 * Tests CFileIni and the profile functions by what ends up on disk as much as by what reads
 * return. The usual path is Open, which names the file and section, then writes, then a comparison
 * of the raw bytes with Utf16LeProfile text or a read back. SetFile has to come first, as it
 * creates a missing file with the UTF-16 mark that decides the encoding of later writes; the
 * section stays in force until the next SetSection. Some tests go past CFileIni to PrivateProfile
 * or the Windows-style calls, to see stored values without its length limit and defaults.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/config/CFileIni.h"
#include "platform/PrivateProfile.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ReadBytes;
using testsupport::Utf16LeProfile;
using testsupport::WriteBytes;

// The members are initialised in the order they are declared, and each uses the one before it:
// dir, then file, then wfile. Changing the order would build a path from an object that does not
// exist yet.
class FileIniTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::filesystem::path file = dir.path() / "config.ini";
    std::wstring wfile = file.wstring();

    // Creates the file if it is missing, so a test that needs its own starting bytes writes them
    // before it calls this.
    CFileIni Open(const wchar_t* section) {
        CFileIni ini;
        ini.SetFile(wfile.c_str());
        ini.SetSection(section);
        return ini;
    }
};

TEST_F(FileIniTest, SetFileCreatesBomOnlyFileAndNeverTouchesAnExistingOne) {
    CFileIni ini;
    ini.SetFile(wfile.c_str());
    EXPECT_EQ(ReadBytes(file), "\xFF\xFE");
    EXPECT_STREQ(ini.GetFile(), wfile.c_str());

    const auto other = dir.path() / "ansi.ini";
    // There is no mark at the front of this file; it must not be given one, since that would
    // change how its bytes are read.
    WriteBytes(other, "[a]\nk=v\n");
    ini.SetFile(other.wstring().c_str());
    EXPECT_EQ(ReadBytes(other), "[a]\nk=v\n");

    // A missing folder is not reported; the writes then fail.
    const auto lost = dir.path() / "no-such-folder" / "config.ini";
    ini.SetFile(lost.wstring().c_str());
    ini.SetSection(L"APP");
    EXPECT_FALSE(ini.WriteInt(L"k", 1));
    EXPECT_FALSE(std::filesystem::exists(lost));
}

TEST_F(FileIniTest, WritesKeepUtf16LeWithCrLfAndKeyOrder) {
    CFileIni ini = Open(L"APP");
    EXPECT_TRUE(ini.WriteInt(L"HwEncoderFlag", -1));
    ini.SetSection(L"PUBLIC");
    EXPECT_TRUE(ini.WriteInt(L"resoulution", 0));
    EXPECT_TRUE(ini.WriteString(L"outdir", std::wstring(L"/home/u/桌面/Tovanel投屏")));
    ini.SetSection(L"APP");
    EXPECT_TRUE(ini.WriteBool(L"knowtip", true));        // new key: end of its section
    ini.SetSection(L"public");
    EXPECT_TRUE(ini.WriteInt(L"RESOULUTION", 2));        // same key, other case: replaced in place
    EXPECT_TRUE(ini.WriteString(L"emoji", L"a😀b"));      // outside the BMP: a surrogate pair on disk

    // Section and key names match without regard to case, but differ in what is kept: the header
    // stays [PUBLIC] after a write to "public", while the replaced line takes the new spelling of
    // its key. knowtip goes in before the next header although it was written after PUBLIC was
    // filled.
    EXPECT_EQ(ReadBytes(file), Utf16LeProfile(L"[APP]\r\n"
                                         L"HwEncoderFlag=-1\r\n"
                                         L"knowtip=1\r\n"
                                         L"[PUBLIC]\r\n"
                                         L"RESOULUTION=2\r\n"
                                         L"outdir=/home/u/桌面/Tovanel投屏\r\n"
                                         L"emoji=a😀b\r\n"));
    EXPECT_EQ(ini.ReadInt(L"resoulution", 0), 2);
    EXPECT_EQ(ini.ReadString(L"OutDir", L""), L"/home/u/桌面/Tovanel投屏");
    // On disk the emoji is two units; the read joins them into the single wide character used
    // here.
    EXPECT_EQ(ini.ReadString(L"emoji", L""), L"a😀b");
}

// config.ini byte for byte as the Windows program makes it from nothing
// (BOM, UTF-16LE, CR LF, sections and keys in the order written).
const char kWindowsConfig[] =
    "\xFF\xFE\x5B\x00\x41\x00\x50\x00\x50\x00\x5D\x00\x0D\x00\x0A\x00"
    "\x48\x00\x77\x00\x45\x00\x6E\x00\x63\x00\x6F\x00\x64\x00\x65\x00"
    "\x72\x00\x46\x00\x6C\x00\x61\x00\x67\x00\x3D\x00\x30\x00\x0D\x00"
    "\x0A\x00\x5B\x00\x50\x00\x55\x00\x42\x00\x4C\x00\x49\x00\x43\x00"
    "\x5D\x00\x0D\x00\x0A\x00\x72\x00\x65\x00\x73\x00\x6F\x00\x75\x00"
    "\x6C\x00\x75\x00\x74\x00\x69\x00\x6F\x00\x6E\x00\x3D\x00\x31\x00"
    "\x0D\x00\x0A\x00\x6F\x00\x75\x00\x74\x00\x64\x00\x69\x00\x72\x00"
    "\x3D\x00\x44\x00\x3A\x00\x5C\x00\x55\x5F\x4F\x5C\x0D\x00\x0A\x00";

TEST_F(FileIniTest, WindowsFileReadsTheSameAndWeWriteTheSameBytes) {
    // The length is given explicitly because the data is full of zero bytes, and a string made
    // from the bare pointer would stop at the first. The minus one drops the terminator that the
    // compiler adds.
    const std::string windows(kWindowsConfig, sizeof(kWindowsConfig) - 1);
    WriteBytes(file, windows);
    CFileIni ini = Open(L"APP");
    // The defaults in these reads differ from the stored numbers, so a key that is not found
    // cannot pass for a correct read.
    EXPECT_EQ(ini.ReadInt(L"HwEncoderFlag", -1), 0);
    ini.SetSection(L"PUBLIC");
    EXPECT_EQ(ini.ReadInt(L"resoulution", 0), 1);
    EXPECT_EQ(ini.ReadString(L"outdir", L""), L"D:\\录屏");

    // With the file gone, Open starts again from a new one, and the same writes in the same order
    // must give identical bytes.
    std::filesystem::remove(file);
    CFileIni fresh = Open(L"APP");
    fresh.WriteInt(L"HwEncoderFlag", 0);
    fresh.SetSection(L"PUBLIC");
    fresh.WriteInt(L"resoulution", 1);
    fresh.WriteString(L"outdir", L"D:\\录屏");
    EXPECT_EQ(ReadBytes(file), windows);
}

// A file as the Windows program leaves it after hand edits: blank lines,
// comments, blanks around names, quotes, mixed case, no CR LF after the last
// line. Reads follow the profile rules; a write changes only its own line.
TEST_F(FileIniTest, WindowsMadeFileReadsTheSameAndKeepsItsBytes) {
    const std::wstring original = L"; Tovanel settings\r\n"
                                  L"[APP]\r\n"
                                  L"HwEncoderFlag=1\r\n"
                                  L"\r\n"
                                  L"[ Public ]\r\n"
                                  L"  Framenum = 2  \r\n"
                                  L"outdir=\"C:\\Users\\李\\Desktop\\Tovanel投屏\"\r\n"
                                  L"quoted=' padded '\r\n"
                                  L";audio=1\r\n"
                                  L"keyboard=1\r\n"
                                  L"\r\n"
                                  L"[Last]\r\n"
                                  L"tail=x";
    WriteBytes(file, Utf16LeProfile(original));
    CFileIni ini = Open(L"PUBLIC");
    // Blanks are ignored inside the section brackets, around the key and around the value, so "[
    // Public ]" and "  Framenum = 2  " answer to PUBLIC and framenum.
    EXPECT_EQ(ini.ReadInt(L"framenum", 1), 2);
    EXPECT_EQ(ini.ReadString(L"outdir", L""), L"C:\\Users\\李\\Desktop\\Tovanel投屏");
    // One pair of quotes, single or double, is taken off, and the blanks inside it survive.
    // Quoting is thus the way to store a value with blanks at its ends.
    EXPECT_EQ(ini.ReadString(L"quoted", L""), L" padded ");
    EXPECT_EQ(ini.ReadString(L"audio", L"none"), L"none");  // commented out
    EXPECT_TRUE(ini.ReadBool(L"keyboard", false));

    // The whole line is rewritten as "framenum=0", so its old spacing and spelling go, while its
    // place in the section stays.
    EXPECT_TRUE(ini.WriteInt(L"framenum", 0));
    // The new key goes after the section's last entry and before the blank line, which still
    // separates it from [Last].
    EXPECT_TRUE(ini.WriteBool(L"lockrender", true));
    ini.SetSection(L"last");
    // The last line has no line end, so one must be added first; without it the file would end in
    // "tail=xnext=y" and tail would change its value.
    EXPECT_TRUE(ini.WriteString(L"next", L"y"));
    ini.SetSection(L"new");
    // A section that does not exist is added at the end of the file, with no blank line before it.
    EXPECT_TRUE(ini.WriteString(L"k", L"v"));
    EXPECT_EQ(ReadBytes(file), Utf16LeProfile(L"; Tovanel settings\r\n"
                                         L"[APP]\r\n"
                                         L"HwEncoderFlag=1\r\n"
                                         L"\r\n"
                                         L"[ Public ]\r\n"
                                         L"framenum=0\r\n"
                                         L"outdir=\"C:\\Users\\李\\Desktop\\Tovanel投屏\"\r\n"
                                         L"quoted=' padded '\r\n"
                                         L";audio=1\r\n"
                                         L"keyboard=1\r\n"
                                         L"lockrender=1\r\n"
                                         L"\r\n"
                                         L"[Last]\r\n"
                                         L"tail=x\r\n"
                                         L"next=y\r\n"
                                         L"[new]\r\n"
                                         L"k=v\r\n"));
}

TEST_F(FileIniTest, TypedReadersAndWriters) {
    CFileIni ini = Open(L"T");
    struct Case {
        const wchar_t* stored;
        bool asBool;  // default true unless the text says otherwise
        int asInt;    // default 77
    };
    // Leading digits count and the rest is ignored: "12abc" is 12 and "yes" is 0. Numbers beyond
    // the int range stop at its ends. Only a number above zero is true, so "-1" reads as false. An
    // empty value behaves like a missing key and yields the default. The smallest int is written
    // as a subtraction because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {L"1", true, 1},     {L"2", true, 2},       {L"0", false, 0},         {L"-1", false, -1},
        {L"yes", false, 0},  {L"12abc", true, 12},  {L"", true, 77},          {L"99999999999", true, 2147483647},
        {L" 7", true, 7},    {L"-99999999999", false, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored '" << std::string(c.stored, c.stored + wcslen(c.stored)) << "'");
        ASSERT_TRUE(ini.WriteString(L"v", c.stored));
        EXPECT_EQ(ini.ReadBool(L"v", true), c.asBool);
        EXPECT_EQ(ini.ReadInt(L"v", 77), c.asInt);
    }
    EXPECT_FALSE(ini.ReadBool(L"missing", false));
    EXPECT_EQ(ini.ReadInt64(L"missing", -9), -9);
    EXPECT_EQ(ini.ReadDouble(L"missing", 2.5), 2.5);

    ASSERT_TRUE(ini.WriteBool(L"b", true));
    ASSERT_TRUE(ini.WriteByte(L"byte", 200));
    ASSERT_TRUE(ini.WriteInt64(L"i64", -5));
    // Too large for 32 bits, so a detour through int on the way out or in would show.
    ASSERT_TRUE(ini.WriteInt64(L"big", 9000000000LL));
    // Fractions are stored with six decimals. 0.25 and 1.5 are exact in binary and in six
    // decimals, so they come back unchanged.
    ASSERT_TRUE(ini.WriteFloat(L"f", 0.25f));
    ASSERT_TRUE(ini.WriteDouble(L"d", 1.5));
    // WriteInt stores a signed number: 4000000000 - 4294967296 = -294967296.
    ASSERT_TRUE(ini.WriteInt(L"u", 4000000000u));
    EXPECT_EQ(ini.ReadString(L"b", L""), L"1");
    EXPECT_EQ(ini.ReadString(L"byte", L""), L"200");
    EXPECT_EQ(ini.ReadString(L"i64", L""), L"-5");
    EXPECT_EQ(ini.ReadInt64(L"big", 0), 9000000000LL);
    EXPECT_EQ(ini.ReadString(L"f", L""), L"0.250000");
    EXPECT_EQ(ini.ReadString(L"d", L""), L"1.500000");
    EXPECT_EQ(ini.ReadString(L"u", L""), L"-294967296");
    EXPECT_FLOAT_EQ(ini.ReadFloat(L"f", 0), 0.25f);
    EXPECT_DOUBLE_EQ(ini.ReadDouble(L"d", 0), 1.5);
}

TEST_F(FileIniTest, NumbersIgnoreTheUserLocale) {
    // A locale with a decimal comma must not change what is written or read.
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    // With a decimal comma in force, plain C formatting would store "2,750000", and a reader
    // expecting a point would stop at 2.
    CFileIni ini = Open(L"T");
    ASSERT_TRUE(ini.WriteDouble(L"d", 2.75));
    EXPECT_EQ(ini.ReadString(L"d", L""), L"2.750000");
    EXPECT_DOUBLE_EQ(ini.ReadDouble(L"d", 0), 2.75);
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    setlocale(LC_NUMERIC, "C");
}

TEST_F(FileIniTest, LongValuesArriveCutAt259Units) {
    CFileIni ini = Open(L"T");
    std::wstring longText;
    // The letters run through the alphabet again and again, so a piece taken from the wrong place
    // would differ and not just have the wrong length.
    for (int i = 0; i < 300; ++i) longText.push_back(static_cast<wchar_t>(L'a' + i % 26));
    ASSERT_TRUE(ini.WriteString(L"long", longText));
    EXPECT_EQ(ini.ReadString(L"long", L""), longText.substr(0, 259));

    // Units are UTF-16 units as on Windows, and a pair is never split.
    std::wstring pairs = std::wstring(258, L'x') + L"😀😀";
    // 258 letters and the first emoji make 260 units. The limit of 259 falls between its two
    // halves, so the emoji is dropped whole and 258 characters remain.
    ASSERT_TRUE(ini.WriteString(L"pairs", pairs));
    EXPECT_EQ(ini.ReadString(L"pairs", L""), std::wstring(258, L'x'));
    std::wstring value;
    // The limit applies to reading through CFileIni: the file holds all 300 characters and the
    // direct read returns them.
    ASSERT_TRUE(PrivateProfile::ReadValue(wfile, L"T", L"long", value));
    EXPECT_EQ(value, longText);
}

TEST_F(FileIniTest, ListsTrimAndSplit) {
    CFileIni ini = Open(L"L");
    ASSERT_TRUE(ini.WriteString(L"l", L"a,,b"));
    // Empty pieces are kept, in the middle as well as after a final separator, so positions in the
    // list stay meaningful.
    EXPECT_EQ(ini.ReadList(L"l", L","), (std::vector<std::wstring>{L"a", L"", L"b"}));
    ASSERT_TRUE(ini.WriteString(L"l", L"x,"));
    EXPECT_EQ(ini.ReadList(L"l", L","), (std::vector<std::wstring>{L"x", L""}));
    ASSERT_TRUE(ini.WriteString(L"l", L" p ; q ;r"));
    // Each piece is trimmed after the split.
    EXPECT_EQ(ini.ReadList(L"l", L";"), (std::vector<std::wstring>{L"p", L"q", L"r"}));
    EXPECT_TRUE(ini.ReadList(L"missing", L",").empty());

    ASSERT_TRUE(ini.WriteList(L"w", {}));
    // ReadString treats an empty value as missing and gives the default; the direct read below
    // shows that the key is there.
    EXPECT_EQ(ini.ReadString(L"w", L"dflt"), L"dflt");  // written empty
    std::wstring raw;
    EXPECT_TRUE(PrivateProfile::ReadValue(wfile, L"L", L"w", raw));
    EXPECT_EQ(raw, L"");
    // An empty first item leaves no separator behind, so this list of two reads back as a list of
    // one. An empty item further on is kept, as "a||b" shows.
    ASSERT_TRUE(ini.WriteList(L"w", {L"", L"a"}));
    EXPECT_EQ(ini.ReadString(L"w", L""), L"a");
    ASSERT_TRUE(ini.WriteList(L"w", {L"a", L"", L"b"}, L"|"));
    EXPECT_EQ(ini.ReadString(L"w", L""), L"a||b");

    EXPECT_EQ(CFileIni::Trim(L""), L"");
    EXPECT_EQ(CFileIni::Trim(L"  a b\t"), L"a b");
    // One pass per kind, in the order blank, tab, CR, LF: the second blank stays.
    EXPECT_EQ(CFileIni::Trim(L" \t x"), L" x");
    // A piece ends at any character of the separator; the next starts after
    // the separator's length.
    EXPECT_EQ(CFileIni::Split(L"a;b,c", L",;"), (std::vector<std::wstring>{L"a", L"", L""}));
}

TEST_F(FileIniTest, ProfileFunctionsDeleteEnumerateAndParseIntegers) {
    CFileIni ini = Open(L"A");
    ini.WriteString(L"one", L"1");
    ini.WriteString(L"hex", L"0x1F");
    ini.WriteString(L"neg", L"-5");
    ini.WriteString(L"empty", L"");
    ini.SetSection(L"B");
    ini.WriteString(L"two", L"2");
    ini.SetSection(L"A");
    // Unlike ReadInt, this reader understands hexadecimal: 0x1F is 31.
    EXPECT_EQ(ini.ReadProfileInt(L"hex", 0), 31);
    EXPECT_EQ(ini.ReadProfileInt(L"neg", 0), -5);
    EXPECT_EQ(ini.ReadProfileInt(L"empty", 8), 8);
    EXPECT_EQ(ini.ReadProfileInt(L"missing", 9), 9);

    wchar_t buf[64];
    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 64, wfile.c_str());
    // Without a section the call lists section names, each closed by a NUL. The count includes
    // those NULs but not the extra one that ends the list: "A", NUL, "B", NUL is 4.
    EXPECT_EQ(std::wstring(buf, n), std::wstring(L"A\0B\0", 4));
    n = GetPrivateProfileStringW(L"a", nullptr, L"", buf, 64, wfile.c_str());
    EXPECT_EQ(std::wstring(buf, n), std::wstring(L"one\0hex\0neg\0empty\0", 18));
    n = GetPrivateProfileStringW(L"A", nullptr, L"", buf, 6, wfile.c_str());  // cut, two NULs at the end
    // When a list is cut, the count is the buffer size less two: 6 - 2 = 4. The last two places
    // are NULs, so a loop that walks the list still finds its end.
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::wstring(buf, 6), std::wstring(L"one\0\0\0", 6));
    n = GetPrivateProfileStringW(L"A", L"missing", L"dflt  ", buf, 64, wfile.c_str());
    // Blanks at the end of the default are removed before it is returned.
    EXPECT_EQ(std::wstring(buf, n), L"dflt");

    EXPECT_TRUE(ini.WriteString(L"neg", nullptr));  // delete a key
    EXPECT_TRUE(WritePrivateProfileStringW(L"B", nullptr, nullptr, wfile.c_str()));  // delete a section
    // Deleting from a section that does not exist counts as success and must not create the
    // section.
    EXPECT_TRUE(WritePrivateProfileStringW(L"Z", L"k", nullptr, wfile.c_str()));  // nothing to delete
    EXPECT_EQ(ReadBytes(file), Utf16LeProfile(L"[A]\r\none=1\r\nhex=0x1F\r\nempty=\r\n"));
}

TEST_F(FileIniTest, RefusesTextsThatWouldPlantOtherKeys) {
    CFileIni ini = Open(L"PUBLIC");
    ASSERT_TRUE(ini.WriteString(L"outdir", L"/tmp/x"));
    const std::string before = ReadBytes(file);
    // Written as it stands, this value would end its own line and open a section with a key of its
    // own. The three texts after it do the same through other parts: "a=b" would be read as key a,
    // "[APP]" as a header, and the section name closes its bracket early.
    EXPECT_FALSE(ini.WriteString(L"outdir", L"/tmp/y\r\n[APP]\r\nHwEncoderFlag=1"));
    EXPECT_FALSE(ini.WriteString(L"a=b", L"1"));
    EXPECT_FALSE(ini.WriteString(L"[APP]", L"1"));
    ini.SetSection(L"X]\r\nk");
    EXPECT_FALSE(ini.WriteString(L"k", L"1"));
    // A refusal happens before anything is written, so the file is the same byte for byte.
    EXPECT_EQ(ReadBytes(file), before);
}

TEST_F(FileIniTest, FilesWithoutUnicodeBomStayAsTheyAre) {
    // A write to a file that does not exist makes a narrow file, as Windows
    // does; the locale's charset here (UTF-8).
    const auto narrow = dir.path() / "narrow.ini";
    // SetFile is left out on purpose here, as it would create the file with the UTF-16 mark.
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"name", L"值", narrow.wstring().c_str()));
    EXPECT_EQ(ReadBytes(narrow), "[S]\r\nname=\xE5\x80\xBC\r\n");

    // LF-only files keep their line ends; added lines get CR LF.
    WriteBytes(narrow, "[S]\nname=old\n");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"name", L"new", narrow.wstring().c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"more", L"1", narrow.wstring().c_str()));
    EXPECT_EQ(ReadBytes(narrow), "[S]\nname=new\nmore=1\r\n");
}

TEST_F(FileIniTest, ReadOnlyFileIsNotWritten) {
    CFileIni ini = Open(L"S");
    ASSERT_TRUE(ini.WriteInt(L"k", 1));
    ::chmod(file.c_str(), 0444);
    // Mode 0444 gives nobody write permission. The write must report false and not get round this
    // by putting a new file in place of the old one.
    EXPECT_FALSE(ini.WriteInt(L"k", 2));
    EXPECT_EQ(ini.ReadInt(L"k", 0), 1);
    ::chmod(file.c_str(), 0644);
}

TEST_F(FileIniTest, WritesFollowALinkAndKeepPermissions) {
    const auto real = dir.path() / "real.ini";
    CFileIni target;
    // Used just to create the real file with its mark, so that the link has something to point to.
    target.SetFile(real.wstring().c_str());
    ::chmod(real.c_str(), 0600);
    std::filesystem::create_symlink(real, file);
    CFileIni ini = Open(L"S");
    ASSERT_TRUE(ini.WriteInt(L"k", 5));
    // Replacing the link by a file would cut the connection and leave real.ini with the old
    // contents.
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadBytes(real), Utf16LeProfile(L"[S]\r\nk=5\r\n"));
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Two processes, each with two threads, write their own keys into one file;
// every update survives.
TEST_F(FileIniTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
    { CFileIni make = Open(L"S"); }
    constexpr int kWrites = 40;
    auto writer = [&](const std::wstring& prefix) {
        CFileIni ini = Open(L"S");
        for (int i = 0; i < kWrites; ++i) {
            if (!ini.WriteInt((prefix + std::to_wstring(i)).c_str(), i)) return false;
            // Number 0 goes to S, after which the section changes on every round: even numbers
            // land in S and odd ones in T. Each thread has its own CFileIni, so the writers share
            // the file but not the current section.
            ini.SetSection(i % 2 ? L"S" : L"T");
        }
        return true;
    };
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // The parent has started no thread of its own here; each child starts its second one after
        // the fork, because fork copies only the calling thread.
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            bool ok1 = false, ok2 = false;
            // The process number and the letter give four prefixes, p0a, p0b, p1a and p1b, so no
            // writer overwrites another's key and a missing key means a lost update.
            std::thread t([&] { ok1 = writer(L"p" + std::to_wstring(c) + L"a"); });
            ok2 = writer(L"p" + std::to_wstring(c) + L"b");
            t.join();
            // Both results are read after the join, when the thread has finished with ok1. _exit
            // ends the child without destructors or exit handlers, so its copies of the fixture
            // and the test runner do not act a second time.
            _exit(ok1 && ok2 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit code is only meaningful after a normal exit, so that is asked first; a child
        // killed by a signal fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    size_t keys = PrivateProfile::KeyNames(wfile, L"S").size() + PrivateProfile::KeyNames(wfile, L"T").size();
    // Four writers with 40 keys each make 160, spread evenly over the two sections.
    EXPECT_EQ(keys, 4u * kWrites);
    CFileIni check = Open(L"S");
    EXPECT_EQ(check.ReadInt(L"p1b38", -1), 38);
    check.SetSection(L"T");
    EXPECT_EQ(check.ReadInt(L"p0a39", -1), 39);
}

}  // namespace
