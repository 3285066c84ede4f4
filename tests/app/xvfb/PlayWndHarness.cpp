/*
 * Sets up the window toolkit once per test process, makes pictures whose colours are known in
 * advance, and measures how truly the screen shows them. A test builds an EmbeddedPlayWnd, which
 * creates a video window and places it in a TestFrame, then pushes painted frames into its cache
 * and grabs the screen. The grab is checked by single colours or against a reference computed from
 * the frame's stored planes. The toolkit state is shared by all tests and has to be ready before a
 * window is made, which App and Handler see to by setting it up on first use.
 */
#include "PlayWndHarness.h"

#include "app/shellui/ShellLinks.h"

#include <QGuiApplication>
#include <SDL2/SDL.h>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/frame/VideoSurfaceWidget.h"
#include "app/startup/CustomClassRegistration.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "support/TestFiles.h"
#include "uikit/soui/SResProvider.h"
#include "uikit/soui/ThemeLoader.h"
#include "media/sdl/SdlProcess.h"

namespace xt {

namespace {

// The toolkit's state for the whole process. "tried" and "ok" are kept apart so that a failed
// setup is remembered and not repeated. The handler is a borrowed pointer kept alive by the
// application's reference, and "frames" serves the files in the folder that resDir owns.
struct Process {
    bool tried = false;
    bool ok = false;
    std::unique_ptr<SOUI::SApplication> app;
    SOUI::CSouiRealWndHandler* handler = nullptr;
    std::unique_ptr<SOUI::IResProvider> program;
    std::unique_ptr<testsupport::TempDir> resDir;
    SOUI::SResProviderFiles frames;
};

Process& Proc() {
    static Process* p = new Process;  // lives to the end: widgets may outlive tests
    return *p;
}

}  // namespace

// The first call does the work and later calls return its result. Without a DISPLAY that result is
// false for the rest of the process, even if the variable is set afterwards.
bool EnsureToolkit() {
    Process& p = Proc();
    if (p.tried) return p.ok;
    p.tried = true;
    // The test program's entry started the X server and set DISPLAY.
    if (!std::getenv("DISPLAY")) return false;
    // SDL's video stays up for the whole test program, as it does while the
    // program's main window lives: otherwise the last video window to go
    // unloads the X and OpenGL libraries SDL opened, and what they still held
    // could no longer be told from a leak of ours.
    SdlProcess::Instance().EnsureVideo();
    // Qt needs its application object before any widget exists, so this comes before the window
    // backend and everything built on it.
    EnsureQApplication();
    CQtWindowBackend::Install();
    p.app = std::make_unique<SOUI::SApplication>(L"TestHost");
    p.app->SetDefaultFont(L"DejaVu Sans", 14);
    SOUI::RegisterCustomClasses(*p.app);  // "ctrlcontrol" among them
    shellui::InstallProgramLinks(*p.app);  // the layouts' links open as in the program
    p.handler = new SOUI::CSouiRealWndHandler;
    p.app->SetRealWndHandler(p.handler);
    p.handler->Release();  // the application holds it
    // The program's own resources (the video window's layout), and a folder
    // where the frame stand-ins write theirs.
    p.program = SOUI::CreateExeResProvider();
    p.app->AddResProvider(p.program.get());
    p.resDir = std::make_unique<testsupport::TempDir>("tovanel-playwnd");
    std::filesystem::create_directories(p.resDir->path() / "layout");
    // The folder is registered while still empty; each TestFrame adds its layout file to it later,
    // just before it creates its window.
    p.frames.Init(SOUI::SStringW(p.resDir->path().wstring()));
    p.app->AddResProvider(&p.frames);
    p.ok = true;
    return true;
}

// Both accessors set the toolkit up when needed and give null when that failed, so callers have to
// check.
SOUI::SApplication* App() { return EnsureToolkit() ? Proc().app.get() : nullptr; }
SOUI::CSouiRealWndHandler* Handler() { return EnsureToolkit() ? Proc().handler : nullptr; }

// ---------------------------------------------------------------- pictures

QColor QuadrantColor(double u, double v) {
    // Top left is red, top right green, bottom left blue and bottom right white. Four different
    // corners make any turn or mirroring visible. A value of exactly 0.5 belongs to the right or
    // lower half.
    if (v < 0.5) return u < 0.5 ? QColor(255, 0, 0) : QColor(0, 255, 0);
    return u < 0.5 ? QColor(0, 0, 255) : QColor(255, 255, 255);
}

namespace {

// Converts with the BT.601 weights, in full range or in limited range (16 to 235 for luma). Adding
// 0.5 rounds before the cast cuts off the fraction. Limited-range red gives y = 81, u = 90, v =
// 240; white gives y = 255 in full range and 235 in limited range.
void Yuv(QColor c, bool full, int* y, int* u, int* v) {
    const double r = c.redF(), g = c.greenF(), b = c.blueF();
    if (full) {
        *y = static_cast<int>(0.299 * r * 255 + 0.587 * g * 255 + 0.114 * b * 255 + 0.5);
        *u = static_cast<int>(128 - 0.168736 * r * 255 - 0.331264 * g * 255 + 0.5 * b * 255 + 0.5);
        *v = static_cast<int>(128 + 0.5 * r * 255 - 0.418688 * g * 255 - 0.081312 * b * 255 + 0.5);
    } else {
        *y = static_cast<int>(16 + 65.481 * r + 128.553 * g + 24.966 * b + 0.5);
        *u = static_cast<int>(128 - 37.797 * r - 74.203 * g + 112.0 * b + 0.5);
        *v = static_cast<int>(128 + 112.0 * r - 93.786 * g - 18.214 * b + 0.5);
    }
    // Full-range blue gives u = 128 + 127.5 + 0.5 = 256, one too many for a byte; unclamped, it
    // would be stored as 0.
    auto clamp = [](int* x) { *x = *x < 0 ? 0 : *x > 255 ? 255 : *x; };
    clamp(y);
    clamp(u);
    clamp(v);
}

// A frame of that format and size with its buffers; null when they cannot be had.
AVFrame* AllocFrame(AVPixelFormat format, int w, int h, int64_t pts) {
    AVFrame* f = av_frame_alloc();
    f->format = format;
    f->width = w;
    f->height = h;
    f->pts = pts;
    // av_frame_free also sets the pointer to null, so the return below hands out null on failure.
    // With alignment 0 FFmpeg picks the row padding, so linesize may be larger than the row's
    // pixels and has to be used for every row step.
    if (av_frame_get_buffer(f, 0) < 0) av_frame_free(&f);
    return f;
}

// Asks colorAt for each pixel and stores the answer in the frame's format. A format other than
// BGRA and NV12 is written as three planes with chroma at half width and height, so only such
// formats may be passed. The caller owns the frame.
AVFrame* Paint(AVPixelFormat format, int w, int h, int64_t pts, const std::function<QColor(int, int)>& colorAt) {
    AVFrame* f = AllocFrame(format, w, h, pts);
    if (!f) return nullptr;
    const bool full = format == AV_PIX_FMT_YUVJ420P;
    // The tags have to match the formulas in Yuv: a renderer that trusts them would otherwise
    // decode with another range or matrix and show shifted colours.
    f->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    f->colorspace = AVCOL_SPC_BT470BG;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QColor c = colorAt(x, y);
            if (format == AV_PIX_FMT_BGRA) {
                uint8_t* p = f->data[0] + y * f->linesize[0] + x * 4;
                p[0] = static_cast<uint8_t>(c.blue());
                p[1] = static_cast<uint8_t>(c.green());
                p[2] = static_cast<uint8_t>(c.red());
                p[3] = 255;
                continue;
            }
            int Y, U, V;
            Yuv(c, full, &Y, &U, &V);
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(Y);
            // Chroma is taken from the top left pixel of each 2x2 block and not averaged, so a
            // colour edge is kept exactly only where it falls on an even coordinate.
            if ((x % 2) || (y % 2)) continue;
            if (format == AV_PIX_FMT_NV12) {
                // U and V alternate in one plane. As x is even here, it is also the byte offset of
                // the pair: x = 6 writes bytes 6 and 7, where the planar layout below uses index 3
                // in both planes.
                uint8_t* uv = f->data[1] + (y / 2) * f->linesize[1] + x;
                uv[0] = static_cast<uint8_t>(U);
                uv[1] = static_cast<uint8_t>(V);
            } else {
                f->data[1][(y / 2) * f->linesize[1] + x / 2] = static_cast<uint8_t>(U);
                f->data[2][(y / 2) * f->linesize[2] + x / 2] = static_cast<uint8_t>(V);
            }
        }
    }
    return f;
}

}  // namespace

