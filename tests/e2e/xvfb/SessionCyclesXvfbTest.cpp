// Ending sessions leaves the program whole. The real program, driven only by
// real clicks (the test driver only tells where a control is), mirrors a
// cable phone ten times over: every other session ends with the frame's
// 结束投屏 button (confirmed), the others by losing the phone (its server on
// the phone dies). After every end the main window must still paint: the
// 安卓投屏 page is switched to and its connect code read back from the
// screen, pixel for pixel as it showed before any session; then the phone's
// row on the device list starts the next session. At the end two phones
// mirror at once, one frame is ended and the other keeps drawing, and the
// program closes with 0. Once without a window manager, once under openbox.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ProgramHarness.h"
#include "support/CiPolicy.h"
#include "support/Waits.h"
#include "support/WindowManagerRun.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const char* const kTitle = "Tovanel投屏";
constexpr int kCycles = 10;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

class SessionCycles : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
        if (!fs::exists("/usr/bin/xdotool")) TOVANEL_SKIP_UNLESS_CI("xdotool is not installed");
        ASSERT_TRUE(x.Ok());
        if (GetParam()) {
            wm = std::make_unique<testsupport::WindowManagerRun>(std::getenv("DISPLAY"));
            ASSERT_TRUE(wm->Ok()) << wm->Error();
        }
        for (const std::string& v : run.Environment())
            if (v.rfind("TOVANEL_FAKEADB_STATE=", 0) == 0) adbState = v.substr(v.find('=') + 1);
        ASSERT_FALSE(adbState.empty());
    }

    bool Find(const std::string& request, Rect& r, int ceilingMs = 30000) {
        return run.driver.WaitRect(request, r.x, r.y, r.w, r.h, ceilingMs);
    }

    // The screen's pixels of the Android page's connect code, once the page
    // shows (the page is switched to with a real click first).
    std::vector<uint32_t> ConnectCodeOnScreen() {
        EXPECT_TRUE(run.Click("find btn_android"));
        Rect code;
        if (!Find("find wnd_mathcode", code)) return {};
        return x.Grab(code.x, code.y, code.w, code.h);
    }

    // Switches to the Android page and waits until its code shows exactly as
    // it did before any session: the main window painted after the end.
    void MainWindowRedraws(ProgramProcess& program, const std::string& when) {
        EXPECT_TRUE(run.Click("find btn_android"));
        Rect code;
        ASSERT_TRUE(Find("find wnd_mathcode", code)) << when;
        const bool painted = testsupport::WaitUntil([&] { return x.Grab(code.x, code.y, code.w, code.h) == reference; });
        if (!painted) x.SaveScreen(ArtefactDir() / ("e2e-no-redraw-" + std::to_string(cycle) + ".png"));
        ASSERT_TRUE(painted) << "the main window did not paint the Android page " << when << "\n" << program.Output();
        ASSERT_TRUE(run.Click("find btn_device"));
    }

    // The row's connect button, once it offers 连接 again, clicked; true once
    // a new frame shows the phone's picture.
    XWindowId ConnectRow(ProgramProcess& program, int row, const std::vector<XWindowId>& known) {
        Rect first, item;
        // The driver reads the first row's button; a later row is a new phone.
        const bool offered = testsupport::WaitUntil([&] {
            return (row > 0 || run.driver.Ask("text btn_connect") == "ok 连接") &&
                   Find("item lv_devicelist 0", first, 1000) &&
                   Find("item lv_devicelist " + std::to_string(row), item, 1000);
        });
        EXPECT_TRUE(offered) << "row " << row << ": " << run.driver.Ask("text btn_connect");
        if (!offered) return 0;
        Rect button;
        if (!Find("find btn_connect", button)) return 0;
        // The rows are alike: the button of row n lies as far below the
        // first row's as that row does.
        EXPECT_TRUE(ClickAt(button.x + button.w / 2, button.y + button.h / 2 + item.y - first.y));
        const XWindowId frame = run.WaitNewFrame(x, program.Pid(), known, testsupport::CeilingMs(60000));
        if (frame == 0) x.SaveScreen(ArtefactDir() / ("e2e-cycle-no-frame-" + std::to_string(cycle) + ".png"));
        EXPECT_NE(frame, 0u) << "cycle " << cycle << ": no frame opened; row " << row << " at " << item.y << " ("
                             << first.y << "), button " << button.y << "\n" << program.Output();
        if (frame == 0) return 0;
        const bool shown = run.FrameShowsPicture(x, frame, testsupport::CeilingMs(60000));
        if (!shown) x.SaveScreen(ArtefactDir() / ("e2e-cycle-no-picture-" + std::to_string(cycle) + ".png"));
        EXPECT_TRUE(shown) << "cycle " << cycle << "\n" << program.Output();
        return shown ? frame : 0;
    }

    void WaitFrameGone(ProgramProcess& program, XWindowId frame) {
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            const std::vector<XWindowId> shown = x.FindWindows(CablePhoneRun::kFrameTitle, program.Pid(), true);
            return std::find(shown.begin(), shown.end(), frame) == shown.end();
        })) << "cycle " << cycle << "\n" << program.Output();
    }

    // Answers the question box with its OK button once it is on the screen.
    void Confirm(ProgramProcess& program) {
        Rect box, ok;
        const bool shown = testsupport::WaitUntil([&] {
            return Find("window LAYOUTGLOBAL:XML_TIP", box, 1000) && x.ShownAt(program.Pid(), box.x, box.y, box.w, box.h);
        });
        if (!shown) x.SaveScreen(ArtefactDir() / ("e2e-cycle-no-question-" + std::to_string(cycle) + ".png"));
        ASSERT_TRUE(shown) << "cycle " << cycle << ": the question is not on the screen where the program has it ("
                           << box.x << " " << box.y << " " << box.w << " " << box.h << "); its windows:\n"
                           << x.Describe(program.Pid()) << program.Output();
        ASSERT_TRUE(Find("find btn_ok", ok));
        ASSERT_TRUE(ClickAt(ok.x + ok.w / 2, ok.y + ok.h / 2));
    }

    // 结束投屏 on the frame, then 确认.
    void EndByButton(ProgramProcess& program, XWindowId frame) {
        ASSERT_TRUE(run.Click(CablePhoneRun::In("find btn_close", frame)));
        ASSERT_NO_FATAL_FAILURE(Confirm(program));
        ASSERT_NO_FATAL_FAILURE(WaitFrameGone(program, frame));
    }

    // The phone is lost: every server it runs dies, as when its cable is
    // pulled; the frame goes by itself.
    void EndByLosingThePhone(ProgramProcess& program, XWindowId frame) {
        std::ifstream pids(fs::path(adbState) / "server.pid");
        int pid = 0;
        while (pids >> pid)
            if (pid > 0 && !killedServers.count(pid)) {
                ::kill(pid, SIGKILL);
                killedServers.insert(pid);
            }
        ASSERT_NO_FATAL_FAILURE(WaitFrameGone(program, frame));
    }

    void AddSecondPhone() {
        const fs::path dir(adbState);
        std::ofstream(dir / "devices", std::ios::app) << "R58N456DEF\tdevice\n";
        fs::create_directories(dir / "props" / "R58N456DEF");
        std::ofstream(dir / "props" / "R58N456DEF" / "ro.product.brand") << "samsung\n";
        std::ofstream(dir / "props" / "R58N456DEF" / "ro.product.model") << "Galaxy A54\n";
    }

    testsupport::NetnsPair pair;
    XServer x;
    std::unique_ptr<testsupport::WindowManagerRun> wm;
    CablePhoneRun run;
    std::string adbState;
    std::set<int> killedServers;
    std::vector<uint32_t> reference;
    int cycle = 0;
};

