/*
 * Pins the exact results of the text helpers for trimming, replacing, splitting, case change and
 * random text. Fixed inputs sit beside their expected outputs, mostly in small tables that one
 * loop walks, and wide text is turned into UTF-8 for the failure messages. The split helpers
 * append to a vector owned by the caller, so each case starts with an empty one. The narrow case
 * change depends on a charset setting shared by the whole process, which the GBK test sets and
 * puts back.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/text/TextUtil.h"
#include "platform/CodePage.h"

namespace {

using Pieces = std::vector<std::wstring>;

TEST(TextUtilTest, Trimming) {
    struct Case {
        std::wstring text;
        std::wstring trimmed;
    };
    // The results fix the order of the passes: blank, tab, "\r", "\n". In "x \t" the blank pass
    // meets the tab at the end and removes nothing, then the tab pass leaves "x ".
    const Case blank[] = {
        {L" \tx\n", L"x"},
        {L"\t x", L" x"},  // the blank pass runs before the tab pass
        {L"x \t", L"x "},
        {L"\r\n a b \r\n", L" a b \r"},  // one pass per kind: the "\r" before the last "\n" stays
        {L"\n\r\t x", L"\r\t x"},
        {L"   ", L""},
        {L"", L""},
        {L"中 文", L"中 文"},
    };
    for (const auto& c : blank) EXPECT_EQ(TrimBlank(c.text), c.trimmed) << CodePage::WideToUtf8(c.text);

    EXPECT_EQ(TrimChars(L"xxaxbxx", L"x"), L"axb");
    // The second argument is a set of characters, so its order does not matter.
    EXPECT_EQ(TrimChars(L"-=a=-", L"=-"), L"a");
    EXPECT_EQ(TrimChars(L"--", L"-"), L"");
    EXPECT_EQ(TrimChars(L" a ", L""), L" a ");
    EXPECT_EQ(TrimCharsA("..a.b..", "."), "a.b");
    // The three UTF-8 bytes in the middle must come through whole, since none of them is a blank.
    EXPECT_EQ(TrimBlankA(" \t\xE4\xB8\xAD\n"), "\xE4\xB8\xAD");
}

TEST(TextUtilTest, Replacing) {
    std::wstring t = L"aaa";
    EXPECT_EQ(ReplaceAll(t, L"a", L"aa"), L"aaaaaa");  // inserted text is not searched again
    t = L"a.b.c";
    EXPECT_EQ(ReplaceAll(t, L".", L""), L"abc");
    t = L"abc";
    EXPECT_EQ(ReplaceAll(t, L"", L"x"), L"abc");

    // "aab" becomes "ab", which holds a new match, and then "b". A single pass would stop at "ab".
    t = L"aab";
    EXPECT_EQ(ReplaceAllRescan(t, L"ab", L"b"), L"b");  // each pass starts over
    // Three backslashes shrink to two and then to one, because the pair left by the first pass is
    // matched again.
    t = L"a\\\\\\b";
    EXPECT_EQ(ReplaceAllRescan(t, L"\\\\", L"\\"), L"a\\b");
    t = L"ab";
    EXPECT_EQ(ReplaceAllRescan(t, L"a", L"aa"), L"ab");  // would never end: left alone
    EXPECT_EQ(ReplaceAllRescan(t, L"", L"x"), L"ab");

    EXPECT_EQ(ReplaceFirst(L"a-b-c", L"-", L"+"), L"a+b-c");
    EXPECT_EQ(ReplaceFirst(L"abc", L"x", L"y"), L"abc");
    EXPECT_EQ(ReplaceFirst(L"", L"x", L"y"), L"");
    // An empty search text counts as not found, not as a match at position 0.
    EXPECT_EQ(ReplaceFirst(L"abc", L"", L"y"), L"abc");
}

TEST(TextUtilTest, SplitByChars) {
    struct Case {
        std::wstring text;
        std::wstring separators;
        bool trim;
        Pieces pieces;
    };
    // A leading or doubled separator yields an empty piece, but a trailing one adds nothing:
    // ",a,,b," gives four pieces, not five. With trim set, a piece that shrinks to nothing is
    // still kept.
    const Case cases[] = {
        {L",a,,b,", L",", false, {L"", L"a", L"", L"b"}},
        {L"", L",", false, {}},
        {L"abc", L",", false, {L"abc"}},
        {L" a \\ b\\", L"\\", true, {L"a", L"b"}},
        {L"\\ \\x", L"\\", true, {L"", L"", L"x"}},
        {L"a,b;c", L",;", false, {L"a", L"b", L"c"}},  // several separators: next piece right after the one found
        {L"abc", L"", false, {L"abc"}},
    };
    for (const auto& c : cases) {
        Pieces pieces;
        SplitByChars(c.text, c.separators, &pieces, c.trim);
        EXPECT_EQ(pieces, c.pieces) << CodePage::WideToUtf8(c.text);
    }
    Pieces kept{L"old"};
    SplitByChars(L"x,y", L",", &kept, false);
    EXPECT_EQ(kept, (Pieces{L"old", L"x", L"y"}));  // appended, not replaced
}

TEST(TextUtilTest, SplitByLength) {
    struct Case {
        std::wstring text;
        unsigned n;
        Pieces pieces;
    };
    // Empty text gives one empty piece here, while SplitByChars gives none. A length of 0 means no
    // cutting, and an exact multiple such as 6 by 3 leaves no empty tail.
    const Case cases[] = {
        {L"abcdefg", 3, {L"abc", L"def", L"g"}},
        {L"abcdef", 3, {L"abc", L"def"}},
        {L"ab", 3, {L"ab"}},
        {L"", 3, {L""}},
        {L"abc", 0, {L"abc"}},
    };
    for (const auto& c : cases) {
        Pieces pieces;
        SplitByLength(c.text, c.n, &pieces);
        EXPECT_EQ(pieces, c.pieces) << CodePage::WideToUtf8(c.text) << "/" << c.n;
    }
}

TEST(TextUtilTest, CaseAndBlanks) {
    EXPECT_EQ(ChangeCaseW(L"AbC ÄÖ Я 中", true), L"abc äö я 中");
    EXPECT_EQ(ChangeCaseW(L"abc äö я", false), L"ABC ÄÖ Я");
    // The length 5 is passed because the constructor would otherwise stop at the NUL and the case
    // would test nothing.
    EXPECT_EQ(ChangeCaseW(std::wstring(L"ab\0cd", 5), false), L"AB");  // up to the first NUL
    EXPECT_EQ(ChangeCaseA("MiXed 1", true), "mixed 1");
    EXPECT_EQ(ChangeCaseA("\xC3\xA4x", false), "\xC3\x84X");  // äx in UTF-8
    // The literal is split in two because "a" and "B" are hex digits and would be read as part of
    // the \xFF escape.
    EXPECT_EQ(ChangeCaseA("\xFF" "aB", true), "\xFF" "ab");   // not clean text: ASCII letters only

    EXPECT_FALSE(HasBlankChar(L""));
    EXPECT_FALSE(HasBlankChar(L"abc"));
    for (const wchar_t* t : {L"a b", L"a\tb", L"a\rb", L"\n"}) EXPECT_TRUE(HasBlankChar(t));
}

TEST(TextUtilTest, CaseOfGbkText) {
    CodePage::SetNarrowCharset(CodePage::Kind::Ansi, "GBK");
    // D6 D0 is one GBK character, so both bytes must stay as they are while the letters after it
    // change.
    const std::string upper = ChangeCaseA("\xD6\xD0" "ab", false);  // 中ab
    CodePage::SetNarrowCharset(CodePage::Kind::Ansi, "");
    EXPECT_EQ(upper, "\xD6\xD0" "AB");
}

TEST(TextUtilTest, RandomTexts) {
    EXPECT_EQ(RandomString(0), L"");
    EXPECT_EQ(RandomStringA(0), "");
    for (int i = 0; i < 200; ++i) EXPECT_LT(RandomNumber(7), 7u);

    const std::wstring text = RandomString(3000);
    // Fatal on purpose: the bounds on the counts below make sense only for 3000 characters.
    ASSERT_EQ(text.size(), 3000u);
    int upper = 0, lower = 0, digit = 0;
    for (wchar_t c : text) {
        if (c >= L'A' && c <= L'Z') {
            ++upper;
        } else if (c >= L'a' && c <= L'z') {
            ++lower;
        } else if (c >= L'0' && c <= L'9') {
            ++digit;
        } else {
            FAIL() << "unexpected character " << static_cast<int>(c);
        }
    }
    // Each kind is drawn with probability 1/3 (about 1000 each); these bounds
    // fail by chance far less often than once in 10^20 runs.
    for (int count : {upper, lower, digit}) {
        EXPECT_GT(count, 750);
        EXPECT_LT(count, 1250);
    }
    const std::string narrow = RandomStringA(16);
    EXPECT_EQ(narrow.size(), 16u);
    // The set drops duplicates, so a size of 50 means that no text was drawn twice.
    std::set<std::wstring> distinct;
    for (int i = 0; i < 50; ++i) distinct.insert(RandomString(8));
    EXPECT_EQ(distinct.size(), 50u);
}

}  // namespace
