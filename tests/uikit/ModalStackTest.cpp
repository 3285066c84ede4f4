// The modal window stack with real nested modal loops.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/platform/QtWindowTestSupport.h"
#include "uikit/soui/CMgrModalStack.h"
#include "uikit/soui/ThemeLoader.h"

using namespace qtwin;
using SOUI::CMgrModalStack;

namespace {

// Posted from OnInit so that the step runs later, from the modal loop, when the dialog is fully
// up. A step can then open another dialog or end this one.
constexpr UINT UM_STEP = WM_USER + 40;

// A modal dialog registered on the stack the way the dialog base does it.
class StackDialog : public CMessageDialog, public SOUI::IDlgRecall {
public:
    // The log is kept by reference, so it must outlive the dialog; the tests pass the one in the
    // fixture.
    explicit StackDialog(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    BEGIN_MSG_MAP(StackDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInit)
        MESSAGE_HANDLER(UM_STEP, OnStep)
    END_MSG_MAP()

    int Run(HWND owner) {
        // Pushed before the loop starts so that code inside it already finds the dialog on the
        // stack. End takes it off again, so a dialog has to be closed through End or Recall to
        // keep the stack balanced.
        CMgrModalStack::Instance()->PushDlg(this);
        int result = DoModal(owner, TopLevel(L"Dlg", std::wstring(m_name.begin(), m_name.end())));
        // Written once the loop has returned, so the log shows the order in which nested dialogs
        // finished, not the order in which they were asked to close.
        m_log.push_back(m_name + ":" + std::to_string(result));
        return result;
    }
    void End(int code) {
        // The stack is told first, while this window is still open, so that dialogs above it can
        // be recalled before it ends.
        CMgrModalStack::Instance()->RemoveDlg(this);
        EndDialog(code);
    }
    // The way the stack closes a dialog. It ends with 100, which no test passes to End itself, so
    // a recalled dialog is easy to tell in the log.
    int Recall() override {
        End(100);
        return 100;
    }
    HWND GetHwnd() override { return m_hWnd; }

    // Both hooks are optional; an empty one is skipped. They must be set before Run, since OnInit
    // fires as soon as the window is created.
    std::function<void(StackDialog&)> onInit;
    std::function<void(StackDialog&)> onStep;

private:
    LRESULT OnInit(UINT, WPARAM, LPARAM, BOOL&) {
        if (onInit) onInit(*this);
        return 0;
    }
    LRESULT OnStep(UINT, WPARAM, LPARAM, BOOL&) {
        if (onStep) onStep(*this);
        return 0;
    }
    std::string m_name;
    std::vector<std::string>& m_log;
};

class ModalStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetupQt();
        stack = CMgrModalStack::Instance();
    }
    void TearDown() override {
        // Loops over a copy, because RemoveWindow changes the list that GetWindows returns. The
        // stack is shared by the tests, so entries left here would reach the next one.
        for (HWND h : std::vector<HWND>(stack->GetWindows())) stack->RemoveWindow(h);
        EXPECT_EQ(stack->GetCount(), 0);
    }
    CMgrModalStack* stack = nullptr;
    std::vector<std::string> log;
};

TEST_F(ModalStackTest, ClosingADialogFromCodeEndsTheBoxAboveItFirst) {
    RecordingWindow main;
    ASSERT_TRUE(main.Create(TopLevel(L"MainClsTovanel", L"main")));
    ShowWindow(main.m_hWnd, SW_SHOW);
    stack->AddWindow(main.m_hWnd, true);

    StackDialog settings("settings", log), box("box", log);
    // The settings dialog opens a message box; while the box runs, code closes the settings dialog.
    settings.onInit = [&](StackDialog& self) { PostMessageW(self.m_hWnd, UM_STEP, 0, 0); };
    // Runs in the loop of settings and starts a second loop inside it. The box then ends settings
    // from the inner loop: the box has to return first with 100, and only then can settings unwind
    // with 1.
    settings.onStep = [&](StackDialog& self) {
        box.onInit = [&](StackDialog& b) { PostMessageW(b.m_hWnd, UM_STEP, 0, 0); };
        box.onStep = [&](StackDialog&) {
            EXPECT_EQ(stack->GetCount(), 2);
            EXPECT_FALSE(IsWindowEnabled(main.m_hWnd));
            self.End(1);
        };
        box.Run(self.m_hWnd);
    };
    EXPECT_EQ(settings.Run(main.m_hWnd), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"box:100", "settings:1"}));
    EXPECT_EQ(stack->GetCount(), 0);
    EXPECT_TRUE(IsWindowEnabled(main.m_hWnd));
}

