// The program entry through the real binary on the test's Xvfb, inside a
// private network namespace: the start-up order read from its output, the
// scratch folder emptied once, a second start raising the first and ending
// with 0 while the first's scratch files stay, and a close of the main window
// shutting everything down in order with exit code 0. Without its crash
// catcher the program says so and runs on without crash reporting; profile
// files and a firewall rule store nested past the JSON reader's limit are
// read as damaged and the program starts as usual.
#include <gtest/gtest.h>

#include <fstream>

#include "ProgramHarness.h"
#include "support/CiPolicy.h"
#include "support/Waits.h"

namespace {

using namespace e2e;

const char* const kTitle = "Tovanel投屏";

const std::vector<std::string> kStartOrder = {
    "start layout unit dp",
    "start sockets",
    "start crash reporting",
    "start toolkit plug-ins skipped",
    "start current folder is the program's folder",
    "start tooltip factory",
    "start application",
    "start custom classes",
    "start system named resources",
    "start resources",
    "start scratch folder",
    "start global skins, styles and colours",
    "start message box and clipboard",
};

const std::vector<std::string> kStopOrder = {
    "stop global skins, styles and colours", "stop application", "stop resources",
    "stop tooltip factory",                   "stop sockets",     "stop crash reporting",
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ProgramEntryXvfb, StartsOnceRaisesOnASecondStartAndShutsDownInOrder) {
    testsupport::NetnsPair pair;
    if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
    XServer x;
    ASSERT_TRUE(x.Ok());
    ProgramWorld world;
    // An earlier run's leftovers: files go, folders stay.
    std::ofstream(world.ScratchDir() / "left-over.png") << "x";
    std::filesystem::create_directories(world.ScratchDir() / "kept" );
    std::ofstream(world.ScratchDir() / "kept" / "inside.txt") << "x";

    ProgramProcess first;
    // Started from another folder: the program works from its own.
    ASSERT_TRUE(first.Start(pair.In("pc", {BinPath("tovanel")}), world.Environment(), world.Root()));
    ASSERT_TRUE(first.WaitLine("start message loop", 60000)) << first.Output();
    EXPECT_EQ(InOrder(first.Lines(), Concat(kStartOrder, {"start first instance", "start start-up animation",
                                                          "start main window", "start message loop"})),
              Concat(kStartOrder, {"start first instance", "start start-up animation", "start main window",
                                   "start message loop"}))
        << first.Output();
    EXPECT_TRUE(first.WaitLine("start scratch folder emptied", 30000));
    // The start-up animation program beside the executable was found, greeted
    // and ended by the caption bar's sequence.
    EXPECT_TRUE(first.WaitLine("动画退出成功", 60000)) << first.Output();
    EXPECT_FALSE(std::filesystem::exists(world.ScratchDir() / "left-over.png"));
    EXPECT_TRUE(std::filesystem::exists(world.ScratchDir() / "kept" / "inside.txt"));

    // The start-up animation has the same title: the main window is the program's own.
    const XWindowId main = x.WaitWindow(kTitle, first.Pid(), 30000);
    ASSERT_NE(main, 0u) << first.Output();
    int mx = 0, my = 0, mw = 0, mh = 0;
    ASSERT_TRUE(x.Geometry(main, mx, my, mw, mh));
    ASSERT_GT(mw, 100);
    // Drawn: the window's pixels are no longer the empty screen's black.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        for (uint32_t p : x.Grab(mx, my, mw, mh))
            if (p != 0) return true;
        return false;
    }));
    x.SaveScreen(ArtefactDir() / "entry-main-window.png");

    // A file the running program put in its scratch folder, and a window of
    // ours over the main window.
    std::ofstream(world.ScratchDir() / "in-use.png") << "x";
    const XWindowId cover = x.CoverWith(mx, my, mw, mh);
    ASSERT_GT(x.StackPosition(cover), x.StackPosition(main));

    ProgramProcess second;
    ASSERT_TRUE(second.Start(pair.In("pc", {BinPath("tovanel")}), world.Environment()));
    int secondCode = -2;
    ASSERT_TRUE(second.WaitExit(60000, &secondCode)) << second.Output();
    EXPECT_EQ(secondCode, 0) << second.Output();
    // It has ended; its lines may still be on their way through the pipe.
    EXPECT_TRUE(second.WaitLine("start second instance", 30000)) << second.Output();
    EXPECT_TRUE(second.WaitLine("start scratch folder in use by another instance", 30000)) << second.Output();
    EXPECT_TRUE(std::filesystem::exists(world.ScratchDir() / "in-use.png"));
    EXPECT_TRUE(x.FindWindows(kTitle, second.Pid(), false).empty());
    // The first instance came to the front, above our window.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return x.StackPosition(main) > x.StackPosition(cover); }))
        << x.StackPosition(main) << " " << x.StackPosition(cover);
    x.Destroy(cover);

    // Closing the main window (as a window manager's close button does) ends
    // the program in order, with 0.
    int firstCode = -2;
    ASSERT_TRUE(CloseMainWindowAndWaitExit(x, main, first, &firstCode)) << first.Output();
    EXPECT_EQ(firstCode, 0) << first.Output();
    const std::vector<std::string> shutdown = Concat({"stop message loop", "stop main window"}, kStopOrder);
    // The last lines may still be on their way through the pipe.
    EXPECT_TRUE(first.WaitLine(shutdown.back(), 30000)) << first.Output();
    EXPECT_TRUE(second.WaitLine(shutdown.back(), 30000)) << second.Output();
    // All of the second start's output is in: it never made a window of its own.
    EXPECT_FALSE(second.WaitLine("start main window", 0)) << "a second start has no window of its own";
    EXPECT_EQ(InOrder(first.Lines(), Concat({"start message loop"}, shutdown)), Concat({"start message loop"}, shutdown))
        << first.Output();
    EXPECT_EQ(InOrder(second.Lines(), Concat(kStartOrder, kStopOrder)), Concat(kStartOrder, kStopOrder))
        << second.Output();
}

