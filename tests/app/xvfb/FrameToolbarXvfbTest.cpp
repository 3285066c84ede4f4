// The mirror frame's toolbar on the test's X server, in a real frame made by
// the main window's frame factory with its video window rendering test
// pictures: full screen and back keep the picture's native window and the
// picture; rotate turns the picture on the screen; the board draws over the
// picture and its palette stands beside the frame; a screenshot and a
// recording taken from the toolbar decode, with the result tip and the
// record timer's text.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>
#include <QScreen>
#include <QWindow>
#include <filesystem>

#include "../../media/RecorderTestSupport.h"
#include "FrameHarness.h"
#include "PlayWndHarness.h"
#include "app/frame/FrameToolbar.h"
#include "app/frame/FullScreenOverlay.h"
#include "app/frame/VideoSurfaceWidget.h"
#include "app/paint/SDlgPaint.h"
#include "app/paint/SPaintBoard.h"
#include "uikit/bases/SDlgTipChina.h"
#include "uikit/bases/SMgrTooltip.h"
#include "uikit/soui/STabCtrl.h"
#include "platform/VirtualKeys.h"
#include "support/CiPolicy.h"
#include "support/QtPump.h"
#include "support/TempDir.h"

namespace {

using ft::FrameTestHost;
using testsupport::PumpUntil;
using namespace SOUI;

constexpr int kPictureW = 320, kPictureH = 640;

class FrameToolbarXvfb : public testing::Test {
protected:
    void SetUp() override {
        if (!xt::EnsureToolkit()) TOVANEL_SKIP_UNLESS_CI("no X display");
        host = std::make_unique<FrameTestHost>();
        host->settings.outdir = out.path().wstring();
        host->settings.HwEncoderFlag = false;
        host->settings.audio = 1;  // picture only: the test feeds no sound
        host->settings.quicktimeclose = true;  // no tip over the picture
        ASSERT_TRUE(host->MakeFrame(&frame, &play));
        frame->CreateQuickTimeSession(L"iPhone");
        // Room on the left: a landscape picture widens the frame leftwards (its right edge stays).
        ::SetWindowPos(frame->m_hWnd, nullptr, 900, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::ShowWindow(frame->m_hWnd, SW_SHOWNORMAL);
        ASSERT_EQ(::SendMessageW(frame->m_hWnd, UM_SESSION_STARTED, 0, 0), 0);
        ASSERT_NE(frame->Toolbar(), nullptr);
        frame->VideoCache().Open(nullptr);  // as the video decoder opens it
        play->StartRender(&frame->VideoCache());
        // The phone's pictures: to the video window and to the recording cache, as the decoder hands them on.
        feeder.setInterval(40);
        QObject::connect(&feeder, &QTimer::timeout, [this] { PushPicture(); });
        PushPicture();
        feeder.start();
        ASSERT_TRUE(PumpUntil([&] { return play->GetPresentCount() > 0; }));
    }
    void TearDown() override {
        feeder.stop();
        av_frame_free(&phonePicture);
        if (play) play->StopRender();
        host.reset();
    }
    void PushPicture() {
        if (phonePicture) {  // a phone-sized picture to the video window only
            AVFrame* shown = av_frame_clone(phonePicture);
            shown->pts = pts;
            xt::Push(frame->VideoCache(), shown);
            pts += 40000;
            return;
        }
        AVFrame* recorded = xt::MakeQuadrantFrame(AV_PIX_FMT_YUV420P, kPictureW, kPictureH, pts);
        frame->RecordCache().GetVideoSink()->PushFrame(recorded);
        av_frame_free(&recorded);
        xt::Push(frame->VideoCache(), xt::MakeQuadrantFrame(AV_PIX_FMT_YUV420P, kPictureW, kPictureH, pts));
        pts += 40000;
    }
    // The X server's pointer to the middle of a control, then clicks of its
    // left button there, as a user's. xdotool needs only the X server: while
    // it runs, the frame does not handle events, so clicks given one after
    // the other reach the frame queued, as a quick user's do.
    static QStringList PointerTo(SWindow* control) {
        QWidget* widget = control ? control->GetWidget() : nullptr;
        if (!widget || !widget->isVisible()) return {};
        QWidget* top = widget->window();
        const QPoint at = widget->mapTo(top, widget->rect().center());
        return {"mousemove", "--window", QString::number(top->winId()), QString::number(at.x()), QString::number(at.y())};
    }
    static bool MovePointerTo(SWindow* control) {
        const QStringList move = PointerTo(control);
        return !move.isEmpty() && QProcess::execute("xdotool", move) == 0;
    }
    static bool Click(SWindow* control, int clicks = 1) {
        QStringList args = PointerTo(control);
        if (args.isEmpty()) return false;
        args << "click" << "--repeat" << QString::number(clicks) << "--delay" << "40" << "1";
        return QProcess::execute("xdotool", args) == 0;
    }
    FrameToolbar& Bar() { return *frame->Toolbar(); }
    SWindow* Normal(const wchar_t* name) { return Bar().Normal(name); }
    SWindow* Max(const wchar_t* name) { return Bar().Max(name); }
    std::wstring Text(SWindow* w) { return w ? std::wstring(w->GetWindowText().c_str()) : L"<none>"; }

    // The quadrant colour at (u, v) of the drawn picture, read from the screen.
    QColor PictureAt(double u, double v) {
        const QImage shot = xt::Grab(play->GetSurface());
        const CRect video(play->GetVideoRect());
        if (shot.isNull() || video.IsRectEmpty()) return QColor();
        const int x = video.left + static_cast<int>(u * video.Width());
        const int y = video.top + static_cast<int>(v * video.Height());
        if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height()) return QColor();
        return QColor(shot.pixel(x, y));
    }
    // Waits for a newly presented picture whose quadrants match.
    bool ShowsQuadrants(const QColor& topLeft, const QColor& bottomRight) {
        const uint64_t from = play->GetPresentCount();
        return PumpUntil([&] {
            return play->GetPresentCount() > from + 1 && xt::Near(PictureAt(0.25, 0.25), topLeft) &&
                   xt::Near(PictureAt(0.75, 0.75), bottomRight);
        });
    }

