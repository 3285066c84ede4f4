// The program's modal dialogs and its full screen on the desktops users have:
// no window manager, openbox, and the compositing metacity and xfwm4. The
// real program, real X input, checks on the screen.
// - The first-start questions come before the main window shows; their grey
//   cover comes with the main window. Clicks on the cover and on the greyed
//   main window leave the question on top with the keyboard: Esc answers it.
// - With a mirror frame open, the close question (its cover over the main
//   window) stays on top through clicks on the cover, the greyed main window
//   and the blocked frame, and through Alt+Tab; Esc answers it, a click on 确认
//   answers it the second time.
// - In full screen the toolbar on the right and the Esc bar are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Desktops.h"
#include "JourneyDialogSteps.h"
#include "ProgramHarness.h"
#include "support/CiPolicy.h"
#include "support/Waits.h"
#include "support/WindowManagerRun.h"

#include <X11/Xlib.h>

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const char* const kTitle = "Tovanel投屏";
const char* const kQuestion = "window LAYOUTGLOBAL:XML_TIP";

class ModalAndFullScreen : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
        if (!fs::exists("/usr/bin/xdotool")) TOVANEL_SKIP_UNLESS_CI("xdotool is not installed");
        ASSERT_TRUE(x.Ok());
        if (const auto manager = ManagerOf(GetParam())) {
            wm = std::make_unique<testsupport::WindowManagerRun>(std::getenv("DISPLAY"), *manager);
            if (!wm->Ok()) TOVANEL_SKIP_UNLESS_CI("no window manager: " << wm->Error());
        }
    }
    void TearDown() override {
        if (!HasFailure()) return;
        x.SaveScreen(ArtefactDir() / "failed.png");
        std::ofstream(ArtefactDir() / "failed-output.txt") << program.Output();
    }

    bool Where(const std::string& request, int& rx, int& ry, int& rw, int& rh, int ceilingMs = 30000) {
        return run->driver.WaitRect(request, rx, ry, rw, rh, ceilingMs);
    }

    static std::string Properties(XWindowId w) {
        return testsupport::RunProcess({"xprop", "-id", std::to_string(w), "WM_TRANSIENT_FOR", "_NET_WM_WINDOW_TYPE",
                                        "_NET_WM_STATE", "WM_HINTS"},
                                       std::chrono::seconds(30))
            .output;
    }
    static std::string Hex(XWindowId w) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%lx", w);
        return text;
    }

    // The question is on the screen above its cover and has the keyboard;
    // clicks beside it (and Alt+Tab under a manager) keep it so.
    void QuestionHoldsThrough(ProgramProcess& program, XWindowId owner, const std::vector<XWindowId>& blocked,
                              ModalWindows& w) {
        std::string why;
        ASSERT_TRUE(FindModalWindows(x, run->driver, program.Pid(), kQuestion, owner, w, why)) << why;
        // What tells a window manager to keep them so: owner <- cover <- dialog,
        // a modal dialog, a cover listed nowhere.
        const std::string dialog = Properties(w.dialog), cover = Properties(w.cover);
        EXPECT_NE(dialog.find("WM_TRANSIENT_FOR(WINDOW): window id # " + Hex(w.cover)), std::string::npos) << dialog;
        EXPECT_NE(dialog.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << dialog;
        EXPECT_NE(dialog.find("_NET_WM_STATE_MODAL"), std::string::npos) << dialog;
        EXPECT_NE(cover.find("WM_TRANSIENT_FOR(WINDOW): window id # " + Hex(owner)), std::string::npos) << cover;
        EXPECT_NE(cover.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << cover;
        EXPECT_NE(cover.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << cover;
        EXPECT_NE(cover.find("Client accepts input or input focus: False"), std::string::npos) << cover;
        std::string problem;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return (problem = DialogOnTopProblem(x, program.Pid(), w)).empty(); }))
            << "as the question came:" << problem;
        ASSERT_NO_FATAL_FAILURE(ClickBesideDialog(x, program.Pid(), w, blocked));
        if (!wm) {
            // Nobody but the program keeps owned windows above their owner
            // here: raised over them (as a pager would), it puts them back.
            XRaiseWindow(x.Get(), owner);
            XSync(x.Get(), False);
            EXPECT_TRUE(testsupport::WaitUntil(
                [&] { return (problem = DialogOnTopProblem(x, program.Pid(), w)).empty(); }))
                << "after the owner was raised:" << problem;
        }
        if (wm) {
            ASSERT_NO_FATAL_FAILURE(AltTabKeepsDialog(x, program.Pid(), w));
        }
    }

    // Esc answers the question: it goes, the program goes on.
    void EscAnswers(ProgramProcess& program, const ModalWindows& w) {
        ASSERT_TRUE(PressKey("Escape"));
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            const auto shown = x.ShownWindows(program.Pid());
            return std::find(shown.begin(), shown.end(), w.dialog) == shown.end();
        })) << "Esc did not reach the question\n" << x.Describe(program.Pid());
        EXPECT_FALSE(program.WaitExit(0, nullptr));
    }

    testsupport::NetnsPair pair;
    XServer x;
    std::unique_ptr<testsupport::WindowManagerRun> wm;
    std::unique_ptr<CablePhoneRun> run;
    ProgramProcess program;
};

