// The choice of Qt's platform before any QApplication: xcb unless the user
// named one (QT_QPA_PLATFORM, or -platform on the command line, which wins as
// it does in Qt), handed to Qt as an argument and never put in the
// environment; without a reachable X display the process ends with a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/qt/X11PlatformChoice.h"
#include "support/TempDir.h"

namespace {

struct Argv {
    explicit Argv(std::vector<std::string> a) : strings(std::move(a)) {
        for (std::string& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    int Count() const { return static_cast<int>(strings.size()); }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

std::vector<std::string> QtArguments(const Argv& argv) {
    const QtApplicationArguments qt = WithChosenQtPlatform(argv.Count(), const_cast<char**>(argv.pointers.data()));
    std::vector<std::string> out;
    for (int i = 0; i < qt.argc; ++i) out.emplace_back(qt.argv[i]);
    EXPECT_EQ(qt.argv[qt.argc], nullptr);
    return out;
}

TEST(X11PlatformChoice, XcbUnlessTheUserNamedAPlatform) {
    struct Case {
        const char* environment;  // QT_QPA_PLATFORM ("" counts as unset)
        std::vector<std::string> argv;
        const char* chosen;  // null: Qt is left to itself
        std::vector<std::string> qtArguments;
    } cases[] = {
        {"", {"tovanel"}, "xcb", {"tovanel", "-platform", "xcb"}},
        {"", {"tovanel", "/autostart"}, "xcb", {"tovanel", "/autostart", "-platform", "xcb"}},
        {"offscreen", {"tovanel"}, nullptr, {"tovanel"}},
        {"", {"tovanel", "-platform", "wayland"}, "wayland", {"tovanel", "-platform", "wayland"}},
        {"xcb", {"tovanel", "--platform", "offscreen"}, "offscreen", {"tovanel", "--platform", "offscreen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("QT_QPA_PLATFORM=") + c.environment + ", argv " + ::testing::PrintToString(c.argv));
        testsupport::ScopedEnv platform{"QT_QPA_PLATFORM", c.environment};
        Argv argv(c.argv);
        ChooseX11Platform(argv.pointers.data());
        if (c.chosen) EXPECT_STREQ(ChosenQtPlatform(), c.chosen);
        else EXPECT_EQ(ChosenQtPlatform(), nullptr);
        EXPECT_EQ(QtArguments(argv), c.qtArguments);
        // Children started later keep the user's environment.
        EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), c.environment);
    }
}

TEST(X11PlatformChoice, WithoutAnXDisplayTheProcessEndsWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testsupport::ScopedEnv platform{"QT_QPA_PLATFORM", ""};
    testsupport::ScopedEnv wayland{"WAYLAND_DISPLAY", "wayland-0"};
    Argv argv({"tovanel"});
    {
        testsupport::ScopedEnv display{"DISPLAY", ""};
        EXPECT_EXIT(ChooseX11Platform(argv.pointers.data()), ::testing::ExitedWithCode(1),
                    "needs an X11 display, and none was found \\(DISPLAY is not set\\)\\.\n"
                    "On this Wayland desktop .* runs through XWayland");
    }
    {
        // A display number no server of ours or anyone's takes.
        testsupport::ScopedEnv display{"DISPLAY", ":9999"};
        EXPECT_EXIT(ChooseX11Platform(argv.pointers.data()), ::testing::ExitedWithCode(1),
                    "DISPLAY=:9999 cannot be reached");
    }
}

}  // namespace