TEST(ProgramEntryXvfb, RunsWithoutCrashReportingWhenTheCatcherIsMissing) {
    testsupport::NetnsPair pair;
    if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
    XServer x;
    ASSERT_TRUE(x.Ok());
    ProgramWorld world;
    ProgramInstall install;
    std::filesystem::remove(install.Dir() / "libcatchhelper.so");
    world.AllowProgram(install.Path("tovanel"));

    ProgramProcess program;
    ASSERT_TRUE(program.Start(pair.In("pc", {install.Path("tovanel")}), world.Environment()));
    ASSERT_TRUE(program.WaitLine("start message loop", 60000)) << program.Output();
    // The loader's message (no window can show it yet), and no manager asked for.
    EXPECT_TRUE(program.WaitLine("无法加载DLL,catchhelper.dll", 30000)) << program.Output();
    EXPECT_TRUE(program.WaitLine("start crash reporting unavailable", 30000)) << program.Output();
    const XWindowId main = x.WaitWindow(kTitle, program.Pid(), 30000);
    ASSERT_NE(main, 0u) << program.Output();
    int code = -2;
    ASSERT_TRUE(CloseMainWindowAndWaitExit(x, main, program, &code)) << program.Output();
    EXPECT_EQ(code, 0) << program.Output();
    EXPECT_TRUE(program.WaitLine("stop crash reporting", 30000)) << program.Output();
}

TEST(ProgramEntryXvfb, StartsNormallyWithDeeplyNestedJsonFiles) {
    testsupport::NetnsPair pair;
    if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
    XServer x;
    ASSERT_TRUE(x.Ok());
    ProgramWorld world;
    ProgramInstall install;
    world.AllowProgram(install.Path("tovanel"));
    const std::string deep(200000, '[');
    // The product's profile beside the program, and the rule store the main
    // window reads at its first show (the user's profile keeps the loopback hosts).
    install.WriteFile("profile.json", deep);
    std::ofstream(world.Root() / "state" / "firewall-rules.json", std::ios::trunc) << deep;

    ProgramProcess program;
    ASSERT_TRUE(program.Start(pair.In("pc", {install.Path("tovanel")}), world.Environment()));
    ASSERT_TRUE(program.WaitLine("start message loop", 60000)) << program.Output();
    const XWindowId main = x.WaitWindow(kTitle, program.Pid(), 30000);
    ASSERT_NE(main, 0u) << program.Output();
    EXPECT_TRUE(program.WaitLine("is not a valid profile file", 30000)) << program.Output();
    int code = -2;
    ASSERT_TRUE(CloseMainWindowAndWaitExit(x, main, program, &code)) << program.Output();
    EXPECT_EQ(code, 0) << program.Output();
}

}  // namespace
