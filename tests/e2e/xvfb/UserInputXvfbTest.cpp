// The real program driven the way a user's hands drive it, through real X
// input (xdotool), without a window manager and under openbox: a click on the
// phone's picture gives the phone the keyboard (letters, digits, Enter,
// Backspace, arrows, shifted symbols and Ctrl+C reach it as key codes with
// their meta state, or as the simulated keyboard's HID reports), only the
// vertical wheel scrolls it; the main window is dragged by its title and its
// logo, the mirror frame by each region its move tip points at; a question
// that opens takes the keyboard (Esc answers it at once), and so does full
// screen (Esc leaves it, and never reaches the phone); the first start's
// question lays its grey cover over the main window once that shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "ProgramHarness.h"
#include "support/CiPolicy.h"
#include "support/Waits.h"
#include "support/WindowManagerRun.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const char* const kTitle = "Tovanel投屏";

std::vector<int> Bytes(const std::string& hex) {
    std::vector<int> out;
    std::istringstream in(hex);
    for (std::string b; in >> b;) out.push_back(static_cast<int>(std::strtol(b.c_str(), nullptr, 16)));
    return out;
}

int Be32(const std::vector<int>& b, size_t at) { return (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; }

// A key code message as the phone read it: action, Android key code, repeat, meta state.
struct KeyMsg {
    int action, code, repeat, meta;
    bool operator==(const KeyMsg& o) const {
        return action == o.action && code == o.code && repeat == o.repeat && meta == o.meta;
    }
};
std::ostream& operator<<(std::ostream& os, const KeyMsg& k) {
    return os << "{" << (k.action ? "up " : "down ") << k.code << " r" << k.repeat << " m0x" << std::hex << k.meta
              << std::dec << "}";
}

std::vector<KeyMsg> KeyMessages(const std::vector<std::string>& log) {
    std::vector<KeyMsg> keys;
    for (const std::string& line : log) {
        const std::vector<int> b = Bytes(line);
        if (b.size() == 14 && b[0] == 0) keys.push_back({b[1], Be32(b, 2), Be32(b, 6), Be32(b, 10)});
    }
    return keys;
}

// The vertical scroll of every scroll message (type 3).
std::vector<int> VerticalScrolls(const std::vector<std::string>& log) {
    std::vector<int> scrolls;
    for (const std::string& line : log) {
        const std::vector<int> b = Bytes(line);
        if (b.size() == 21 && b[0] == 3) scrolls.push_back((b[15] << 8) | b[16]);
    }
    return scrolls;
}

size_t Touches(const std::vector<std::string>& log) {
    return std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("02 ", 0) == 0; });
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

class UserInputXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
        if (!fs::exists("/usr/bin/xdotool")) TOVANEL_SKIP_UNLESS_CI("xdotool is not installed");
        ASSERT_TRUE(x.Ok());
    }

    void StartWithWindowManager(bool withWm) {
        if (!withWm) return;
        const char* display = std::getenv("DISPLAY");
        ASSERT_NE(display, nullptr);
        wm = std::make_unique<testsupport::WindowManagerRun>(display);
        if (!wm->Ok()) TOVANEL_SKIP_UNLESS_CI("no window manager: " << wm->Error());
    }

    Rect Find(const std::string& request) {
        Rect r;
        EXPECT_TRUE(run.driver.WaitRect(request, r.x, r.y, r.w, r.h, 30000)) << request << ": " << run.driver.Ask(request);
        return r;
    }

    // Drags a top-level window by the point (px, py) by (dx, dy) and checks
    // that the window itself moved with the mouse.
    void DragWindowBy(XWindowId window, const std::string& what, int px, int py, int dx, int dy) {
        int wx = 0, wy = 0, ww = 0, wh = 0;
        ASSERT_TRUE(x.Geometry(window, wx, wy, ww, wh));
        ASSERT_TRUE(DragFromTo(px, py, px + dx, py + dy));
        int nx = 0, ny = 0, nw = 0, nh = 0;
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            return x.Geometry(window, nx, ny, nw, nh) && nx == wx + dx && ny == wy + dy;
        })) << "dragged by " << what << " from (" << wx << "," << wy << ") by (" << dx << "," << dy << "): now at ("
            << nx << "," << ny << ")";
    }

    // Clicks the phone's picture (the input surface over it) and waits until
    // the phone has the touch.
    void ClickPicture() {
        const size_t before = Touches(run.ControlLog());
        const Rect phone = Find("find real_phone");
        ASSERT_TRUE(ClickAt(phone.x + phone.w / 2, phone.y + phone.h / 2));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Touches(run.ControlLog()) >= before + 2; }))
            << "the click on the picture reached no phone";
    }

    // Waits until the question box is on the screen and answers it with Esc
    // at once, without a click into it: the box goes, the program stays.
    void EscAnswersQuestion(ProgramProcess& program) {
        Rect q;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return run.driver.WaitRect("window LAYOUTGLOBAL:XML_TIP", q.x, q.y, q.w, q.h, 1000) &&
                   x.ShownAt(program.Pid(), q.x, q.y, q.w, q.h);
        })) << program.Output();
        // Taken the keyboard (the window system's focus is on the box), with no click.
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            const auto focus = x.FindWindows("提示", program.Pid(), true);
            const std::string focused =
                testsupport::RunProcess({"xdotool", "getwindowfocus"}, std::chrono::seconds(10)).output;
            return !focus.empty() && std::strtoul(focused.c_str(), nullptr, 10) == focus.back();
        })) << "the question did not take the keyboard";
        ASSERT_TRUE(PressKey("Escape"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !x.ShownAt(program.Pid(), q.x, q.y, q.w, q.h); }))
            << "Esc did not close the question that had just opened";
        int code = 0;
        EXPECT_FALSE(program.WaitExit(0, &code));
    }

    void CloseConfirmed(ProgramProcess& program, XWindowId main) {
        ASSERT_TRUE(x.SendDeleteWindow(main));
        ASSERT_TRUE(run.driver.WaitRect("find btn_ok", q.x, q.y, q.w, q.h, 30000)) << program.Output();
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            Rect box;
            return run.driver.WaitRect("window LAYOUTGLOBAL:XML_TIP", box.x, box.y, box.w, box.h, 1000) &&
                   x.ShownAt(program.Pid(), box.x, box.y, box.w, box.h);
        }));
        ASSERT_TRUE(ClickAt(q.x + q.w / 2, q.y + q.h / 2));
        int code = -2;
        ASSERT_TRUE(program.WaitExit(60000, &code)) << program.Output();
        EXPECT_EQ(code, 0);
    }

    void RunUserSession(bool withWm);

    testsupport::NetnsPair pair;
    XServer x;
    CablePhoneRun run;
    Rect q;
    std::unique_ptr<testsupport::WindowManagerRun> wm;
};

