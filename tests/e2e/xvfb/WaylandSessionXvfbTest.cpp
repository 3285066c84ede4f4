// The real program started in a Wayland session (headless weston with
// Xwayland, Qt's Wayland plug-in installed) as a desktop starts it: with
// WAYLAND_DISPLAY set and no platform named it runs its windows through
// XWayland by itself (no Wayland client library in the process, the main
// window drawn on the X display); a platform the user names is respected;
// and without any X display it says so and ends instead of crashing.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ProgramHarness.h"
#include "support/CiPolicy.h"
#include "support/Waits.h"
#include "support/WaylandSessionRun.h"

namespace {

using namespace e2e;

const char* const kTitle = "Tovanel投屏";

// The Wayland libraries of Qt's Wayland plug-in mapped into the process:
// libQt6WaylandClient and the plug-in itself (libqwayland-generic, ...).
std::vector<std::string> WaylandLibraries(pid_t pid) {
    std::vector<std::string> found;
    for (const std::string& file : e2e::MappedFileNames(pid))
        if (file.rfind("libQt6WaylandClient", 0) == 0 || file.rfind("libqwayland", 0) == 0) found.push_back(file);
    return found;
}

class WaylandSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
        if (!session.Ok()) TOVANEL_SKIP_UNLESS_CI("no Wayland session: " << session.Error());
        session.Enter();
        ASSERT_TRUE(x.Connect(session.XDisplay()));
    }

    bool Start(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {}) {
        std::vector<std::string> argv = {BinPath("tovanel")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env = extraEnvironment;
        for (const std::string& v : world.Environment()) env.push_back(v);
        program = std::make_unique<ProgramProcess>();
        return program->Start(pair.In("pc", argv), env, world.Root());
    }
    std::string Output() const { return program ? program->Output() : std::string(); }

    testsupport::NetnsPair pair;
    testsupport::WaylandSessionRun session;
    XServer x;
    ProgramWorld world;
    std::unique_ptr<ProgramProcess> program;
};

TEST_F(WaylandSession, TheProgramRunsItsWindowsThroughXwaylandByItself) {
    ASSERT_TRUE(Start({}));
    const XWindowId main = x.WaitWindow(kTitle, program->Pid(), 60000);
    if (!main) x.SaveScreen(ArtefactDir() / "main-window-missing.png");
    ASSERT_NE(main, 0u) << Output();
    EXPECT_EQ(WaylandLibraries(program->Pid()), std::vector<std::string>{}) << Output();
    // Drawn on the X display: the page's many colours, not an empty window.
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(x.Geometry(main, wx, wy, ww, wh));
    std::set<uint32_t> colours;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        const std::vector<uint32_t> pixels = x.Grab(wx, wy, ww, wh);
        colours = std::set<uint32_t>(pixels.begin(), pixels.end());
        return colours.size() > 50;
    })) << "the main window shows " << colours.size() << " colours";
    int code = -2;
    ASSERT_TRUE(CloseMainWindowAndWaitExit(x, main, *program, &code)) << Output();
    EXPECT_EQ(code, 0) << Output();
}

TEST_F(WaylandSession, APlatformTheUserNamesIsRespected) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments, environment;
    } cases[] = {
        {"QT_QPA_PLATFORM=wayland", {}, {"QT_QPA_PLATFORM=wayland"}},
        {"-platform wayland", {"-platform", "wayland"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start(c.arguments, c.environment));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !WaylandLibraries(program->Pid()).empty(); }))
            << "Qt's Wayland plug-in was not loaded\n" << Output();
    }
}

TEST_F(WaylandSession, WithoutXwaylandTheProgramSaysSoAndEnds) {
    // "-u DISPLAY" goes to env(1) before the world's variables: the program
    // sees WAYLAND_DISPLAY and no DISPLAY.
    ASSERT_TRUE(Start({}, {"-u", "DISPLAY"}));
    int code = -2;
    ASSERT_TRUE(program->WaitExit(60000, &code)) << Output();
    EXPECT_EQ(code, 1) << Output();
    EXPECT_NE(Output().find("needs an X11 display, and none was found (DISPLAY is not set)"),
              std::string::npos)
        << Output();
    EXPECT_NE(Output().find("turn XWayland on"), std::string::npos) << Output();
}

}  // namespace