// Pixel centres are tested, which keeps the halves equal: with w = 4, x = 1 gives 0.375 (left) and
// x = 2 gives 0.625 (right).
AVFrame* MakeQuadrantFrame(AVPixelFormat format, int w, int h, int64_t pts) {
    return Paint(format, w, h, pts, [w, h](int x, int y) { return QuadrantColor((x + 0.5) / w, (y + 0.5) / h); });
}

// Gives a copy of the picture with negative line sizes, as bottom-up sources deliver it; it should
// look the same as the source when shown. YUV420P gets its three planes and any other format only
// its first, which suits packed ones such as BGRA. The pts is not carried over.
AVFrame* MakeBottomUp(const AVFrame* src) {
    AVFrame* f = av_frame_alloc();
    f->format = src->format;
    f->width = src->width;
    f->height = src->height;
    f->color_range = src->color_range;
    f->colorspace = src->colorspace;
    const bool yuv = src->format == AV_PIX_FMT_YUV420P;
    for (int p = 0; p < (yuv ? 3 : 1); ++p) {
        // Chroma rows are rounded up, so a picture 5 rows high has 3 of them.
        const int rows = p == 0 ? src->height : (src->height + 1) / 2;
        // Whole rows are copied with their padding, so the source's line sizes have to be
        // positive.
        const int bytes = src->linesize[p];
        // Held in f->buf, the memory belongs to the frame and goes with av_frame_free, although
        // data[p] does not point to its start.
        f->buf[p] = av_buffer_alloc(static_cast<size_t>(rows) * bytes);
        uint8_t* base = f->buf[p]->data;
        // Row y of the picture lies at (rows - 1 - y): the top row last in memory.
        for (int y = 0; y < rows; ++y)
            std::memcpy(base + static_cast<size_t>(rows - 1 - y) * bytes, src->data[p] + static_cast<size_t>(y) * bytes,
                        static_cast<size_t>(bytes));
        // The plane starts at its top row, the last in memory, and steps backwards: with 4 rows of
        // 16 bytes, data is base + 48 and linesize -16, so row 1 is at base + 32.
        f->data[p] = base + static_cast<size_t>(rows - 1) * bytes;
        f->linesize[p] = -bytes;
    }
    return f;
}