    testsupport::TempDir out{"tovanel-toolbar-xvfb"};
    std::unique_ptr<FrameTestHost> host;
    SDlgFrame* frame = nullptr;
    SDlgPlayWnd* play = nullptr;
    QTimer feeder;
    int64_t pts = 0;
    AVFrame* phonePicture = nullptr;  // pushed in place of the quadrants when set
};

// The buttons are pictures with states, not tick boxes: a dark icon above the
// text on the white toolbar, a grey plate under the pointer and a blue-edged
// plate while a switch is on; the full-screen toolbar is their light twin on dark.
TEST_F(FrameToolbarXvfb, ButtonsShowAnIconAboveTheTextAndTheirState) {
    SWindow* shot = Normal(L"btn_screenshot");
    SWindow* draw = Normal(L"btn_draw");
    ASSERT_TRUE(shot && draw && shot->IsVisible(TRUE) && draw->IsVisible(TRUE));
    QWidget* shotWidget = shot->GetWidget();
    QWidget* drawWidget = draw->GetWidget();
    ASSERT_TRUE(shotWidget && drawWidget);
    const QColor bar(0xFF, 0xFF, 0xFF);
    // Pixels in area at most maxLevel (dark) or, with a negative level, at least -level (light).
    auto count = [](const QImage& img, QRect area, int level) {
        int n = 0;
        area &= img.rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c(img.pixel(x, y));
                if (level >= 0 ? std::max({c.red(), c.green(), c.blue()}) <= level
                               : std::min({c.red(), c.green(), c.blue()}) >= -level)
                    ++n;
            }
        return n;
    };
    auto near = [](const QImage& img, QPoint at, QColor want) {
        return img.rect().contains(at) && xt::Near(QColor(img.pixel(at)), want, 10);
    };
    auto iconArea = [](const QImage& img) { return QRect(img.width() / 2 - 11, 5, 22, 22); };
    auto textArea = [](const QImage& img) { return QRect(0, 30, img.width(), img.height() - 30); };

    QImage img;
    ASSERT_TRUE(PumpUntil([&] {
        img = xt::Grab(shotWidget);
        return !img.isNull() && count(img, iconArea(img), 110) >= 20 && count(img, textArea(img), 140) >= 10;
    })) << "icon pixels " << count(img, iconArea(img), 110);
    // Nothing on the left edge in the normal state (a tick box would sit there).
    for (int y = 4; y < img.height() - 4; y += 3)
        for (int x = 0; x < 6; ++x) ASSERT_TRUE(near(img, QPoint(x, y), bar)) << x << "," << y;

    // Under the pointer: the hover plate; away again: the bar's colour.
    shot->SSendMessage(WM_MOUSEHOVER, 0, 0);
    EXPECT_TRUE(PumpUntil([&] {
        img = xt::Grab(shotWidget);
        return near(img, QPoint(8, img.height() / 2), QColor(0xF0, 0xF0, 0xF0));
    }));
    shot->SSendMessage(WM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] {
        img = xt::Grab(shotWidget);
        return near(img, QPoint(8, img.height() / 2), bar);
    }));

    // A switch that is on: blue edge and light blue plate, both toolbars' buttons checked.
    draw->FireCommand();
    ASSERT_TRUE(draw->IsChecked());
    EXPECT_TRUE(Max(L"btn_draw")->IsChecked());
    EXPECT_TRUE(PumpUntil([&] {
        img = xt::Grab(drawWidget);
        const int mid = img.height() / 2;
        return near(img, QPoint(2, mid), QColor(0x2F, 0x80, 0xED)) && near(img, QPoint(10, mid), QColor(0xE8, 0xF1, 0xFD));
    })) << "edge " << QColor(img.pixel(2, img.height() / 2)).name().toStdString();
    draw->FireCommand();
    EXPECT_TRUE(PumpUntil([&] {
        img = xt::Grab(drawWidget);
        return near(img, QPoint(2, img.height() / 2), bar);
    }));

    // Full screen: light icon and text on the dark bar (the widget's own
    // drawing; that the screen shows it over the picture is checked with a phone).
    Normal(L"btn_max")->FireCommand();
    ASSERT_TRUE(PumpUntil([&] { return Bar().IsFullScreen(); }));
    QWidget* maxShot = Max(L"btn_screenshot")->GetWidget();
    ASSERT_NE(maxShot, nullptr);
    EXPECT_TRUE(PumpUntil([&] {
        img = maxShot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return !img.isNull() && count(img, iconArea(img), -180) >= 20 && count(img, textArea(img), -120) >= 10;
    })) << "icon pixels " << count(img, iconArea(img), -180) << ", text pixels " << count(img, textArea(img), -120);
    Max(L"btn_restore")->FireCommand();
    ASSERT_TRUE(PumpUntil([&] { return !Bar().IsFullScreen(); }));
}

