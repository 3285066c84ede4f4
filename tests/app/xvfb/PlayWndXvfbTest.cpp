// The video window drawing into a real X window: pixels of four-quadrant
// pictures in four formats at every rotation, aspect and fill mode, black
// before the first picture, reports to the frame, resizing, the drawing
// board's strokes, clicks reaching the phone input, a picture drawn when it
// arrives (at most once a frame period), two windows at once,
// start and stop from several threads, and SIGTERM with SDL running.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "PlayWndHarness.h"
#include "app/frame/SdlRenderer.h"
#include "support/CiPolicy.h"
#include "support/RecordingControlMsg.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using xt::EmbeddedPlayWnd;
using xt::PumpUntil;

constexpr int kWait = 30000;  // bounds a hang only

struct Check {
    int x, y;
    QColor want;
};

// The quadrant colours at the centres of the four quadrants of the rectangle.
std::vector<Check> QuadrantChecks(const SDL_Rect& rc, int r) {
    std::vector<Check> out;
    for (double v : {0.25, 0.75})
        for (double u : {0.25, 0.75}) {
            auto [pu, pv] = xt::Unturn(u, v, r);
            out.push_back({rc.x + static_cast<int>(u * rc.w), rc.y + static_cast<int>(v * rc.h), xt::QuadrantColor(pu, pv)});
        }
    return out;
}

// Waits until the screen shows every check; the last differences on failure.
// With XT_DUMP set, the last grab of each wait is saved there (a folder) to look at.
bool WaitForPixels(QWidget* w, const std::vector<Check>& checks, std::string* diff) {
    static int dumps = 0;
    QImage last;
    const bool ok = PumpUntil(
        [&] {
            QImage img = xt::Grab(w);
            if (img.isNull()) return false;
            last = img;
            diff->clear();
            for (const Check& c : checks) {
                QColor got = img.pixelColor(c.x, c.y);
                if (!xt::Near(got, c.want))
                    *diff += "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ") got " +
                             got.name().toStdString() + " want " + c.want.name().toStdString() + "; ";
            }
            return diff->empty();
        },
        kWait);
    if (const char* dir = std::getenv("XT_DUMP"))
        last.save(QString("%1/grab%2.png").arg(dir).arg(++dumps, 3, 10, QChar('0')));
    return ok;
}

class PlayWndXvfb : public testing::Test {
protected:
    void SetUp() override {
        if (!xt::EnsureToolkit()) TOVANEL_SKIP_UNLESS_CI("no X display");
    }
};

void RotateTo(SDlgPlayWnd* play, int r) {
    while (play->GetRotation() != r) play->Rotate();
}

TEST_F(PlayWndXvfb, QuadrantsOfEveryFormatAtEveryRotationInAspectAndFillMode) {
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    QWidget* surface = e.Surface();
    ASSERT_EQ(surface->size(), QSize(300, 200));
    e.play->SetFrameRate(60);
    e.play->SetFillMode(false);
    e.play->StartRender(&e.cache);
    std::string diff;
    // Black before the first picture: the middle and the corners.
    const QColor black(0, 0, 0);
    EXPECT_TRUE(WaitForPixels(surface, {{150, 100, black}, {5, 5, black}, {294, 194, black}}, &diff)) << diff;

    for (AVPixelFormat fmt : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_NV12, AV_PIX_FMT_BGRA}) {
        SCOPED_TRACE(av_get_pix_fmt_name(fmt));
        RotateTo(e.play, 0);
        xt::Push(e.cache, xt::MakeQuadrantFrame(fmt, 64, 128));
        for (bool fill : {false, true}) {
            e.play->SetFillMode(fill);
            for (int r : {0, 3, 2, 1}) {  // the order the rotate button goes
                RotateTo(e.play, r);
                SCOPED_TRACE("fill " + std::to_string(fill) + " rotation " + std::to_string(r));
                VideoPlacement place = SdlRenderer::PlaceVideo(300, 200, 64, 128, r);
                const SDL_Rect shown = fill ? SDL_Rect{0, 0, 300, 200} : place.onScreen;
                std::vector<Check> checks = QuadrantChecks(shown, r);
                if (!fill) {
                    // The black bars beside (even turns) or above and below (odd turns) the picture.
                    if (r % 2 == 0) {
                        checks.push_back({50, 100, black});
                        checks.push_back({250, 100, black});
                    } else {
                        checks.push_back({150, 10, black});
                        checks.push_back({150, 190, black});
                    }
                }
                EXPECT_TRUE(WaitForPixels(surface, checks, &diff)) << diff;
            }
        }
    }
}