namespace {

// BT.709, limited range, 8 bits: what the phones' streams mostly are.
void ToYuv709(double r, double g, double b, double* y, double* u, double* v) {
    *y = 16 + (0.2126 * r + 0.7152 * g + 0.0722 * b) * 219 / 255;
    *u = 128 + (-0.1146 * r - 0.3854 * g + 0.5 * b) * 224 / 255;
    *v = 128 + (0.5 * r - 0.4542 * g - 0.0458 * b) * 224 / 255;
}

// Clamps and rounds to the nearest: -3 gives 0, 254.7 gives 255.
uint8_t Byte(double x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x + 0.5); }

// The picture's pixels in RGB at full size, from its stored planes.
std::vector<uint8_t> WaveRgb(const AVFrame* f) {
    // Working from the stored planes and not from the colour formula puts the losses of 8-bit
    // rounding and halved chroma into the reference, so they don't count as errors of the
    // renderer.
    std::vector<uint8_t> rgb(static_cast<size_t>(f->width) * f->height * 3);
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) {
            // Stretches limited range back to full: luma 16 becomes 0 and 235 becomes 255. The
            // four pixels of a 2x2 block share one chroma sample without smoothing.
            const double yy = (f->data[0][y * f->linesize[0] + x] - 16) * 255.0 / 219;
            const double cb = (f->data[1][(y / 2) * f->linesize[1] + x / 2] - 128) * 255.0 / 224;
            const double cr = (f->data[2][(y / 2) * f->linesize[2] + x / 2] - 128) * 255.0 / 224;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * f->width + x) * 3];
            p[0] = Byte(yy + 1.5748 * cr);
            p[1] = Byte(yy - 0.1873 * cb - 0.4681 * cr);
            p[2] = Byte(yy + 1.8556 * cb);
        }
    return rgb;
}

}  // namespace