TEST_F(FrameToolbarXvfb, FullScreenAndBackKeepTheNativeWindowAndThePicture) {
    const QColor red(255, 0, 0), white(255, 255, 255);
    ASSERT_TRUE(ShowsQuadrants(red, white));
    const WId native = play->GetSurface()->winId();
    SWindow* phone = frame->FindChildByName(L"real_phone");
    RECT normal{};
    ::GetWindowRect(frame->m_hWnd, &normal);

    Normal(L"btn_max")->FireCommand();
    ASSERT_TRUE(PumpUntil([&] { return Bar().IsFullScreen(); }));
    EXPECT_EQ(phone->GetParent(), frame->FindChildByName(L"wnd_top"));
    EXPECT_EQ(play->GetSurface()->winId(), native);
    EXPECT_TRUE(frame->FindChildByName(L"tab_max_right")->IsVisible());
    EXPECT_EQ(Text(Max(L"btn_restore")), L"退出全屏");
    EXPECT_TRUE(ShowsQuadrants(red, white)) << "the picture goes on in full screen";
    // Without a window manager the frame covers the screen itself.
    const QRect screen = frame->GetHostWidget()->screen()->geometry();
    RECT full{};
    EXPECT_TRUE(PumpUntil([&] {
        ::GetWindowRect(frame->m_hWnd, &full);
        return full.left <= screen.left() && full.top <= screen.top() && full.right >= screen.right() + 1 &&
               full.bottom >= screen.bottom() + 1;
    })) << full.left << "," << full.top << " " << full.right << "x" << full.bottom;
    EXPECT_EQ(frame->m_usage.fullscreen, 1);

    // Esc restores.
    ::SendMessageW(frame->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !Bar().IsFullScreen(); }));
    EXPECT_EQ(phone->GetParent(), frame->FindChildByName(L"wnd_video"));
    EXPECT_EQ(play->GetSurface()->winId(), native);
    EXPECT_TRUE(frame->FindChildByName(L"wnd_normal")->IsVisible());
    EXPECT_TRUE(ShowsQuadrants(red, white)) << "the picture goes on after full screen";
    RECT back{};
    EXPECT_TRUE(PumpUntil([&] {
        ::GetWindowRect(frame->m_hWnd, &back);
        return back.left == normal.left && back.top == normal.top && back.right == normal.right &&
               back.bottom == normal.bottom;
    })) << "the frame's place and size come back";
}

// The mouse over the picture's native window counts as the frame's own.
// In full screen a phone-sized picture is drawn at the screen's size as a
// reference scaling of it looks (the bars over the picture's top and bottom
// edges are left out).
TEST_F(FrameToolbarXvfb, FullScreenShowsThePictureAsAReferenceScalingOfIt) {
    phonePicture = xt::MakeWaveFrame(1080, 2400);
    ASSERT_NE(phonePicture, nullptr);
    Normal(L"btn_max")->FireCommand();
    ASSERT_TRUE(PumpUntil([&] { return Bar().IsFullScreen(); }));
    const QRect screen = frame->GetHostWidget()->screen()->geometry();
    xt::PictureError e;
    QRect shown;
    EXPECT_TRUE(PumpUntil([&] {
        const CRect video(play->GetVideoRect());
        shown = QRect(video.left, video.top, video.Width(), video.Height());
        if (shown.height() < screen.height() * 9 / 10) return false;  // not drawn at the screen's size yet
        const QRect middle(shown.left(), shown.top() + shown.height() / 6, shown.width(), shown.height() * 2 / 3);
        e = xt::CompareWithReference(xt::Grab(play->GetSurface()), shown, 0, phonePicture, middle);
        return e.inside < 4.0;
    })) << "picture at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
        << ", mean error " << e.inside;
    ::SendMessageW(frame->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !Bar().IsFullScreen(); }));
}

