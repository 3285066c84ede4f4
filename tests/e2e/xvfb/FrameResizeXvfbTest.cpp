// A mirror frame on a laptop's 1366x768 screen, driven by a user's hands
// (real X input) from a fresh home, without a window manager, under openbox
// and under metacity. The first-use question, the main window and the
// settings fit the screen. The frame takes the phone's shape and stays on
// the screen; dragging its corners and edges keeps the picture's shape, keeps
// the edges opposite the dragged ones where they were and the frame on the
// screen; after every size change the toolbar still shows its buttons, with
// arrows when the frame is too low for all of them, and every button is
// reached through them and answers a click (the phone receives the screen's
// power messages, files appear for a screenshot and a recording, ...).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Desktops.h"
#include "ProgramHarness.h"
#include "support/CiPolicy.h"
#include "support/Waits.h"
#include "support/WindowManagerRun.h"
#include "support/XvfbServer.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const char* const kTitle = "Tovanel投屏";
const char* const kMessageBox = "window LAYOUTGLOBAL:XML_TIP";
constexpr int kScreenWidth = 1366, kScreenHeight = 768;
// A phone of 9:20 (1080 x 2400, scaled down so that it encodes quickly).
constexpr int kPhoneWidth = 216, kPhoneHeight = 480;
// The toolbar's buttons, top to bottom, and what they say.
const char* const kButtons[] = {"btn_close", "btn_min", "check_fixed", "btn_max", "btn_rotate",
                                "btn_screenshot", "btn_screenrecord", "btn_draw", "btn_accused", "btn_screenoff"};
// The frame's resize margin (its shadow) is 7 pixels wide: a press 3 pixels
// inside the window's edge takes that edge.
constexpr int kGrip = 3;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int Right() const { return x + w; }
    int Bottom() const { return y + h; }
    int CentreX() const { return x + w / 2; }
    int CentreY() const { return y + h / 2; }
    bool Within(const Rect& o) const { return x >= o.x && y >= o.y && Right() <= o.Right() && Bottom() <= o.Bottom(); }
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
}

const Rect kScreen{0, 0, kScreenWidth, kScreenHeight};

// Edges of a drag: which sides of the window move.
enum Side { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };

std::string SideName(int sides) {
    std::string name;
    if (sides & kTop) name += "top";
    if (sides & kBottom) name += "bottom";
    if (sides & kLeft) name += name.empty() ? "left" : "-left";
    if (sides & kRight) name += name.empty() ? "right" : "-right";
    return name + ((sides == kLeft || sides == kTop || sides == kRight || sides == kBottom) ? " edge" : " corner");
}