// A smooth picture for measuring scaling and turning. Width and height have to be even, because
// luma is written in whole 2x2 blocks.
AVFrame* MakeWaveFrame(int w, int h, int64_t pts) {
    AVFrame* f = AllocFrame(AV_PIX_FMT_YUV420P, w, h, pts);
    if (!f) return nullptr;
    f->color_range = AVCOL_RANGE_MPEG;
    f->colorspace = AVCOL_SPC_BT709;
    // Red grows to the right and green downwards, so a shift or turn changes the colours; blue
    // adds 3 waves across and 4 down as finer detail. Values stay between 30 and 220, clear of the
    // clamping in Byte.
    auto colour = [w, h](int x, int y, double* r, double* g, double* b) {
        const double u = (x + 0.5) / w, v = (y + 0.5) / h;
        *r = 30 + 190 * u;
        *g = 30 + 190 * v;
        *b = 128 + 90 * std::sin(6.2831853 * 3 * u) * std::cos(6.2831853 * 4 * v);
    };
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            double su = 0, sv = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    double r, g, b, Y, U, V;
                    colour(x + dx, y + dy, &r, &g, &b);
                    ToYuv709(r, g, b, &Y, &U, &V);
                    f->data[0][(y + dy) * f->linesize[0] + x + dx] = Byte(Y);
                    su += U;
                    sv += V;
                }
            // Chroma is the mean of the block's four pixels, unlike in Paint, which takes one of
            // them.
            f->data[1][(y / 2) * f->linesize[1] + x / 2] = Byte(su / 4);
            f->data[2][(y / 2) * f->linesize[2] + x / 2] = Byte(sv / 4);
        }
    return f;
}

// Maps a place in the shown picture back to the stored one, both from 0 to 1, for r clockwise
// quarter turns. With r = 1 the screen's top left (0, 0) comes from (0, 1), the stored bottom
// left. Other values of r count as unturned.
std::pair<double, double> Unturn(double u, double v, int r) {
    switch (r) {
    case 1:
        return {v, 1 - u};
    case 2:
        return {1 - u, 1 - v};
    case 3:
        return {1 - v, u};
    default:
        return {u, v};
    }
}

