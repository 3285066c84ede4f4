// Qt before Xlib: Xlib defines macros (Status, ...) that Qt's headers use as names.
#include <QImage>

#include "JourneyDialogSteps.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "PixelCounts.h"
#include "support/Waits.h"

namespace e2e {

namespace {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

int CountLight(const std::vector<uint32_t>& pixels) {
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) {
        return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) > 150 && (p & 0xFF) > 150;
    }));
}

// The window that has the keyboard is w.
bool HasKeyboard(XServer& x, XWindowId w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.Get(), &focus, &revert);
    return focus == w;
}

// No client holds the keyboard grabbed (a manager's window cycle does while
// it runs). Asked by grabbing it for an instant.
bool KeyboardFree(XServer& x) {
    const int grabbed = XGrabKeyboard(x.Get(), DefaultRootWindow(x.Get()), False, GrabModeAsync, GrabModeAsync,
                                      CurrentTime);
    if (grabbed == GrabSuccess) XUngrabKeyboard(x.Get(), CurrentTime);
    XSync(x.Get(), False);
    return grabbed == GrabSuccess;
}

std::string Name(XWindowId w) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", w);
    return text;
}

// Saves the screen beside the test's other artefacts, named after what was checked.
void SaveScreen(XServer& x, const std::string& what) { x.SaveScreen(ArtefactDir() / (what + ".png")); }

}  // namespace

bool FindModalWindows(XServer& x, DriverClient& driver, pid_t pid, const std::string& dialogRequest, XWindowId owner,
                      ModalWindows& found, std::string& why) {
    found = {};
    found.owner = owner;
    const bool shown = testsupport::WaitUntil([&] {
        Box d;
        if (!driver.WaitRect(dialogRequest, d.x, d.y, d.w, d.h, 1000)) return false;
        found.dialog = x.WindowAt(pid, d.x, d.y, d.w, d.h);
        const std::vector<XWindowId> covers = x.FindWindows("mask", pid, true);
        found.cover = covers.empty() ? 0 : covers.back();
        return found.dialog != 0 && found.cover != 0;
    });
    if (!shown) why = "no dialog and cover on the screen; the program's windows:\n" + x.Describe(pid);
    return shown;
}

std::string DialogOnTopProblem(XServer& x, pid_t pid, const ModalWindows& w) {
    const int dialog = x.StackPosition(w.dialog), cover = x.StackPosition(w.cover), owner = x.StackPosition(w.owner);
    std::string problem;
    if (dialog < 0 || cover < 0 || dialog < cover) problem += " the dialog is not above its cover;";
    if (owner >= 0 && cover >= 0 && cover < owner) problem += " the cover is not above the owner;";
    if (owner >= 0 && dialog >= 0 && dialog < owner) problem += " the dialog is not above the owner;";
    Box d;
    if (x.Geometry(w.dialog, d.x, d.y, d.w, d.h)) {
        // The message panel is white; under the cover it would be grey.
        const std::vector<uint32_t> panel = x.Grab(d.x + d.w / 4, d.y + d.h / 3, d.w / 2, 4);
        if (panel.empty() || CountLight(panel) < static_cast<int>(panel.size()) / 2)
            problem += " the dialog's panel is not drawn undimmed;";
    }
    if (!HasKeyboard(x, w.dialog)) problem += " the dialog does not have the keyboard;";
    if (problem.empty()) return problem;
    return problem + "\nstacking (bottom = 0): dialog " + Name(w.dialog) + " at " + std::to_string(dialog) +
           ", cover " + Name(w.cover) + " at " + std::to_string(cover) + ", owner " + Name(w.owner) + " at " +
           std::to_string(owner) + "\n" + x.Describe(pid);
}

