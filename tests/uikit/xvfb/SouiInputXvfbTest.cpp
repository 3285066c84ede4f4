// Real keys typed into a real toolkit window under the test's Xvfb (xdotool):
// characters reach the focused painted control, Tab moves the focus on to the
// next control, and the wheel reaches the control under the pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <filesystem>

#include "../ToolkitTestSupport.h"
#include "support/CiPolicy.h"
#include "support/NetnsPair.h"

using namespace SOUI;

namespace {

class TypedCtl : public SWindow {
    SOUI_CLASS_NAME(SWindow, L"typedctl")
public:
    TypedCtl() { m_focusable = true; }
    std::wstring chars;
    int wheelDelta = 0;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        if (msg == WM_CHAR) {
            chars.push_back(static_cast<wchar_t>(wp));
            return TRUE;
        }
        if (msg == WM_MOUSEWHEEL) {
            wheelDelta += static_cast<short>(HIWORD(static_cast<uintptr_t>(wp)));
            return TRUE;
        }
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }
};

bool HaveXdotool() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"})
        if (std::filesystem::exists(std::filesystem::path(dir) / "xdotool")) return true;
    return false;
}

testsupport::ProcessResult Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return testsupport::RunProcess(args, std::chrono::seconds(30));
}

TEST(SouiInputXvfb, TypedKeysReachTheFocusedControlAndTabMovesOn) {
    if (!HaveXdotool()) TOVANEL_SKIP_UNLESS_CI("xdotool is not installed");
    tk::App()->RegisterWindowClass<TypedCtl>();
    tk::Resources res;
    res.Write("LAYOUT", "typed", R"(<SOUI width="300" height="120"><root>
        <typedctl name="t1" pos="10,10,140,60"/>
        <typedctl name="t2" pos="150,10,290,60"/>
      </root></SOUI>)");
    SHostWnd host(L"LAYOUT:typed");
    ASSERT_NE(host.Create(nullptr, WS_VISIBLE), nullptr);
    QWidget* top = host.GetHostWidget();
    top->move(20, 20);
    top->activateWindow();
    auto* t1 = host.FindChildByName2<TypedCtl>(L"t1");
    auto* t2 = host.FindChildByName2<TypedCtl>(L"t2");
    ASSERT_TRUE(t1 && t2);
    std::string wid = std::to_string(static_cast<unsigned long>(top->winId()));
    // The X server takes the focus only to a mapped window (no window manager
    // here maps it for us): wait until it shows.
    ASSERT_TRUE(tk::PumpUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); }));
    Xdotool({"windowfocus", "--sync", wid});
    ASSERT_TRUE(tk::PumpUntil([&] { return QApplication::activeWindow() == top; }, 20000));
    t1->SetFocus();

    auto r = Xdotool({"type", "--delay", "20", "ab"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = Xdotool({"key", "Tab"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = Xdotool({"type", "--delay", "20", "c"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(tk::PumpUntil([&] { return t2->chars == L"c"; }, 20000));
    EXPECT_EQ(t1->chars, L"ab");
    EXPECT_EQ(t2->chars, L"c");
    EXPECT_EQ(host.GetFocusControl(), t2);

    // The wheel under the pointer: over t1, whatever has the focus.
    QPoint at = top->mapToGlobal(QPoint(50, 30));
    r = Xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = Xdotool({"click", "5"});  // one notch down
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(tk::PumpUntil([&] { return t1->wheelDelta != 0; }, 20000));
    EXPECT_EQ(t1->wheelDelta, -120);
    EXPECT_EQ(t2->wheelDelta, 0);
    ::DestroyWindow(host.m_hWnd);
    tk::Pump(20);
}

}  // namespace