class FrameResize : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
        if (!fs::exists("/usr/bin/xdotool")) TOVANEL_SKIP_UNLESS_CI("xdotool is not installed");
        // A laptop's screen of its own; the program, xdotool and the window
        // manager all use it.
        screen = std::make_unique<testsupport::XvfbServer>(std::to_string(kScreenWidth) + "x" +
                                                           std::to_string(kScreenHeight) + "x24");
        ASSERT_TRUE(screen->Ok()) << screen->Error();
        if (const char* display = std::getenv("DISPLAY")) m_oldDisplay = display;
        setenv("DISPLAY", screen->DisplayName().c_str(), 1);
        x = std::make_unique<XServer>();
        ASSERT_TRUE(x->Ok());
        ASSERT_EQ(x->ScreenWidth(), kScreenWidth);
        if (const auto manager = ManagerOf(GetParam())) {
            wm = std::make_unique<testsupport::WindowManagerRun>(screen->DisplayName(), *manager);
            if (!wm->Ok()) TOVANEL_SKIP_UNLESS_CI("no window manager: " << wm->Error());
        }
        run.SetPhoneStream("frames=1500\ninterval_ms=40\naudio_packets=1500\nname=Galaxy S21\nwidth=" +
                           std::to_string(kPhoneWidth) + "\nheight=" + std::to_string(kPhoneHeight) + "\n");
    }

    void TearDown() override {
        // The program and the manager go before their screen.
        if (HasFailure() && x && !x->SaveScreen(ArtefactDir() / "frame-resize-failed.png"))
            std::printf("no picture of the failure's screen\n");
        program.reset();
        wm.reset();
        x.reset();
        if (m_oldDisplay.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", m_oldDisplay.c_str(), 1);
        screen.reset();
    }

    // ---- where things are (the driver only locates)

    bool Where(const std::string& request, Rect& r, int ceilingMs = 30000) {
        return run.driver.WaitRect(request, r.x, r.y, r.w, r.h, ceilingMs);
    }
    bool Shown(const std::string& request) { return run.driver.Ask(request).rfind("ok ", 0) == 0; }
    std::string InFrame(const std::string& request) { return CablePhoneRun::In(request, frame); }
    std::string Text(const std::string& name) {
        const std::string answer = run.driver.Ask(InFrame("text " + name));
        return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : answer;
    }
    bool ClickOn(const std::string& request) {
        Rect r;
        return Where(request, r) && ClickAt(r.CentreX(), r.CentreY());
    }
    Rect FrameRect() {
        Rect r;
        x->Geometry(frame, r.x, r.y, r.w, r.h);
        return r;
    }
    std::string Output() const { return program ? program->Output() : std::string(); }

    // A window of the program is on the screen where the program has it, whole.
    void FitsTheScreen(const std::string& request, const std::string& what) {
        Rect r;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return Where(request, r, 1000) && x->ShownAt(program->Pid(), r.x, r.y, r.w, r.h);
        })) << what << " is not on the screen where the program has it " << r << "\n" << x->Describe(program->Pid());
        EXPECT_TRUE(r.Within(kScreen)) << what << " " << r << " does not fit the " << kScreenWidth << "x"
                                       << kScreenHeight << " screen";
    }

    // ---- the toolbar

    // The part of the toolbar that shows buttons (its scroll view).
    Rect ToolbarView() {
        Rect view;
        Where(InFrame("find scroll_rightbtn"), view, 5000);
        return view;
    }
    bool InView(const Rect& button, const Rect& view) {
        return button.w > 0 && button.y >= view.y && button.Bottom() <= view.Bottom();
    }
    // The buttons wholly in the toolbar's view now, by name.
    std::vector<std::string> ButtonsInView() {
        const Rect view = ToolbarView();
        std::vector<std::string> names;
        for (const char* name : kButtons) {
            Rect b;
            if (Where(InFrame(std::string("find ") + name), b, 0) && InView(b, view)) names.push_back(name);
        }
        return names;
    }

    // After a size change the toolbar still shows buttons; the arrows show
    // when some do not fit.
    void ToolbarKeepsItsButtons(const std::string& after) {
        std::vector<std::string> shown;
        bool arrows = false;
        const bool kept = testsupport::WaitUntil([&] {
            shown = ButtonsInView();
            arrows = Shown(InFrame("find btn_up")) && Shown(InFrame("find btn_down"));
            return !shown.empty() && (shown.size() == std::size(kButtons) || arrows);
        });
        EXPECT_TRUE(kept) << "after " << after << " the toolbar shows " << shown.size() << " buttons"
                          << (arrows ? " with" : " and no") << " arrows; the frame " << FrameRect() << ", view "
                          << ToolbarView();
    }

    // Brings the button into the toolbar's view with its arrows, as a user
    // does; its place then.
    Rect ReachButton(const std::string& name) {
        for (int clicks = 0; clicks <= static_cast<int>(std::size(kButtons)); ++clicks) {
            Rect b;
            const Rect view = ToolbarView();
            if (!Where(InFrame("find " + name), b)) break;
            if (InView(b, view)) return b;
            const std::string arrow = b.y < view.y ? "btn_up" : "btn_down";
            Rect a;
            if (!Where(InFrame("find " + arrow), a, 2000)) {
                ADD_FAILURE() << name << " is out of the toolbar's view " << view << " at " << b << " and there is no "
                              << arrow << " to bring it in; the frame " << FrameRect();
                return {};
            }
            EXPECT_TRUE(ClickAt(a.CentreX(), a.CentreY()));
            // The click moves the buttons by one.
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                Rect moved;
                return Where(InFrame("find " + name), moved, 1000) && moved.y != b.y;
            })) << arrow << " did not scroll the toolbar towards " << name;
        }
        ADD_FAILURE() << "the arrows did not bring " << name << " into the toolbar's view";
        return {};
    }
    // Reaches the button and clicks it.
    void ClickButton(const std::string& name) {
        const Rect b = ReachButton(name);
        ASSERT_GT(b.w, 0);
        ASSERT_TRUE(ClickAt(b.CentreX(), b.CentreY()));
    }

    // ---- the frame's shape

    // The picture area has the phone's shape (ratio = width / height), to the pixel.
    bool HasShape(double ratio, Rect* picture = nullptr) {
        Rect p;
        if (!Where(InFrame("find real_phone"), p, 1000) || p.h <= 0) return false;
        if (picture) *picture = p;
        return std::abs(p.w - p.h * ratio) <= 1.5;
    }

    // Drags the frame by its sides (a corner is two) by (dx, dy) as a hand
    // does; the frame then has the shape, the sides opposite the dragged ones
    // stay where they were, the driving side moved with the mouse unless the
    // screen stopped it, and the frame is on the screen.
    void ResizeBy(int sides, int dx, int dy, double ratio, bool expectExactDrive = true) {
        const std::string what = SideName(sides) + " dragged by (" + std::to_string(dx) + "," + std::to_string(dy) + ")";
        SCOPED_TRACE(what);
        const Rect before = FrameRect();
        const int px = (sides & kLeft) ? before.x + kGrip : (sides & kRight) ? before.Right() - 1 - kGrip : before.CentreX();
        const int py = (sides & kTop) ? before.y + kGrip : (sides & kBottom) ? before.Bottom() - 1 - kGrip : before.CentreY();
        // Where the pointer can get to: the screen stops it.
        const int tx = std::clamp(px + dx, 0, kScreenWidth - 1), ty = std::clamp(py + dy, 0, kScreenHeight - 1);
        ASSERT_TRUE(DragFromTo(px, py, tx, ty));
        const bool drivenByHeight = sides == kTop || sides == kBottom;
        const int drive = drivenByHeight ? ty - py : tx - px;
        // Dragging the top or the left side outwards (up, left) makes the frame larger.
        const int wantDrive = (sides & (drivenByHeight ? kTop : kLeft)) ? -drive : drive;
        Rect now, picture;
        const auto settled = [&] {
            now = FrameRect();
            if (!HasShape(ratio, &picture) || !now.Within(kScreen)) return false;
            // The kept sides.
            if (((sides & kLeft) ? now.Right() != before.Right() : now.x != before.x)) return false;
            if (((sides & kTop) ? now.Bottom() != before.Bottom() : now.y != before.y)) return false;
            // The dragged side followed the mouse, unless the frame met the
            // screen's edge on the side it grows to.
            const int grown = drivenByHeight ? now.h - before.h : now.w - before.w;
            const bool metTheScreen = ((sides & kLeft) ? now.x == 0 : now.Right() == kScreenWidth) ||
                                      ((sides & kTop) ? now.y == 0 : now.Bottom() == kScreenHeight);
            return !expectExactDrive || std::abs(grown - wantDrive) <= 1 || (grown < wantDrive && metTheScreen);
        };
        EXPECT_TRUE(testsupport::WaitUntil(settled))
            << "the frame " << before << " is now " << now << " with its picture at " << picture
            << " (shape wanted " << ratio << ", the dragged side moved by " << wantDrive << ")";
        ToolbarKeepsItsButtons(what);
    }

    // ---- the program

    // A message box is on the screen, whole; its OK button's text.
    std::string WaitMessageBox() {
        Rect box;
        const bool shown = testsupport::WaitUntil(
            [&] { return Where(kMessageBox, box, 1000) && x->ShownAt(program->Pid(), box.x, box.y, box.w, box.h); });
        if (!shown) {
            ADD_FAILURE() << "no message box on the screen\n" << x->Describe(program->Pid());
            return {};
        }
        EXPECT_TRUE(box.Within(kScreen)) << "the message box " << box << " does not fit the screen";
        const std::string ok = run.driver.Ask("text btn_ok");
        return ok.rfind("ok ", 0) == 0 ? ok.substr(3) : std::string();
    }
    bool NoMessageBox() {
        return testsupport::WaitUntil([&] { return run.driver.Ask(kMessageBox) == "err none"; });
    }

    // The files of the run with that extension below the user's home (the
    // default output folder lies on the desktop).
    size_t FilesOf(const std::string& ext) { return FilesWithExtension(run.world.Root() / "home", ext).size(); }

    // The control messages the phone read, each a line of hex bytes.
    size_t CountMessages(const std::string& prefix) {
        const auto log = run.ControlLog();
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    // Starts the program in a fresh home, answers its first-use question and
    // install guide, looks at the settings and mirrors the phone by USB.
    void StartAndMirror();
    void CheckEveryButton();

    testsupport::NetnsPair pair;
    std::unique_ptr<testsupport::XvfbServer> screen;
    std::unique_ptr<XServer> x;
    std::unique_ptr<testsupport::WindowManagerRun> wm;
    CablePhoneRun run{CablePhoneRun::Home::Fresh};
    std::unique_ptr<ProgramProcess> program;
    XWindowId main = 0, frame = 0;
    std::string m_oldDisplay;
};

