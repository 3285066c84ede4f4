#pragma once
// What the video window tests share (their program's entry started a private
// Xvfb): the toolkit application with the real-window handler, a mirror-frame stand-in
// that embeds a video window in its "real_phone" control and lays the input
// surface over the picture as the frame does, four-quadrant test pictures in
// several pixel formats, and reading the screen back.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QWidget>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "app/frame/CSouiRealWndHandler.h"
#include "app/frame/SCtrlControlWnd.h"
#include "app/frame/SDlgPlayWnd.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"

namespace xt {

// The toolkit application (xcb) with the real-window handler and the
// program's resources, made once per process; false without a display.
bool EnsureToolkit();
SOUI::SApplication* App();
SOUI::CSouiRealWndHandler* Handler();

using testsupport::PumpUntil;

// Colours of the test picture's quadrants: top-left red, top-right green,
// bottom-left blue, bottom-right white.
QColor QuadrantColor(double u, double v);
// A w x h (even) four-quadrant picture in the format: YUV420P (limited
// range, BT.601), YUVJ420P (full range), NV12 (limited) or BGRA.
AVFrame* MakeQuadrantFrame(AVPixelFormat format, int w, int h, int64_t pts = 0);
// The same picture stored bottom row first (negative line sizes), as some
// decoders and filters hand it over. BGRA or YUV420P.
AVFrame* MakeBottomUp(const AVFrame* picture);
// A w x h (multiples of 4) picture like a phone's stream, YUV420P in BT.709
// limited range: red rises left to right, green top to bottom, and blue
// waves in soft bands a few hundred pixels apart. Any fair scaling of it
// looks alike; one drawn shifted, stretched, turned, flipped or in other
// colours differs from it almost everywhere.
AVFrame* MakeWaveFrame(int w, int h, int64_t pts = 0);
// (u, v) on screen -> (u, v) in the picture, for a picture turned r quarter
// turns clockwise.
std::pair<double, double> Unturn(double u, double v, int r);
// The mean difference per colour channel (0..255) between the shot inside
// `shown` and a reference scaling of the picture (a box average over each
// screen pixel's footprint, colours by the BT.709 formulas) turned r quarter
// turns, and the mean brightness of the shot outside `shown`. Only pixels in
// `within` count when it is given (parts a window may cover are left out).
struct PictureError {
    double inside = 0;
    double outside = 0;
};
PictureError CompareWithReference(const QImage& shot, const QRect& shown, int rotation, const AVFrame* wavePicture,
                                  const QRect& within = QRect());
// A picture of one colour (BGRA).
AVFrame* MakeSolidFrame(QColor color, int w, int h, int64_t pts = 0);
// Hands the picture to the cache as the decoder does (the frame is freed).
void Push(FrameSinkVideoCache& cache, AVFrame* frame);

// The screen's pixels of the widget's area (what X shows, SDL's drawing included).
QImage Grab(QWidget* widget);
bool Near(QColor a, QColor b, int tolerance = 48);

// The mirror frame stand-in (UI thread).
class TestFrame : public SOUI::SHostWnd {
public:
    explicit TestFrame(SDlgPlayWnd* play, int videoW = 300, int videoH = 200);
    ~TestFrame() override;
    // Creates the frame at (x, y), embeds the video window and shows it.
    bool Open(int x = 0, int y = 0);
    SOUI::SWindow* RealPhone() { return FindChildByName(L"real_phone"); }
    SCtrlControlWnd* Control() { return FindChildByName2<SCtrlControlWnd>(L"ctrl_control"); }
    // Every UM_VIDEO_SIZE / UM_VIDEO_ROTATION received: (message, wParam, lParam).
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> reports;
    int closes = 0;

    BEGIN_MSG_MAP(TestFrame)
        MESSAGE_HANDLER(UM_VIDEO_SIZE, OnVideoSize)
        MESSAGE_HANDLER(UM_VIDEO_ROTATION, OnVideoRotation)
        MESSAGE_HANDLER(WM_CLOSE, OnCloseMsg)
        CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()

protected:
    int OnCreate(CREATESTRUCTW* cs) override;

private:
    LRESULT OnVideoSize(UINT, WPARAM wp, LPARAM lp, BOOL&);
    LRESULT OnVideoRotation(UINT, WPARAM wp, LPARAM lp, BOOL&);
    LRESULT OnCloseMsg(UINT, WPARAM, LPARAM, BOOL&) {
        ++closes;
        return 0;
    }
    SDlgPlayWnd* m_play;
    int m_videoW, m_videoH;
    std::wstring m_layoutId;
};

// A video window embedded in a frame, both destroyed with the object.
class EmbeddedPlayWnd {
public:
    explicit EmbeddedPlayWnd(bool lockrender = true, int videoW = 300, int videoH = 200, int x = 0, int y = 0);
    ~EmbeddedPlayWnd();
    bool ok() const { return m_ok; }
    SDlgPlayWnd* play = nullptr;  // deletes itself when its window ends
    std::unique_ptr<TestFrame> frame;
    FrameSinkVideoCache cache;
    QWidget* Surface();

private:
    bool m_ok = false;
    HWND m_playHwnd = nullptr;
};

}  // namespace xt