TEST_F(FrameToolbarXvfb, MouseOverThePictureDrivesTheFullScreenBarAndEndsTheMoveTip) {
    QWidget* surface = play->GetSurface();
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton b) {
        QMouseEvent e(type, QPointF(at), QPointF(surface->mapToGlobal(at)), b,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b), Qt::NoModifier);
        QApplication::sendEvent(surface, &e);
    };
    Bar().ShowMoveTip();
    SWindow* tip = frame->FindChildByName(L"wnd_movetip");
    ASSERT_TRUE(tip->IsVisible());
    mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton);
    EXPECT_FALSE(tip->IsVisible()) << "a press outside the tip ends it";
    EXPECT_FALSE(frame->FindChildByName(L"wnd_hide")->IsVisible());

    Normal(L"btn_max")->FireCommand();
    ASSERT_TRUE(PumpUntil([&] { return Bar().IsFullScreen(); }));
    SWindow* show = frame->FindChildByName(L"btn_max_show");
    mouse(QEvent::MouseButtonPress, {40, 40}, Qt::MiddleButton);
    mouse(QEvent::MouseButtonRelease, {40, 40}, Qt::MiddleButton);
    EXPECT_FALSE(Bar().IsFullScreenBarExpanded());
    EXPECT_TRUE(show->IsVisible());
    // Three idle seconds hide the show button; a move over the picture brings it back.
    ASSERT_TRUE(PumpUntil([&] { return !show->IsVisible(); }, 60000));
    mouse(QEvent::MouseMove, {60, 70}, Qt::NoButton);
    EXPECT_TRUE(show->IsVisible());
    mouse(QEvent::MouseButtonPress, {60, 70}, Qt::MiddleButton);
    mouse(QEvent::MouseButtonRelease, {60, 70}, Qt::MiddleButton);
    EXPECT_TRUE(Bar().IsFullScreenBarExpanded());
    ::SendMessageW(frame->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !Bar().IsFullScreen(); }));
}

TEST_F(FrameToolbarXvfb, RotateTurnsThePictureOnTheScreen) {
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), white(255, 255, 255);
    ASSERT_TRUE(ShowsQuadrants(red, white));
    RECT before{};
    ::GetWindowRect(frame->m_hWnd, &before);
    Normal(L"btn_rotate")->FireCommand();
    // A quarter turn counter-clockwise: the top-right quadrant comes to the top left.
    EXPECT_TRUE(ShowsQuadrants(green, blue));
    // The frame turns with it (when the renderer reports the new size): landscape, its right edge kept.
    RECT rc{};
    EXPECT_TRUE(PumpUntil([&] {
        ::GetWindowRect(frame->m_hWnd, &rc);
        return rc.right - rc.left > rc.bottom - rc.top;
    }));
    EXPECT_EQ(rc.right, before.right);
}

TEST_F(FrameToolbarXvfb, TheBoardDrawsOverThePictureWithItsPaletteBesideTheFrame) {
    const QColor red(255, 0, 0), white(255, 255, 255);
    ASSERT_TRUE(ShowsQuadrants(red, white));
    Normal(L"btn_draw")->FireCommand();
    SDlgPaint* palette = frame->Palette();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(palette->m_hWnd) != FALSE; }));
    RECT frameRc{}, paletteRc{};
    ::GetWindowRect(frame->m_hWnd, &frameRc);
    ::GetWindowRect(palette->m_hWnd, &paletteRc);
    EXPECT_EQ(paletteRc.left, frameRc.right - 7) << "over the frame's right edge by 7 pixels";

    // A pen colour from the palette, then a stroke across the white (bottom-right) quadrant.
    ::SendMessageW(frame->m_hWnd, UM_PAINT_COMMAND, SDlgPaint::kSetColor, 0);
    QWidget* surface = play->GetSurface();
    const CRect video(play->GetVideoRect());
    const int y = video.top + video.Height() * 3 / 4;
    const QPoint from(video.left + video.Width() * 55 / 100, y), to(video.left + video.Width() * 95 / 100, y);
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(type, QPointF(at), QPointF(surface->mapToGlobal(at)), b, bs, Qt::NoModifier);
        QApplication::sendEvent(surface, &e);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    const QPoint mid((from.x() + to.x()) / 2, y);
    ASSERT_TRUE(PumpUntil([&] {
        const QImage shot = xt::Grab(surface);
        return !shot.isNull() && xt::Near(QColor(shot.pixel(mid)), QColor("#ED1C24"), 60);
    })) << "the stroke shows over the picture";
    // Off again: the stroke leaves the picture and the palette closes.
    Normal(L"btn_draw")->FireCommand();
    EXPECT_FALSE(::IsWindowVisible(palette->m_hWnd));
    EXPECT_TRUE(PumpUntil([&] {
        const QImage shot = xt::Grab(surface);
        return !shot.isNull() && xt::Near(QColor(shot.pixel(mid)), white);
    }));
}

