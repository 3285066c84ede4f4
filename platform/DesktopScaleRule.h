#pragma once
// How the desktop's wish for a scale becomes the program's one scale, in
// percent of 96 dpi. Pure functions; any thread.
//
// The wish has two sources: the screen's logical DPI (Xft.dpi on an X11
// desktop) and the variables with which users and desktops scale Qt programs.
// Qt would apply those variables itself on top of the toolkit's own scale, so
// the program keeps them from Qt and reads them here instead.
#include <optional>
#include <string>

namespace platform {

// The Qt scale variables as the user's environment had them (absent: nullopt).
struct QtScaleVariables {
    std::optional<std::string> scaleFactor;            // QT_SCALE_FACTOR: "1.5"
    std::optional<std::string> screenScaleFactors;     // QT_SCREEN_SCALE_FACTORS: "1.5;2" or "DP-1=1.5;HDMI-1=1;"
    std::optional<std::string> autoScreenScaleFactor;  // QT_AUTO_SCREEN_SCALE_FACTOR: "0" or "1"
};

// The screen the windows open on, as the variables can name it.
struct ScaleScreen {
    int logicalDpi = 96;
    std::string name;  // "DP-1"
    int index = 0;     // its place in the screen list
};

// The scale in percent, before it is put on one of the toolkit's steps:
//   base x QT_SCALE_FACTOR x the screen's factor in QT_SCREEN_SCALE_FACTORS,
// rounded to the nearest percent, where base is the logical DPI x 100 / 96
// (integer division), or 100 when QT_AUTO_SCREEN_SCALE_FACTOR is "0" or
// "false" (the DPI then sizes fonts only, as a desktop that sets its own
// screen factors beside Xft.dpi means it). A screen factor is found by the
// screen's name in "name=factor" entries, else by the screen's index among
// the plain entries. Factors that are not positive numbers count as 1.
int DesktopScalePercent(const ScaleScreen& screen, const QtScaleVariables& variables);

// The toolkit's step for a scale: rounds down to 100, 125, ..., 300 (below
// 125 -> 100, 300 and above -> 300).
int ToolkitScaleStep(int percent);

}  // namespace platform