// Returns two means from 0 to 255: how far the colours inside the shown rectangle are from the
// reference, and how bright the pixels outside it are, where black counts as no error. Unusable
// input gives 255 for both, so it can't pass as a match.
PictureError CompareWithReference(const QImage& shot, const QRect& shown, int rotation, const AVFrame* f,
                                  const QRect& within) {
    PictureError e;
    if (shot.isNull() || shown.isEmpty() || !f) return {255, 255};
    const std::vector<uint8_t> rgb = WaveRgb(f);
    // After an odd number of quarter turns the picture's width runs along the screen's height. A
    // 320x640 picture turned once into 640x320 gives halfX = 0.5 * 320 / 320 = 0.5.
    const bool odd = (rotation & 1) != 0;
    // Half the footprint of one screen pixel, in picture pixels.
    const double halfX = 0.5 * f->width / (odd ? shown.height() : shown.width());
    const double halfY = 0.5 * f->height / (odd ? shown.width() : shown.height());
    double inside = 0, outside = 0;
    long insideCount = 0, outsideCount = 0;
    for (int sy = 0; sy < shot.height(); ++sy)
        for (int sx = 0; sx < shot.width(); ++sx) {
            // A null "within" means the whole shot; otherwise pixels beyond it count neither as
            // inside nor as outside.
            if (!within.isNull() && !within.contains(sx, sy)) continue;
            const QRgb got = shot.pixel(sx, sy);
            if (!shown.contains(sx, sy)) {
                outside += (qRed(got) + qGreen(got) + qBlue(got)) / 3.0;
                ++outsideCount;
                continue;
            }
            const auto [pu, pv] =
                Unturn((sx - shown.x() + 0.5) / shown.width(), (sy - shown.y() + 0.5) / shown.height(), rotation);
            const double px = pu * f->width, py = pv * f->height;
            // The reference is the mean of the picture pixels that one screen pixel covers. With a
            // 200-pixel picture shown 100 wide, halfX is 1; the fourth column has px = 3.5 / 100 *
            // 200 = 7 and averages pixels 6 and 7.
            const int x0 = std::max(0, static_cast<int>(std::floor(px - halfX))),
                      x1 = std::min(f->width - 1, static_cast<int>(std::ceil(px + halfX)) - 1);
            const int y0 = std::max(0, static_cast<int>(std::floor(py - halfY))),
                      y1 = std::min(f->height - 1, static_cast<int>(std::ceil(py + halfY)) - 1);
            double sum[3] = {0, 0, 0};
            int n = 0;
            // The max keeps at least one pixel in each span, so n can't be 0 in the divisions
            // below.
            for (int y = y0; y <= std::max(y0, y1); ++y)
                for (int x = x0; x <= std::max(x0, x1); ++x) {
                    const uint8_t* p = &rgb[(static_cast<size_t>(y) * f->width + x) * 3];
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                    ++n;
                }
            inside += (std::abs(qRed(got) - sum[0] / n) + std::abs(qGreen(got) - sum[1] / n) +
                       std::abs(qBlue(got) - sum[2] / n)) /
                      3;
            ++insideCount;
        }
    // Having compared no picture pixel counts as a full error, while having no border is fine: the
    // picture may fill the whole area.
    e.inside = insideCount ? inside / insideCount : 255;
    e.outside = outsideCount ? outside / outsideCount : 0;
    return e;
}

// BGRA avoids the YUV conversion, so the frame holds exactly the colour asked for.
AVFrame* MakeSolidFrame(QColor color, int w, int h, int64_t pts) {
    return Paint(AV_PIX_FMT_BGRA, w, h, pts, [color](int, int) { return color; });
}

// Takes the frame over: it is freed here, and the caller's own pointer must not be used
// afterwards.
void Push(FrameSinkVideoCache& cache, AVFrame* frame) {
    cache.PushFrame(frame);
    av_frame_free(&frame);
}

// Gives a null image without a screen or widget, which CompareWithReference rates as a full error.
// The fixed RGB32 format keeps shots comparable whatever the screen's own format is.
QImage Grab(QWidget* widget) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !widget) return QImage();
    // The root window's pixels where the widget is: what the user sees, with
    // whatever covers the widget.
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return screen->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The limit holds for each channel by itself and includes the tolerance value; alpha is ignored.
bool Near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// ---------------------------------------------------------------- frame

TestFrame::TestFrame(SDlgPlayWnd* play, int videoW, int videoH)
    : SHostWnd(nullptr), m_play(play), m_videoW(videoW), m_videoH(videoH) {
    // Each frame gets a layout name of its own, since the layout holds the frame's size and is
    // stored as a file under that name.
    static int counter = 0;
    m_layoutId = L"test_frame_" + std::to_wstring(++counter);
    m_layoutName = SOUI::SStringW(L"LAYOUT:") + m_layoutId.c_str();
}

