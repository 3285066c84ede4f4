// The whole program on a 2560x1440 screen whose desktop asks for 150 %, once
// through Xft.dpi 144 and once through QT_SCALE_FACTOR=1.5, from a fresh
// home, driven through real X input: every window is at 150 % from its first
// picture on (the start-up animation, the main window, the first start's
// question with its × drawn sharp from the 150 % picture), the phone's
// picture fills the frame's video area, and clicks on what the user sees
// reach the phone at the matching phone pixels, turned and in full screen too.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "ProgramHarness.h"
#include "support/CiPolicy.h"
#include "support/NetnsPair.h"
#include "support/Waits.h"
#include "support/XvfbServer.h"

// Xlib's macros (Bool, Status, None) break Qt's headers: after them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const char* const kTitle = "Tovanel投屏";
constexpr int kScreenW = 2560, kScreenH = 1440, kScale = 150;
// The phone (portrait) and the share of its picture's light that the first
// session's move tip lets through (its layer is #00000099).
constexpr int kPhoneW = 240, kPhoneH = 432;
constexpr double kLightUnderTheTip = 1.0 - 0x99 / 255.0;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
}

// The main window's first size at a scale on a work area (the sizing rule
// for the main window: a share of the work area within limits, in 100 %
// units, then scaled).
Rect MainWindowAt(int scale) {
    int w = kScreenW * 1014 / 1920, h = kScreenH * 664 / 1040;
    const auto limit = [&](int v, int lo, int hi) { return v > hi * scale / 100 ? hi * scale / 100 : std::max(v, lo * scale / 100); };
    w = limit(w, 856, 1014) * 100 / scale;
    h = limit(h, 561, 664) * 100 / scale;
    return {0, 0, w * scale / 100, h * scale / 100};
}

// How the desktop asks for its scale.
struct Desktop {
    const char* name;
    bool xftDpi;  // else QT_SCALE_FACTOR
};

// DISPLAY points at the test's own screen for the test's life.
class DisplayScope {
public:
    explicit DisplayScope(const testsupport::XvfbServer& server) {
        if (const char* old = std::getenv("DISPLAY")) m_old = old;
        if (server.Ok()) setenv("DISPLAY", server.DisplayName().c_str(), 1);
    }
    ~DisplayScope() {
        if (!m_old.empty()) setenv("DISPLAY", m_old.c_str(), 1);
    }

private:
    std::string m_old;
};

uint32_t BigEndian(const std::vector<int>& b, size_t at, size_t size) {
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i) v = (v << 8) | static_cast<uint32_t>(b[at + i]);
    return v;
}

struct Touch {
    int action, x, y, width, height;
};

std::vector<Touch> Touches(const std::vector<std::string>& log, size_t from) {
    std::vector<Touch> touches;
    for (size_t i = from; i < log.size(); ++i) {
        std::vector<int> b;
        std::istringstream in(log[i]);
        for (std::string hex; in >> hex;) b.push_back(static_cast<int>(std::strtol(hex.c_str(), nullptr, 16)));
        if (b.size() == 32 && b[0] == 2)
            touches.push_back({b[1], static_cast<int>(BigEndian(b, 10, 4)), static_cast<int>(BigEndian(b, 14, 4)),
                               static_cast<int>(BigEndian(b, 18, 2)), static_cast<int>(BigEndian(b, 20, 2))});
    }
    return touches;
}

bool Colourful(uint32_t p) { return ColourfulPixels({p}) == 1; }

