// A new user's whole journey through the real program, as the user meets it:
// the installed program started from a fresh home (no firewall rules, no
// settings, the Bonjour service stopped) on the test's Xvfb inside a private
// network namespace pair, with a sound server whose null sink is recorded.
// Every action is real X input (clicks, drags, typed keys); the program's test
// driver only says where a control is. Every check is on the screen's pixels,
// on what the simulated phones receive (the fake adb's log and the control
// messages the phone read), on the sound that leaves the program or on the
// files the user gets. The journey runs with no window manager, under openbox
// and under the compositing metacity and xfwm4. Each step names itself in its failures and leaves a
// screenshot in the artefact folder when it fails; a step the journey cannot
// go on without ends it.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "Desktops.h"
#include "PixelCounts.h"
#include "JourneyDialogSteps.h"
#include "ProgramHarness.h"
#include "support/CiPolicy.h"
#include "support/Waits.h"
#include "support/PulseNullSink.h"
#include "support/WaylandSessionRun.h"
#include "support/WindowManagerRun.h"

namespace {

// The share of the picture's light that the move tip's dimming layer
// (#00000099) lets through.
constexpr double kLightUnderTheTip = 1.0 - 0x99 / 255.0;

using namespace e2e;
namespace fs = std::filesystem;

const char* const kTitle = "Tovanel投屏";
const char* const kMessageBox = "window LAYOUTGLOBAL:XML_TIP";
// The cable phone's picture (the fake phone's test pattern; large enough that
// a stroke keeps a width in the files, small enough that the phone encodes
// its whole stream quickly before it sends) and the board's pen.
constexpr int kPhoneWidth = 480, kPhoneHeight = 288;
constexpr uint32_t kPenColour = 0xDD2421;
// Android key codes the phone must receive for the typed keys.
constexpr uint32_t kKeyA = 29, kKeyEnter = 66;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int CentreX() const { return x + w / 2; }
    int CentreY() const { return y + h / 2; }
    bool Overlaps(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// Strongly red pixels of any shade (what a stroke in another red leaves).
int RedPixels(const std::vector<uint32_t>& pixels) {
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) {
        return ((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80;
    }));
}

std::vector<uint32_t> PixelsOf(const QImage& image) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y) & 0xFFFFFF);
    return pixels;
}

void SavePixels(const fs::path& file, const std::vector<uint32_t>& pixels, int width, int height) {
    if (pixels.size() != static_cast<size_t>(width) * height) return;
    QImage image(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) image.setPixel(col, row, pixels[static_cast<size_t>(row) * width + col]);
    image.save(QString::fromStdString(file.string()));
}

// How much two equally sized grabs differ: the share of pixels that are not
// (nearly) the same.
double Difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1;
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += !NearColour(a[i], b[i], 8);
    return static_cast<double>(differ) / static_cast<double>(a.size());
}

// One control message the phone read (the fake adb logs them in hex, one a line).
using Message = std::vector<uint8_t>;

uint32_t BigEndian(const Message& m, size_t at, size_t size) {
    uint32_t v = 0;
    for (size_t i = 0; i < size && at + i < m.size(); ++i) v = (v << 8) | m[at + i];
    return v;
}

struct Touch {
    int action, x, y, width, height;
};
struct Key {
    int action;
    uint32_t code, meta;
};