TEST_F(FrameToolbarXvfb, ACurvedDragDrawsAFreeHandStrokeWithTheLayoutsPen) {
    const QColor red(255, 0, 0), white(255, 255, 255), pen(0xDD, 0x24, 0x21);
    ASSERT_TRUE(ShowsQuadrants(red, white));
    Normal(L"btn_draw")->FireCommand();
    auto* board = frame->FindChildByName2<SPaintBoard>(L"painter");
    ASSERT_TRUE(board && board->IsVisible());
    QWidget* surface = play->GetSurface();
    const CRect video(play->GetVideoRect());
    // An arch over the white quadrant, given by the X server's pointer as a
    // user's hand: press, moves in steps, release. Each step reaches the
    // picture before the next is given (a busy program would otherwise get
    // the queued moves merged into one).
    const QPoint c(video.left + video.Width() * 3 / 4, video.top + video.Height() * 3 / 4);
    const int radius = std::min(video.Width(), video.Height()) / 7;
    auto at = [&](double degrees) {
        const double r = degrees * M_PI / 180;
        return QPoint(c.x() + static_cast<int>(std::lround(radius * std::cos(r))),
                      c.y() - static_cast<int>(std::lround(radius * std::sin(r))));
    };
    // Watched on the whole program: once pressed, the board holds the mouse.
    struct Seen : QObject {
        QPoint move{-1, -1};  // global
        bool pressed = false, released = false;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseMove) move = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
            if (e->type() == QEvent::MouseButtonPress) pressed = true;
            if (e->type() == QEvent::MouseButtonRelease) released = true;
            return false;
        }
    } seen;
    qApp->installEventFilter(&seen);
    auto xdotool = [](QStringList args) { return QProcess::execute("xdotool", args) == 0; };
    auto moveTo = [&](QPoint p) {
        return xdotool({"mousemove", "--window", QString::number(surface->winId()), QString::number(p.x()),
                        QString::number(p.y())}) &&
               PumpUntil([&] { return seen.move == surface->mapToGlobal(p); });
    };
    ASSERT_TRUE(moveTo(at(180)));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return seen.pressed; }));
    for (int deg = 165; deg >= 0; deg -= 15) ASSERT_TRUE(moveTo(at(deg))) << deg;
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return seen.released; }));
    qApp->removeEventFilter(&seen);

    // On the screen: the arch's top is the pen's colour, the straight line between its ends is not.
    const QPoint top = at(90);
    ASSERT_TRUE(PumpUntil([&] {
        const QImage shot = xt::Grab(surface);
        return !shot.isNull() && xt::Near(shot.pixelColor(top), pen, 40);
    })) << "the stroke follows the hand";
    EXPECT_TRUE(xt::Near(xt::Grab(surface).pixelColor(c), white)) << "no straight line from press to release";
    // The board's own picture: the layout's pen, five pixels wide across the arch's top.
    const QImage picture = board->GetBitmap(false);
    const CRect b = board->GetWindowRect(), phone = frame->FindChildByName(L"real_phone")->GetWindowRect();
    const QPoint local = top - QPoint(b.left - phone.left, b.top - phone.top);
    ASSERT_TRUE(picture.rect().contains(local));
    const QColor ink = picture.pixelColor(local);
    EXPECT_TRUE(xt::Near(ink, pen, 8)) << ink.name().toStdString();
    int width = 0;
    for (int y = local.y() - 10; y <= local.y() + 10; ++y)
        if (picture.rect().contains(local.x(), y) && picture.pixelColor(local.x(), y).alpha() > 128) ++width;
    EXPECT_GE(width, 4);
    EXPECT_LE(width, 6);
}

TEST_F(FrameToolbarXvfb, AScreenshotAndARecordingFromTheToolbarDecode) {
    SWindow* tip = frame->FindChildByName(L"wnd_showsucces");
    Normal(L"btn_screenshot")->FireCommand();
    ASSERT_TRUE(PumpUntil([&] { return tip->IsVisible(); }, 60000));
    EXPECT_EQ(Text(frame->FindChildByName(L"txt_showsucces")), L"截屏成功!");
    EXPECT_FALSE(Normal(L"btn_screenshot")->IsDisabled());
    const std::wstring shot = frame->Capture().LastFile();
    ASSERT_FALSE(shot.empty());
    const auto pictures = rectest::DecodePictures(std::filesystem::path(shot).string(), 1);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].width, kPictureW);
    EXPECT_EQ(pictures[0].height, kPictureH);
    // The tip goes after its 3 seconds.
    ASSERT_TRUE(PumpUntil([&] { return !tip->IsVisible(); }, 60000));

    Max(L"btn_screenrecord")->FireCommand();
    EXPECT_EQ(Text(Normal(L"btn_screenrecord")), L"00:00:00");
    // The record timer counts the seconds on both buttons. A tick shows the
    // seconds since the start, so a late tick on a busy machine may step over
    // one: the count is waited for as "at least".
    ASSERT_TRUE(PumpUntil([&] { return Text(Normal(L"btn_screenrecord")) >= L"00:00:05"; }, 60000));
    EXPECT_LT(Text(Normal(L"btn_screenrecord")), L"00:01:00") << "a time, not the idle text";
    EXPECT_EQ(Text(Max(L"btn_screenrecord")), Text(Normal(L"btn_screenrecord")));
    Normal(L"btn_screenrecord")->FireCommand();
    EXPECT_TRUE(Normal(L"btn_screenrecord")->IsDisabled());
    ASSERT_TRUE(PumpUntil([&] { return tip->IsVisible(); }, 60000));
    EXPECT_EQ(Text(frame->FindChildByName(L"txt_showsucces")), L"录制完成!");
    EXPECT_EQ(Text(Normal(L"btn_screenrecord")), L"录制");
    EXPECT_FALSE(Normal(L"btn_screenrecord")->IsDisabled());
    const std::wstring video = frame->Capture().LastFile();
    ASSERT_NE(video, shot);
    const rectest::FileInfo info = rectest::ReadBack(std::filesystem::path(video).string());
    ASSERT_TRUE(info.opened);
    const rectest::StreamInfo* pictureStream = info.Find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(pictureStream, nullptr);
    EXPECT_EQ(info.Find(AVMEDIA_TYPE_AUDIO), nullptr) << "the sound setting is off";
    EXPECT_GE(pictureStream->seconds, 4.0);
    EXPECT_FALSE(rectest::DecodePictures(std::filesystem::path(video).string(), 3).empty());
    EXPECT_EQ(frame->m_usage.record, 1);
    EXPECT_EQ(frame->m_usage.screenshot, 1);
}