void FrameResize::StartAndMirror() {
    program = std::make_unique<ProgramProcess>();
    ASSERT_TRUE(program->Start(pair.In("pc", {run.install.Path("tovanel")}), run.Environment()));
    ASSERT_TRUE(run.driver.Open(run.world.RuntimeDir(), "e2e-driver", 60000)) << Output();
    // A fresh home: the firewall question comes first, whole on the screen.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return run.driver.Ask("text btn_ok") == "ok 确认"; }))
        << "no firewall question: " << run.driver.Ask("text btn_ok") << "\n" << Output();
    ASSERT_EQ(WaitMessageBox(), "确认");
    ASSERT_TRUE(ClickOn("find btn_ok"));
    ASSERT_TRUE(NoMessageBox()) << Output();
    main = x->WaitWindow(kTitle, program->Pid(), 60000);
    ASSERT_NE(main, 0u) << Output();
    ASSERT_NO_FATAL_FAILURE(FitsTheScreen("window LAYOUT:XML_MAINWND", "the main window"));
    std::string why;
    ASSERT_TRUE(run.AnswerInstallGuide(*program, *x, why)) << why;

    // The settings window fits and works: 更多 scrolls its page, its close button closes it.
    ASSERT_TRUE(ClickOn("find btn_setting"));
    ASSERT_NO_FATAL_FAILURE(FitsTheScreen("window LAYOUT:XML_SETTINGWND", "the settings window"));
    Rect settings, check;
    ASSERT_TRUE(Where("window LAYOUT:XML_SETTINGWND", settings));
    ASSERT_TRUE(Where("find check_fullrender", check));
    EXPECT_TRUE(check.Within(settings)) << "全屏去黑边 " << check << " lies outside the settings window " << settings;
    const XWindowId settingsWindow = x->WindowAt(program->Pid(), settings.x, settings.y, settings.w, settings.h);
    ASSERT_NE(settingsWindow, 0u);
    ASSERT_TRUE(ClickOn(CablePhoneRun::In("find btn_close", settingsWindow)));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Shown("find check_fullrender"); }));

    // The device page's phone and its connect button.
    ASSERT_TRUE(ClickOn("find btn_device"));
    Rect row;
    ASSERT_TRUE(Where("item lv_devicelist 0", row, 60000)) << Output();
    ASSERT_TRUE(ClickOn("find btn_connect"));
    frame = run.WaitNewFrame(*x, program->Pid(), {}, 60000);
    ASSERT_NE(frame, 0u) << "no frame opened\n" << Output();
    // A fresh home shows the move tip over the first session.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Shown(InFrame("find wnd_movetip")); })) << Output();
    ASSERT_TRUE(ClickOn(InFrame("find wnd_iknow")));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Shown(InFrame("find wnd_movetip")); }));
    ASSERT_TRUE(run.FrameShowsPicture(*x, frame, 60000, static_cast<double>(kPhoneWidth) / kPhoneHeight))
        << "no picture of the phone's shape\n" << Output();
}

