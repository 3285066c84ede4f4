/*
 * Checks the Base64 codec and the file reader and writer against fixed pairs of input and output,
 * including the exact error texts and what is left behind when a call fails. A codec object keeps
 * its last error, and a later success does not clear it, so the order of calls on one codec
 * matters. The file object likewise carries its content, size and written count from call to call
 * until Reset.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/codec/CBase64Ex.h"
#include "foundation/codec/CFileReadWriteBytes.h"
#include "foundation/utility/PathUtil.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WidePath;
using testsupport::WriteBytes;

// The last pair covers the two symbols that are neither letters nor digits: 00 FF FE splits into
// the six-bit values 0, 15, 63 and 62, which give A, P, / and +. Its length is explicit because
// the text starts with a zero byte.
TEST(Base64Test, EncodesAndDecodesTheRfcExamples) {
    struct Case {
        std::string plain, coded;
    } cases[] = {{"", ""},         {"f", "Zg=="},       {"fo", "Zm8="},         {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
                 {"ab", "YWI="},       {"a", "YQ=="},         {std::string("\0\xFF\xFE", 3), "AP/+"}};
    CBase64Ex b;
    for (const Case& c : cases) {
        EXPECT_EQ(b.Encode(c.plain.data(), c.plain.size()), c.coded) << c.plain;
        EXPECT_EQ(b.Decode(c.coded.data(), c.coded.size()), c.plain) << c.coded;
    }
    EXPECT_EQ(b.EncodeBytes("abc", 3), L"YWJj");
    EXPECT_EQ(b.Decode("YWJj\r\nYQ==\n", 11), "abca");  // line breaks between quanta
    EXPECT_STREQ(b.GetErrorText(), L"");
}

TEST(Base64Test, TextsGoThroughUtf8) {
    CBase64Ex b;
    EXPECT_EQ(b.EncodeText(L"中文"), L"5Lit5paH");  // three bytes a character
    EXPECT_EQ(b.DecodeText(L"5Lit5paH"), L"中文");
    EXPECT_EQ(b.DecodeToText("5Lit5paH", 8), L"中文");
    EXPECT_EQ(b.EncodeText(L"https://x.example/a?b=1"), L"aHR0cHM6Ly94LmV4YW1wbGUvYT9iPTE=");
}

TEST(Base64Test, CharactersAboveTheTableFailWithTheirCode) {
    CBase64Ex b;
    // '{' has code 123, one above 'z' (122), so it is the first character past the table. The byte
    // C8 must be reported as 200: read as a signed char it would be negative.
    EXPECT_EQ(b.Decode("YW{j", 4), "");
    EXPECT_STREQ(b.GetErrorText(), L"Err:DecodeTable 索引越界,123,123");
    EXPECT_EQ(b.Decode("YWJ\xC8", 4), "");
    EXPECT_STREQ(b.GetErrorText(), L"Err:DecodeTable 索引越界,200,123");
    EXPECT_EQ(b.Decode("YWJj", 4), "abc");
    EXPECT_STREQ(b.GetErrorText(), L"Err:DecodeTable 索引越界,200,123");  // success keeps it
}

TEST(Base64Test, PartialQuantaNeverReadPastTheInput) {
    // The buffer is exactly as long as the input, so a sanitizer build sees
    // any read past its end.
    CBase64Ex b;
    // Cut or overlong input has to give a prefix of "abc", possibly an empty one. At most three
    // bytes are compared, so whatever the fifth character of "YWJjY" adds is not pinned down here.
    for (const std::string& s : {std::string("Y"), std::string("YW"), std::string("YWJ"), std::string("YWJjY")}) {
        std::unique_ptr<char[]> exact(new char[s.size()]);
        std::copy(s.begin(), s.end(), exact.get());
        std::string out = b.Decode(exact.get(), s.size());
        EXPECT_EQ(std::string("abc").compare(0, out.size() < 3 ? out.size() : 3, out, 0, out.size() < 3 ? out.size() : 3), 0) << s;
    }
    // Missing padding is accepted: two characters carry 12 bits, enough for one byte, and three
    // carry 18, enough for two. A null pointer gives an empty result even with a length of 4.
    EXPECT_EQ(b.Decode("YW", 2), "a");
    EXPECT_EQ(b.Decode("YWJ", 3), "ab");
    EXPECT_EQ(b.Decode(nullptr, 4), "");
}

TEST(Base64Test, FilesEncodeRawBytesAndDecodeToTheSameBytes) {
    TempDir tmp;
    std::string binary;
    // 37 is odd, so the first 256 steps already produce each byte value once, zero included.
    for (int i = 0; i < 1000; ++i) binary += static_cast<char>((i * 37) & 0xFF);  // not valid UTF-8
    WriteBytes(tmp.path() / "in.bin", binary);
    CBase64Ex b;
    std::wstring coded = b.EncodeFile(WidePath(tmp.path() / "in.bin"));
    ASSERT_FALSE(coded.empty());
    ASSERT_TRUE(b.DecodeToFile(coded, WidePath(tmp.path() / "out.bin")));
    EXPECT_EQ(ReadBytes(tmp.path() / "out.bin"), binary);

    WriteBytes(tmp.path() / "empty", "");
    EXPECT_EQ(b.EncodeFile(WidePath(tmp.path() / "empty")), L"");
    EXPECT_EQ(std::wstring(b.GetErrorText()), L"Err:FileGetSize," + WidePath(tmp.path() / "empty"));
    EXPECT_EQ(b.EncodeFile(WidePath(tmp.path() / "missing")), L"");
    EXPECT_EQ(std::wstring(b.GetErrorText()), L"Err:FileRead," + WidePath(tmp.path() / "missing"));
    EXPECT_FALSE(b.DecodeToFile(L"YWJj", WidePath(tmp.path() / "no" / "dir")));
    EXPECT_EQ(std::wstring(b.GetErrorText()), L"Err:FileUpdate," + WidePath(tmp.path() / "no" / "dir"));
    // Empty text counts as a failure and must not leave an empty file behind.
    EXPECT_FALSE(b.DecodeToFile(L"", WidePath(tmp.path() / "nothing")));
    EXPECT_FALSE(fs::exists(tmp.path() / "nothing"));
}

TEST(FileReadWriteBytesTest, ReadsAnotherPathAnewAndWritesInBlocks) {
    TempDir tmp;
    WriteBytes(tmp.path() / "one", "first");
    WriteBytes(tmp.path() / "two", "second file");
    CFileReadWriteBytes f;
    const char* one = f.ReadBytes(WidePath(tmp.path() / "one"));
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one, "first");  // followed by a zero byte
    EXPECT_EQ(f.GetSize(), 5);
    const char* two = f.ReadBytes(WidePath(tmp.path() / "two"));
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(two, "second file");
    EXPECT_EQ(f.GetSize(), 11);
    EXPECT_EQ(f.ReadBytes(WidePath(tmp.path() / "missing")), nullptr);
    EXPECT_STREQ(f.ReadBytes(WidePath(tmp.path() / "two")), "second file");  // a failed read keeps the content
    WriteBytes(tmp.path() / "empty", "");
    ASSERT_NE(f.ReadBytes(WidePath(tmp.path() / "empty")), nullptr);
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(f.ReadBytes(WidePath(tmp.path())), nullptr);  // a folder

    std::string big(10000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    fs::path out = tmp.path() / "w";
    ASSERT_TRUE(f.WriteBytes(WidePath(out), big, false));
    EXPECT_EQ(ReadBytes(out), big);
    ASSERT_TRUE(f.WriteBytes(WidePath(out), "tail", 4, true));
    EXPECT_EQ(ReadBytes(out), big + "tail");
    // The append adds to the count of the write before it: 10000 + 4.
    EXPECT_EQ(f.GetWritten(), 10004u);
    EXPECT_EQ(f.GetWritePath(), WidePath(out));
    ASSERT_TRUE(f.WriteBytes(WidePath(out), nullptr, 0, false));  // no data: the file is emptied
    EXPECT_EQ(ReadBytes(out), "");
    EXPECT_FALSE(f.WriteBytes(WidePath(tmp.path() / "no" / "dir"), "x", 1, false));
    f.Reset();
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(f.GetWritten(), 0u);
    // The same path was read before with other content, so "changed" can only come from a new read
    // of the disk.
    WriteBytes(tmp.path() / "two", "changed");
    EXPECT_STREQ(f.ReadBytes(WidePath(tmp.path() / "two")), "changed");  // after Reset, read anew
}

}  // namespace
