// The pieces of a user's desktop that the acceptance runs stand on: window
// managers that really manage the test's screen (openbox, and metacity and
// xfwm4 compositing), a Wayland session whose Xwayland takes real X input and
// reads back, and a sound server whose null sink lets a test hear what was
// played.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

#include "support/NetnsPair.h"
#include "support/PulseNullSink.h"
#include "support/TempDir.h"
#include "support/Waits.h"
#include "support/WaylandSessionRun.h"
#include "support/WindowManagerRun.h"

namespace {

// Every manager the acceptance runs use takes the screen, and the
// compositing ones own the compositing selection once started.
class TestWorldManagers : public ::testing::TestWithParam<testsupport::WindowManagerKind> {};

TEST_P(TestWorldManagers, ManagesTheTestScreen) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    testsupport::WindowManagerRun wm(display, GetParam());
    ASSERT_TRUE(wm.Ok()) << wm.Error();
    EXPECT_EQ(testsupport::CompositingManagerOwnsScreen(display), testsupport::WindowManagerComposites(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(TestWorldXvfbTest, TestWorldManagers,
                         ::testing::Values(testsupport::WindowManagerKind::Openbox,
                                           testsupport::WindowManagerKind::Metacity,
                                           testsupport::WindowManagerKind::Xfwm4),
                         [](const ::testing::TestParamInfo<testsupport::WindowManagerKind>& info) {
                             return std::string(testsupport::WindowManagerName(info.param));
                         });

// An X client of the session's Xwayland gets the clicks and keys that xdotool
// sends (XTEST), and its window reads back from the root window.
TEST(TestWorldXvfbTest, TheWaylandSessionsXwaylandTakesXInputAndReadsBack) {
    testsupport::WaylandSessionRun session;
    ASSERT_TRUE(session.Ok()) << session.Error();
    session.Enter();
    Display* display = XOpenDisplay(session.XDisplay().c_str());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(DisplayWidth(display, DefaultScreen(display)), 1600);
    EXPECT_EQ(DisplayHeight(display, DefaultScreen(display)), 1000);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 120, 300, 200, 0, 0, 0x20C040);
    XSelectInput(display, window, ButtonPressMask | KeyPressMask | ExposureMask);
    XMapRaised(display, window);
    XSync(display, False);
    const auto seen = [&](int type, int& x, int& y) {
        return testsupport::WaitUntil([&] {
            while (XPending(display) > 0) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type != type) continue;
                x = e.xbutton.x;
                y = e.xbutton.y;
                return true;
            }
            return false;
        });
    };
    int x = 0, y = 0;
    ASSERT_TRUE(seen(Expose, x, y));
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        XImage* image = XGetImage(display, DefaultRootWindow(display), 250, 220, 1, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel == 0x20C040;
    })) << "the window's colour did not read back from the root";
    const auto xdotool = [](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return testsupport::RunProcess(args, std::chrono::seconds(30)).exitCode;
    };
    ASSERT_EQ(xdotool({"mousemove", "130", "170", "click", "1"}), 0);
    ASSERT_TRUE(seen(ButtonPress, x, y)) << "the click did not arrive";
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 50);
    ASSERT_EQ(xdotool({"key", "a"}), 0);
    EXPECT_TRUE(seen(KeyPress, x, y)) << "the key did not arrive";
    XCloseDisplay(display);
}

TEST(TestWorldXvfbTest, TheNullSinkHearsAToneAndNamesItsStream) {
    testsupport::PulseNullSink pulse;
    ASSERT_TRUE(pulse.Ok()) << pulse.Error();
    ASSERT_TRUE(pulse.StartRecording());
    testsupport::TempDir dir("tovanel-tone");
    const std::string tone = dir.str() + "/tone.wav";
    ASSERT_EQ(testsupport::RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                       "-ar", "44100", "-ac", "2", tone},
                                      std::chrono::seconds(60)).exitCode, 0);
    std::vector<std::string> play = {"env"};
    for (const auto& v : pulse.Environment()) play.push_back(v);
    play.insert(play.end(), {"paplay", "--client-name=tonetest", tone});
    platform::SpawnedProcess player;
    ASSERT_EQ(player.SpawnTiedToParent(play, {}), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        for (const auto& s : pulse.SinkInputs())
            if (s.find("tonetest") != std::string::npos) return true;
        return false;
    })) << "the player's stream never showed on the server";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return pulse.RecordedPeak() > 0.02; })) << "nothing was heard";
    int status = 0;
    player.Kill();
    player.WaitExit(-1, &status);
}

}  // namespace