// Real clicks of the X server's pointer, queued as a quick user makes them:
// the screenshot, then at once the record button; each takes effect, and the
// screenshot's button, enabled again with the pointer elsewhere, shows no
// hover. Another screenshot and the end of the recording follow the same way.
TEST_F(FrameToolbarXvfb, TheClickAfterAScreenshotTakesEffect) {
    if (QProcess::execute("xdotool", {"version"}) != 0) TOVANEL_SKIP_UNLESS_CI("xdotool is missing");
    SWindow* tip = frame->FindChildByName(L"wnd_showsucces");
    SWindow* shotButton = Normal(L"btn_screenshot");
    SWindow* recordButton = Normal(L"btn_screenrecord");
    // Both clicks reach the X server before the frame has handled either.
    ASSERT_TRUE(Click(shotButton));
    ASSERT_TRUE(Click(recordButton));
    ASSERT_TRUE(PumpUntil([&] { return tip->IsVisible() && !shotButton->IsDisabled(); }, 60000));
    // The screenshot's job may end before the second click is read from the X server.
    ASSERT_TRUE(PumpUntil([&] { return frame->Capture().Recording(); }, 60000))
        << "the click after the screenshot was lost";
    EXPECT_EQ(shotButton->GetState() & WndState_Hover, 0u) << "the pointer left the screenshot button";
    EXPECT_NE(recordButton->GetState() & WndState_Hover, 0u);
    // The screenshot's result ended its job once; the recording's runs.
    EXPECT_EQ(frame->Teardown().RunningJobs(), 1);
    const std::wstring first = frame->Capture().LastFile();
    ASSERT_EQ(rectest::DecodePictures(std::filesystem::path(first).string(), 1).size(), 1u);

    // A second screenshot while recording, then the recording's end, each by one click.
    ASSERT_TRUE(Click(shotButton));
    ASSERT_TRUE(PumpUntil([&] { return frame->Capture().LastFile() != first && !shotButton->IsDisabled(); }, 60000));
    EXPECT_EQ(rectest::DecodePictures(std::filesystem::path(frame->Capture().LastFile()).string(), 1).size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return Text(recordButton) >= L"00:00:01"; }, 60000));
    ASSERT_TRUE(Click(recordButton));
    ASSERT_TRUE(PumpUntil([&] { return !frame->Capture().Recording(); }, 60000)) << "the stop click was lost";
    EXPECT_EQ(Text(frame->FindChildByName(L"txt_showsucces")), L"录制完成!");
    EXPECT_EQ(frame->m_usage.screenshot, 2);
    EXPECT_EQ(frame->m_usage.record, 1);
    EXPECT_EQ(frame->Teardown().RunningJobs(), 0);
}

// A quick second click at the same spot comes from the X server as a double
// click: it is a second press of the button (the board goes on and off
// again, the picture turns twice), also when the button under the pointer
// is another one than a moment ago.
TEST_F(FrameToolbarXvfb, AQuickSecondClickAtTheSameSpotCounts) {
    if (QProcess::execute("xdotool", {"version"}) != 0) TOVANEL_SKIP_UNLESS_CI("xdotool is missing");
    SWindow* draw = Normal(L"btn_draw");
    SPaintBoard* board = frame->FindChildByName2<SPaintBoard>(L"painter");
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(Click(draw, 2));
    ASSERT_TRUE(PumpUntil([&] { return frame->m_usage.paint == 1 && !board->IsVisible(); }, 20000))
        << "board shown " << board->IsVisible() << ", turned on " << frame->m_usage.paint << " times";
    EXPECT_FALSE(draw->IsChecked());
    EXPECT_FALSE(::IsWindowVisible(frame->Palette()->m_hWnd));

    const QColor red(255, 0, 0), white(255, 255, 255);
    ASSERT_TRUE(ShowsQuadrants(red, white));
    ASSERT_TRUE(Click(Normal(L"btn_rotate"), 2));
    EXPECT_TRUE(ShowsQuadrants(white, red)) << "two quarter turns";
}