// Where the phone's picture really is in the area, from the screen's pixels:
// the rows and columns where the picture's colours fill a good part. The
// phone's test pattern has a strip of black and white cells along its top
// edge; that side is found from the picture's shape (ratio: width / height
// as shown) on the side where the phone's top is shown.
Rect PictureIn(XServer& x, const Rect& area, double ratio, int rotation) {
    const std::vector<uint32_t> px = x.Grab(area.x, area.y, area.w, area.h);
    if (px.empty()) return {};
    std::vector<int> cols(static_cast<size_t>(area.w)), rows(static_cast<size_t>(area.h));
    for (int r = 0; r < area.h; ++r)
        for (int c = 0; c < area.w; ++c)
            if (Colourful(px[static_cast<size_t>(r) * area.w + c])) ++cols[static_cast<size_t>(c)], ++rows[static_cast<size_t>(r)];
    const auto span = [](const std::vector<int>& counts, int need, int& first, int& last) {
        first = -1;
        for (int i = 0; i < static_cast<int>(counts.size()); ++i)
            if (counts[static_cast<size_t>(i)] >= need) {
                if (first < 0) first = i;
                last = i;
            }
        return first >= 0;
    };
    int left = 0, right = 0, top = 0, bottom = 0;
    if (!span(cols, area.h / 10, left, right) || !span(rows, area.w / 10, top, bottom)) return {};
    Rect r{area.x + left, area.y + top, right - left + 1, bottom - top + 1};
    if (rotation % 4 == 0 && r.w / ratio > r.h) {  // the top strip: above
        const int h = static_cast<int>(r.w / ratio + 0.5);
        r.y -= h - r.h;
        r.h = h;
    } else if (rotation % 4 == 3 && r.h * ratio > r.w) {  // a quarter turn to the left: the top strip is on the left
        const int w = static_cast<int>(r.h * ratio + 0.5);
        r.x -= w - r.w;
        r.w = w;
    }
    return r;
}