TEST_F(ModalStackTest, RegisteredWindowsStayDisabledUntilTheLastDialogEnds) {
    RecordingWindow main, frame1, frame2, frame3;
    ASSERT_TRUE(main.Create(TopLevel(L"Main", L"main")));
    ASSERT_TRUE(frame1.Create(TopLevel(L"Frame", L"f1")));
    ASSERT_TRUE(frame2.Create(TopLevel(L"Frame", L"f2")));
    ASSERT_TRUE(frame3.Create(TopLevel(L"Frame", L"f3")));
    stack->AddWindow(main.m_hWnd, true);
    stack->AddWindow(frame1.m_hWnd, false);
    stack->AddWindow(frame2.m_hWnd, false);
    stack->AddWindow(frame2.m_hWnd, false);  // twice: one entry
    EXPECT_EQ(stack->GetWindows().size(), 3u);
    stack->RemoveWindow(frame3.m_hWnd);  // not registered: nothing happens
    EXPECT_TRUE(IsWindowEnabled(frame3.m_hWnd));

    // Leaves out frame3, which is registered only while the inner dialog opens and is checked
    // through its own flag.
    auto allDisabled = [&] {
        return !IsWindowEnabled(main.m_hWnd) && !IsWindowEnabled(frame1.m_hWnd) && !IsWindowEnabled(frame2.m_hWnd);
    };
    StackDialog outer("outer", log), inner("inner", log);
    bool disabledInOuter = false, stillDisabledAfterInner = false, lateFrameDisabled = false;
    outer.onInit = [&](StackDialog& self) { PostMessageW(self.m_hWnd, UM_STEP, 0, 0); };
    outer.onStep = [&](StackDialog& self) {
        disabledInOuter = allDisabled();
        // The inner dialog ends from its own init handler, without a step message. Its end leaves
        // the outer one on the stack, so the registered windows must not be enabled yet.
        inner.onInit = [&](StackDialog& in) {
            // A frame created while a dialog runs is disabled at once.
            stack->AddWindow(frame3.m_hWnd, false);
            lateFrameDisabled = !IsWindowEnabled(frame3.m_hWnd);
            in.End(2);
        };
        inner.Run(self.m_hWnd);
        stillDisabledAfterInner = allDisabled();
        self.End(3);
    };
    EXPECT_EQ(outer.Run(main.m_hWnd), 3);
    EXPECT_TRUE(disabledInOuter);
    EXPECT_TRUE(stillDisabledAfterInner);
    EXPECT_TRUE(lateFrameDisabled);
    // frame3 is included: a window that joined while dialogs were running has to be enabled again
    // with the others.
    for (HWND h : {main.m_hWnd, frame1.m_hWnd, frame2.m_hWnd, frame3.m_hWnd}) EXPECT_TRUE(IsWindowEnabled(h));
}

TEST_F(ModalStackTest, TheOwnerForANewDialogPrefersVisibleDialogsThenTheMainWindow) {
    RecordingWindow main, frame;
    ASSERT_TRUE(main.Create(TopLevel(L"Main", L"main")));
    ASSERT_TRUE(frame.Create(TopLevel(L"Frame", L"frame")));
    // The main window is registered before the frame but is still preferred when both are visible.
    // Minimised windows are passed over, so the answer moves from main to frame and then to the
    // desktop.
    stack->AddWindow(main.m_hWnd, true);
    stack->AddWindow(frame.m_hWnd, false);
    EXPECT_EQ(stack->GetTopWindow(), GetDesktopWindow());  // nothing visible
    ShowWindow(frame.m_hWnd, SW_SHOW);
    ShowWindow(main.m_hWnd, SW_SHOW);
    EXPECT_EQ(stack->GetTopWindow(), main.m_hWnd);  // appended last: preferred
    ShowWindow(main.m_hWnd, SW_MINIMIZE);
    EXPECT_EQ(stack->GetTopWindow(), frame.m_hWnd);
    ShowWindow(frame.m_hWnd, SW_MINIMIZE);
    EXPECT_EQ(stack->GetTopWindow(), GetDesktopWindow());

    StackDialog dlg("dlg", log);
    HWND seen = nullptr, self_hwnd = nullptr;
    dlg.onInit = [&](StackDialog& self) { PostMessageW(self.m_hWnd, UM_STEP, 0, 0); };
    dlg.onStep = [&](StackDialog& self) {
        self_hwnd = self.m_hWnd;
        seen = stack->GetTopWindow();  // the running dialog itself
        // CloseAll gives 101 when it had a dialog to close and 100 when the stack was empty. Here
        // it recalls the dialog, so Run returns 100.
        EXPECT_EQ(stack->CloseAll(), 101);
    };
    EXPECT_EQ(dlg.Run(nullptr), 100);
    EXPECT_EQ(seen, self_hwnd);
    EXPECT_EQ(stack->CloseAll(), 100);
    EXPECT_EQ(stack->RemoveDlg(nullptr), 100);
}

// An empty style name makes the style follow the theme, while a given one stands by itself. The
// names are global state, so the test puts the default back at the end; its first two checks rely
// on that default.
TEST(ThemeNameTest, StyleFollowsTheThemeUnlessGiven) {
    EXPECT_EQ(GetThemeName(), L"default");
    EXPECT_EQ(GetThemeStyleName(), L"default");
    SOUI::SetThemeName(L"dark", L"");
    EXPECT_EQ(GetThemeName(), L"dark");
    EXPECT_EQ(GetThemeStyleName(), L"dark");
    SOUI::SetThemeName(L"dark", L"panda");
    EXPECT_EQ(GetThemeStyleName(), L"panda");
    SOUI::SetThemeName(L"default", L"");
}

}  // namespace