// After a screenshot, the close question answered "取消" with the pointer
// leaves nothing that takes the next click: the next screenshot is taken.
TEST_F(FrameToolbarXvfb, AClickAfterTheCloseQuestionTakesEffect) {
    if (QProcess::execute("xdotool", {"version"}) != 0) TOVANEL_SKIP_UNLESS_CI("xdotool is missing");
    SWindow* shotButton = Normal(L"btn_screenshot");
    ASSERT_TRUE(Click(shotButton));
    ASSERT_TRUE(PumpUntil([&] { return !frame->Capture().LastFile().empty() && !shotButton->IsDisabled(); }, 60000));
    const std::wstring first = frame->Capture().LastFile();
    // The box runs its own loop inside the click: a timer answers it with the pointer.
    QTimer answer;
    bool answered = false;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        SDlgTipChina* box = frame->GetOpenMessageBox();
        SWindow* no = box && box->IsModalRunning() ? box->FindChildByName(L"btn_no") : nullptr;
        if (!no || !no->GetWidget() || !no->GetWidget()->isVisible()) return;
        answer.stop();
        answered = Click(no);
    });
    answer.start();
    ASSERT_TRUE(Click(Normal(L"btn_close")));
    ASSERT_TRUE(PumpUntil([&] { return answered && !frame->GetOpenMessageBox(); }, 60000));
    EXPECT_FALSE(frame->IsClosing());
    EXPECT_TRUE(::IsWindowEnabled(frame->m_hWnd));

    ASSERT_TRUE(Click(shotButton));
    EXPECT_TRUE(PumpUntil([&] { return frame->Capture().LastFile() != first && !shotButton->IsDisabled(); }, 60000))
        << "the click after the box was lost";
}

// In full screen the bar lies in a window of its own over the picture: the
// middle button and Esc there are the frame's as anywhere else in it (real
// X input; the X server gives the keys to the window under the pointer).
TEST_F(FrameToolbarXvfb, TheMiddleButtonAndEscOverTheFullScreenBarAreTheFrames) {
    if (QProcess::execute("xdotool", {"version"}) != 0) TOVANEL_SKIP_UNLESS_CI("xdotool is missing");
    ASSERT_TRUE(Click(Normal(L"btn_max")));
    ASSERT_TRUE(PumpUntil([&] { return Bar().IsFullScreen(); }));
    ASSERT_NE(Bar().Overlay(), nullptr);
    QWidget* barWindow = Bar().Overlay()->WindowOf(frame->FindChildByName(L"tab_max_right"));
    ASSERT_NE(barWindow, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return barWindow->windowHandle() && barWindow->windowHandle()->isExposed(); }));

    ASSERT_TRUE(MovePointerTo(Max(L"btn_rotate")));
    ASSERT_EQ(QProcess::execute("xdotool", {"click", "2"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !Bar().IsFullScreenBarExpanded(); })) << "the middle button over the bar";
    SWindow* show = frame->FindChildByName(L"btn_max_show");
    EXPECT_TRUE(show->IsVisible());
    QWidget* showWindow = Bar().Overlay()->WindowOf(show);
    ASSERT_NE(showWindow, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return showWindow->windowHandle() && showWindow->windowHandle()->isExposed(); }));
    ASSERT_TRUE(Click(show));
    ASSERT_TRUE(PumpUntil([&] { return Bar().IsFullScreenBarExpanded(); }));
    ASSERT_TRUE(PumpUntil([&] { return barWindow->windowHandle() && barWindow->windowHandle()->isExposed(); }));

    ASSERT_TRUE(MovePointerTo(Max(L"btn_rotate")));
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "Escape"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return !Bar().IsFullScreen(); })) << "Esc over the bar";
}