class ScaleXvfb : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        if (!screen.Ok()) TOVANEL_SKIP_UNLESS_CI("no Xvfb for the 2560x1440 screen: " << screen.Error());
        if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
        if (!fs::exists("/usr/bin/xdotool")) TOVANEL_SKIP_UNLESS_CI("xdotool is not installed");
        ASSERT_TRUE(x.Ok());
        ASSERT_EQ(x.ScreenWidth(), kScreenW);
        if (GetParam().xftDpi) {
            // What a desktop's settings daemon (or xrdb) puts on the root window.
            Display* d = x.Get();
            const char resources[] = "Xft.dpi:\t144\n";
            XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(resources), static_cast<int>(std::strlen(resources)));
            XSync(d, False);
        }
        run.SetPhoneStream("frames=8\naudio_packets=6\nwidth=" + std::to_string(kPhoneW) +
                           "\nheight=" + std::to_string(kPhoneH) + "\nname=Galaxy S21\n");
    }

    std::string Output() const { return program.Output(); }

    Rect Find(const std::string& request) {
        Rect r;
        EXPECT_TRUE(run.driver.WaitRect(request, r.x, r.y, r.w, r.h, 30000)) << request << ": " << run.driver.Ask(request);
        return r;
    }

    // Starts the program and watches its first windows appear: the start-up
    // animation and the main window must be at the scale from their first
    // picture on.
    void StartAndWatchFirstPictures() {
        std::vector<std::string> env = run.Environment();
        if (!GetParam().xftDpi) env.push_back("QT_SCALE_FACTOR=1.5");
        ASSERT_TRUE(program.Start(pair.In("pc", {run.install.Path("tovanel")}), env));
        bool animationSeen = false;
        std::string sizes;
        const auto deadline = std::chrono::steady_clock::now() + testsupport::Ceiling(std::chrono::seconds(60));
        while (!main && std::chrono::steady_clock::now() < deadline) {
            for (XWindowId w : x.FindWindows(kTitle, 0, true)) {
                int wx = 0, wy = 0, ww = 0, wh = 0;
                if (!x.Geometry(w, wx, wy, ww, wh)) continue;
                const std::vector<XWindowId> ours = x.FindWindows(kTitle, program.Pid(), true);
                if (std::find(ours.begin(), ours.end(), w) != ours.end()) {
                    main = w;
                    mainFirst = {wx, wy, ww, wh};
                } else if (!animationSeen) {
                    animationSeen = true;
                    animationFirst = {wx, wy, ww, wh};
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(main, 0u) << "no main window\n" << Output();
        x.SaveScreen(ArtefactDir() / "scale-first-main-window.png");
        const Rect want = MainWindowAt(kScale);
        EXPECT_EQ(mainFirst.w, want.w) << "the main window's first picture " << mainFirst;
        EXPECT_EQ(mainFirst.h, want.h) << "the main window's first picture " << mainFirst;
        EXPECT_NEAR(mainFirst.x + mainFirst.w / 2, kScreenW / 2, 2) << mainFirst;
        EXPECT_NEAR(mainFirst.y + mainFirst.h / 2, kScreenH / 2, 2) << mainFirst;
        EXPECT_TRUE(animationSeen) << "the start-up animation was not seen";
        if (animationSeen) {
            EXPECT_EQ(animationFirst.w, 420 * kScale / 100) << "start-up animation " << animationFirst;
            EXPECT_EQ(animationFirst.h, 260 * kScale / 100) << "start-up animation " << animationFirst;
        }
        ASSERT_TRUE(run.OpenDriver(30000)) << Output();
    }

    // The first start's question: its × is the 150 % picture of the close
    // button, drawn where the program says, and a real click on it answers.
    void CloseQuestionByItsCross() {
        XWindowId box = 0;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            const auto boxes = x.FindWindows("提示", program.Pid(), true);
            box = boxes.empty() ? 0 : boxes.back();
            return box != 0;
        })) << "no first start question\n" << Output();
        Rect cross;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return run.driver.WaitRect(CablePhoneRun::In("find btn_close", box), cross.x, cross.y, cross.w, cross.h,
                                       1000) &&
                   run.driver.WaitRect(CablePhoneRun::In("window LAYOUTGLOBAL:XML_TIP", box), boxRect.x, boxRect.y,
                                       boxRect.w, boxRect.h, 1000) &&
                   x.ShownAt(program.Pid(), boxRect.x, boxRect.y, boxRect.w, boxRect.h);
        })) << "the question is not where the program says: " << x.Describe(program.Pid());
        x.SaveScreen(ArtefactDir() / "scale-first-question.png");
        EXPECT_EQ(cross.w, 24 * kScale / 100);
        EXPECT_EQ(cross.h, 24 * kScale / 100);
        // The picture the toolkit draws at 150 %: the close button's first
        // state scaled once, onto the box's background.
        const QImage states(QString::fromStdString(
            (fs::path(TOVANEL_SOURCE_DIR) / "app/resources/uires/image/global/dlg_btn_close.png").string()));
        ASSERT_FALSE(states.isNull());
        std::vector<uint32_t> shown;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            shown = x.Grab(cross.x, cross.y, cross.w, cross.h);
            if (shown.empty()) return false;
            QImage want(cross.w, cross.h, QImage::Format_RGB32);
            want.fill(QColor::fromRgb(shown[0]));
            QPainter p(&want);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(QRect(0, 0, cross.w, cross.h), states,
                        QRect(0, 0, states.width() / 4, states.height()));
            p.end();
            int off = 0, ink = 0;
            for (int r = 0; r < cross.h; ++r)
                for (int c = 0; c < cross.w; ++c) {
                    const uint32_t a = shown[static_cast<size_t>(r) * cross.w + c], b = want.pixel(c, r) & 0xFFFFFF;
                    int most = 0;
                    for (int shift : {16, 8, 0})
                        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                                       static_cast<int>((b >> shift) & 0xFF)));
                    off += most > 24;
                    ink += std::abs(static_cast<int>(a & 0xFF) - static_cast<int>(shown[0] & 0xFF)) > 60;
                }
            crossOff = off;
            return ink > cross.w && off * 100 <= cross.w * cross.h * 3;
        })) << "the × is not the 150 % picture: " << crossOff << " of " << cross.w * cross.h << " pixels differ";
        ASSERT_TRUE(ClickAt(cross.x + cross.w / 2, cross.y + cross.h / 2));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !x.ShownAt(program.Pid(), boxRect.x, boxRect.y, boxRect.w, boxRect.h); }))
            << "a click on the × did not answer the question";
    }

    // Clicks the point (fx, fy) of the picture as shown and checks the
    // phone's touch: its point in the phone's own pixels, within 1 %.
    void ClickReachesPhone(const Rect& picture, double fx, double fy, int rotation, const char* where) {
        const int sx = picture.x + static_cast<int>(picture.w * fx), sy = picture.y + static_cast<int>(picture.h * fy);
        const size_t before = run.ControlLog().size();
        ASSERT_TRUE(ClickAt(sx, sy));
        std::vector<Touch> touches;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            touches = Touches(run.ControlLog(), before);
            return std::any_of(touches.begin(), touches.end(), [](const Touch& t) { return t.action == 1; });
        })) << where << ": the phone received no touch for the click at (" << sx << "," << sy << ")";
        // The point under the mouse in the picture as shown, turned back.
        const double ux = static_cast<double>(sx - picture.x) / picture.w, uy = static_cast<double>(sy - picture.y) / picture.h;
        // A quarter turn to the left shows the phone's top-right corner at the top left.
        const double px = rotation == 3 ? 1.0 - uy : ux, py = rotation == 3 ? ux : uy;
        const auto press = std::find_if(touches.begin(), touches.end(), [](const Touch& t) { return t.action == 0; });
        ASSERT_NE(press, touches.end()) << where << ": a release without a press";
        const Touch& down = *press;
        EXPECT_EQ(down.width, kPhoneW) << where;
        EXPECT_EQ(down.height, kPhoneH) << where;
        EXPECT_NEAR(down.x, px * kPhoneW, kPhoneW / 100.0)
            << where << ": click at (" << sx << "," << sy << ") on the picture " << picture;
        EXPECT_NEAR(down.y, py * kPhoneH, kPhoneH / 100.0)
            << where << ": click at (" << sx << "," << sy << ") on the picture " << picture;
    }

    // The picture fills the video area (it is laid out to the picture's shape
    // in the frame; in full screen it fills one side and is centred), and
    // clicks at its centre and two corners reach the phone's matching pixels.
    void PictureFillsAndTakesClicks(XWindowId frame, int rotation, const std::string& where) {
        const double ratio = rotation == 3 ? static_cast<double>(kPhoneH) / kPhoneW : static_cast<double>(kPhoneW) / kPhoneH;
        ASSERT_TRUE(run.FrameShowsPicture(x, frame, 30000, fullScreen ? 0 : ratio)) << where << "\n" << Output();
        const Rect area = Find(CablePhoneRun::In("find real_phone", frame));
        // Fits the picture's shape into the area, centred.
        Rect want = area;
        if (area.w > area.h * ratio) want.w = static_cast<int>(area.h * ratio + 0.5);
        else want.h = static_cast<int>(area.w / ratio + 0.5);
        want.x = area.x + (area.w - want.w) / 2;
        want.y = area.y + (area.h - want.h) / 2;
        Rect picture;
        const bool fills = testsupport::WaitUntil([&] {
            picture = PictureIn(x, area, ratio, rotation);
            return std::abs(picture.x - want.x) <= 3 && std::abs(picture.y - want.y) <= 3 &&
                   std::abs(picture.w - want.w) <= 4 && std::abs(picture.h - want.h) <= 4;
        });
        x.SaveScreen(ArtefactDir() / ("scale-" + where + ".png"));
        EXPECT_TRUE(fills) << where << ": the picture covers " << picture << ", the video area is " << area
                           << " (the picture's shape there: " << want << ")";
        ASSERT_GT(picture.w, 0) << where;
        const std::string label = where;
        ASSERT_NO_FATAL_FAILURE(ClickReachesPhone(picture, 0.5, 0.5, rotation, (label + ", centre").c_str()));
        ASSERT_NO_FATAL_FAILURE(ClickReachesPhone(picture, 0.05, 0.05, rotation, (label + ", top left").c_str()));
        ASSERT_NO_FATAL_FAILURE(ClickReachesPhone(picture, 0.95, 0.95, rotation, (label + ", bottom right").c_str()));
    }

    testsupport::XvfbServer screen{std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24"};
    DisplayScope display{screen};
    testsupport::NetnsPair pair;
    XServer x;
    CablePhoneRun run{CablePhoneRun::Home::Fresh};
    ProgramProcess program;
    XWindowId main = 0;
    Rect mainFirst, animationFirst, boxRect;
    int crossOff = 0;
    bool fullScreen = false;
};

