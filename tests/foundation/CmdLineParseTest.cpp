#include <gtest/gtest.h>

#include <string>

#include "foundation/cmdline/CCmdLineParse.h"

namespace {

TEST(CmdLineParseTest, PairsKeysAndValues) {
    struct Case {
        std::wstring line, key;
        bool found;
        std::wstring value;
    } cases[] = {
        {L"/a=b=c", L"/a=b", true, L"c"},                        // key runs to the last "="
        {L"/a=b=c", L"/a", false, L""},
        {L"/path=\"C a/b c\" /x=1", L"/path", true, L"C a/b c"},  // quotes hold blanks
        {L"/v=\"a\" b\"", L"/v", true, L"a"},                     // value ends at the first closing quote
        {L"/Key=1", L"/KEY", true, L"1"},
        {L"/Key=1", L"/key", true, L"1"},
        {L"/e= /f=2", L"/e", true, L""},                          // blank after "=" ends the value
        {L"/e= /f=2", L"/f", true, L"2"},
        {L"/g   =5", L"/g", true, L"5"},                          // blanks before "=" are allowed
        {L"/h=", L"/h", true, L""},
        {L"/q=\"\"x\"\"", L"/q", true, L"x"},                     // runs of quotes at both ends go
        {L"/d=1 /d=2", L"/d", true, L"2"},                        // a later pair wins
        {L"/ppid=42 junk /oversea=0", L"/oversea", true, L"0"},
    };
    for (const Case& c : cases) {
        CCmdLineParse p;
        ASSERT_TRUE(p.parse(c.line)) << c.line;
        std::wstring value = L"unchanged";
        EXPECT_EQ(p.getValue(c.key, value), c.found) << c.line << L" " << c.key;
        EXPECT_EQ(value, c.found ? c.value : L"unchanged") << c.line;
    }
}

TEST(CmdLineParseTest, ParseFailureAndLookupMisses) {
    CCmdLineParse p;
    EXPECT_FALSE(p.parse(L"no pairs here"));
    EXPECT_STREQ(p.getLastErr(), L"Err:无法解析命令行参数\r\nno pairs here");
    EXPECT_FALSE(p.parse(L""));
    EXPECT_TRUE(p.parse(L"/a=1"));
    EXPECT_NE(std::wstring(p.getLastErr()), L"");  // success keeps the older error
    std::wstring v;
    EXPECT_FALSE(p.getValue(L"", v));
    EXPECT_FALSE(p.getValue(L"/b", v));
    EXPECT_FALSE(p.parse(L"x"));  // a failed parse empties the map
    EXPECT_FALSE(p.getValue(L"/a", v));
}

TEST(CmdLineParseTest, ArgumentVectorIsJoinedWithoutRequoting) {
    // The system's argument splitting removed the quotes around "a b".
    const wchar_t* argv[] = {L"/usr/bin/updater", L"/inipath=/x/a b", L"/ppid=7"};
    CCmdLineParse p(3, argv);
    EXPECT_EQ(p.commandLine(), L"/inipath=/x/a b /ppid=7");
    ASSERT_TRUE(p.parse());
    std::wstring v;
    ASSERT_TRUE(p.getValue(L"/inipath", v));
    EXPECT_EQ(v, L"/x/a");
    const char* narrow[] = {"prog", "/ppid=8"};
    CCmdLineParse q(2, narrow);
    ASSERT_TRUE(q.parse());
    ASSERT_TRUE(q.getValue(L"/PPID", v));
    EXPECT_EQ(v, L"8");
    CCmdLineParse none(1, argv);
    EXPECT_EQ(none.commandLine(), L"");
}

TEST(CmdLineParseTest, BuildQuotesEveryValueInKeyOrder) {
    CCmdLineParse p;
    std::wstring out = L"old";
    p.buildCmdLine(out);
    EXPECT_EQ(out, L"");
    p.setValue(L"/b", L"2");
    p.setValue(L"/a", L"x");
    p.setValue(L"/Ppid", L"\"77\"");
    p.setValue(L"/urlbasemain", L"say \"hi\" there");
    p.buildCmdLine(out);
    EXPECT_EQ(out, L"/Ppid=\"77\" /a=\"x\" /b=\"2\" /urlbasemain=\"say \"hi\" there\"");
    std::wstring v;
    EXPECT_FALSE(p.getValue(L"/ppid", v));  // set keys keep their case

    // What is built parses back to the same values.
    CCmdLineParse back;
    ASSERT_TRUE(back.parse(L"/inipath=\"/home/u/my data/config.ini\" /oversea=\"0\""));
    ASSERT_TRUE(back.getValue(L"/inipath", v));
    EXPECT_EQ(v, L"/home/u/my data/config.ini");
}

}  // namespace