TEST_F(PlayWndXvfb, PicturesStoredBottomUpAreDrawnUpright) {
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    e.play->SetFillMode(false);
    e.play->StartRender(&e.cache);
    std::string diff;
    for (AVPixelFormat fmt : {AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P}) {
        SCOPED_TRACE(av_get_pix_fmt_name(fmt));
        AVFrame* upright = xt::MakeQuadrantFrame(fmt, 64, 128);
        xt::Push(e.cache, xt::MakeBottomUp(upright));
        av_frame_free(&upright);
        for (int r : {0, 3}) {
            RotateTo(e.play, r);
            EXPECT_TRUE(WaitForPixels(e.Surface(), QuadrantChecks(SdlRenderer::PlaceVideo(300, 200, 64, 128, r).onScreen, r), &diff))
                << "rotation " << r << ": " << diff;
        }
        RotateTo(e.play, 0);
    }
}

TEST_F(PlayWndXvfb, SizeReportsSwapForOddTurnsAndANewSizeResetsTheTurn) {
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    auto& reports = e.frame->reports;
    auto hasReport = [&](UINT msg, WPARAM wp, LPARAM lp) {
        for (auto& [m, w, l] : reports)
            if (m == msg && w == wp && l == lp) return true;
        return false;
    };
    e.play->SetFillMode(false);
    e.play->StartRender(&e.cache);
    xt::Push(e.cache, xt::MakeQuadrantFrame(AV_PIX_FMT_YUV420P, 64, 128));
    ASSERT_TRUE(PumpUntil([&] { return hasReport(UM_VIDEO_SIZE, 64, 128); }, kWait));
    ASSERT_TRUE(PumpUntil([&] { return hasReport(UM_VIDEO_ROTATION, 0, 0); }, kWait));
    RECT v = e.play->GetVideoRect();
    EXPECT_EQ(v.left, 100);
    EXPECT_EQ(v.right, 200);
    EXPECT_EQ(v.bottom - v.top, 200);

    reports.clear();
    e.play->Rotate();  // 3: a quarter counter-clockwise
    ASSERT_TRUE(PumpUntil([&] { return hasReport(UM_VIDEO_SIZE, 128, 64); }, kWait));
    ASSERT_TRUE(PumpUntil([&] { return hasReport(UM_VIDEO_ROTATION, 0, 3); }, kWait));
    v = e.play->GetVideoRect();
    EXPECT_EQ(v.left, 0);
    EXPECT_EQ(v.top, 25);
    EXPECT_EQ(v.right, 300);
    EXPECT_EQ(v.bottom, 175);
    reports.clear();
    e.play->Rotate();  // 2
    ASSERT_TRUE(PumpUntil([&] { return hasReport(UM_VIDEO_SIZE, 64, 128); }, kWait));

    // The phone turns: the picture is now 128 x 64, and the user's turn is gone.
    reports.clear();
    xt::Push(e.cache, xt::MakeQuadrantFrame(AV_PIX_FMT_YUV420P, 128, 64));
    ASSERT_TRUE(PumpUntil([&] { return hasReport(UM_VIDEO_SIZE, 128, 64); }, kWait));
    EXPECT_EQ(e.play->GetRotation(), 0);
    std::string diff;
    EXPECT_TRUE(WaitForPixels(e.Surface(), QuadrantChecks(SdlRenderer::PlaceVideo(300, 200, 128, 64, 0).onScreen, 0), &diff))
        << diff;
    // Four presses come back to where they started.
    for (int i = 0; i < 4; ++i) e.play->Rotate();
    EXPECT_EQ(e.play->GetRotation(), 0);
}