TEST_P(ModalAndFullScreen, FirstStartQuestionsStayAboveTheirCover) {
    run = std::make_unique<CablePhoneRun>(CablePhoneRun::Home::Fresh);
    ASSERT_TRUE(program.Start(pair.In("pc", {run->install.Path("tovanel")}), run->Environment()));
    ASSERT_TRUE(run->driver.Open(run->world.RuntimeDir(), "e2e-driver", 60000));
    // The firewall question (the Bonjour service runs in this world): its
    // owner, the main window, shows while it runs.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return run->driver.Ask("text btn_ok") == "ok 确认"; }))
        << run->driver.Ask("text btn_ok") << "\n" << program.Output();
    const XWindowId main = x.WaitWindow(kTitle, program.Pid(), 60000);
    ASSERT_NE(main, 0u) << program.Output();
    ModalWindows w;
    ASSERT_NO_FATAL_FAILURE(QuestionHoldsThrough(program, main, {}, w));
    // 确认 clicked once answers it.
    ASSERT_TRUE(run->Click(CablePhoneRun::In("find btn_ok", w.dialog)));
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        const auto shown = x.ShownWindows(program.Pid());
        return std::find(shown.begin(), shown.end(), w.dialog) == shown.end();
    })) << "the click on 确认 did not reach the question\n" << x.Describe(program.Pid());
    int code = -2;
    ASSERT_TRUE(CloseMainWindowAndWaitExit(x, main, program, &code)) << program.Output();
}

TEST_P(ModalAndFullScreen, CloseQuestionWithAFrameOpenAndFullScreenBars) {
    run = std::make_unique<CablePhoneRun>();
    // A wide phone picture, small enough that the phone encodes its 80 s
    // quickly before it sends.
    run->SetPhoneStream("frames=2000\ninterval_ms=40\naudio_packets=6\nwidth=320\nheight=192\nname=Galaxy S21\n");
    std::string why;
    ASSERT_TRUE(run->StartAndMirror(program, pair, x, why)) << why << "\n" << program.Output();
    const XWindowId main = x.WaitWindow(kTitle, program.Pid(), 30000);
    const XWindowId frame = run->WaitNewFrame(x, program.Pid(), {}, 30000);
    ASSERT_NE(main, 0u);
    ASSERT_NE(frame, 0u);

    // Full screen: the bars over the picture are drawn.
    int px = 0, py = 0, pw = 0, ph = 0;
    ASSERT_TRUE(Where(CablePhoneRun::In("find real_phone", frame), px, py, pw, ph));
    ASSERT_TRUE(run->Click(CablePhoneRun::In("find btn_max", frame)));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        int fx = 0, fy = 0, fw = 0, fh = 0;
        return Where(CablePhoneRun::In("find real_phone", frame), fx, fy, fw, fh, 1000) && fw > pw * 3 / 2;
    })) << "no full screen";
    ASSERT_TRUE(run->FrameShowsPicture(x, frame, 30000));
    EXPECT_NO_FATAL_FAILURE(FullScreenBarsDrawn(x, run->driver, program.Pid(), frame));
    ASSERT_TRUE(PressKey("Escape"));
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        int fx = 0, fy = 0, fw = 0, fh = 0;
        return Where(CablePhoneRun::In("find real_phone", frame), fx, fy, fw, fh, 1000) && std::abs(fw - pw) <= 4;
    })) << "Esc did not leave full screen";

    // The main window's 关闭 with the frame open asks.
    ASSERT_TRUE(run->Click(CablePhoneRun::In("find btn_close", main)));
    ModalWindows w;
    ASSERT_NO_FATAL_FAILURE(QuestionHoldsThrough(program, main, {frame}, w));
    ASSERT_NO_FATAL_FAILURE(EscAnswers(program, w));

    // Asked again, answered with a click on 确认: the program ends.
    ASSERT_TRUE(run->Click(CablePhoneRun::In("find btn_close", main)));
    ASSERT_TRUE(FindModalWindows(x, run->driver, program.Pid(), kQuestion, main, w, why)) << why;
    ASSERT_TRUE(run->Click(CablePhoneRun::In("find btn_ok", w.dialog)));
    int code = -2;
    ASSERT_TRUE(program.WaitExit(60000, &code)) << program.Output();
    EXPECT_EQ(code, 0) << program.Output();
}

INSTANTIATE_TEST_SUITE_P(ModalAndFullScreenXvfbTest, ModalAndFullScreen,
                         ::testing::Values(Desktop::NoWindowManager, Desktop::Openbox, Desktop::Metacity,
                                           Desktop::Xfwm4),
                         [](const ::testing::TestParamInfo<Desktop>& info) { return DesktopTestName(info.param); });

}  // namespace
