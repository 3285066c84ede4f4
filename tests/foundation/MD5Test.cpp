/*
 * Checks MD5 digests of buffers, text and files against known values and against each other. Fixed
 * digests anchor the one-shot buffer hash; DigestOf then serves as the reference for piecewise
 * updates and for files. Hex and DigestOf turn raw digests into lower-case text so that a failure
 * prints something readable. The file tests write into a temporary folder of their own and also
 * cover files that cannot be read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/text/MD5.h"
#include "foundation/text/MD5Text.h"
#include "platform/CodePage.h"
#include "support/TempDir.h"

namespace {

// The buffer holds 32 hex digits and the terminator; a smaller one would cut the text short.
std::string Hex(const unsigned char digest[16]) {
    char text[33];
    MD5ToHex(digest, text, sizeof(text), true);
    return text;
}

// The length comes from size(), so zero bytes inside the input are hashed too.
std::string DigestOf(const std::string& bytes) {
    unsigned char digest[16];
    MD5OfBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return Hex(digest);
}

std::wstring WidePath(const std::filesystem::path& p) { return CodePage::Utf8ToWide(p.string()); }

// The stream is a temporary: it is closed at the end of the statement, so the bytes are in the
// file before a test reads it back.
void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes run 7, 38, 69 and so on. As 31 is odd, the sequence repeats only after 256 bytes, so
// neighbouring 64-byte blocks differ and a skipped or swapped block changes the digest.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return s;
}

TEST(MD5Test, Rfc1321TestSuiteAndBlockBoundaries) {
    // The lengths sit around the 64-byte block: 55 bytes, one padding byte and the 8-byte length
    // fill a block exactly, while 56 bytes need a second one.
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // From 56 bytes on, the length no longer fits the last block.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& c : cases) EXPECT_EQ(DigestOf(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(MD5Test, PiecewiseUpdatesMatchOneShotAndFinalWipesContext) {
    const std::string data = Pattern(300);
    const std::string whole = DigestOf(data);
    // The sizes leave the context's partial block in different states: pieces of 64 fill it
    // exactly, 63 and 65 drift across its edge, and 129 covers two blocks and one byte in one
    // call.
    for (size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 129u}) {
        MD5Context context;
        MD5Init(&context);
        for (size_t at = 0; at < data.size(); at += piece) {
            // The last piece is shorter unless the size divides 300: pieces of 65 end with 40
            // bytes, pieces of 129 with 42.
            const size_t n = std::min(piece, data.size() - at);
            MD5Update(&context, reinterpret_cast<const unsigned char*>(data.data() + at), static_cast<uint32_t>(n));
        }
        unsigned char digest[16];
        MD5Final(digest, &context);
        EXPECT_EQ(Hex(digest), whole) << "pieces of " << piece;
        MD5Context zero;
        std::memset(&zero, 0, sizeof(zero));
        // The whole struct is compared, so MD5Final must clear every byte of it, not just the
        // running state.
        EXPECT_EQ(std::memcmp(&context, &zero, sizeof(zero)), 0);
    }
}

TEST(MD5Test, HexTextCaseAndShortBuffers) {
    unsigned char digest[16];
    MD5OfBuffer(reinterpret_cast<const unsigned char*>("abc"), 3, digest);
    char text[260];
    MD5ToHex(digest, text, sizeof(text), false);
    EXPECT_STREQ(text, "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(text[33], '\0');  // the rest of the buffer is zeroed

    char small[6];
    // The filler makes a missing terminator visible. Six bytes leave room for five digits and the
    // terminator.
    std::memset(small, 'x', sizeof(small));
    MD5ToHex(digest, small, sizeof(small), true);
    EXPECT_STREQ(small, "90015");
    // With room for one byte, only the terminator is written.
    char one[1] = {'x'};
    MD5ToHex(digest, one, sizeof(one), true);
    EXPECT_EQ(one[0], '\0');
}

TEST(MD5Test, HexOfDataTextAndWideText) {
    EXPECT_EQ(MD5HexOfData("abc", 3, true), "900150983cd24fb0d6963f7d28e17f72");
    // The length argument decides, not the terminator: only "abc" of "abcdef" is hashed.
    EXPECT_EQ(MD5HexOfData("abcdef", 3, false), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(MD5HexOfData(std::string("a\0b", 3).c_str(), 3, true), DigestOf(std::string("a\0b", 3)));
    // A negative length counts as no data and gives the digest of empty input, as null text does
    // below.
    EXPECT_EQ(MD5HexOfData("abc", -1, true), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5HexOfText("message digest", true), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(MD5HexOfText(nullptr, true), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5HexOfWText(L"中", true), L"aed1dfbc31703955e64806b799b67645");  // UTF-8 bytes
}

TEST(MD5Test, WideTextIsHashedInTheOemCodePage) {
    CodePage::SetNarrowCharset(CodePage::Kind::Oem, "GBK");
    // GBK encodes this character in two bytes and UTF-8 in three, so the digest differs from the
    // one in the test above.
    const std::wstring gbk = MD5HexOfWText(L"中", true);
    // The charset stays in force between calls, so it is changed again here to keep GBK from
    // reaching later tests.
    CodePage::SetNarrowCharset(CodePage::Kind::Oem, "");
    EXPECT_EQ(gbk, L"5301da37e5ffca1823a5cef67488d4bf");
}

TEST(MD5Test, FileDigestEqualsBufferDigest) {
    testsupport::TempDir dir;
    // An empty file, sizes on both sides of 1024, and 5000 bytes (four times 1024 plus 904) would
    // expose a reader that loses or repeats bytes at such a chunk edge.
    for (size_t n : {0u, 1023u, 1024u, 1025u, 5000u}) {
        const auto path = dir.path() / ("f" + std::to_string(n));
        const std::string bytes = Pattern(n);
        WriteFile(path, bytes);
        unsigned char digest[16];
        ASSERT_TRUE(MD5OfFile(WidePath(path), digest)) << n;
        EXPECT_EQ(Hex(digest), DigestOf(bytes)) << n;
        EXPECT_EQ(MD5HexOfFile(WidePath(path), true), CodePage::Utf8ToWide(DigestOf(bytes)));
    }
    // The non-ASCII name has to survive the way from native bytes to wide text and back to open
    // the file.
    const auto chinese = dir.path() / "投屏.bin";
    WriteFile(chinese, "abc");
    EXPECT_EQ(MD5HexOfFile(WidePath(chinese), false), L"900150983CD24FB0D6963F7D28E17F72");
}

TEST(MD5Test, UnreadableFileGivesNoDigest) {
    testsupport::TempDir dir;
    const std::wstring missing = WidePath(dir.path() / "missing");
    const std::wstring folder = WidePath(dir.path());  // opens, but every read fails
    for (const auto& path : {missing, folder}) {
        unsigned char digest[16];
        // The filler shows whether a failed call wrote even part of a digest.
        std::memset(digest, 0xAB, sizeof(digest));
        EXPECT_FALSE(MD5OfFile(path, digest));
        for (unsigned char b : digest) ASSERT_EQ(b, 0xAB);  // left as the caller left it
        EXPECT_EQ(MD5HexOfFile(path, true), L"");
    }
}

TEST(MD5Test, IsSameFile) {
    testsupport::TempDir dir;
    const auto a = dir.path() / "a", b = dir.path() / "b", c = dir.path() / "c", empty = dir.path() / "empty";
    WriteFile(a, Pattern(2048));
    // b is a separate file with the same bytes as a, and c is one byte shorter, so the answers
    // depend on content and not on the path.
    WriteFile(b, Pattern(2048));
    WriteFile(c, Pattern(2047));
    WriteFile(empty, "");
    const std::wstring missing = WidePath(dir.path() / "missing");
    std::filesystem::create_directory(dir.path() / "sub");
    const std::wstring folder = WidePath(dir.path() / "sub");

    EXPECT_TRUE(IsSameFile(WidePath(a), WidePath(a)));
    EXPECT_TRUE(IsSameFile(WidePath(a), WidePath(b)));
    EXPECT_FALSE(IsSameFile(WidePath(a), WidePath(c)));
    // Two unreadable files are never the same, even under one path; otherwise two failed reads
    // would count as a match.
    EXPECT_FALSE(IsSameFile(missing, missing));
    EXPECT_FALSE(IsSameFile(WidePath(a), missing));
    EXPECT_FALSE(IsSameFile(missing, WidePath(a)));
    // A folder reads as nothing; it must not pass for an empty file.
    EXPECT_FALSE(IsSameFile(folder, WidePath(empty)));
    EXPECT_FALSE(IsSameFile(WidePath(empty), folder));
    EXPECT_TRUE(IsSameFile(WidePath(empty), WidePath(empty)));
}

}  // namespace
