#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/text/UrlUtil.h"
#include "platform/CodePage.h"

namespace {

struct AnsiCharset {
    explicit AnsiCharset(const char* charset) { CodePage::SetNarrowCharset(CodePage::Kind::Ansi, charset); }
    ~AnsiCharset() { CodePage::SetNarrowCharset(CodePage::Kind::Ansi, ""); }
};

TEST(UrlUtilTest, IsUtf8Text) {
    struct Case {
        std::string bytes;
        bool utf8;
    };
    const Case cases[] = {
        {"", false},
        {"abc", false},                          // pure ASCII does not count
        {"\xE4\xB8\xAD", true},                  // one Chinese character
        {"a\xE4\xB8\xAD" "b", true},
        {"\xE4\xB8", false},                     // sequence cut off
        {"\xC0\x41", false},                     // continuation byte missing
        {"\x80", false},                         // lone continuation byte
        {"\xF0\x9F\x98\x80", true},              // 4-byte form
        {"\xFC\x80\x80\x80\x80\x80", true},      // old 6-byte form still accepted
        {"\xFE\x80\x80\x80\x80", true},          // FE counts as a 5-byte lead
        {"\xD6\xD0", false},                     // GBK bytes of the same character
    };
    for (const auto& c : cases) EXPECT_EQ(IsUtf8Text(c.bytes), c.utf8) << testing::PrintToString(c.bytes);
}

TEST(UrlUtilTest, UrlEncode) {
    struct Case {
        std::string text;
        bool keepUrl;
        std::string encoded;
    };
    const Case cases[] = {
        {"a b+c~", false, "a%20b%2Bc%7E"},
        {"/p?q=1&r=%2F%zz", true, "/p?q=1&r=%2F%25zz"},
        {"/p?q=1&r=%2F%zz", false, "%2Fp%3Fq%3D1%26r%3D%252F%25zz"},
        {"Az09._-*", false, "Az09._-*"},
        {"#\x01\xE4\xB8\xAD", true, "%23%01%E4%B8%AD"},
        {"100%", true, "100%25"},        // escape needs two digits after it
        {"%4", true, "%254"},
        {"%4a", true, "%4a"},            // lower-case escapes are kept as written
        {std::string("a\0b", 3), false, "a%00b"},
        {"", true, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.text, c.keepUrl), c.encoded) << c.text;
}

TEST(UrlUtilTest, UrlDecodeKeepReserved) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    const Case cases[] = {
        {"%20", " "},
        {"a+b", "a b"},             // a bare plus is a blank
        {"%2B", "+"},               // an escaped plus stays a plus sign
        {"%2b", "+"},
        {"%41%4a", "%41%4a"},       // letters keep their escapes
        {"%2F%3A%3F%40%5F%7E", "%2F%3A%3F%40%5F~"},
        {"%4", "%4"},
        {"%", "%"},
        {"%zz", "%zz"},
        {"%E4%B8%AD", "\xE4\xB8\xAD"},
        {"%25", "%"},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlDecodeKeepReserved(c.text), c.decoded) << c.text;
}

TEST(UrlUtilTest, UrlNormalizeGivesOneCanonicalForm) {
    struct Case {
        std::string address;
        std::string normalized;
    };
    const Case cases[] = {
        {"/a b?x=%E4%B8%AD&y=1+2", "/a%20b?x=%E4%B8%AD&y=1%202"},
        {"/%41/%2F", "/%41/%2F"},
        {"/q?k=\xE4\xB8\xAD", "/q?k=%E4%B8%AD"},          // raw UTF-8 gets escaped
        {"/q?sig=a%2Bb%3D", "/q?sig=a%2Bb%3D"},           // an escaped plus survives
        {"http://h:8080/p?a=1", "http://h:8080/p?a=1"},
        {"/x%00y", "/x%00y"},                              // a decoded NUL does not cut it
    };
    for (const auto& c : cases) EXPECT_EQ(UrlNormalize(c.address, true), c.normalized) << c.address;
    // Normalising twice changes nothing more.
    for (const auto& c : cases) EXPECT_EQ(UrlNormalize(c.normalized, true), c.normalized) << c.address;
    EXPECT_EQ(UrlNormalize("/a b", false), "%2Fa%20b");
}

TEST(UrlUtilTest, NonUtf8AddressIsTakenAsAnsiText) {
    AnsiCharset gbk("GBK");
    // The two GBK bytes of 中 become its three UTF-8 bytes, escaped.
    EXPECT_EQ(UrlNormalize("/q?k=\xD6\xD0", true), "/q?k=%E4%B8%AD");
    EXPECT_EQ(UrlNormalize("/q?k=%D6%D0", true), "/q?k=%E4%B8%AD");
    EXPECT_EQ(UrlDecodeToUtf8("%D6%D0.apk"), "\xE4\xB8\xAD.apk");
    EXPECT_EQ(UrlDecodeToUtf8("%E4%B8%AD+x"), "\xE4\xB8\xAD x");
}

TEST(UrlUtilTest, QueryStrings) {
    EXPECT_EQ(MapToQueryString({{"b", "2"}, {"a", "1"}}, false), "a=1&b=2");
    EXPECT_EQ(MapToQueryString({{"", "v"}, {"k", ""}}, false), "=v&k=");
    EXPECT_EQ(MapToQueryString({}, true), "");
    EXPECT_EQ(MapToQueryString({{"a b", "x&y=z/"}}, true), "a%20b=x%26y%3Dz%2F");
    EXPECT_EQ(MapToQueryString({{"a b", "x&y"}}, false), "a b=x&y");
    // Byte-wise key order: upper case sorts before lower case.
    EXPECT_EQ(MapToQueryString({{"b", "1"}, {"B", "2"}, {"a", "3"}}, false), "B=2&a=3&b=1");
    EXPECT_EQ(MakeUrlWithQuery("/x", {}, false), "/x?");
    EXPECT_EQ(MakeUrlWithQuery("/x", {{"k", "v 1"}}, true), "/x?k=v%201");
}

}  // namespace
