// A phone-sized picture drawn by the video window into a real X window looks
// like a reference scaling of it to the size it is shown at: at the window's
// first size, after the window is resized, at each quarter turn and filling
// the window; the black bars stay black.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdlib>
#include <string>

#include "PlayWndHarness.h"
#include "app/frame/SdlRenderer.h"
#include "support/CiPolicy.h"

namespace {

using xt::EmbeddedPlayWnd;
using xt::PumpUntil;

constexpr int kWait = 30000;  // bounds a hang only
constexpr int kPictureW = 1080, kPictureH = 2400;
// Mean difference per channel that a fair scaling stays under (of 255); a
// picture drawn a few pixels off, turned wrongly or in another matrix is
// far above it.
constexpr double kMeanError = 4.0;

class PlayWndScalingXvfb : public testing::Test {
protected:
    void SetUp() override {
        if (!xt::EnsureToolkit()) TOVANEL_SKIP_UNLESS_CI("no X display");
    }
};

QRect ToQRect(const SDL_Rect& r) { return QRect(r.x, r.y, r.w, r.h); }

// Waits until the window shows the picture in `shown` at the turn (the
// render thread may still draw at the old size); the last errors on failure.
bool WaitForReference(QWidget* surface, const QRect& shown, int rotation, const AVFrame* picture, std::string* why) {
    static int dumps = 0;
    QImage last;
    xt::PictureError e;
    const bool ok = PumpUntil(
        [&] {
            last = xt::Grab(surface);
            e = xt::CompareWithReference(last, shown, rotation, picture);
            return e.inside < kMeanError && e.outside < 2;
        },
        kWait);
    *why = "mean error inside " + std::to_string(e.inside) + ", brightness outside " + std::to_string(e.outside);
    if (const char* dir = std::getenv("XT_DUMP"))
        last.save(QString("%1/scaling%2.png").arg(dir).arg(++dumps, 3, 10, QChar('0')));
    return ok;
}

void RotateTo(SDlgPlayWnd* play, int r) {
    while (play->GetRotation() != r) play->Rotate();
}

TEST_F(PlayWndScalingXvfb, ThePictureMatchesAReferenceScalingAfterResizeTurnsAndFill) {
    EmbeddedPlayWnd e(true, 396, 880);
    ASSERT_TRUE(e.ok());
    QWidget* surface = e.Surface();
    ASSERT_EQ(surface->size(), QSize(396, 880));
    AVFrame* picture = xt::MakeWaveFrame(kPictureW, kPictureH);
    ASSERT_NE(picture, nullptr);
    e.play->SetFillMode(false);
    e.play->StartRender(&e.cache);
    e.cache.PushFrame(picture);
    std::string why;

    EXPECT_TRUE(WaitForReference(surface, QRect(0, 0, 396, 880), 0, picture, &why)) << "first size: " << why;

    // The window turns wide; no new picture comes.
    e.frame->RealPhone()->SetAttribute(L"pos", L"50,40,@600,@420");
    e.frame->SetAttribute(L"size", L"700,500");
    ASSERT_TRUE(PumpUntil([&] { return surface->size() == QSize(600, 420); }, kWait));
    EXPECT_TRUE(WaitForReference(surface, ToQRect(SdlRenderer::PlaceVideo(600, 420, kPictureW, kPictureH, 0).onScreen),
                                 0, picture, &why))
        << "after the resize: " << why;

    for (int r : {3, 2, 1}) {
        RotateTo(e.play, r);
        EXPECT_TRUE(WaitForReference(surface,
                                     ToQRect(SdlRenderer::PlaceVideo(600, 420, kPictureW, kPictureH, r).onScreen), r,
                                     picture, &why))
            << "rotation " << r << ": " << why;
    }
    // Filling the window stretches the turned picture over all of it.
    e.play->SetFillMode(true);
    EXPECT_TRUE(WaitForReference(surface, QRect(0, 0, 600, 420), 1, picture, &why)) << "filling: " << why;
    av_frame_free(&picture);
}

}  // namespace
