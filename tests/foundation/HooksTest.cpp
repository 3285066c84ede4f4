/*
 * Checks the hooks that stand between the program and its window layer: message boxes, text
 * measuring, theme names and the path of the configuration file. Ports, the debug sink and theme
 * names are global settings, so the tests that change them put the default back. The installed
 * ports are locals of a test and have to be removed before they go out of scope.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/hooks/CSrvProduct.h"
#include "foundation/hooks/MessageBoxPort.h"
#include "foundation/hooks/TextMeasurePort.h"
#include "foundation/hooks/ThemeNames.h"
#include "platform/DebugOutput.h"
#include "support/TempDir.h"

namespace {

struct RecordingMessageBox : IMessageBoxPort {
    int MessageBoxW(HWND o, const std::wstring& t, const std::wstring& c, UINT f) override {
        ++calls;
        owner = o;
        text = t;
        caption = c;
        flags = f;
        return 1;
    }
    int calls = 0;
    // Starts as a non-null value, so the later check for null proves that the owner was really
    // passed on.
    HWND owner = reinterpret_cast<HWND>(1);
    std::wstring text, caption;
    UINT flags = 0;
};

TEST(HooksTest, MessageBoxFmtFormatsTheValueAndIsSystemModal) {
    RecordingMessageBox box;
    SetMessageBoxPort(&box);
    MessageBoxFmt(nullptr, L"ErrorCode:%u", L"GetLocalTimeValue", MB_OK, 75);
    // The largest 32-bit unsigned value; treated as signed it would print as -1.
    MessageBoxFmt(nullptr, L"错误 %lu", L"提示", MB_ICONERROR, 4294967295ul);
    SetMessageBoxPort(nullptr);
    EXPECT_EQ(box.calls, 2);
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.text, L"错误 4294967295");
    EXPECT_EQ(box.caption, L"提示");
    // The caller passed only MB_ICONERROR; the system modal flag is added on the way.
    EXPECT_EQ(box.flags, MB_ICONERROR | MB_SYSTEMMODAL);

    // Without a window layer the text still reaches the debugger output.
    std::string captured;
    DebugOutput::SetSink([&](const std::string& s) { captured += s; });
    MessageBoxFmt(nullptr, L"ErrorCode:%u", L"GetLocalTimeValue", MB_SYSTEMMODAL, 22);
    DebugOutput::SetSink({});
    EXPECT_EQ(captured, "GetLocalTimeValue: ErrorCode:22\n");
    // Still 2: the removed port was not called for the third message.
    EXPECT_EQ(box.calls, 2);
}

TEST(HooksTest, ThemeNames) {
    // Expects the initial names, so nothing may set a theme earlier in the same process.
    EXPECT_EQ(GetThemeName(), L"default");
    EXPECT_EQ(GetThemeStyleName(), L"default");
    SetThemeNames(L"dark", L"blue");
    EXPECT_EQ(GetThemeName(), L"dark");
    EXPECT_EQ(GetThemeStyleName(), L"blue");
    // An empty style takes the theme's name: "light" here, not the "blue" set before.
    SetThemeNames(L"light", L"");
    EXPECT_EQ(GetThemeName(), L"light");
    EXPECT_EQ(GetThemeStyleName(), L"light");
    SetThemeNames(L"default", L"default");
}

TEST(HooksTest, TextMeasuringGoesThroughTheInstalledPort) {
    // With no port installed, measuring gives a zero size instead of failing.
    EXPECT_EQ(CalcWindowTextSize(nullptr, nullptr, L"abc").cx, 0);
    struct FixedWidth : ITextMeasurePort {
        SIZE CalcWindowTextSize(SOUI::SWindow*, SOUI::IRenderTarget*, const std::wstring& text) override {
            return SIZE{static_cast<LONG>(text.size() * 7), 12};
        }
    } port;
    SetTextMeasurePort(&port);
    // Three characters at 7 each give the width of 21.
    const SIZE size = CalcWindowTextSize(nullptr, nullptr, L"设备名");
    SetTextMeasurePort(nullptr);
    EXPECT_EQ(size.cx, 21);
    EXPECT_EQ(size.cy, 12);
    EXPECT_EQ(CalcWindowTextSize(nullptr, nullptr, L"abc").cy, 0);
}

TEST(HooksTest, ConfigPathFollowsTheDataFolder) {
    ASSERT_NE(g_pSrvProduct, nullptr);
    {
        testsupport::ScopedEnv data("XDG_DATA_HOME", "/srv/data/");
        EXPECT_EQ(g_pSrvProduct->GetConfigPath(), L"/srv/data/Tovanel/config.ini");
    }
    testsupport::ScopedEnv home("HOME", "/home/用户");
    // An empty or relative XDG_DATA_HOME counts as not set, as the XDG base directory rules ask,
    // so the path is built from HOME.
    for (const char* ignored : {"", "relative/dir"}) {
        testsupport::ScopedEnv data("XDG_DATA_HOME", ignored);
        EXPECT_EQ(g_pSrvProduct->GetConfigPath(), L"/home/用户/.local/share/Tovanel/config.ini") << ignored;
    }
}

}  // namespace