TEST_F(PlayWndXvfb, RestartWithoutPictureTurnsTheWindowBlack) {
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    e.play->StartRender(&e.cache);
    xt::Push(e.cache, xt::MakeSolidFrame(QColor(255, 0, 0), 64, 64));
    std::string diff;
    ASSERT_TRUE(WaitForPixels(e.Surface(), {{150, 100, QColor(255, 0, 0)}}, &diff)) << diff;
    e.play->StopRender();
    e.play->StopRender();  // a second stop does nothing
    EXPECT_FALSE(e.play->IsRendering());
    e.play->StartRender(&e.cache);  // the cache holds no new picture
    EXPECT_TRUE(WaitForPixels(e.Surface(), {{150, 100, QColor(0, 0, 0)}}, &diff)) << diff;
}

TEST_F(PlayWndXvfb, ResizingTheFrameRedrawsAtTheNewSize) {
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    e.play->SetFillMode(false);
    e.play->StartRender(&e.cache);
    xt::Push(e.cache, xt::MakeQuadrantFrame(AV_PIX_FMT_BGRA, 64, 128));
    std::string diff;
    ASSERT_TRUE(WaitForPixels(e.Surface(), QuadrantChecks(SdlRenderer::PlaceVideo(300, 200, 64, 128, 0).onScreen, 0), &diff))
        << diff;
    // The frame grows and its "real_phone" control with it; no new picture comes.
    e.frame->RealPhone()->SetAttribute(L"pos", L"50,40,@460,@320");
    e.frame->SetAttribute(L"size", L"560,400");
    ASSERT_TRUE(PumpUntil([&] { return e.Surface()->size() == QSize(460, 320); }, kWait));
    EXPECT_TRUE(WaitForPixels(e.Surface(), QuadrantChecks(SdlRenderer::PlaceVideo(460, 320, 64, 128, 0).onScreen, 0), &diff))
        << diff;
    RECT v = e.play->GetVideoRect();
    EXPECT_EQ(v.right - v.left, 160);
    EXPECT_EQ(v.bottom - v.top, 320);
}

// The frame fits itself to the first picture right after it shows; the
// render thread then takes a while to draw at the new size. The picture's
// rectangle, and the input surface the frame lays over it, follow the new
// size at once: a click in that time lands where the picture goes.
TEST_F(PlayWndXvfb, ThePictureRectangleFollowsANewSizeBeforeTheNextDrawing) {
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    SCtrlControlWnd* ctrl = e.frame->Control();
    ASSERT_NE(ctrl, nullptr);
    ctrl->SetVisible(TRUE, TRUE);  // reverse control on
    e.play->SetFillMode(false);
    e.play->StartRender(&e.cache);
    xt::Push(e.cache, xt::MakeQuadrantFrame(AV_PIX_FMT_BGRA, 64, 128));
    const SDL_Rect before = SdlRenderer::PlaceVideo(300, 200, 64, 128, 0).onScreen;
    auto rectOf = [](const SDL_Rect& v) { return SOUI::CRect(v.x, v.y, v.x + v.w, v.y + v.h); };
    ASSERT_TRUE(PumpUntil([&] { return SOUI::CRect(e.play->GetVideoRect()) == rectOf(before); }, kWait));
    // No drawing from here on: what follows the new size is not the render thread's.
    e.play->StopRender();
    const size_t reports = e.frame->reports.size();
    e.frame->RealPhone()->SetAttribute(L"pos", L"50,40,@200,@400");
    e.frame->SetAttribute(L"size", L"300,480");
    ASSERT_TRUE(PumpUntil([&] { return e.Surface()->size() == QSize(200, 400); }, kWait));
    const SOUI::CRect after = rectOf(SdlRenderer::PlaceVideo(200, 400, 64, 128, 0).onScreen);
    EXPECT_EQ(after, SOUI::CRect(0, 0, 200, 400));
    EXPECT_EQ(SOUI::CRect(e.play->GetVideoRect()), after);
    // The frame is told, and its input surface lies over the picture's new place in "real_phone".
    SOUI::CRect over = after;
    over.OffsetRect(50, 40);
    EXPECT_TRUE(PumpUntil([&] { return ctrl->GetWindowRect() == over; }, kWait))
        << ctrl->GetWindowRect().left << "," << ctrl->GetWindowRect().top << "," << ctrl->GetWindowRect().right << ","
        << ctrl->GetWindowRect().bottom;
    ASSERT_GT(e.frame->reports.size(), reports);
    EXPECT_EQ(std::get<0>(e.frame->reports.back()), static_cast<UINT>(UM_VIDEO_ROTATION));
    EXPECT_EQ(std::get<2>(e.frame->reports.back()), 0);
}