void FrameResize::CheckEveryButton() {
    const double landscape = static_cast<double>(kPhoneHeight) / kPhoneWidth;
    // 结束投屏 asks first; 取消 keeps the session.
    {
        SCOPED_TRACE("结束投屏");
        ASSERT_NO_FATAL_FAILURE(ClickButton("btn_close"));
        ASSERT_EQ(WaitMessageBox(), "确认");
        ASSERT_TRUE(ClickOn("find btn_no"));
        ASSERT_TRUE(NoMessageBox());
        EXPECT_TRUE(run.FrameShowsPicture(*x, frame, 30000)) << "the session ended";
    }
    // 置顶 and back.
    {
        SCOPED_TRACE("置顶");
        ASSERT_NO_FATAL_FAILURE(ClickButton("check_fixed"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return Text("check_fixed") == "取消置顶"; })) << Text("check_fixed");
        ASSERT_NO_FATAL_FAILURE(ClickButton("check_fixed"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return Text("check_fixed") == "置顶"; })) << Text("check_fixed");
    }
    // 全屏 covers the screen; Esc brings the frame back where it was.
    {
        SCOPED_TRACE("全屏");
        const Rect before = FrameRect();
        ASSERT_NO_FATAL_FAILURE(ClickButton("btn_max"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return FrameRect() == kScreen; })) << FrameRect();
        ASSERT_TRUE(PressKey("Escape"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return FrameRect() == before; }))
            << "after full screen the frame is at " << FrameRect() << ", not at " << before;
        ToolbarKeepsItsButtons("full screen");
    }
    // 截屏: a picture file.
    {
        SCOPED_TRACE("截屏");
        const size_t before = FilesOf(".png") + FilesOf(".jpg");
        ASSERT_NO_FATAL_FAILURE(ClickButton("btn_screenshot"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return FilesOf(".png") + FilesOf(".jpg") > before; }))
            << "no screenshot file\n" << Output();
    }
    // 录屏: the button counts the time; a second click ends it in a file.
    {
        SCOPED_TRACE("录屏");
        ASSERT_NO_FATAL_FAILURE(ClickButton("btn_screenrecord"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return Text("btn_screenrecord").rfind("00:00:0", 0) == 0; }))
            << Text("btn_screenrecord");
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Text("btn_screenrecord") >= "00:00:02"; }));
        ASSERT_NO_FATAL_FAILURE(ClickButton("btn_screenrecord"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return FilesOf(".mp4") > 0; })) << "no recording\n" << Output();
    }
    // 画板 opens its palette beside the frame; a second click closes it.
    {
        SCOPED_TRACE("画板");
        ASSERT_NO_FATAL_FAILURE(ClickButton("btn_draw"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return Shown("window LAYOUT:XML_PAINTWND"); })) << "no palette";
        ASSERT_NO_FATAL_FAILURE(ClickButton("btn_draw"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !Shown("window LAYOUT:XML_PAINTWND"); }))
            << "the palette stayed";
    }
    // 反控手机 switches reverse control: on, the phone has the picture's clicks.
    {
        SCOPED_TRACE("反控手机");
        const std::string was = Text("btn_accused");
        ASSERT_NO_FATAL_FAILURE(ClickButton("btn_accused"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return Text("btn_accused") != was; })) << was;
        if (Text("btn_accused") != "取消反控") {
            ASSERT_NO_FATAL_FAILURE(ClickButton("btn_accused"));
        }
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Text("btn_accused") == "取消反控"; })) << Text("btn_accused");
        const size_t touches = CountMessages("02 ");
        Rect picture;
        ASSERT_TRUE(Where(InFrame("find real_phone"), picture));
        // Off the picture's middle, where the screenshot's result tip shows for a moment.
        ASSERT_TRUE(ClickAt(picture.x + picture.w / 4, picture.y + picture.h / 4));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return CountMessages("02 ") >= touches + 2; }))
            << "the click on the picture " << picture << " reached no phone; the input surface "
            << run.driver.Ask(InFrame("find ctrl_control")) << ", the phone read " << run.ControlLog().size()
            << " messages";
    }
    // 旋转90° turns the picture upright again.
    {
        SCOPED_TRACE("旋转90°");
        ASSERT_NO_FATAL_FAILURE(ClickButton("btn_rotate"));
        EXPECT_TRUE(run.FrameShowsPicture(*x, frame, 30000, 1.0 / landscape)) << "the picture did not turn";
        EXPECT_TRUE(FrameRect().Within(kScreen)) << FrameRect();
        ToolbarKeepsItsButtons("the turn");
    }
    // 最小化: the frame leaves the screen; the phone's name in the device list brings it back.
    {
        SCOPED_TRACE("最小化");
        const auto frameShown = [&] {
            const auto shown = x->FindWindows(CablePhoneRun::kFrameTitle, program->Pid(), true);
            return std::find(shown.begin(), shown.end(), frame) != shown.end();
        };
        ASSERT_NO_FATAL_FAILURE(ClickButton("btn_min"));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !frameShown(); }))
            << "the frame did not leave the screen\n" << x->Describe(program->Pid());
        ASSERT_TRUE(ClickOn(CablePhoneRun::In("find txt_devicename", main)));
        EXPECT_TRUE(testsupport::WaitUntil(frameShown)) << "the frame did not come back\n" << x->Describe(program->Pid());
        EXPECT_TRUE(run.FrameShowsPicture(*x, frame, 30000)) << "no picture after the frame came back";
    }
}