void UserInputXvfb::RunUserSession(bool withWm) {
    ASSERT_NO_FATAL_FAILURE(StartWithWindowManager(withWm));
    // A portrait phone: the frame is tall enough for its whole toolbar.
    run.SetPhoneStream("frames=8\naudio_packets=6\nwidth=96\nheight=160\nname=Galaxy S21\n");
    ProgramProcess program;
    std::string why;
    ASSERT_TRUE(run.StartAndMirror(program, pair, x, why)) << why << "\n" << program.Output();
    const XWindowId main = x.WaitWindow(kTitle, program.Pid(), 30000);
    const XWindowId frame = run.WaitNewFrame(x, program.Pid(), {}, 30000);
    ASSERT_NE(main, 0u);
    ASSERT_NE(frame, 0u);

    // Keys: a click on the picture, then typing reaches the phone as key
    // codes with the meta state of the moment.
    ASSERT_NO_FATAL_FAILURE(ClickPicture());
    ASSERT_TRUE(TypeText("ab1"));
    for (const char* key : {"Return", "BackSpace", "Left", "Up"}) ASSERT_TRUE(PressKey(key));
    // Held and let go in a hand's order: the modifier first down, last up.
    ASSERT_TRUE(KeyDown("shift") && PressKey("apostrophe") && KeyUp("shift"));
    ASSERT_TRUE(KeyDown("ctrl") && PressKey("c") && KeyUp("ctrl"));
    const std::vector<KeyMsg> want = {
        {0, 29, 0, 0},      {1, 29, 0, 0},      {0, 30, 0, 0},      {1, 30, 0, 0},    // a b
        {0, 8, 0, 0},       {1, 8, 0, 0},                                             // 1
        {0, 66, 0, 0},      {1, 66, 0, 0},      {0, 67, 0, 0},      {1, 67, 0, 0},    // Enter, Backspace
        {0, 21, 0, 0},      {1, 21, 0, 0},      {0, 19, 0, 0},      {1, 19, 0, 0},    // Left, Up
        {0, 59, 0, 0x40},   {0, 75, 0, 0x40},   {1, 75, 0, 0x40},   {1, 59, 0, 0},    // Shift+' ("): Shift, then '
        {0, 278, 0, 0},     {1, 278, 0, 0},                                           // Ctrl+C: copy; Ctrl alone sends nothing
    };
    std::vector<KeyMsg> got;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return (got = KeyMessages(run.ControlLog())).size() >= want.size(); }));
    EXPECT_EQ(::testing::PrintToString(got), ::testing::PrintToString(want));

    // The wheel: a notch up and one down scroll the phone; a sideways tilt
    // (buttons 6 and 7) does not.
    const Rect phone = Find("find real_phone");
    ASSERT_TRUE(testsupport::RunProcess({"xdotool", "mousemove", std::to_string(phone.x + phone.w / 2),
                                         std::to_string(phone.y + phone.h / 3), "click", "4", "click", "6", "click",
                                         "7", "click", "5"},
                                        std::chrono::seconds(30))
                    .exitCode == 0);
    std::vector<int> scrolls;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return (scrolls = VerticalScrolls(run.ControlLog())).size() >= 2; }));
    EXPECT_EQ(scrolls, (std::vector<int>{0x7FFF, 0x8000}));

    // The main window moves when dragged by its title and by its logo (the
    // frame opened over its middle; both lie left of it).
    const Rect title = Find(CablePhoneRun::In("find text_title", main));
    ASSERT_NO_FATAL_FAILURE(DragWindowBy(main, "its title", title.x + title.w / 2, title.y + title.h / 2, 30, 20));
    const Rect caption = Find(CablePhoneRun::In("find part_caption", main));
    ASSERT_NO_FATAL_FAILURE(DragWindowBy(main, "its logo", caption.x + 24, caption.y + caption.h / 2, -30, -20));

    // The frame moves when dragged by each region the move tip points at:
    // the strip above the toolbar, the gap between two buttons, the space
    // below them; turned to landscape (too low for all buttons) the top arrow,
    // disabled, lets the press through to the toolbar's own caption.
    const Rect hide = Find(CablePhoneRun::In("find wnd_normal_hide", frame));
    ASSERT_NO_FATAL_FAILURE(DragWindowBy(frame, "wnd_normal_hide", hide.x + 4, hide.y + hide.h / 2, -40, 25));
    const Rect close = Find(CablePhoneRun::In("find btn_close", frame));
    ASSERT_NO_FATAL_FAILURE(DragWindowBy(frame, "wnd_button", close.x + close.w / 2, close.y + close.h + 4, 35, -20));
    const Rect below = Find(CablePhoneRun::In("find cap_moveright", frame));
    ASSERT_NO_FATAL_FAILURE(DragWindowBy(frame, "cap_moveright", below.x + below.w / 2, below.y + below.h / 2, -25, 15));
    ASSERT_TRUE(run.Click(CablePhoneRun::In("find btn_rotate", frame)));
    Rect up;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return run.driver.WaitRect(CablePhoneRun::In("find btn_up", frame), up.x, up.y, up.w, up.h, 1000);
    })) << "the turned frame shows no scroll arrows";
    ASSERT_NO_FATAL_FAILURE(DragWindowBy(frame, "wnd_right", up.x + up.w / 2, up.y + up.h / 2, 30, 20));

    // Full screen takes the keyboard: Esc leaves it at once, and the phone
    // never sees that Esc.
    ASSERT_TRUE(run.Click(CablePhoneRun::In("find btn_max", frame)));
    int fx = 0, fy = 0, fw = 0, fh = 0;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return x.Geometry(frame, fx, fy, fw, fh) && fw == x.ScreenWidth() && fh == x.ScreenHeight();
    })) << "no full screen";
    ASSERT_TRUE(PressKey("Escape"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return x.Geometry(frame, fx, fy, fw, fh) && fw < x.ScreenWidth(); }))
        << "Esc did not leave full screen";
    for (const KeyMsg& k : KeyMessages(run.ControlLog())) EXPECT_NE(k.code, 111) << "Esc reached the phone";

    // A question that opens takes the keyboard: Esc answers it at once.
    ASSERT_TRUE(x.SendDeleteWindow(main));
    ASSERT_NO_FATAL_FAILURE(EscAnswersQuestion(program));
    x.SaveScreen(ArtefactDir() / "e2e-after-questions.png");
    ASSERT_NO_FATAL_FAILURE(CloseConfirmed(program, main));
}