TEST_F(PlayWndXvfb, BoardStrokeShowsOverThePicture) {
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    e.play->SetFillMode(false);
    e.play->StartRender(&e.cache);
    xt::Push(e.cache, xt::MakeQuadrantFrame(AV_PIX_FMT_YUV420P, 64, 128));
    std::string diff;
    const SDL_Rect shown = SdlRenderer::PlaceVideo(300, 200, 64, 128, 0).onScreen;
    ASSERT_TRUE(WaitForPixels(e.Surface(), QuadrantChecks(shown, 0), &diff)) << diff;
    // A yellow stroke across the middle; everything else of the board is clear.
    OverlayImage board;
    board.width = 300;
    board.height = 200;
    board.bgra.assign(300 * 200 * 4, 0);
    for (int y = 95; y < 105; ++y)
        for (int x = 0; x < 300; ++x) {
            uint8_t* p = &board.bgra[(y * 300 + x) * 4];
            p[0] = 0, p[1] = 255, p[2] = 255, p[3] = 255;
        }
    board.dest = SDL_Rect{0, 0, 300, 200};
    e.play->SetOverlay(board);
    std::vector<Check> checks = QuadrantChecks(shown, 0);
    checks.push_back({150, 100, QColor(255, 255, 0)});  // over the picture
    checks.push_back({20, 100, QColor(255, 255, 0)});   // over the black bar
    EXPECT_TRUE(WaitForPixels(e.Surface(), checks, &diff)) << diff;
    e.play->ClearOverlay();
    EXPECT_TRUE(WaitForPixels(e.Surface(), {{20, 100, QColor(0, 0, 0)}}, &diff)) << diff;
}