TEST_P(ScaleXvfb, EveryWindowAt150PercentAndClicksReachThePhone) {
    ASSERT_NO_FATAL_FAILURE(StartAndWatchFirstPictures());
    ASSERT_NO_FATAL_FAILURE(CloseQuestionByItsCross());
    // The main window stays as it first showed.
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(x.Geometry(main, wx, wy, ww, wh));
    EXPECT_EQ(ww, mainFirst.w);
    EXPECT_EQ(wh, mainFirst.h);

    std::string why;
    ASSERT_TRUE(run.AnswerInstallGuide(program, x, why)) << why << "\n" << Output();
    ASSERT_TRUE(run.ConnectFromDeviceList(program, x, why, kLightUnderTheTip)) << why << "\n" << Output();
    const XWindowId frame = run.WaitNewFrame(x, program.Pid(), {}, 30000);
    ASSERT_NE(frame, 0u) << Output();
    // The first session's move tip: the user has seen it.
    ASSERT_TRUE(run.Click(CablePhoneRun::In("find wnd_iknow", frame))) << Output();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return run.driver.Ask(CablePhoneRun::In("find wnd_movetip", frame)) == "err none"; }));

    ASSERT_NO_FATAL_FAILURE(PictureFillsAndTakesClicks(frame, 0, "frame"));
    // The user's quarter turn (to the left): the frame takes the turned shape.
    ASSERT_TRUE(run.Click(CablePhoneRun::In("find btn_rotate", frame)));
    ASSERT_NO_FATAL_FAILURE(PictureFillsAndTakesClicks(frame, 3, "frame-turned"));
    // Full screen, still turned.
    ASSERT_TRUE(run.Click(CablePhoneRun::In("find btn_max", frame)));
    int fx = 0, fy = 0, fw = 0, fh = 0;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return x.Geometry(frame, fx, fy, fw, fh) && fw == kScreenW && fh == kScreenH; }))
        << "no full screen";
    fullScreen = true;
    // The full-screen toolbar slid away (it is laid over the picture's right edge).
    ASSERT_TRUE(run.Click(CablePhoneRun::In("find btn_max_hide", frame)));
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return run.driver.Ask(CablePhoneRun::In("find btn_max_show", frame)).rfind("ok ", 0) == 0; }));
    ASSERT_NO_FATAL_FAILURE(PictureFillsAndTakesClicks(frame, 3, "full-screen-turned"));
    ASSERT_TRUE(PressKey("Escape"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return x.Geometry(frame, fx, fy, fw, fh) && fw < kScreenW; }));

    // Closing asks first while a phone is mirrored: 确认 ends the program.
    ASSERT_TRUE(x.SendDeleteWindow(main));
    Rect ok;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        Rect box;
        return run.driver.WaitRect("find btn_ok", ok.x, ok.y, ok.w, ok.h, 1000) &&
               run.driver.WaitRect("window LAYOUTGLOBAL:XML_TIP", box.x, box.y, box.w, box.h, 1000) &&
               x.ShownAt(program.Pid(), box.x, box.y, box.w, box.h);
    })) << Output();
    ASSERT_TRUE(ClickAt(ok.x + ok.w / 2, ok.y + ok.h / 2));
    int code = -2;
    ASSERT_TRUE(program.WaitExit(60000, &code)) << Output();
    EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, ScaleXvfb,
                         ::testing::Values(Desktop{"XftDpi144", true}, Desktop{"QtScaleFactor15", false}),
                         [](const ::testing::TestParamInfo<Desktop>& info) { return std::string(info.param.name); });

}  // namespace