// With the pointer: the normal toolbar folds away to its show button and
// comes back; the QuickTime tip's "不再提示" and "确认" close the tip and keep
// the choice in the settings.
TEST_F(FrameToolbarXvfb, TheBarFoldsAwayAndTheQuickTimeTipKeepsItsChoice) {
    if (QProcess::execute("xdotool", {"version"}) != 0) TOVANEL_SKIP_UNLESS_CI("xdotool is missing");
    auto* tabs = frame->FindChildByName2<STabCtrl>(L"tab_normal_right");
    ASSERT_NE(tabs, nullptr);
    ASSERT_TRUE(Click(Normal(L"btn_normal_hide")));
    ASSERT_TRUE(PumpUntil([&] { return tabs->GetCurSel() == 1; }));
    SWindow* show = Normal(L"btn_normal_show");
    ASSERT_TRUE(PumpUntil([&] { return show->GetWidget() && show->GetWidget()->isVisible(); }));
    EXPECT_FALSE(Normal(L"btn_screenshot")->IsVisible(TRUE));
    ASSERT_TRUE(Click(show));
    ASSERT_TRUE(PumpUntil([&] { return tabs->GetCurSel() == 0; }));
    EXPECT_TRUE(Normal(L"btn_screenshot")->IsVisible(TRUE));

    // The tip as the start of an iPhone's USB session shows it.
    host->settings.quicktimeclose = false;
    SWindow* tip = frame->FindChildByName(L"wnd_showusb");
    ASSERT_NE(tip, nullptr);
    tip->SetVisible(TRUE, TRUE);
    SWindow* never = frame->FindChildByName(L"check_quicktimetip");
    ASSERT_TRUE(PumpUntil([&] { return never->GetWidget() && never->GetWidget()->isVisible(); }));
    ASSERT_TRUE(Click(never));
    ASSERT_TRUE(PumpUntil([&] { return never->IsChecked() != FALSE; }));
    ASSERT_TRUE(Click(frame->FindChildByName(L"btn_quicktimetipok")));
    ASSERT_TRUE(PumpUntil([&] { return !tip->IsVisible(); }));
    EXPECT_TRUE(host->settings.quicktimeclose);
}

// The draw button's drop-down takes clicks only while the board is on: then
// it closes and opens the palette, the board staying on; with the board off a
// click there is the draw button's.
TEST_F(FrameToolbarXvfb, TheDropDownSwitchesThePaletteOnlyWhileTheBoardIsOn) {
    if (QProcess::execute("xdotool", {"version"}) != 0) TOVANEL_SKIP_UNLESS_CI("xdotool is missing");
    SWindow* draw = Normal(L"btn_draw");
    SWindow* drop = Normal(L"btn_draw_paint");
    SPaintBoard* board = frame->FindChildByName2<SPaintBoard>(L"painter");
    HWND palette = frame->Palette()->m_hWnd;
    ASSERT_TRUE(draw && drop && board);
    ASSERT_TRUE(Click(drop));  // falls through to the draw button: the board goes on with its palette
    ASSERT_TRUE(PumpUntil([&] { return board->IsVisible() && ::IsWindowVisible(palette); }));
    ASSERT_TRUE(Click(drop));
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindowVisible(palette); }));
    EXPECT_TRUE(board->IsVisible());
    EXPECT_FALSE(drop->IsChecked());
    ASSERT_TRUE(Click(drop));
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(palette) != FALSE; }));
    EXPECT_TRUE(drop->IsChecked());
    EXPECT_TRUE(board->IsVisible());
    ASSERT_TRUE(Click(draw));
    ASSERT_TRUE(PumpUntil([&] { return !board->IsVisible() && !::IsWindowVisible(palette); }));
}

// A tooltip that has just come up under the pointer (24 pixels below where
// the pointer rested) lets a click through to the button below it.
class FrameToolbarTipXvfb : public FrameToolbarXvfb {
protected:
    void SetUp() override {
        if (!xt::EnsureToolkit()) TOVANEL_SKIP_UNLESS_CI("no X display");
        auto* factory = new ToolTipFactory();
        xt::App()->SetToolTipFactory(factory);
        factory->Release();  // the application holds it
        FrameToolbarXvfb::SetUp();
    }
    void TearDown() override {
        FrameToolbarXvfb::TearDown();
        if (xt::App()) xt::App()->SetToolTipFactory(nullptr);
    }
};

TEST_F(FrameToolbarTipXvfb, ATipUnderThePointerLetsTheClickThrough) {
    if (QProcess::execute("xdotool", {"version"}) != 0) TOVANEL_SKIP_UNLESS_CI("xdotool is missing");
    auto* tips = dynamic_cast<SMgrTooltip*>(frame->m_pTipCtrl);
    ASSERT_NE(tips, nullptr);
    STooltipCmn* popup = tips->GetPopup();
    ASSERT_NE(popup, nullptr);
    SWindow* rotate = Normal(L"btn_rotate");
    SWindow* shotButton = Normal(L"btn_screenshot");
    ASSERT_TRUE(MovePointerTo(rotate));
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(popup->m_hWnd) != FALSE; }, 20000)) << "no tip";
    RECT tipRc{};
    ::GetWindowRect(popup->m_hWnd, &tipRc);
    QWidget* widget = shotButton->GetWidget();
    const QRect button(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const QRect both = button & QRect(QPoint(tipRc.left, tipRc.top), QPoint(tipRc.right - 1, tipRc.bottom - 1));
    ASSERT_FALSE(both.isEmpty()) << "the tip covers part of the next button";
    // Moved and clicked at once: the X server picks the window under the pointer before the frame hides the tip.
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(both.center().x()),
                                            QString::number(both.center().y()), "click", "1"}),
              0);
    EXPECT_TRUE(PumpUntil([&] { return !frame->Capture().LastFile().empty() && !shotButton->IsDisabled(); }, 60000))
        << "the click went to the tip";
}

}  // namespace