class Journey : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
        if (!fs::exists("/usr/bin/xdotool")) TOVANEL_SKIP_UNLESS_CI("xdotool is not installed");
        if (GetParam() == Desktop::Wayland) {
            wayland = std::make_unique<testsupport::WaylandSessionRun>();
            if (!wayland->Ok()) TOVANEL_SKIP_UNLESS_CI("no Wayland session: " << wayland->Error());
            // The program starts as a Wayland desktop starts it (WAYLAND_DISPLAY
            // set, no platform named); the clicks and pictures are Xwayland's.
            wayland->Enter();
            ASSERT_TRUE(x.Connect(wayland->XDisplay()));
        }
        ASSERT_TRUE(x.Ok());
        if (const auto manager = ManagerOf(GetParam())) {
            wm = std::make_unique<testsupport::WindowManagerRun>(std::getenv("DISPLAY"), *manager);
            if (!wm->Ok()) TOVANEL_SKIP_UNLESS_CI("no window manager: " << wm->Error());
        }
        if (!sound.Ok()) TOVANEL_SKIP_UNLESS_CI("no sound server: " << sound.Error());
        ASSERT_TRUE(sound.StartRecording());
        // The Bonjour service is installed but stopped on this computer; the
        // setup helper's start makes it run.
        run.world.Services().SetUnit("avahi-daemon.service",
                                     "LoadState=loaded\nActiveState=inactive\nSubState=dead\n");
        run.world.Services().SetAfter("avahi-daemon.service", "start",
                                      "LoadState=loaded\nActiveState=active\nSubState=running\n");
        // A phone that streams its picture and sound for about 120 s (longer
        // than its first session lasts), until it is unplugged or its session
        // ends.
        run.SetPhoneStream("frames=3000\ninterval_ms=40\naudio_packets=6000\nname=Galaxy S21\nwidth=" +
                           std::to_string(kPhoneWidth) + "\nheight=" + std::to_string(kPhoneHeight) + "\n");
    }

    // ---- steps

    // Runs one step of the journey; a failing step leaves a screenshot named
    // after it. False when the journey cannot go on.
    bool Step(const std::string& name, const std::function<void()>& body) {
        ++m_stepNumber;
        const int failedBefore = FailedParts(), fatalBefore = FailedParts(true);
        const auto start = std::chrono::steady_clock::now();
        {
            SCOPED_TRACE("journey step " + std::to_string(m_stepNumber) + ": " + name);
            body();
        }
        std::printf("journey step %d, %s: %.1f s\n", m_stepNumber, name.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (FailedParts() > failedBefore) {
            char file[64];
            std::snprintf(file, sizeof file, "journey-%02d-failed.png", m_stepNumber);
            x.SaveScreen(ArtefactDir() / file);
            // What the program said up to here, beside the picture.
            std::ofstream(ArtefactDir() / (std::string(file, std::strlen(file) - 4) + "-output.txt")) << Output();
            int code = 0;
            const std::string ended = program && program->WaitExit(0, &code)
                                          ? (code == -1 ? ", the program died of a signal" : ", the program has ended")
                                          : "";
            m_failedSteps.push_back(std::to_string(m_stepNumber) + " " + name + " (" + file + ended + ")");
        }
        return FailedParts(true) == fatalBefore;
    }

    static int FailedParts(bool fatalOnly = false) {
        const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        int failed = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            failed += fatalOnly ? result->GetTestPartResult(i).fatally_failed() : result->GetTestPartResult(i).failed();
        return failed;
    }

    std::string Output() const { return program ? program->Output() : std::string(); }

    // The main window's rectangle on the screen as the X server and the
    // driver have it, for failure messages.
    std::string MainGeometry() {
        Rect r;
        std::string text = main && x.Geometry(main, r.x, r.y, r.w, r.h)
                               ? ::testing::PrintToString(std::vector<int>{r.x, r.y, r.w, r.h})
                               : std::string("(none)");
        return text + " (driver: " + run.driver.Ask("window LAYOUT:XML_MAINWND") + ")";
    }

    // ---- where things are (the driver only locates)

    bool Where(const std::string& request, Rect& r, int ceilingMs = 30000) {
        return run.driver.WaitRect(request, r.x, r.y, r.w, r.h, ceilingMs);
    }
    bool Shown(const std::string& request) { return run.driver.Ask(request).rfind("ok ", 0) == 0; }
    std::string In(const std::string& request, XWindowId w) { return CablePhoneRun::In(request, w); }

    // A real click in the middle of the control, once the program shows it.
    bool ClickOn(const std::string& request) {
        Rect r;
        return Where(request, r) && ClickAt(r.CentreX(), r.CentreY());
    }

    // ---- the program

    // Starts the program; its first-use questions may come before its main
    // window shows.
    bool StartProgram() {
        program = std::make_unique<ProgramProcess>();
        main = 0;
        std::vector<std::string> env = run.Environment();
        for (const std::string& v : sound.Environment()) env.push_back(v);
        return program->Start(pair.In("pc", {run.install.Path("tovanel")}), env) &&
               run.driver.Open(run.world.RuntimeDir(), "e2e-driver", 60000);
    }
    bool WaitMainWindow() {
        main = x.WaitWindow(kTitle, program->Pid(), 60000);
        return main != 0;
    }

    bool Alive() { return program && !program->WaitExit(0, nullptr); }

    // A message box of the program is on the screen and drawn; its OK button's text.
    std::string WaitMessageBox() {
        Rect box;
        const bool shown = testsupport::WaitUntil([&] {
            return Where(kMessageBox, box, 1000) && x.ShownAt(program->Pid(), box.x, box.y, box.w, box.h) &&
                   LightPanel(box);
        });
        if (!shown) {
            ADD_FAILURE() << "no message box on the screen where the program has it (" << box.x << " " << box.y << " "
                          << box.w << " " << box.h << "); its windows:\n" << x.Describe(program->Pid());
            return {};
        }
        const std::string ok = run.driver.Ask("text btn_ok");
        return ok.rfind("ok ", 0) == 0 ? ok.substr(3) : std::string();
    }
    bool LightPanel(const Rect& box) {
        const std::vector<uint32_t> panel = x.Grab(box.x + box.w / 4, box.y + box.h / 3, box.w / 2, 4);
        return !panel.empty() && CountNear(panel, 0xFFFFFF, 30) > static_cast<int>(panel.size()) / 2;
    }
    bool NoMessageBox() {
        return testsupport::WaitUntil([&] { return run.driver.Ask(kMessageBox) == "err none"; });
    }

    // Clicks the frame's toolbar down arrow until the button lies within the
    // frame's picture rows (the toolbar's visible part).
    bool ScrollToolbarTo(XWindowId frame, const std::string& name) {
        for (int i = 0; i < 10; ++i) {
            Rect picture, button;
            if (!Where(In("find real_phone", frame), picture) || !Where(In("find " + name, frame), button))
                return false;
            if (button.y >= picture.y && button.y + button.h <= picture.y + picture.h - 20) return true;
            if (!ClickOn(In("find btn_down", frame))) return false;
            testsupport::WaitUntil([&] {
                Rect moved;
                return Where(In("find " + name, frame), moved, 1000) && moved.y != button.y;
            });
        }
        return false;
    }

    // Clicks a control of the main window once it is where the program says,
    // and waits until what the click does shows. A click that did nothing is
    // given again (at most twice), counted by ClickedAgain: a failure
    // without a window manager.
    bool ClickUntil(const std::string& request, const std::function<bool()>& done) {
        for (int tries = 0; tries < 3; ++tries) {
            if (tries > 0) ClickedAgain(x, request);
            if (!run.MainWindowWhereProgramSays(*program, x) || !ClickOn(request)) return false;
            if (testsupport::WaitUntil(done)) return true;
        }
        return false;
    }

    // The device page's phone row and its connect button, clicked; the new
    // frame, or 0. The button acts on the press: a click after which no
    // frame came is given again once, counted by ClickedAgain.
    XWindowId ConnectFromDevicePage(const std::vector<XWindowId>& known) {
        Rect row;
        if (!ClickUntil("find btn_device", [&] { return Shown("find btn_flush"); }) ||
            !Where("item lv_devicelist 0", row, 60000))
            return 0;
        for (int tries = 0; tries < 2; ++tries) {
            if (tries > 0) ClickedAgain(x, "the row's 连接 (" + run.driver.Ask("text btn_connect") + ")");
            if (!run.MainWindowWhereProgramSays(*program, x) || !ClickOn("find btn_connect")) return 0;
            const XWindowId frame = run.WaitNewFrame(x, program->Pid(), known, testsupport::CeilingMs(60000));
            if (frame) return frame;
        }
        return 0;
    }

    // The first three sessions show the move tip: the picture stays visible
    // under its dimming; 我知道了 takes it away.
    void PassMoveTip(XWindowId frame) {
        // The tip's layer is #00000099: 40 % of the picture's light stays, so
        // its colours keep 40 % of their spread. The phone's first picture
        // may come well after the tip on a busy machine: the ceiling of any
        // picture's wait.
        EXPECT_TRUE(run.FrameShowsPicture(x, frame, 60000, 0, kLightUnderTheTip))
            << "the phone's picture is hidden under the move tip";
        ASSERT_TRUE(ClickOn(In("find wnd_iknow", frame)));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !Shown(In("find wnd_movetip", frame)); }));
    }
    bool MoveTipShown(XWindowId frame) {
        return testsupport::WaitUntil([&] { return Shown(In("find wnd_movetip", frame)); });
    }

    bool PictureShows(XWindowId frame, double ratio = 0, int ceilingMs = 60000) {
        return run.FrameShowsPicture(x, frame, ceilingMs, ratio);
    }

    // Ends a session with the frame's 结束投屏 and the question's 确认.
    void EndByButton(XWindowId frame) {
        ASSERT_TRUE(ClickOn(In("find btn_close", frame))) << Output();
        ASSERT_EQ(WaitMessageBox(), "确认") << "the end question did not come\n" << Output();
        ASSERT_TRUE(ClickOn("find btn_ok"));
        EXPECT_TRUE(FrameGone(frame)) << Output();
    }

    bool FrameGone(XWindowId frame) {
        return testsupport::WaitUntil([&] {
            const auto shown = x.FindWindows(CablePhoneRun::kFrameTitle, program->Pid(), true);
            return std::find(shown.begin(), shown.end(), frame) == shown.end();
        });
    }

    // Parts of the Android page as first drawn: the code digits, the QR code
    // and the navigation's checked 安卓投屏.
    void RememberAndroidPage() {
        m_probes.clear();
        // The page as the user sees it with nothing over it: a dialog just
        // answered may still have its grey cover over the main window.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return x.ShownWindows(program->Pid()).size() == 1; }))
            << "windows over the main window:\n" << x.Describe(program->Pid());
        const char* names[] = {"find wnd_mathcode", "find imgcore_qrcode", "find btn_android"};
        std::vector<Rect> places;
        for (const char* name : names) {
            Rect r;
            ASSERT_TRUE(Where(name, r));
            places.push_back(r);
        }
        // Until the program repaints what the cover uncovered, X keeps the
        // cover's dimmed pixels there. The program handles that repaint
        // before a click that comes after the cover went (X hands it its
        // events in order): the parts are taken once the user has gone to the
        // device page and back, and the page shows its orange code digits,
        // the same in two looks in a row.
        ASSERT_TRUE(ClickUntil("find btn_device", [&] { return Shown("find btn_flush"); }));
        ASSERT_TRUE(ClickUntil("find btn_android", [&] { return Shown("find wnd_mathcode"); }));
        std::vector<std::vector<uint32_t>> last(places.size());
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            bool settled = true;
            for (size_t i = 0; i < places.size(); ++i) {
                std::vector<uint32_t> now = x.Grab(places[i].x, places[i].y, places[i].w, places[i].h);
                settled = settled && now == last[i];
                last[i] = std::move(now);
            }
            return settled && CountNear(last[0], 0xF19229, 24) > 10;
        })) << "the Android page was not drawn again after the device page";
        for (size_t i = 0; i < places.size(); ++i) m_probes.push_back({names[i], places[i], last[i]});
        m_mainAtProbes = MainGeometry();
    }

    // The main window draws again: going from the device page to the Android
    // page shows that page as it was first drawn (a window that stopped
    // drawing keeps showing the device page, or the picture of a frame that
    // was over it). Parts that an open frame covers are not looked at.
    void MainWindowRedraws() {
        ASSERT_TRUE(Alive()) << "the program ended\n" << Output();
        ASSERT_TRUE(ClickUntil("find btn_device", [&] { return Shown("find btn_flush"); }));
        ASSERT_TRUE(ClickUntil("find btn_android", [&] { return Shown("find wnd_mathcode"); }));
        std::vector<Rect> frames;
        for (XWindowId f : x.FindWindows(CablePhoneRun::kFrameTitle, program->Pid(), true)) {
            Rect r;
            if (x.Geometry(f, r.x, r.y, r.w, r.h)) frames.push_back(r);
        }
        std::vector<const Probe*> open;
        for (const Probe& p : m_probes)
            if (std::none_of(frames.begin(), frames.end(), [&](const Rect& f) { return f.Overlaps(p.where); }))
                open.push_back(&p);
        ASSERT_FALSE(open.empty()) << "open frames cover every part of the Android page the test compares";
        std::string stale;
        const bool drawn = testsupport::WaitUntil([&] {
            stale.clear();
            for (const Probe* p : open)
                if (Difference(x.Grab(p->where.x, p->where.y, p->where.w, p->where.h), p->pixels) > 0.02)
                    stale += " " + p->name;
            return stale.empty();
        });
        if (!drawn) {
            // What the part showed at first and shows now, and where the driver puts it now.
            for (const Probe* p : open) {
                Rect now;
                const bool found = Where(p->name, now, 1000);
                const std::string base = "journey-" + std::to_string(m_stepNumber) + "-" + p->name.substr(5);
                SavePixels(ArtefactDir() / (base + "-first.png"), p->pixels, p->where.w, p->where.h);
                SavePixels(ArtefactDir() / (base + "-now.png"), x.Grab(p->where.x, p->where.y, p->where.w, p->where.h),
                           p->where.w, p->where.h);
                const auto text = [](const Rect& r) { return ::testing::PrintToString(std::vector<int>{r.x, r.y, r.w, r.h}); };
                stale += "\n  " + p->name + " first at " + text(p->where) + ", now " +
                         (found ? text(now) : std::string("not found"));
            }
        }
        EXPECT_TRUE(drawn) << "the main window does not draw the Android page again; not as drawn at first:" << stale
                           << "\n  main window first at " << m_mainAtProbes << ", now at " << MainGeometry();
    }

    // The message box runs over the main window under its grey cover: clicks
    // beside it (on the cover, the greyed main window, the blocked windows)
    // and Alt+Tab under a manager leave it on top with the keyboard.
    void DialogHoldsThroughClicks(const std::vector<XWindowId>& blocked) {
        ModalWindows w;
        std::string why;
        ASSERT_TRUE(FindModalWindows(x, run.driver, program->Pid(), kMessageBox, main, w, why)) << why;
        ASSERT_NO_FATAL_FAILURE(ClickBesideDialog(x, program->Pid(), w, blocked));
        if (wm) {
            ASSERT_NO_FATAL_FAILURE(AltTabKeepsDialog(x, program->Pid(), w));
        }
    }

    // ---- what the phone received

    std::vector<Message> ControlMessages() {
        std::vector<Message> messages;
        std::ifstream in(run.PhoneState() / "control.log");
        for (std::string line; std::getline(in, line);) {
            Message m;
            std::istringstream bytes(line);
            for (unsigned b = 0; bytes >> std::hex >> b;) m.push_back(static_cast<uint8_t>(b));
            messages.push_back(m);
        }
        return messages;
    }
    std::string ControlLog() {
        std::ifstream in(run.PhoneState() / "control.log");
        std::stringstream all;
        all << in.rdbuf();
        std::ifstream adb(run.PhoneState() / "log");
        std::string line, calls;
        while (std::getline(adb, line)) calls += "  adb " + line.substr(0, 160) + "\n";
        return all.str() + calls;
    }
    std::vector<Touch> TouchesSince(size_t from) {
        std::vector<Touch> touches;
        const auto all = ControlMessages();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].size() == 32 && all[i][0] == 2)
                touches.push_back({all[i][1], static_cast<int>(BigEndian(all[i], 10, 4)),
                                   static_cast<int>(BigEndian(all[i], 14, 4)),
                                   static_cast<int>(BigEndian(all[i], 18, 2)),
                                   static_cast<int>(BigEndian(all[i], 20, 2))});
        return touches;
    }
    std::vector<Key> KeysSince(size_t from) {
        std::vector<Key> keys;
        const auto all = ControlMessages();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].size() == 14 && all[i][0] == 0)
                keys.push_back({all[i][1], BigEndian(all[i], 2, 4), BigEndian(all[i], 10, 4)});
        return keys;
    }

    // A click at the share (fx, fy) of the picture reaches the phone as a
    // press and release at the share (px, py) of its screen.
    void ClickReachesPhone(XWindowId frame, double fx, double fy, double px, double py) {
        Rect picture;
        ASSERT_TRUE(Where(In("find real_phone", frame), picture));
        const size_t before = ControlMessages().size();
        ASSERT_TRUE(ClickAt(picture.x + static_cast<int>(picture.w * fx), picture.y + static_cast<int>(picture.h * fy)));
        std::vector<Touch> touches;
        // A press, then a release (moves may come between).
        const auto pressed = [&] {
            const auto down = std::find_if(touches.begin(), touches.end(), [](const Touch& t) { return t.action == 0; });
            return down != touches.end() &&
                   std::any_of(down, touches.end(), [](const Touch& t) { return t.action == 1; });
        };
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            touches = TouchesSince(before);
            return pressed();
        })) << "the phone received no press and release for the click; all it read:\n" << ControlLog();
        for (const Touch& t : touches) {
            ASSERT_GT(t.width, 0);
            ASSERT_GT(t.height, 0);
            EXPECT_NEAR(static_cast<double>(t.x) / t.width, px, 0.05) << t.x << " of " << t.width;
            EXPECT_NEAR(static_cast<double>(t.y) / t.height, py, 0.05) << t.y << " of " << t.height;
        }
    }

    // ---- the board's stroke

    // The longest vertical run of pen-coloured pixels in a column of the grab.
    static int PenRun(const std::vector<uint32_t>& pixels, int width, int height, int column, int tolerance) {
        int best = 0, run = 0;
        for (int row = 0; row < height; ++row) {
            run = NearColour(pixels[static_cast<size_t>(row) * width + column], kPenColour, tolerance) ? run + 1 : 0;
            best = std::max(best, run);
        }
        return best;
    }

    // ---- the journey's parts

    testsupport::NetnsPair pair;
    // Made before the X connection, gone after it.
    std::unique_ptr<testsupport::WaylandSessionRun> wayland;
    XServer x;
    std::unique_ptr<testsupport::WindowManagerRun> wm;
    testsupport::PulseNullSink sound;
    CablePhoneRun run{CablePhoneRun::Home::Fresh};
    std::unique_ptr<ProgramProcess> program;
    XWindowId main = 0;
    struct Probe {
        std::string name;
        Rect where;
        std::vector<uint32_t> pixels;
    };
    std::vector<Probe> m_probes;  // parts of the Android page as first drawn
    std::string m_mainAtProbes;   // where the main window was then
    std::vector<std::string> m_failedSteps;
    int m_stepNumber = 0;
};

