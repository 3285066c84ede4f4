/*
 * Checks the regex wrapper CRegEx for wide and narrow strings, covering matches, groups, empty
 * input and engine errors. Each test makes its own objects and reads results from the vector it
 * passed in, or from the string that fetchGroup returns. The boolean alone does not separate no
 * match from a failure, so the error tests also read getLastErr, whose text stays in the object
 * between calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/CRegEx.h"

namespace {

using WRegEx = CRegEx<std::wstring>;
using ARegEx = CRegEx<std::string>;

TEST(RegExTest, FetchAllReturnsEveryMatchWithAllGroupsInTextOrder) {
    WRegEx re;
    std::vector<WRegEx::Groups> matches;
    ASSERT_TRUE(re.fetchAll(matches, L"(\\w)=(\\d)", L"a=1 b=2, 中 c=3"));
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0], (WRegEx::Groups{L"a=1", L"a", L"1"}));
    EXPECT_EQ(matches[1], (WRegEx::Groups{L"b=2", L"b", L"2"}));
    EXPECT_EQ(matches[2], (WRegEx::Groups{L"c=3", L"c", L"3"}));

    // An optional group that takes no part keeps its empty place.
    ASSERT_TRUE(re.fetchAll(matches, L"(x)(y)?(z)", L"xz xyz"));
    EXPECT_EQ(matches[0], (WRegEx::Groups{L"xz", L"x", L"", L"z"}));
    EXPECT_EQ(matches[1], (WRegEx::Groups{L"xyz", L"x", L"y", L"z"}));

    // Empty matches move on instead of looping forever.
    ASSERT_TRUE(re.fetchAll(matches, L"a*", L"baab"));
    // The empty match before the first b and the run aa already make two, and the bound leaves
    // open how many more empty ones follow.
    EXPECT_GE(matches.size(), 2u);
    EXPECT_FALSE(re.fetchAll(matches, L"q", L"abc"));
    EXPECT_TRUE(matches.empty());
}

TEST(RegExTest, EmptyPatternOrTextIsFalseWithoutTouchingAnything) {
    WRegEx re;
    // Starts with one entry so that a clear would show; a search that runs without a match does
    // empty the vector.
    std::vector<WRegEx::Groups> matches{{L"keep"}};
    EXPECT_FALSE(re.fetchAll(matches, L"", L"abc"));
    EXPECT_FALSE(re.fetchAll(matches, L".*", L""));  // would match the empty text
    EXPECT_EQ(matches.size(), 1u);
    EXPECT_STREQ(re.getLastErr(), L"");

    ARegEx a;
    std::vector<std::string> groups{"keep"};
    EXPECT_FALSE(a.fetch(groups, "", "x"));
    EXPECT_FALSE(a.fetch(groups, "x*", ""));
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_EQ(a.fetchGroup("", "x", 0, ","), "");
}

TEST(RegExTest, EngineFailuresBecomeLastErrors) {
    WRegEx re;
    std::vector<WRegEx::Groups> matches;
    EXPECT_FALSE(re.fetchAll(matches, L"(ab", L"abc"));
    // rfind with position 0 gives 0 only when the text starts with this prefix, so the engine's
    // own wording after it may vary.
    EXPECT_EQ(std::wstring(re.getLastErr()).rfind(L"fetch boost::bad_expression ", 0), 0u) << re.getLastErr();

    ARegEx a;
    std::vector<std::string> groups;
    EXPECT_FALSE(a.fetch(groups, "[z-a]", "abc"));
    EXPECT_EQ(std::wstring(a.getLastErr()).rfind(L"fetch boost::bad_expression ", 0), 0u);

    // A search too complex for the engine is caught the same way.
    ARegEx slow;
    std::string text(40, 'x');
    EXPECT_FALSE(slow.fetch(groups, "(x+x+)+y", text));
    EXPECT_EQ(std::wstring(slow.getLastErr()).rfind(L"fetch boost::bad_expression ", 0), 0u) << slow.getLastErr();

    // A later success does not clear the last error.
    EXPECT_TRUE(re.fetchAll(matches, L"b", L"abc"));
    EXPECT_NE(std::wstring(re.getLastErr()), L"");
}

TEST(RegExTest, FetchAndFetchGroupOnHeaders) {
    ARegEx a;
    const std::string headers = "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=setup.exe\r\n";
    // The group stops at the first whitespace, so the closing carriage return stays out of the
    // file name.
    const std::string pattern = "Content-Disposition:.+?filename=([^\\s]+)";
    std::vector<std::string> groups;
    ASSERT_TRUE(a.fetch(groups, pattern, headers));
    EXPECT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1], "setup.exe");

    struct Case {
        int index;
        std::string expected;
    } cases[] = {{-1, "a=b,a,b"}, {0, "a=b"}, {1, "a"}, {2, "b"}, {3, ""}, {-2, ""}};
    // Index -1 joins the whole match and both groups with the separator, while 3 and -2 name no
    // group and give an empty string.
    for (const Case& c : cases) EXPECT_EQ(a.fetchGroup("(a)=(b)", "xa=by", c.index, ","), c.expected) << c.index;
    EXPECT_EQ(a.fetchGroup("(q)", "abc", 0, ","), "");
}

}  // namespace