bool RunXdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    return p.waitForFinished(kWait) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST_F(PlayWndXvfb, ClickOverThePictureReachesThePhoneWithMappedPoints) {
    if (QProcess::execute("xdotool", {"version"}) != 0) TOVANEL_SKIP_UNLESS_CI("xdotool is missing");
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    testsupport::RecordingControlMsg rec;
    SCtrlControlWnd* ctrl = e.frame->Control();
    ASSERT_NE(ctrl, nullptr);
    ctrl->SetControlMsg(&rec);
    ctrl->SetDeviceSize(0, 0, 0, 0, 64, 128);
    ctrl->SetVisible(TRUE, TRUE);  // reverse control on
    e.play->SetInputSurface(ctrl);
    e.play->SetFillMode(false);
    e.play->StartRender(&e.cache);
    xt::Push(e.cache, xt::MakeQuadrantFrame(AV_PIX_FMT_YUV420P, 64, 128));
    // The frame lays the input surface over the picture (100, 0)-(200, 200)
    // of "real_phone", which sits at (50, 40) in the frame.
    ASSERT_TRUE(PumpUntil([&] { return ctrl->GetWindowRect() == SOUI::CRect(150, 40, 250, 240); }, kWait))
        << ctrl->GetWindowRect().left << "," << ctrl->GetWindowRect().top << "," << ctrl->GetWindowRect().right << ","
        << ctrl->GetWindowRect().bottom;

    // The input surface is laid over the picture, but the picture stays in sight.
    std::string diff;
    EXPECT_TRUE(WaitForPixels(e.Surface(), QuadrantChecks(SdlRenderer::PlaceVideo(300, 200, 64, 128, 0).onScreen, 0), &diff))
        << diff;
    const QPoint at = e.Surface()->mapToGlobal(QPoint(125, 50));  // the picture's red quadrant
    ASSERT_TRUE(RunXdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return !rec.Of("up").empty(); }, kWait));
    // Control point (25, 50) of 100 x 200 over a 64 x 128 phone: (16, 32).
    ASSERT_FALSE(rec.Of("down").empty());
    EXPECT_EQ(rec.Of("down")[0], (testsupport::RecordingControlMsg::Call{"down", static_cast<int>(MK_LBUTTON), 16, 32, 64, 128, 0}));
    EXPECT_EQ(rec.Of("up")[0], (testsupport::RecordingControlMsg::Call{"up", 0, 16, 32, 64, 128, 0}));
    EXPECT_FALSE(rec.Of("move").empty());

    // A wheel notch down; a click on the black bar reaches nothing.
    ASSERT_TRUE(RunXdotool({"click", "5"}));
    ASSERT_TRUE(PumpUntil([&] { return !rec.Of("wheel").empty(); }, kWait));
    EXPECT_EQ(rec.Of("wheel")[0].b, 65416);
    const size_t downs = rec.Of("down").size();
    const QPoint bar = e.Surface()->mapToGlobal(QPoint(30, 100));
    ASSERT_TRUE(RunXdotool({"mousemove", QString::number(bar.x()), QString::number(bar.y()), "click", "1"}));
    // The move back over the picture proves the bar click was handled first.
    ASSERT_TRUE(RunXdotool({"mousemove", QString::number(at.x()), QString::number(at.y() + 10)}));
    ASSERT_TRUE(PumpUntil([&] { return !rec.Of("move").empty() && rec.calls.back().name == "move" && rec.calls.back().c > 32; }, kWait));
    EXPECT_EQ(rec.Of("down").size(), downs);

    // Keys: Tab, Enter, the arrows and Esc go to the phone, not to Qt's focus
    // chain or the window's accelerators.
    ASSERT_TRUE(RunXdotool({"key", "Tab", "Return", "Left", "Escape"}));
    ASSERT_TRUE(PumpUntil([&] { return rec.Of("keyup").size() >= 4; }, kWait));
    std::vector<int> keyDowns, ups;
    for (const auto& c : rec.Of("keydown")) keyDowns.push_back(c.a);
    for (const auto& c : rec.Of("keyup")) ups.push_back(c.a);
    EXPECT_EQ(keyDowns, (std::vector<int>{0x09, 0x0D, 0x25, 0x1B}));
    EXPECT_EQ(ups, (std::vector<int>{0x09, 0x0D, 0x25, 0x1B}));
    EXPECT_EQ(rec.Of("keyup")[0].c & 0xC000, 0xC000);  // previous state and transition bits
    EXPECT_EQ(rec.Of("char")[0].a, 0x09);

    // Turned a quarter clockwise (three presses): the frame lays the surface
    // over the turned picture (0, 25)-(300, 175) and tells it the turn; the
    // screen's top-left quadrant is the phone's bottom-left one.
    e.play->Rotate();
    e.play->Rotate();
    e.play->Rotate();
    ASSERT_TRUE(PumpUntil([&] { return ctrl->GetRotation() == 1 && ctrl->GetWindowRect() == SOUI::CRect(50, 65, 350, 215); },
                          kWait));
    rec.calls.clear();
    const QPoint turned = e.Surface()->mapToGlobal(QPoint(75, 62));
    ASSERT_TRUE(RunXdotool({"mousemove", QString::number(turned.x()), QString::number(turned.y()), "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return !rec.Of("up").empty(); }, kWait));
    // Control point (75, 37) of 300 x 150: x1 = 75 * 128 / 300 = 32, y1 = 37 * 64 / 150 = 15 -> (15, 128 - 32).
    EXPECT_EQ(rec.Of("down")[0], (testsupport::RecordingControlMsg::Call{"down", static_cast<int>(MK_LBUTTON), 15, 96, 64, 128, 0}));

    // Reverse control off: the surface is hidden and receives nothing.
    ctrl->SetVisible(FALSE, TRUE);
    rec.calls.clear();
    ASSERT_TRUE(RunXdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(PlayWndXvfb, TwoWindowsRenderAtOnceAndAStoppedOneStallsNoOther) {
    EmbeddedPlayWnd a(true, 300, 200, 0, 0);
    EmbeddedPlayWnd b(true, 300, 200, 420, 0);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    a.play->StartRender(&a.cache);
    b.play->StartRender(&b.cache);
    // Limited and full range pictures at once: each keeps its own conversion.
    xt::Push(a.cache, xt::MakeQuadrantFrame(AV_PIX_FMT_YUV420P, 64, 128));
    xt::Push(b.cache, xt::MakeQuadrantFrame(AV_PIX_FMT_YUVJ420P, 64, 128));
    std::string diff;
    const SDL_Rect shown = SdlRenderer::PlaceVideo(300, 200, 64, 128, 0).full;  // fill mode
    EXPECT_TRUE(WaitForPixels(a.Surface(), QuadrantChecks(shown, 0), &diff)) << diff;
    EXPECT_TRUE(WaitForPixels(b.Surface(), QuadrantChecks(shown, 0), &diff)) << diff;
    // Both keep presenting new pictures together.
    for (int i = 0; i < 20; ++i) {
        const uint64_t pa = a.play->GetPresentCount(), pb = b.play->GetPresentCount();
        xt::Push(a.cache, xt::MakeSolidFrame(QColor(255, 0, 0), 64, 128));
        xt::Push(b.cache, xt::MakeSolidFrame(QColor(0, 0, 255), 64, 128));
        ASSERT_TRUE(PumpUntil([&] { return a.play->GetPresentCount() > pa && b.play->GetPresentCount() > pb; }, kWait));
    }
    // Window a stops but stays; b goes on drawing new pictures.
    a.play->StopRender();
    xt::Push(b.cache, xt::MakeSolidFrame(QColor(0, 255, 0), 64, 128));
    xt::Push(a.cache, xt::MakeSolidFrame(QColor(0, 255, 0), 64, 128));
    EXPECT_TRUE(WaitForPixels(b.Surface(), {{150, 100, QColor(0, 255, 0)}}, &diff)) << diff;
    EXPECT_TRUE(WaitForPixels(a.Surface(), {{150, 100, QColor(255, 0, 0)}}, &diff)) << diff;
}

TEST_F(PlayWndXvfb, APictureIsTakenWhenItArrivesAndAtMostOncePerFramePeriod) {
    using Clock = std::chrono::steady_clock;
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    constexpr int kFps = 10;
    constexpr auto kPeriod = std::chrono::milliseconds(1000 / kFps);
    e.play->SetFrameRate(kFps);
    e.play->StartRender(&e.cache);
    ASSERT_TRUE(PumpUntil([&] { return !e.play->GetRendererName().empty(); }, kWait));

    // Without pictures the thread sleeps: it does not look into the cache on a timer.
    const uint64_t looks = e.play->GetCacheLooks();
    EXPECT_FALSE(PumpUntil([&] { return e.play->GetCacheLooks() != looks; }, 3 * 1000 / kFps));
    // A picture wakes it: one look, and the picture is drawn.
    xt::Push(e.cache, xt::MakeSolidFrame(QColor(255, 0, 0), 64, 64, 1));
    ASSERT_TRUE(PumpUntil([&] { return e.play->GetPresentCount() == 1; }, kWait));
    EXPECT_EQ(e.play->GetCacheLooks(), looks + 1);

    // A flood of pictures is taken at most once a frame period. The thread
    // cuts time into periods from its own start, which the test does not
    // know: a stretch of n periods and a bit touches at most n + 2 of them
    // (a part at each end), so it holds at most that many looks at any speed
    // (the looks counted between the two readings were decided between them).
    // Taking every picture as it comes would look at each one drawn.
    media::AVFramePtr flood(xt::MakeSolidFrame(QColor(0, 0, 255), 64, 64, 2));
    const Clock::time_point begin = Clock::now();
    const uint64_t before = e.play->GetCacheLooks();
    while (Clock::now() - begin < 5 * kPeriod) {
        e.cache.PushFrame(flood.get());
        std::this_thread::yield();
    }
    const uint64_t during = e.play->GetCacheLooks() - before;
    const auto elapsed = Clock::now() - begin;
    EXPECT_LE(during, static_cast<uint64_t>(elapsed / kPeriod) + 2);
    EXPECT_TRUE(PumpUntil([&] { return e.play->GetPresentCount() >= 2; }, kWait));  // and the flood is drawn
    e.play->StopRender();
}

TEST_F(PlayWndXvfb, StartAndStopFromSeveralThreadsAndFromTheRenderThread) {
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    xt::Push(e.cache, xt::MakeSolidFrame(QColor(0, 0, 255), 64, 64));
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                e.play->StartRender(&e.cache);
                e.play->StopRender();
                e.play->StartRender(&e.cache);
            }
            ++done;
        });
    // The UI thread answers the threads' UM_CREATE_SDL_WINDOW meanwhile.
    EXPECT_TRUE(PumpUntil([&] { return done.load() == 4; }, 120000));
    for (auto& t : threads) t.join();
    EXPECT_TRUE(e.play->IsRendering());
    std::string diff;
    xt::Push(e.cache, xt::MakeSolidFrame(QColor(0, 0, 255), 64, 64));
    EXPECT_TRUE(WaitForPixels(e.Surface(), {{150, 100, QColor(0, 0, 255)}}, &diff)) << diff;
    e.play->StopRender();
    e.play->StopRender();
    EXPECT_FALSE(e.play->IsRendering());

    // A stop asked on the render thread ends it without joining itself.
    std::atomic<bool> stopped{false};
    e.play->SetPresentHook([&](int64_t) {
        e.play->StopRender();
        stopped = true;
    });
    e.play->StartRender(&e.cache);
    xt::Push(e.cache, xt::MakeSolidFrame(QColor(255, 0, 0), 64, 64));
    ASSERT_TRUE(PumpUntil([&] { return stopped.load(); }, kWait));
    e.play->StopRender();  // joins the ended thread
    EXPECT_FALSE(e.play->IsRendering());
    e.play->SetPresentHook(nullptr);
    // Destroying the window while it renders stops the thread first.
    e.play->StartRender(&e.cache);
    EXPECT_TRUE(e.play->IsRendering());
}

TEST_F(PlayWndXvfb, ClosingTheVideoWindowClosesItsFrame) {
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    ::PostMessageW(e.play->m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return e.frame->closes == 1; }, kWait));
    EXPECT_TRUE(::IsWindow(e.play->m_hWnd));
}