TestFrame::~TestFrame() {
    // The window may have been destroyed before the object, so the handle is checked first.
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

bool TestFrame::Open(int x, int y) {
    // The frame's layout, written for this frame's size.
    const int w = m_videoW + 100, h = m_videoH + 80;
    // The video control sits at (50, 40) with equal margins on the opposite sides: a 320x640 video
    // makes a frame of 420x720. The hidden ctrl_control fills it until a rotation report places it
    // over the picture.
    std::string layout = "<SOUI title=\"frame\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
                         "\"><root colorBkgnd=\"#204060\">"
                         "<realwnd name=\"real_phone\" pos=\"50,40,@" +
                         std::to_string(m_videoW) + ",@" + std::to_string(m_videoH) +
                         "\" wndclass=\"playdlg\">"
                         "<ctrlcontrol name=\"ctrl_control\" pos=\"0,0,-0,-0\" drawFocusRect=\"0\" visible=\"0\"/>"
                         "</realwnd></root></SOUI>";
    std::filesystem::path file = std::filesystem::path(Proc().resDir->path()) / "layout" /
                                 SOUI::WToUtf8(SOUI::SStringW(m_layoutId.c_str()));
    // The file has to be there before Create, which needs the layout.
    testsupport::WriteBytes(file, layout);
    if (!Create(nullptr, 0, 0, x, y, w, h)) return false;
    ::ShowWindow(m_hWnd, SW_SHOW);
    return true;
}

int TestFrame::OnCreate(CREATESTRUCTW* cs) {
    // As the main window does: the frame's handle is registered before its
    // "real_phone" control asks for the video window.
    Handler()->RegisterHost(m_hWnd, m_play);
    return SHostWnd::OnCreate(cs);
}

LRESULT TestFrame::OnVideoSize(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
    // Reports are kept in order of arrival for the tests to examine.
    reports.emplace_back(msg, wp, lp);
    return 0;
}

LRESULT TestFrame::OnVideoRotation(UINT msg, WPARAM wp, LPARAM lp, BOOL&) {
    reports.emplace_back(msg, wp, lp);
    // As the frame does: the input surface goes over the picture rectangle.
    if (SCtrlControlWnd* ctrl = Control()) {
        // The rectangle is read anew at each report because a turn can change the picture's shape.
        RECT v = m_play->GetVideoRect();
        ctrl->SetAttribute(L"pos", SOUI::SStringW::Fmt(L"%d,%d,%d,%d", static_cast<int>(v.left), static_cast<int>(v.top),
                                                       static_cast<int>(v.right), static_cast<int>(v.bottom)));
        ctrl->SetRotation(static_cast<int>(lp));
        // The layout is redone at once, so the control is in its new place when this message
        // returns.
        UpdateLayoutNow(true);
    }
    return 0;
}

// The video window is created first and without a parent, because the frame hands it to its
// "real_phone" control while being created. Only a window that failed to be created is deleted
// here; later it is ended through DestroyWindow.
EmbeddedPlayWnd::EmbeddedPlayWnd(bool lockrender, int videoW, int videoH, int x, int y) {
    if (!App()) return;
    play = new SDlgPlayWnd(lockrender);
    m_playHwnd = play->Create(nullptr, 0, 0, 0, 0, 0, 0);
    if (!m_playHwnd) {
        delete play;
        play = nullptr;
        return;
    }
    frame = std::make_unique<TestFrame>(play, videoW, videoH);
    cache.Open(nullptr);
    // An open frame is not enough: the owner check shows that it really took this video window in.
    m_ok = frame->Open(x, y) && play->GetOwner() == frame->m_hWnd;
}

// Rendering stops before the windows go. The handle is kept apart from the object so that each
// step can ask whether the window still lives without touching "play"; ending the frame may
// already have ended it. The short pump at the end lets messages still waiting be handled before
// the next test.
EmbeddedPlayWnd::~EmbeddedPlayWnd() {
    if (play && ::IsWindow(m_playHwnd)) play->StopRender();
    frame.reset();  // the frame first, as the program ends a mirror frame
    if (::IsWindow(m_playHwnd)) ::DestroyWindow(m_playHwnd);
    PumpUntil([] { return false; }, 20);
}

QWidget* EmbeddedPlayWnd::Surface() { return play ? static_cast<QWidget*>(play->GetSurface()) : nullptr; }

}  // namespace xt
