// The program's one scale from the desktop's wish (the screen's logical DPI
// and the Qt scale variables), and the environment the programs it starts get
// once those variables are kept from its own Qt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/ChildEnvironment.h"
#include "platform/DesktopScaleRule.h"
#include "platform/ProcessSpawn.h"

namespace {

using platform::DesktopScalePercent;
using platform::QtScaleVariables;
using platform::ScaleScreen;

// One row of the table below: a screen, the three scale variables and the expected percent. A null
// pointer means the variable is unset, which is not the same as set to an empty string.
struct ScaleCase {
    const char* what;
    int dpi;
    const char* screenName;
    // Picks the entry when the list holds bare factors: with "1;2", index 1 gives 200 and index 2,
    // past the end, leaves 100. Lists with names are matched by screenName instead.
    int screenIndex;
    const char* scaleFactor;      // nullptr: unset
    const char* screenFactors;    // nullptr: unset
    const char* autoScreenScale;  // nullptr: unset
    int percent;
};

// Tests the pointer first, because building a std::string from a null pointer is undefined.
std::optional<std::string> Opt(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

TEST(DesktopScaleTest, TheDesktopsWishGivesOneScale) {
    // The DPI counts against 96 and the factors multiply it: 144 / 96 * 1.5 gives 225. Fractions
    // are cut, so 110 * 100 / 96 = 114.58 becomes 114. A factor that is malformed, zero or
    // negative counts as 1. With the DPI's scaling off, 144 drops out and only the screen factor
    // 1.5 remains, giving 150.
    const ScaleCase cases[] = {
        {"nothing set", 96, "screen", 0, nullptr, nullptr, nullptr, 100},
        {"Xft.dpi 144", 144, "screen", 0, nullptr, nullptr, nullptr, 150},
        {"Xft.dpi 120", 120, "screen", 0, nullptr, nullptr, nullptr, 125},
        {"Xft.dpi 110 (integer percent as the window DPI query)", 110, "screen", 0, nullptr, nullptr, nullptr, 114},
        {"QT_SCALE_FACTOR 1.5", 96, "screen", 0, "1.5", nullptr, nullptr, 150},
        {"QT_SCALE_FACTOR with blanks", 96, "screen", 0, " 1.25 ", nullptr, nullptr, 125},
        {"Xft.dpi 144 and QT_SCALE_FACTOR 1.5 multiply, as Qt does", 144, "screen", 0, "1.5", nullptr, nullptr, 225},
        {"a factor that is no number", 144, "screen", 0, "big", nullptr, nullptr, 150},
        {"a factor of 0", 96, "screen", 0, "0", nullptr, nullptr, 100},
        {"a negative factor", 96, "screen", 0, "-2", nullptr, nullptr, 100},
        {"a factor with a comma", 96, "screen", 0, "1,5", nullptr, nullptr, 100},
        {"screen factor by name", 96, "DP-1", 0, nullptr, "HDMI-1=2;DP-1=1.75;", nullptr, 175},
        {"screen factor of another screen only", 96, "DP-1", 0, nullptr, "HDMI-1=2", nullptr, 100},
        {"screen factors by index", 96, "DP-2", 1, nullptr, "1;2", nullptr, 200},
        {"index past the list", 96, "DP-3", 2, nullptr, "1;2", nullptr, 100},
        {"KDE: screen factors beside Xft.dpi with the DPI's own scaling off", 144, "eDP-1", 0, nullptr,
         "eDP-1=1.5;HDMI-1=1;", "0", 150},
        {"DPI scaling off in words", 144, "screen", 0, nullptr, nullptr, "false", 100},
        {"DPI scaling asked for", 144, "screen", 0, nullptr, nullptr, "1", 150},
        {"global and screen factor together", 96, "DP-1", 0, "1.25", "DP-1=2", nullptr, 250},
    };
    for (const ScaleCase& c : cases) {
        // Built anew for each row, so no variable set by one row reaches the next.
        ScaleScreen screen;
        screen.logicalDpi = c.dpi;
        screen.name = c.screenName;
        screen.index = c.screenIndex;
        QtScaleVariables v;
        v.scaleFactor = Opt(c.scaleFactor);
        v.screenScaleFactors = Opt(c.screenFactors);
        v.autoScreenScaleFactor = Opt(c.autoScreenScale);
        EXPECT_EQ(DesktopScalePercent(screen, v), c.percent) << c.what;
    }
}

TEST(DesktopScaleTest, ScalesBetweenStepsGoDownToAStep) {
    // Pairs of input and expected step. Rounding is downwards even right below a step (174 gives
    // 150, 299 gives 275), while values under 100 are raised to 100 and those over 300 are held at
    // 300.
    const int cases[][2] = {{50, 100},  {100, 100}, {114, 100}, {124, 100}, {125, 125}, {149, 125},
                            {150, 150}, {174, 150}, {175, 175}, {225, 225}, {299, 275}, {300, 300},
                            {450, 300}};
    for (const auto& c : cases) EXPECT_EQ(platform::ToolkitScaleStep(c[0]), c[1]) << c[0];
}

// Reads what /usr/bin/env prints when started through the program's spawn.
std::string ChildSees() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    platform::SpawnedProcess child;
    platform::SpawnStdio stdio;
    stdio.out = out[1];
    const int rc = child.Spawn({"/usr/bin/env"}, stdio);
    // The parent's copy of the write end must go before the loop; while it is open, read would
    // never report the end of the output.
    close(out[1]);
    std::string text;
    char buf[4096];
    // A failed spawn skips reading altogether. Draining the pipe before waiting keeps a child with
    // much output from blocking on a full pipe.
    for (ssize_t n; rc == 0 && (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    child.WaitExit(10000, &status);
    // The added newline lets a search for "\nNAME=" match the first variable too, and only at the
    // start of a line.
    return "\n" + text;
}

TEST(DesktopScaleTest, ChildrenGetTheUsersScaleVariablesThatTheProgramKeptFromItsQt) {
    // One variable the user has set and one the user has not, so both ways back are covered.
    setenv("TOVANEL_TEST_SCALE_WISH", "1.5", 1);
    unsetenv("TOVANEL_TEST_SCALE_SWITCH");
    // nullopt takes the variable out of this process; a string puts that value in its place.
    platform::KeepFromToolkit("TOVANEL_TEST_SCALE_WISH", std::nullopt);
    platform::KeepFromToolkit("TOVANEL_TEST_SCALE_SWITCH", std::string("0"));
    // This process: kept from its toolkit.
    EXPECT_EQ(std::getenv("TOVANEL_TEST_SCALE_WISH"), nullptr);
    ASSERT_NE(std::getenv("TOVANEL_TEST_SCALE_SWITCH"), nullptr);
    EXPECT_STREQ(std::getenv("TOVANEL_TEST_SCALE_SWITCH"), "0");
    // A second keep does not forget what the user had.
    platform::KeepFromToolkit("TOVANEL_TEST_SCALE_WISH", std::nullopt);
    // By the second call the variable was already gone from this process, so recording it afresh
    // would have replaced 1.5 with unset.
    EXPECT_EQ(platform::UsersValue("TOVANEL_TEST_SCALE_WISH"), std::optional<std::string>("1.5"));
    EXPECT_EQ(platform::UsersValue("TOVANEL_TEST_SCALE_SWITCH"), std::nullopt);

    // A real child: the user's values, nothing of ours, the rest unchanged.
    setenv("TOVANEL_TEST_OTHER", "kept", 1);
    const std::string seen = ChildSees();
    EXPECT_NE(seen.find("\nTOVANEL_TEST_SCALE_WISH=1.5\n"), std::string::npos) << seen;
    // Searched without a value, so the variable must be absent altogether, not merely different
    // from "0".
    EXPECT_EQ(seen.find("\nTOVANEL_TEST_SCALE_SWITCH="), std::string::npos) << seen;
    EXPECT_NE(seen.find("\nTOVANEL_TEST_OTHER=kept\n"), std::string::npos) << seen;
}

}  // namespace