TEST_P(SessionCycles, TenConnectEndCyclesKeepTheMainWindowPaintingAndTheProgramAlive) {
    // Pictures keep coming while a session runs, as from a real phone.
    run.SetPhoneStream("frames=3000\ninterval_ms=40\naudio_packets=6\nname=Galaxy S21\n");
    // A second phone on the cable too; its row is used at the end.
    AddSecondPhone();
    ProgramProcess program;
    ASSERT_TRUE(program.Start(pair.In("pc", {run.install.Path("tovanel")}), run.Environment()));
    ASSERT_NE(x.WaitWindow(kTitle, program.Pid(), testsupport::CeilingMs(60000)), 0u) << program.Output();
    ASSERT_TRUE(run.driver.Open(run.world.RuntimeDir(), "e2e-driver", 30000)) << program.Output();
    std::string why;
    ASSERT_TRUE(run.AnswerInstallGuide(program, x, why)) << why;

    // The connect code as the main window shows it before any session; it
    // shows its digits once the page has its address.
    ASSERT_TRUE(run.Click("find btn_android"));
    Rect code;
    ASSERT_TRUE(Find("find wnd_mathcode", code));
    std::vector<uint32_t> last;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        std::vector<uint32_t> now = x.Grab(code.x, code.y, code.w, code.h);
        const bool steady = !now.empty() && now == last && ColourfulPixels(now) > 20;
        last = std::move(now);
        return steady;
    })) << "no connect code on the Android page";
    reference = last;
    ASSERT_TRUE(run.Click("find btn_device"));

    for (cycle = 0; cycle < kCycles; ++cycle) {
        const XWindowId frame = ConnectRow(program, 0, {});
        ASSERT_NE(frame, 0u);
        if (cycle % 2 == 0)
            ASSERT_NO_FATAL_FAILURE(EndByButton(program, frame));
        else
            ASSERT_NO_FATAL_FAILURE(EndByLosingThePhone(program, frame));
        ASSERT_NO_FATAL_FAILURE(MainWindowRedraws(program, "after end " + std::to_string(cycle)));
    }

    // Two phones at once: ending one leaves the other drawing.
    const XWindowId first = ConnectRow(program, 0, {});
    ASSERT_NE(first, 0u);
    // The frame opened over the device list: put aside (to the lower right, below
    // the rows), as the user drags it.
    int fx = 0, fy = 0, fw = 0, fh = 0;
    ASSERT_TRUE(x.Geometry(first, fx, fy, fw, fh));
    ASSERT_TRUE(x.Move(first, x.ScreenWidth() - fw, x.ScreenHeight() - fh));
    const XWindowId second = ConnectRow(program, 1, {first});
    ASSERT_NE(second, 0u);
    ASSERT_NO_FATAL_FAILURE(EndByButton(program, first));
    Rect picture;
    ASSERT_TRUE(Find(CablePhoneRun::In("find real_phone", second), picture));
    const std::vector<uint32_t> before = x.Grab(picture.x, picture.y, picture.w, picture.h);
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        const std::vector<uint32_t> now = x.Grab(picture.x, picture.y, picture.w, picture.h);
        return ColourfulPixels(now) > picture.w * picture.h / 10 && now != before;
    })) << "the other frame stopped drawing\n" << program.Output();
    x.SaveScreen(ArtefactDir() / "e2e-cycles-second-frame.png");

    // Alive at the end: closing with a frame open asks, and the program ends with 0.
    const XWindowId main = x.WaitWindow(kTitle, program.Pid(), 30000);
    ASSERT_TRUE(x.SendDeleteWindow(main));
    ASSERT_NO_FATAL_FAILURE(Confirm(program));
    int exitCode = -2;
    ASSERT_TRUE(program.WaitExit(testsupport::CeilingMs(60000), &exitCode)) << program.Output();
    EXPECT_EQ(exitCode, 0) << program.Output();
}

INSTANTIATE_TEST_SUITE_P(WindowManager, SessionCycles, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "UnderOpenbox" : "WithoutWindowManager";
                         });

}  // namespace