TEST_P(Journey, NewUserFromFirstStartToClose) {
    XWindowId frame = 0, wifiFrame = 0;
    std::unique_ptr<ProgramProcess> wifi;
    std::string code;

    const bool done = [&] {
        if (!Step("first start: the Bonjour box starts the service", [&] {
                ASSERT_TRUE(StartProgram()) << Output();
                ASSERT_EQ(WaitMessageBox(), "启动服务") << "no Bonjour box\n" << Output();
                ASSERT_TRUE(ClickOn("find btn_ok"));
                EXPECT_TRUE(testsupport::WaitUntil([&] {
                    const auto changes = run.world.Services().Changes();
                    return std::find(changes.begin(), changes.end(), "start avahi-daemon.service") != changes.end();
                })) << "the setup helper did not start the Bonjour service\n" << Output();
            }))
            return false;
        if (!Step("first start: the firewall question, 确认", [&] {
                ASSERT_TRUE(testsupport::WaitUntil([&] { return run.driver.Ask("text btn_ok") == "ok 确认"; }))
                    << "no firewall question: " << run.driver.Ask("text btn_ok") << "\n" << Output();
                ASSERT_EQ(WaitMessageBox(), "确认");
                // Its owner, the main window, shows meanwhile under the grey
                // cover: clicks beside the question leave it on top.
                ASSERT_TRUE(WaitMainWindow()) << Output();
                ASSERT_NO_FATAL_FAILURE(DialogHoldsThroughClicks({}));
                ASSERT_TRUE(ClickOn("find btn_ok"));
                ASSERT_TRUE(NoMessageBox()) << Output();
            }))
            return false;
        if (!Step("first start: the install guide, 我已安装", [&] {
                ASSERT_TRUE(WaitMainWindow()) << Output();
                ASSERT_TRUE(Shown("find btn_installed") || testsupport::WaitUntil([&] { return Shown("find btn_installed"); }))
                    << "no install guide\n" << Output();
                // ClickUntil clicks once the window manager has put the main window where the program says.
                EXPECT_TRUE(ClickUntil("find btn_installed", [&] {
                    return run.driver.Ask("find btn_installed") == "err none" &&
                           run.driver.Ask("find wnd_hidelinkcode") == "err none";
                })) << "the guide or the QR code's cover stayed";
            }))
            return false;
        if (!Step("Android page: the code digits and the QR code", [&] {
                // The QR code, read from the screen: the companion app's page
                // with the PC's address in the namespace pair and its port.
                Rect qr;
                ASSERT_TRUE(Where("find imgcore_qrcode", qr));
                std::string text;
                const fs::path file = run.world.Root() / "qr.png";
                ASSERT_TRUE(testsupport::WaitUntil([&] {
                    // Scaled up on a white margin: the reader wants a quiet zone.
                    const std::vector<uint32_t> pixels = x.Grab(qr.x, qr.y, qr.w, qr.h);
                    if (pixels.empty()) return false;
                    QImage image(qr.w + 16, qr.h + 16, QImage::Format_RGB32);
                    image.fill(Qt::white);
                    for (int row = 0; row < qr.h; ++row)
                        for (int col = 0; col < qr.w; ++col)
                            image.setPixel(col + 8, row + 8, pixels[static_cast<size_t>(row) * qr.w + col]);
                    image.scaled(image.width() * 4, image.height() * 4).save(QString::fromStdString(file.string()));
                    text = testsupport::RunProcess({"zbarimg", "--raw", "-q", file.string()}, std::chrono::seconds(30))
                               .output;
                    return text.find("port=") != std::string::npos;
                })) << "no QR code on the screen: " << text;
                const size_t at = text.find("port=");
                const int port = std::atoi(text.c_str() + at + 5);
                EXPECT_NE(text.find("ip=10.77.0.1%2C"), std::string::npos) << text;
                ASSERT_GT(port, 0) << text;
                char expected[16];
                std::snprintf(expected, sizeof expected, "%03d%05d", 1, port);
                code = expected;
                // The eight digits, read from the screen: each cell shows a
                // digit (the orange text on its background), and cells show
                // the same picture exactly where the code has the same digit.
                Rect digits;
                ASSERT_TRUE(Where("find wnd_mathcode", digits));
                const int cellWidth = digits.w * 42 / 392, pitch = digits.w * 50 / 392;
                std::vector<std::vector<uint32_t>> cells;
                ASSERT_TRUE(testsupport::WaitUntil([&] {
                    cells.clear();
                    for (int i = 0; i < 8; ++i) cells.push_back(x.Grab(digits.x + i * pitch, digits.y, cellWidth, digits.h));
                    for (int i = 0; i < 8; ++i)
                        for (int j = 0; j < 8; ++j)
                            if ((code[i] == code[j]) != (Difference(cells[i], cells[j]) < 0.01)) return false;
                    return std::all_of(cells.begin(), cells.end(),
                                       [](const auto& c) { return CountNear(c, 0xF19229, 60) > 10; });
                })) << "the digits on the screen are not the code " << code;
                ASSERT_NO_FATAL_FAILURE(RememberAndroidPage());
            }))
            return false;
        if (!Step("device page: 连接 by USB, the picture visible under the move tip, sound plays", [&] {
                frame = ConnectFromDevicePage({});
                ASSERT_NE(frame, 0u) << "no frame opened\n" << Output();
                ASSERT_TRUE(testsupport::WaitUntil([&] { return Shown(In("find wnd_movetip", frame)); }))
                    << "the first session shows no move tip";
                EXPECT_TRUE(testsupport::WaitUntil([&] { return sound.RecordedPeak() > 0.02; }))
                    << "no sound left the program: peak " << sound.RecordedPeak();
                ASSERT_NO_FATAL_FAILURE(PassMoveTip(frame));
                ASSERT_TRUE(PictureShows(frame, static_cast<double>(kPhoneWidth) / kPhoneHeight))
                    << "no picture after the tip\n" << Output();
            }))
            return false;
        Step("clicks and keys reach the phone", [&] {
            ASSERT_NO_FATAL_FAILURE(ClickReachesPhone(frame, 0.25, 0.25, 0.25, 0.25));
            const size_t before = ControlMessages().size();
            ASSERT_TRUE(TypeText("a"));
            ASSERT_TRUE(PressKey("Return"));
            std::vector<Key> keys;
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                keys = KeysSince(before);
                return keys.size() >= 4;
            })) << "the phone received " << keys.size() << " key messages for a and Return";
            const std::vector<std::pair<int, uint32_t>> wanted = {{0, kKeyA}, {1, kKeyA}, {0, kKeyEnter}, {1, kKeyEnter}};
            std::vector<std::pair<int, uint32_t>> got;
            for (const Key& k : keys) got.push_back({k.action, k.code});
            EXPECT_EQ(got, wanted);
        });
        Step("drag the frame by its caption", [&] {
            int fx = 0, fy = 0, fw = 0, fh = 0;
            ASSERT_TRUE(x.Geometry(frame, fx, fy, fw, fh));
            Rect handle;
            // The caption strip right of the picture, or the toolbar's column when the strip is hidden.
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                return Where(In("find cap_moveright", frame), handle, 0) || Where(In("find wnd_right", frame), handle, 0);
            }));
            // To the screen's right edge, off the main window.
            const int dx = x.ScreenWidth() - fw - 10 - fx, dy = 40 - fy;
            ASSERT_TRUE(DragFromTo(handle.CentreX(), handle.CentreY(), handle.CentreX() + dx, handle.CentreY() + dy));
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                int nx = 0, ny = 0, nw = 0, nh = 0;
                return x.Geometry(frame, nx, ny, nw, nh) && std::abs(nx - fx - dx) <= 4 && std::abs(ny - fy - dy) <= 4;
            })) << "the frame did not follow the drag";
            EXPECT_TRUE(PictureShows(frame));
        });
        Step("rotate: the picture turns and clicks still land where meant", [&] {
            ASSERT_TRUE(ClickOn(In("find btn_rotate", frame)));
            EXPECT_TRUE(PictureShows(frame, static_cast<double>(kPhoneHeight) / kPhoneWidth))
                << "the picture did not turn";
            // A quarter turn counter-clockwise: the picture's top left shows
            // the phone's top right.
            EXPECT_NO_FATAL_FAILURE(ClickReachesPhone(frame, 0.25, 0.25, 0.75, 0.25));
            // Three more quarter turns: upright again.
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(ClickOn(In("find btn_rotate", frame)));
            ASSERT_TRUE(PictureShows(frame, static_cast<double>(kPhoneWidth) / kPhoneHeight));
            // The frame follows the picture's shape a moment after the
            // picture turned: its video area is upright-wide again.
            Rect area;
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                return Where(In("find real_phone", frame), area, 1000) && area.h > 0 &&
                       std::abs(area.w * kPhoneHeight - area.h * kPhoneWidth) <= area.h * kPhoneWidth / 50;
            })) << "the frame did not take the picture's shape: its video area is " << area.w << "x" << area.h;
        });
        Step("full screen, and back with Esc", [&] {
            Rect normal, full;
            ASSERT_TRUE(Where(In("find real_phone", frame), normal));
            ASSERT_TRUE(ClickOn(In("find btn_max", frame)));
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                return Where(In("find real_phone", frame), full, 1000) && full.w > normal.w * 3 / 2;
            })) << "no full screen";
            EXPECT_TRUE(PictureShows(frame));
            EXPECT_NO_FATAL_FAILURE(FullScreenBarsDrawn(x, run.driver, program->Pid(), frame));
            ASSERT_TRUE(PressKey("Escape"));
            Rect now;
            const bool back = testsupport::WaitUntil([&] {
                return Where(In("find real_phone", frame), now, 1000) && std::abs(now.w - normal.w) <= 4;
            });
            EXPECT_TRUE(back) << "Esc did not leave full screen: the picture was " << normal.w << "x" << normal.h
                              << " before, " << full.w << "x" << full.h << " in full screen, " << now.w << "x"
                              << now.h << " after";
            // The user leaves it with 退出全屏 then, and goes on.
            if (!back) {
                ASSERT_TRUE(ClickOn(In("find btn_restore", frame)));
                ASSERT_TRUE(testsupport::WaitUntil([&] {
                    Rect now;
                    return Where(In("find real_phone", frame), now, 1000) && std::abs(now.w - normal.w) <= 4;
                }));
            }
            EXPECT_TRUE(PictureShows(frame));
        });
        Step("draw on the board: a 5-pixel stroke in the pen's red", [&] {
            ASSERT_TRUE(ScrollToolbarTo(frame, "btn_draw"));
            ASSERT_TRUE(ClickOn(In("find btn_draw", frame)));
            Rect picture;
            ASSERT_TRUE(Where(In("find real_phone", frame), picture));
            const int y = picture.y + picture.h / 2;
            const int x0 = picture.x + picture.w / 5, x1 = picture.x + picture.w * 4 / 5;
            const int top = y - 20, height = 40;
            const std::vector<uint32_t> before = x.Grab(picture.x, top, picture.w, height);
            ASSERT_TRUE(DragFromTo(x0, y, x1, y));
            // Across the stroke at three places: a band of the pen's colour
            // about 5 pixels thick where the picture had none.
            const std::vector<int> columns = {(x1 - x0) / 4, (x1 - x0) / 2, (x1 - x0) * 3 / 4};
            for (int c : columns) EXPECT_EQ(PenRun(before, picture.w, height, x0 - picture.x + c, 24), 0);
            std::vector<int> thickness;
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                const std::vector<uint32_t> after = x.Grab(picture.x, top, picture.w, height);
                thickness.clear();
                for (int c : columns) thickness.push_back(PenRun(after, picture.w, height, x0 - picture.x + c, 24));
                return std::all_of(thickness.begin(), thickness.end(), [](int t) { return t >= 4 && t <= 7; });
            })) << "the stroke is " << ::testing::PrintToString(thickness)
                << " pixels of the pen's colour thick at a quarter, half and three quarters of its length";
        });
        Step("screenshot and a 5-second recording show the picture and the stroke", [&] {
            const fs::path home = run.world.Root() / "home";
            ASSERT_TRUE(ScrollToolbarTo(frame, "btn_screenshot"));
            ASSERT_TRUE(ClickOn(In("find btn_screenshot", frame)));
            ASSERT_TRUE(testsupport::WaitUntil([&] { return !FilesWithExtension(home, ".png").empty(); })) << Output();
            QImage shot;
            const fs::path shotFile = FilesWithExtension(home, ".png").front();
            ASSERT_TRUE(testsupport::WaitUntil([&] { return shot.load(QString::fromStdString(shotFile.string())); }));
            EXPECT_GT(ColourfulPixels(PixelsOf(shot)), shot.width() * shot.height() / 10) << "no picture in the screenshot";
            // Kept beside the screenshots of the run, for a look at a failure.
            std::error_code ignored;
            fs::copy_file(shotFile, ArtefactDir() / "journey-screenshot.png", fs::copy_options::overwrite_existing,
                          ignored);
            EXPECT_GT(CountNear(PixelsOf(shot), kPenColour, 30), 50)
                << "no stroke in the pen's colour in the screenshot (other red pixels: " << RedPixels(PixelsOf(shot))
                << ")";

            ASSERT_TRUE(ScrollToolbarTo(frame, "btn_screenrecord"));
            ASSERT_TRUE(ClickOn(In("find btn_screenrecord", frame)));
            // The button counts the recording's seconds.
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                const std::string t = run.driver.Ask(In("text btn_screenrecord", frame));
                return t.rfind("ok 00:00:", 0) == 0 && std::atoi(t.c_str() + 9) >= 5;
            })) << run.driver.Ask(In("text btn_screenrecord", frame));
            ASSERT_TRUE(ClickOn(In("find btn_screenrecord", frame)));
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return run.driver.Ask(In("text btn_screenrecord", frame)).find("录制") != std::string::npos; }));
            std::vector<fs::path> movies;
            ASSERT_TRUE(testsupport::WaitUntil([&] { return !(movies = FilesWithExtension(home, ".mp4")).empty(); }));
            testsupport::ProcessResult probe;
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                probe = testsupport::RunProcess({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                                 "csv=p=0", movies.front().string()},
                                                std::chrono::seconds(60));
                return probe.exitCode == 0 && std::atof(probe.output.c_str()) > 0;
            })) << probe.output;
            // Five seconds on the button; the file starts at the first whole picture.
            EXPECT_GE(std::atof(probe.output.c_str()), 4.0) << "the recording is not 5 seconds long";
            const fs::path still = run.world.Root() / "still.png";
            const auto extracted = testsupport::RunProcess(
                {"ffmpeg", "-v", "error", "-y", "-ss", "3", "-i", movies.front().string(), "-frames:v", "1", still.string()},
                std::chrono::seconds(60));
            ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
            QImage frameImage;
            ASSERT_TRUE(frameImage.load(QString::fromStdString(still.string())));
            fs::copy_file(still, ArtefactDir() / "journey-recording-still.png", fs::copy_options::overwrite_existing,
                          ignored);
            EXPECT_GT(ColourfulPixels(PixelsOf(frameImage)), frameImage.width() * frameImage.height() / 10)
                << "no picture in the recording";
            EXPECT_GT(CountNear(PixelsOf(frameImage), kPenColour, 40), 50)
                << "no stroke in the pen's colour in the recording (other red pixels: " << RedPixels(PixelsOf(frameImage))
                << ")";
        });
        if (!Step("a Wi-Fi phone through the companion app: request page, 确认连接", [&] {
                wifi = std::make_unique<ProgramProcess>();
                ASSERT_TRUE(wifi->Start(pair.In("phone", {BinPath("companionpeer"), "--discover",
                                                          "_vavaroro._rar.avozo.", "--name", "Pixel 7", "--frames",
                                                          "9000", "--audio-packets", "9000"}),
                                        {}));
                ASSERT_TRUE(wifi->WaitLine("found 10.77.0.1 ", 120000)) << wifi->Output();
                wifiFrame = run.WaitNewFrame(x, program->Pid(), {frame}, 60000);
                ASSERT_NE(wifiFrame, 0u) << wifi->Output() << Output();
                ASSERT_TRUE(testsupport::WaitUntil([&] {
                    return run.driver.Ask(In("text edit_devicename", wifiFrame)).find("Pixel 7") != std::string::npos;
                }));
                ASSERT_TRUE(ClickOn(In("find btn_access", wifiFrame)));
                // The second session: the move tip again.
                ASSERT_TRUE(MoveTipShown(wifiFrame)) << "the second session shows no move tip";
                ASSERT_NO_FATAL_FAILURE(PassMoveTip(wifiFrame));
                ASSERT_TRUE(PictureShows(wifiFrame)) << wifi->Output() << Output();
                EXPECT_TRUE(testsupport::WaitUntil([&] { return sound.SinkInputs().size() >= 2; }))
                    << "the two sessions do not both play: " << sound.SinkInputs().size() << " streams";
            }))
            return false;
        if (!Step("end the Wi-Fi session by 结束投屏; the main window redraws", [&] {
                ASSERT_NO_FATAL_FAILURE(EndByButton(wifiFrame));
                int exitCode = -2;
                EXPECT_TRUE(wifi->WaitExit(60000, &exitCode)) << wifi->Output();
                EXPECT_TRUE(PictureShows(frame)) << "the cable phone's frame stopped drawing";
                ASSERT_NO_FATAL_FAILURE(MainWindowRedraws());
            }))
            return false;
        if (!Step("end the cable session by unplugging the phone; the main window redraws", [&] {
                run.UnplugPhone();
                ASSERT_TRUE(FrameGone(frame)) << "the frame of an unplugged phone stayed\n" << Output();
                ASSERT_NO_FATAL_FAILURE(MainWindowRedraws());
            }))
            return false;
        for (int cycle = 1; cycle <= 5; ++cycle) {
            const bool went = Step("connect again (" + std::to_string(cycle) + " of 5), end by 结束投屏", [&] {
                if (cycle == 1) {
                    // The lost phone's row went with it: no 连接 that does nothing.
                    ASSERT_TRUE(ClickUntil("find btn_device", [&] { return Shown("find btn_flush"); }));
                    EXPECT_TRUE(testsupport::WaitUntil([&] { return !Shown("item lv_devicelist 0"); }))
                        << "the row of a phone that is gone stayed in the list";
                    // Plugged in again, the phone is listed at the next scan. The test's
                    // world raises no USB arrival, so the user's 刷新 asks for the scan.
                    run.PlugPhone();
                    ASSERT_TRUE(ClickOn("find btn_flush"));
                    frame = ConnectFromDevicePage({});
                } else {
                    frame = ConnectFromDevicePage({});
                }
                ASSERT_NE(frame, 0u) << Output();
                // The first three sessions show the move tip (this is the
                // third): the user passes it. Later ones show none, and their
                // picture is seen undimmed.
                if (cycle == 1) {
                    ASSERT_TRUE(MoveTipShown(frame)) << "the third session shows no move tip";
                    ASSERT_NO_FATAL_FAILURE(PassMoveTip(frame));
                }
                ASSERT_TRUE(PictureShows(frame)) << Output();
                ASSERT_NO_FATAL_FAILURE(EndByButton(frame));
                ASSERT_NO_FATAL_FAILURE(MainWindowRedraws());
            });
            if (!went) return false;
        }
        std::vector<uint32_t> fullRender, autoStart;
        // A check box's square (left of its text): its tick is all that changes.
        const auto BoxOf = [&](const Rect& r) { return x.Grab(r.x, r.y, std::min(r.w, 20), r.h); };
        // The settings window; a: 全屏去黑边 at the top of its page, b: 开机自启动
        // in its last section, scrolled to with the navigation's 更多.
        // Clicked again when the window did not come (a window manager may
        // still be placing a freshly started main window when the first click comes).
        const auto showSettings = [&](Rect& box) {
            ASSERT_TRUE(ClickUntil("find btn_setting", [&] {
                return Where("window LAYOUT:XML_SETTINGWND", box, 1000) &&
                       x.ShownAt(program->Pid(), box.x, box.y, box.w, box.h) && LightPanel(box);
            })) << "the settings window is not on the screen where the program has it (" << box.x << " " << box.y
                << " " << box.w << " " << box.h << "); its windows:\n" << x.Describe(program->Pid());
        };
        const auto openSettings = [&](Rect& a, Rect& b) {
            Rect box;
            ASSERT_NO_FATAL_FAILURE(showSettings(box));
            ASSERT_TRUE(Where("find check_fullrender", a));
            // 更多 is the navigation column's fifth button (36 pixels each,
            // below the 7-pixel margin, the 41-pixel caption and 10 of padding).
            const Rect page = {box.x + 7 + 100, box.y + 7 + 41, box.w - 14 - 100, box.h - 14 - 41};
            const auto inPage = [&](const Rect& r) {
                return r.y >= page.y && r.y + r.h <= page.y + page.h && r.x >= page.x;
            };
            ASSERT_TRUE(inPage(a)) << "全屏去黑边 is not on the settings page";
            ASSERT_TRUE(ClickAt(box.x + 7 + 50, box.y + 7 + 41 + 10 + 4 * 36 + 18));
            // The page scrolls there smoothly: 开机自启动 is used once it stands still.
            Rect last;
            ASSERT_TRUE(testsupport::WaitUntil([&] {
                const bool still = Where("find check_autostart", b, 1000) && inPage(b) && b.x == last.x &&
                                   b.y == last.y && b.w == last.w && b.h == last.h;
                last = b;
                return still;
            })) << "更多 did not bring 开机自启动 into view";
        };
        const auto closeSettings = [&] {
            Rect box;
            ASSERT_TRUE(Where("window LAYOUT:XML_SETTINGWND", box));
            const XWindowId settings = x.WindowAt(program->Pid(), box.x, box.y, box.w, box.h);
            ASSERT_NE(settings, 0u);
            ASSERT_TRUE(ClickOn(In("find btn_close", settings)));
            ASSERT_TRUE(testsupport::WaitUntil([&] { return !Shown("find check_fullrender"); }));
        };
        const auto closeProgram = [&] {
            // The main window ignores a close while its loading panel shows
            // (its iPhone service starting): the user waits for the panel to go.
            int exitCode = -2;
            ASSERT_TRUE(testsupport::WaitUntil([&] { return run.driver.Ask("find do_loading") == "err none"; }))
                << "the loading panel stays: " << run.driver.Ask("find do_loading");
            ASSERT_TRUE(ClickOn(In("find btn_close", main)));
            ASSERT_TRUE(program->WaitExit(testsupport::CeilingMs(60000), &exitCode)) << Output();
            EXPECT_EQ(exitCode, 0) << Output();
        };
        if (!Step("settings: two changed, closed, the program started again keeps them", [&] {
                // 全屏去黑边 first (at the page's top), then 开机自启动 (its last section).
                Rect a, b, box;
                ASSERT_NO_FATAL_FAILURE(showSettings(box));
                ASSERT_TRUE(Where("find check_fullrender", a));
                const std::vector<uint32_t> fullRenderBefore = BoxOf(a);
                ASSERT_TRUE(ClickAt(a.x + 8, a.CentreY()));
                ASSERT_TRUE(testsupport::WaitUntil([&] {
                    fullRender = BoxOf(a);
                    return Difference(fullRender, fullRenderBefore) > 0.01;
                })) << "全屏去黑边 did not change";
                ASSERT_NO_FATAL_FAILURE(closeSettings());
                ASSERT_NO_FATAL_FAILURE(openSettings(a, b));
                const std::vector<uint32_t> autoStartBefore = BoxOf(b);
                ASSERT_TRUE(ClickAt(b.x + 8, b.CentreY()));
                ASSERT_TRUE(testsupport::WaitUntil([&] {
                    autoStart = BoxOf(b);
                    return Difference(autoStart, autoStartBefore) > 0.01;
                })) << "开机自启动 did not change";
                ASSERT_NO_FATAL_FAILURE(closeSettings());
                ASSERT_NO_FATAL_FAILURE(closeProgram());

                ASSERT_TRUE(StartProgram()) << Output();
                ASSERT_TRUE(WaitMainWindow()) << Output();
                // The first-use questions were answered: none comes again.
                Rect digits;
                ASSERT_TRUE(Where("find wnd_mathcode", digits));
                EXPECT_EQ(run.driver.Ask(kMessageBox), "err none") << "a first-use question came again";
                EXPECT_EQ(run.driver.Ask("find btn_installed"), "err none") << "the install guide came again";
                ASSERT_NO_FATAL_FAILURE(showSettings(box));
                ASSERT_TRUE(Where("find check_fullrender", a));
                EXPECT_TRUE(testsupport::WaitUntil(
                    [&] { return Difference(BoxOf(a), fullRender) < 0.01; }))
                    << "全屏去黑边 was not kept";
                ASSERT_NO_FATAL_FAILURE(closeSettings());
                ASSERT_NO_FATAL_FAILURE(openSettings(a, b));
                EXPECT_TRUE(testsupport::WaitUntil(
                    [&] { return Difference(BoxOf(b), autoStart) < 0.01; }))
                    << "开机自启动 was not kept";
                ASSERT_NO_FATAL_FAILURE(closeSettings());
            }))
            return false;
        Step("close the main window with a frame open: the question, 确认", [&] {
            frame = ConnectFromDevicePage({});
            ASSERT_NE(frame, 0u) << Output();
            ASSERT_TRUE(PictureShows(frame)) << Output();
            ASSERT_TRUE(ClickOn(In("find btn_close", main)));
            ASSERT_EQ(WaitMessageBox(), "确认") << "closing with a frame open did not ask\n" << Output();
            // Clicks on the cover, the greyed main window and the blocked
            // frame leave the question on top; Esc answers it.
            ASSERT_NO_FATAL_FAILURE(DialogHoldsThroughClicks({frame}));
            ASSERT_TRUE(PressKey("Escape"));
            ASSERT_TRUE(NoMessageBox()) << "Esc did not answer the question\n" << Output();
            ASSERT_TRUE(Alive()) << Output();
            ASSERT_TRUE(ClickOn(In("find btn_close", main)));
            ASSERT_EQ(WaitMessageBox(), "确认") << "closing again did not ask\n" << Output();
            ASSERT_TRUE(ClickOn("find btn_ok"));
            int exitCode = -2;
            ASSERT_TRUE(program->WaitExit(60000, &exitCode)) << Output();
            EXPECT_EQ(exitCode, 0) << Output();
        });
        return true;
    }();
    std::string failed;
    for (const std::string& s : m_failedSteps) failed += "\n  " + s;
    if (!m_failedSteps.empty())
        ADD_FAILURE() << "journey steps that failed" << (done ? "" : " (the journey ended at the last)") << ":" << failed
                      << "\nartefacts in " << ArtefactDir();
}

INSTANTIATE_TEST_SUITE_P(Journey, Journey,
                         ::testing::Values(Desktop::NoWindowManager, Desktop::Openbox, Desktop::Metacity,
                                           Desktop::Xfwm4, Desktop::Wayland),
                         [](const ::testing::TestParamInfo<Desktop>& info) { return DesktopTestName(info.param); });

}  // namespace
