// The real program's main window: its first rectangle centred on the screen,
// and a close while "adb kill-server" hangs: the program still ends, because
// the close sequence cuts adb off after its bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ProgramHarness.h"
#include "support/CiPolicy.h"
#include "support/TempDir.h"
#include "support/Waits.h"

// Xlib's screen size (its header's macros do not mix with the test framework's).
extern "C" {
int XDefaultScreen(_XDisplay* display);
int XDisplayWidth(_XDisplay* display, int screen);
int XDisplayHeight(_XDisplay* display, int screen);
}

namespace {

using namespace e2e;

TEST(MainWindowCloseXvfb, OpensCentredAndClosesAlthoughAdbKillServerHangs) {
    testsupport::NetnsPair pair;
    if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
    XServer x;
    ASSERT_TRUE(x.Ok());
    ProgramWorld world;
    // The program's adb (found on PATH) is the simulated one, whose
    // kill-server never returns.
    testsupport::TempDir adbDir("tovanel-e2e-adb");
    std::filesystem::create_directories(adbDir.path() / "bin");
    std::filesystem::create_directories(adbDir.path() / "state" / "hang");
    std::filesystem::create_symlink(testsupport::BinDir() / "fakeadb", adbDir.path() / "bin" / "adb");
    std::ofstream(adbDir.path() / "state" / "hang" / "kill-server") << "";
    std::vector<std::string> env;
    for (const std::string& v : world.Environment()) {
        if (v.rfind("PATH=", 0) == 0) env.push_back("PATH=" + (adbDir.path() / "bin").string() + ":" + v.substr(5));
        else env.push_back(v);
    }
    env.push_back("TOVANEL_FAKEADB_STATE=" + (adbDir.path() / "state").string());

    ProgramProcess program;
    ASSERT_TRUE(program.Start(pair.In("pc", {BinPath("tovanel")}), env, world.Root()));
    ASSERT_TRUE(program.WaitLine("start message loop", 60000)) << program.Output();
    const XWindowId main = x.WaitWindow("Tovanel投屏", program.Pid(), 60000);
    if (!main) x.SaveScreen(ArtefactDir() / "main-window-missing.png");
    ASSERT_NE(main, 0u) << program.Output();
    int mx = 0, my = 0, mw = 0, mh = 0;
    ASSERT_TRUE(x.Geometry(main, mx, my, mw, mh));
    // Within its smallest and largest sizes, in the middle of the screen (no
    // window manager here: the work area is the whole screen).
    EXPECT_GE(mw, 856);
    EXPECT_LE(mw, 1014);
    EXPECT_GE(mh, 561);
    EXPECT_LE(mh, 664);
    const int sw = XDisplayWidth(x.Get(), XDefaultScreen(x.Get()));
    const int sh = XDisplayHeight(x.Get(), XDefaultScreen(x.Get()));
    EXPECT_LE(std::abs(mx - (sw - mx - mw)), 1) << mx << " " << mw << " of " << sw;
    EXPECT_LE(std::abs(my - (sh - my - mh)), 1) << my << " " << mh << " of " << sh;
    // The navigation column's dark blue on the left, below the caption bar.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        std::vector<uint32_t> px = x.Grab(mx + 40, my + mh - 120, 1, 1);
        return !px.empty() && (px[0] & 0xFFFFFF) == 0x1F2A44;
    }));
    x.SaveScreen(ArtefactDir() / "main-window.png");

    int code = -2;
    ASSERT_TRUE(CloseMainWindowAndWaitExit(x, main, program, &code)) << program.Output();
    EXPECT_EQ(code, 0) << program.Output();
    // The program has ended, but its last lines may still be on their way through the pipe.
    EXPECT_TRUE(program.WaitLine("stop main window", 30000)) << program.Output();
}

}  // namespace
