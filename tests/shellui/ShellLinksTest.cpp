// Opening web addresses: only http(s) addresses reach the desktop's opener,
// as one argument each; the JSON and script texts put into pages are escaped.
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "app/shellui/ShellJson.h"
#include "app/shellui/ShellLinks.h"

using namespace shelltest;

TEST(ShellLinks, OnlyAbsoluteWebAddressesAreOpenable) {
    const struct {
        const wchar_t* url;
        bool openable;
    } cases[] = {
        {L"http://example.test", true},
        {L"HTTPS://example.test/a?b=1#c", true},
        {L"https://127.0.0.1:8080/x", true},
        {L"file:///bin/sh", false},
        {L"javascript:alert(1)", false},
        {L"JavaScript://example.test/%0aalert(1)", false},
        {L"ftp://example.test/", false},
        {L"http://", false},
        {L"https:///path", false},
        {L" http://example.test", false},
        {L"http://example.test/a b", false},
        {L"http://example.test/\n--help", false},
        {L"/usr/bin/xterm", false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shellui::IsOpenableWebUrl(c.url), c.openable) << Narrow(c.url);
}

// Slashes at the end of the site and at the start of the path collapse into one, however many
// there are in these rows. A path that belongs to the site, such as /m, is kept.
TEST(ShellLinks, HelpPagesJoinSiteAndPathWithOneSlash) {
    const struct {
        const wchar_t* site;
        const wchar_t* path;
    } cases[] = {
        {L"https://help.test", L"Index/Ferrolin/Help"},
        {L"https://help.test/", L"Index/Ferrolin/Help"},
        {L"https://help.test//", L"/Index/Ferrolin/Help"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shellui::SitePageUrl(c.site, c.path), L"https://help.test/Index/Ferrolin/Help") << Narrow(c.site);
    EXPECT_EQ(shellui::SitePageUrl(L"https://help.test/m", L"UsbHelp"), L"https://help.test/m/UsbHelp");
}

TEST(ShellLinks, TheOpenerGetsWebAddressesOnlyAsOneArgument) {
    EnsureQApplication();
    FakeOpener opener;
    EXPECT_FALSE(shellui::OpenWebLink(L"file:///bin/sh"));
    EXPECT_FALSE(shellui::OpenWebLink(L"javascript:alert(1)"));
    EXPECT_FALSE(OpenUrlOrDefault(nullptr, L"", L"file:///etc/passwd"));
    // Carries characters a shell would act on: $( ), ${IFS}, a semicolon and a quote. Finding the
    // text unchanged in the record shows that no shell expanded or split it on the way.
    EXPECT_TRUE(shellui::OpenWebLink(L"https://example.test/a?x=1&y=$(touch${IFS}/tmp/x);z'"));
    // The empty address makes the call fall back to its last argument, which passes the same
    // scheme rule; the file address above was refused in that position.
    EXPECT_TRUE(OpenUrlOrDefault(nullptr, L"", L"http://example.test/default"));
    ASSERT_TRUE(opener.WaitForStarts(2));
    testsupport::PumpFor(200);  // nothing else arrives
    const auto starts = opener.Starts();
    ASSERT_EQ(starts.size(), 2u);
    // Two separate starts; their order is the children's.
    std::vector<std::string> got = {starts[0].at(0), starts[1].at(0)};
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"http://example.test/default", "https://example.test/a?x=1&y=$(touch${IFS}/tmp/x);z'"}));
    // The fake opener writes one line per argument, so a size of one means the address arrived
    // whole and without extra options.
    EXPECT_EQ(starts[0].size(), 1u);
    EXPECT_EQ(starts[1].size(), 1u);
}

TEST(ShellLinks, ProductSiteIsTheProfilesPageElseTheBuiltInOne) {
    EnsureQApplication();
    // Shared by both blocks, so the second wait counts the first block's start too.
    FakeOpener opener;
    {
        ProfileValues profile(R"({"product_page_url": "https://product.test/home"})");
        ASSERT_TRUE(profile.ok);
        EXPECT_TRUE(OpenProductSite(nullptr));
        ASSERT_TRUE(opener.WaitForStarts(1));
    }
    {
        ProfileValues profile(R"({"product_page_url": ""})");
        EXPECT_TRUE(OpenProductSite(nullptr));
        ASSERT_TRUE(opener.WaitForStarts(2));
    }
    std::vector<std::string> got;
    for (const auto& s : opener.Starts()) got.push_back(s.at(0));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"https://product.test/home", Narrow(shellui::kProductPageUrl)}));
}

TEST(ShellJson, ValuesCannotLeaveTheirStrings) {
    EXPECT_EQ(shellui::JsonString(L"abc"), L"\"abc\"");
    EXPECT_EQ(shellui::JsonString(L"a\"b\\c\n\x01"), L"\"a\\\"b\\\\c\\n\\u0001\"");
    EXPECT_EQ(shellui::JsonString(L"中文"), L"\"中文\"");
    EXPECT_EQ(shellui::ScriptString(L"abc"), L"'abc'");
    // The < is written as \x3c so that the text cannot form a closing script tag, which an HTML
    // parser would honour even inside a string. U+2028 is escaped because older JavaScript treats
    // it as a line end within string literals.
    EXPECT_EQ(shellui::ScriptString(L"it's \"x\" \\ </script>\n\x2028"),
              L"'it\\'s \\\"x\\\" \\\\ \\x3c/script>\\n\\u2028'");
}