void ClickBesideDialog(XServer& x, pid_t pid, const ModalWindows& w, const std::vector<XWindowId>& blocked) {
    Box cover, dialog;
    ASSERT_TRUE(x.Geometry(w.cover, cover.x, cover.y, cover.w, cover.h));
    ASSERT_TRUE(x.Geometry(w.dialog, dialog.x, dialog.y, dialog.w, dialog.h));
    struct Spot {
        std::string what, file;
        int x, y;
    };
    // The cover near its top left corner (the owner's caption lies under it)
    // and the greyed owner's middle left of the dialog.
    std::vector<Spot> spots = {{"the cover", "cover", cover.x + 20, cover.y + 20},
                               {"the greyed owner", "owner", (cover.x + dialog.x) / 2, cover.y + cover.h / 2}};
    for (XWindowId b : blocked) {
        Box r;
        if (x.Geometry(b, r.x, r.y, r.w, r.h))
            spots.push_back({"the blocked window " + Name(b), "blocked-" + Name(b), r.x + r.w / 2, r.y + 20});
    }
    for (const Spot& s : spots) {
        ASSERT_FALSE(s.x >= dialog.x && s.x < dialog.x + dialog.w && s.y >= dialog.y && s.y < dialog.y + dialog.h)
            << s.what << " lies under the dialog";
        ASSERT_TRUE(ClickAt(s.x, s.y));
        std::string problem;
        const bool onTop = testsupport::WaitUntil([&] { return (problem = DialogOnTopProblem(x, pid, w)).empty(); });
        if (!onTop) SaveScreen(x, "dialog-after-click-on-" + s.file);
        EXPECT_TRUE(onTop) << "after a click on " << s.what << " at " << s.x << "," << s.y << ":" << problem;
    }
}

void AltTabKeepsDialog(XServer& x, pid_t pid, const ModalWindows& w) {
    // Alt held while Tab is pressed, let go a moment later as a hand does (a
    // manager's window cycle ends when it sees Alt let go).
    ASSERT_EQ(testsupport::RunProcess({"xdotool", "keydown", "alt", "key", "Tab", "sleep", "0.3", "keyup", "alt"},
                                      std::chrono::seconds(30))
                  .exitCode,
              0);
    // The manager's window cycle holds the keyboard until it has activated
    // the window it chose: only then is its outcome the user's.
    std::string problem;
    const bool onTop = testsupport::WaitUntil([&] {
        problem = KeyboardFree(x) ? DialogOnTopProblem(x, pid, w) : " the window cycle still holds the keyboard;";
        return problem.empty();
    });
    if (!onTop) SaveScreen(x, "dialog-after-alt-tab");
    EXPECT_TRUE(onTop) << "after Alt+Tab:" << problem;
}

void FullScreenBarsDrawn(XServer& x, DriverClient& driver, pid_t pid, XWindowId frame) {
    struct Bar {
        std::string name;
        Box where;
        std::vector<uint32_t> pixels;
    };
    // The toolbar's and the Esc bar's page are #252525 with light buttons and text.
    std::vector<Bar> bars = {{"tab_max_right", {}, {}}, {"tab_max_bottom", {}, {}}};
    for (Bar& b : bars)
        ASSERT_TRUE(driver.WaitRect(CablePhoneRun::In("find " + b.name, frame), b.where.x, b.where.y, b.where.w,
                                    b.where.h, 30000))
            << b.name << " is not shown";
    std::string problem;
    const bool drawn = testsupport::WaitUntil([&] {
        problem.clear();
        for (Bar& b : bars) {
            b.pixels = x.Grab(b.where.x, b.where.y, b.where.w, b.where.h);
            const int size = static_cast<int>(b.pixels.size());
            const int panel = CountNear(b.pixels, 0x252525, 6), light = CountLight(b.pixels);
            const int black = CountNear(b.pixels, 0x000000, 6), colourful = ColourfulPixels(b.pixels);
            if (size == 0 || panel < size / 2 || light < 20 || colourful > size / 50)
                problem += "\n  " + b.name + " at " + std::to_string(b.where.x) + "," + std::to_string(b.where.y) +
                           " " + std::to_string(b.where.w) + "x" + std::to_string(b.where.h) + ": " +
                           std::to_string(panel) + " of " + std::to_string(size) + " pixels its panel's, " +
                           std::to_string(light) + " light, " + std::to_string(black) + " black, " +
                           std::to_string(colourful) + " of the picture's colours";
        }
        return problem.empty();
    });
    SaveScreen(x, "full-screen-bars");
    if (!drawn) {
        for (const Bar& b : bars) {
            if (b.pixels.size() != static_cast<size_t>(b.where.w) * b.where.h) continue;
            QImage image(b.where.w, b.where.h, QImage::Format_RGB32);
            for (int row = 0; row < b.where.h; ++row)
                for (int col = 0; col < b.where.w; ++col)
                    image.setPixel(col, row, b.pixels[static_cast<size_t>(row) * b.where.w + col]);
            image.save(QString::fromStdString((ArtefactDir() / (b.name + ".png")).string()));
        }
    }
    EXPECT_TRUE(drawn) << "the full-screen bars are not drawn:" << problem << "\nthe program's windows, bottom to top:\n"
                       << x.Describe(pid);
}

}  // namespace e2e