TEST_F(UserInputXvfb, KeysWheelDragsAndFocusWithoutWindowManager) { RunUserSession(false); }

TEST_F(UserInputXvfb, KeysWheelDragsAndFocusUnderOpenbox) { RunUserSession(true); }

TEST_F(UserInputXvfb, SimulatedKeyboardSendsHidReports) {
    run.AddSetting(L"keyboard=1");
    ProgramProcess program;
    std::string why;
    ASSERT_TRUE(run.StartAndMirror(program, pair, x, why)) << why << "\n" << program.Output();
    const XWindowId main = x.WaitWindow(kTitle, program.Pid(), 30000);
    ASSERT_NO_FATAL_FAILURE(ClickPicture());
    ASSERT_TRUE(TypeText("a"));
    ASSERT_TRUE(KeyDown("shift") && PressKey("1") && KeyUp("shift"));
    // The keyboard is made first; then one report per press and release:
    // 'a' (usage 4); Shift, which has no usage of its own (its state is the
    // modifier bit 2, and it holds usage 0 in the first slot); '1' with Shift
    // (usage 0x1E); the releases down to an empty report.
    const std::vector<std::string> want = {
        "0D 00 01 00 08 00 00 04 00 00 00 00 00", "0D 00 01 00 08 00 00 00 00 00 00 00 00",
        "0D 00 01 00 08 02 00 00 00 00 00 00 00", "0D 00 01 00 08 02 00 00 1E 00 00 00 00",
        "0D 00 01 00 08 02 00 00 00 00 00 00 00", "0D 00 01 00 08 00 00 00 00 00 00 00 00",
    };
    std::vector<std::string> reports;
    bool created = false;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        reports.clear();
        for (const std::string& line : run.ControlLog()) {
            if (line.rfind("0C 00 01 00 00 3F", 0) == 0) created = true;
            if (line.rfind("0D ", 0) == 0) reports.push_back(line);
        }
        return reports.size() >= want.size();
    }));
    EXPECT_TRUE(created) << "no virtual keyboard was made";
    EXPECT_EQ(reports, want);
    EXPECT_TRUE(KeyMessages(run.ControlLog()).empty()) << "key codes sent besides the keyboard's reports";
    ASSERT_NO_FATAL_FAILURE(CloseConfirmed(program, main));
}

// A first start asks about the firewall rules before the main window shows:
// the grey cover comes over the main window as soon as it shows, however the
// two meet, and the question has the keyboard (Esc answers it, the cover goes).
TEST_F(UserInputXvfb, FirstStartQuestionCoversTheMainWindowOnceItShows) {
    ProgramWorld world;
    ProgramInstall install;  // a program file of its own: no rules for it yet
    ProgramProcess program;
    ASSERT_TRUE(program.Start(pair.In("pc", {install.Path("tovanel")}), world.Environment()));
    const XWindowId main = x.WaitWindow(kTitle, program.Pid(), 60000);
    ASSERT_NE(main, 0u) << program.Output();
    XWindowId mask = 0;
    int mx = 0, my = 0, mw = 0, mh = 0, wx = 0, wy = 0, ww = 0, wh = 0;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        mask = x.WaitWindow("mask", program.Pid(), 100);
        return mask && x.Geometry(mask, mx, my, mw, mh) && x.Geometry(main, wx, wy, ww, wh) && mx <= wx && my <= wy &&
               mx + mw >= wx + ww && my + mh >= wy + wh;
    })) << "no cover over the main window (" << wx << "," << wy << " " << ww << "x" << wh << "), cover " << mask
        << " at " << mx << "," << my << " " << mw << "x" << mh;
    x.SaveScreen(ArtefactDir() / "e2e-first-start-question.png");
    const auto box = x.FindWindows("提示", program.Pid(), true);
    ASSERT_FALSE(box.empty()) << program.Output();
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        const std::string focused =
            testsupport::RunProcess({"xdotool", "getwindowfocus"}, std::chrono::seconds(10)).output;
        return std::strtoul(focused.c_str(), nullptr, 10) == box.back();
    })) << "the question did not take the keyboard";
    ASSERT_TRUE(PressKey("Escape"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return x.FindWindows("mask", program.Pid(), true).empty(); }))
        << "the cover stayed after the answer";
    int code = -2;
    EXPECT_TRUE(CloseMainWindowAndWaitExit(x, main, program, &code)) << program.Output();
}

}  // namespace