TEST_P(FrameResize, ResizedByEveryEdgeAndCornerWithEveryButtonReachableOnASmallScreen) {
    ASSERT_NO_FATAL_FAILURE(StartAndMirror());
    const double portrait = static_cast<double>(kPhoneWidth) / kPhoneHeight;
    const double landscape = 1.0 / portrait;

    // Upright, the frame is as high as the screen and its toolbar shows all ten buttons.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return HasShape(portrait) && FrameRect().Within(kScreen); }))
        << FrameRect();
    x->SaveScreen(ArtefactDir() / "frame-resize-portrait.png");
    EXPECT_EQ(ButtonsInView().size(), std::size(kButtons)) << "the frame " << FrameRect() << " is high enough for all";
    // Its bottom-right corner dragged outwards: the screen stops it.
    ASSERT_NO_FATAL_FAILURE(ResizeBy(kRight | kBottom, 30, 30, portrait, false));
    EXPECT_EQ(ButtonsInView().size(), std::size(kButtons));
    // And inwards: smaller, no lower than the smallest picture allows.
    ASSERT_NO_FATAL_FAILURE(ResizeBy(kRight | kBottom, -40, -40, portrait, false));
    EXPECT_LT(FrameRect().h, kScreenHeight);

    // Turned, the frame is too low for all buttons: 熄屏 is reached through the arrows.
    ASSERT_NO_FATAL_FAILURE(ClickButton("btn_rotate"));
    ASSERT_TRUE(run.FrameShowsPicture(*x, frame, 30000, landscape)) << "the picture did not turn";
    EXPECT_TRUE(FrameRect().Within(kScreen)) << FrameRect();
    x->SaveScreen(ArtefactDir() / "frame-resize-landscape.png");
    const size_t offs = CountMessages("0A 00");
    ASSERT_NO_FATAL_FAILURE(ClickButton("btn_screenoff"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return CountMessages("0A 00") > offs; }))
        << "the phone received no screen-off message";
    const size_t ons = CountMessages("0A 02");
    ASSERT_NO_FATAL_FAILURE(ClickButton("btn_screenoff"));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return CountMessages("0A 02") > ons; }))
        << "the phone received no screen-on message";

    // Moved to the middle, resized by every edge and corner.
    {
        Rect handle;
        ASSERT_TRUE(Where(InFrame("find wnd_normal_hide"), handle));
        const Rect before = FrameRect();
        const int dx = 150 - before.x, dy = 120 - before.y;
        ASSERT_TRUE(DragFromTo(handle.x + 4, handle.CentreY(), handle.x + 4 + dx, handle.CentreY() + dy));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return FrameRect().x == 150 && FrameRect().y == 120; }))
            << FrameRect();
    }
    struct Drag {
        int sides, dx, dy;
    };
    const Drag drags[] = {
        {kRight, 60, 0},         {kBottom, 0, 40},        {kLeft, -50, 0},         {kTop, 0, -40},
        {kTop | kLeft, 60, 60},  {kTop | kRight, 30, -30}, {kBottom | kLeft, 40, 40}, {kBottom | kRight, -50, -50},
    };
    for (const Drag& d : drags) ASSERT_NO_FATAL_FAILURE(ResizeBy(d.sides, d.dx, d.dy, landscape));

    // Near the screen's bottom right, a frame that would grow past the screen stays on it.
    {
        Rect handle;
        ASSERT_TRUE(Where(InFrame("find wnd_normal_hide"), handle));
        const Rect before = FrameRect();
        const int dx = kScreenWidth - 20 - before.Right(), dy = kScreenHeight - 20 - before.Bottom();
        ASSERT_TRUE(DragFromTo(handle.x + 4, handle.CentreY(), handle.x + 4 + dx, handle.CentreY() + dy));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return FrameRect().x == before.x + dx && FrameRect().y == before.y + dy; }))
            << FrameRect();
    }
    ASSERT_NO_FATAL_FAILURE(ResizeBy(kRight | kBottom, 60, 60, landscape, false));
    ASSERT_NO_FATAL_FAILURE(ResizeBy(kBottom, 0, 60, landscape, false));
    ASSERT_NO_FATAL_FAILURE(ResizeBy(kRight, 60, 0, landscape, false));
    x->SaveScreen(ArtefactDir() / "frame-resize-resized.png");

    ASSERT_NO_FATAL_FAILURE(CheckEveryButton());

    // The question on closing the main window fits too; 确认 ends the program.
    ASSERT_TRUE(x->SendDeleteWindow(main));
    ASSERT_EQ(WaitMessageBox(), "确认") << Output();
    ASSERT_TRUE(ClickOn("find btn_ok"));
    int code = -2;
    ASSERT_TRUE(program->WaitExit(60000, &code)) << Output();
    EXPECT_EQ(code, 0) << Output();
}

INSTANTIATE_TEST_SUITE_P(FrameResize, FrameResize,
                         ::testing::Values(Desktop::NoWindowManager, Desktop::Openbox, Desktop::Metacity),
                         [](const ::testing::TestParamInfo<Desktop>& info) { return DesktopTestName(info.param); });

}  // namespace