TEST_F(PlayWndXvfb, VideoWindowOutlivesItsFrameWhileRendering) {
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    e.play->StartRender(&e.cache);
    xt::Push(e.cache, xt::MakeSolidFrame(QColor(255, 0, 0), 64, 64));
    ASSERT_TRUE(PumpUntil([&] { return e.play->GetPresentCount() > 0; }, kWait));
    // The frame and its "real_phone" control go first; the video window stays
    // (its page destroys it later) and its render thread goes on.
    HWND playHwnd = e.play->m_hWnd;
    e.frame.reset();
    ASSERT_TRUE(::IsWindow(playHwnd));
    for (int i = 0; i < 5; ++i) {
        const uint64_t before = e.play->GetPresentCount();
        xt::Push(e.cache, xt::MakeSolidFrame(QColor(0, 0, 255), 64, 64));
        ASSERT_TRUE(PumpUntil([&] { return e.play->GetPresentCount() > before; }, kWait));
    }
    EXPECT_TRUE(e.play->IsRendering());
}

// The child: this test program again, running only the test below, which
// renders with SDL until it is killed.
constexpr const char* kChildEnv = "TOVANEL_PLAYWND_SIGTERM_CHILD";

TEST_F(PlayWndXvfb, ChildWithSdlRunningEndsOnSigterm) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // "ready" comes on descriptor 3
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const char* argv[] = {self.c_str(), "--gtest_filter=PlayWndSigtermChild.RendersUntilKilled", nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    env.push_back(std::string(kChildEnv) + "=1");
    // Killed, the child removes nothing: its temporary folders go with ours.
    testsupport::TempDir childTemp{"tovanel-sigterm-child"};
    env.push_back("TMPDIR=" + childTemp.str());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    // The child starts the toolkit and SDL first: as slow as any wait here.
    while (poll(&p, 1, testsupport::CeilingMs(kWait)) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    EXPECT_EQ(line, "ready");
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(PlayWndSigtermChild, RendersUntilKilled) {
    if (!std::getenv(kChildEnv)) GTEST_SKIP() << "runs only as the child of ChildWithSdlRunningEndsOnSigterm";
    ASSERT_TRUE(xt::EnsureToolkit());
    EmbeddedPlayWnd e;
    ASSERT_TRUE(e.ok());
    e.play->StartRender(&e.cache);
    xt::Push(e.cache, xt::MakeSolidFrame(QColor(0, 255, 0), 64, 64));
    ASSERT_TRUE(PumpUntil([&] { return e.play->GetPresentCount() > 0; }, kWait));
    ASSERT_EQ(write(3, "ready\n", 6), 6);
    for (;;) PumpUntil([] { return false; }, 1000);
}

}  // namespace
