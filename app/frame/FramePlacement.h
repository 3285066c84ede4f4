#pragma once
// Sizing rules of the mirror frame and the main window's first rectangle, as
// pure functions: the frame feeds them its work area, scale and the parts of
// its window that are not video ("extras"). UI thread.
#include <cstdint>
#include <deque>
#include <optional>

#include "uikit/soui/SouiDefs.h"

namespace FramePlacement {

// Edges of an interactive resize (the values window managers' sizing messages use).
enum SizingEdge {
    EdgeNone = 0,
    EdgeLeft = 1,
    EdgeRight = 2,
    EdgeTop = 3,
    EdgeTopLeft = 4,
    EdgeTopRight = 5,
    EdgeBottom = 6,
    EdgeBottomLeft = 7,
    EdgeBottomRight = 8,
};

// The video ratio W:H reduced by the greatest common divisor; nothing for a
// size of 0 or below (such reports are ignored, never divided by).
std::optional<SOUI::CSize> ReducedRatio(int width, int height);

// a * b / c rounded to the nearest integer, halves away from zero; 0 when c is 0.
int64_t RescaleRounded(int64_t a, int64_t b, int64_t c);

// The frame's context for fitting: its work area, toolkit scale (percent) and extras.
struct FrameMetrics {
    SOUI::CRect work;
    int scale = 100;
    int extraW = 0;
    int extraH = 0;
};

// The frame size for a video area vw x vh at ratio W:H: shrunk into the work
// area keeping the ratio, but never lower than 720 (portrait) or 400
// (landscape) scaled pixels.
SOUI::CSize FitFrameSize(int vw, int vh, const SOUI::CSize& ratio, const FrameMetrics& m);

// After a new video size: the video area keeps the current area's short side
// (videoArea is the current "real_phone" rectangle) and takes the new ratio;
// returns the fitted frame size.
SOUI::CSize FrameSizeForNewVideo(const SOUI::CRect& videoArea, const SOUI::CSize& ratio, const FrameMetrics& m);

// The frame's new window rectangle of that size, keeping its right edge and top.
SOUI::CRect KeepRightTop(const SOUI::CRect& window, const SOUI::CSize& size);

// Aspect-locked sizing: the proposed window rectangle corrected for the
// dragged edge (the opposite edges stay put).
SOUI::CRect AspectLockedRect(int edge, const SOUI::CRect& proposed, const SOUI::CSize& ratio, const FrameMetrics& m);

// AspectLockedRect kept on the work area: the frame grows no further than
// the room between its kept sides and the work area's edges (the smallest
// picture still wins; such a frame is then moved onto the work area).
SOUI::CRect SizingRect(int edge, const SOUI::CRect& proposed, const SOUI::CSize& ratio, const FrameMetrics& m);

// End of a windowed move or resize: nothing when the video area already has
// the ratio (to the pixel, either way round); otherwise the rectangle
// corrected with the top and right edge kept (SizingRect).
std::optional<SOUI::CRect> SettledRect(const SOUI::CRect& window, const SOUI::CSize& ratio, const FrameMetrics& m);

// Which edge the user dragged, from the window rectangle when the resize
// began and now (a move without a size change is EdgeNone).
int DraggedEdge(const SOUI::CRect& before, const SOUI::CRect& after);

// The drawing palette's rule: right of the frame, top-aligned with the draw
// button (client coordinates), overlapping the frame's edge by 7 scaled
// pixels in windowed mode, left of the right-hand toolbar in full screen.
struct PaletteOffsets {
    int dx = 0;
    int dy = 0;
};
PaletteOffsets PalettePlacement(const SOUI::CRect& drawButton, int scale, bool normalToolbarShown);

// The rectangle moved (its size kept) so that it lies inside the work area;
// one larger than the work area keeps its top-left corner at the work
// area's. An empty work area (none known) leaves it as it is.
SOUI::CRect KeepInsideWorkArea(const SOUI::CRect& rect, const SOUI::CRect& work);

// A rectangle of that size centred on the area.
SOUI::CRect CenteredOn(const SOUI::CSize& size, const SOUI::CRect& area);

// The work area of the monitor that shows the window (the primary one when
// none does); empty when the window system tells none. Any thread.
SOUI::CRect WorkAreaOf(HWND window);

// The main window's first rectangle in the work area: the given share of it,
// limited to [smallest, largest] scaled pixels, in unscaled units, centred in
// the work area (its origin included).
SOUI::CRect ProportionalCenteredRect(const SOUI::CRect& work, int ratioWidthNum, int ratioWidthDen,
                                     int ratioHeightNum, int ratioHeightDen, const SOUI::CSize& smallest,
                                     const SOUI::CSize& largest, int scale);
// With the main window's figures (1014/1920, 664/1040, 856x561 .. 1014x664).
SOUI::CRect MainWindowFirstRect(const SOUI::CRect& work, int scale);

// Ends an interactive resize: the toolkit reports no "end of size/move", so
// the frame calls OnResized on every size change and Settle from a timer;
// Settle answers true once when the size has stayed unchanged for the quiet
// time. Time in milliseconds of any steady clock.
class ResizeSettler {
public:
    static constexpr int64_t kQuietMs = 250;
    explicit ResizeSettler(int64_t quietMs = kQuietMs) : m_quietMs(quietMs) {}
    // A size change at now; the first one of a resize remembers the rectangle it began from.
    void OnResized(int64_t now, const SOUI::CRect& before);
    bool Pending() const { return m_pending; }
    // True once per resize, when quiet long enough; then the start rectangle is in StartRect.
    bool Settle(int64_t now);
    const SOUI::CRect& StartRect() const { return m_start; }
    // A resize caused by the frame itself (its own correction) must not start another.
    void Cancel() { m_pending = false; }

private:
    int64_t m_quietMs;
    int64_t m_last = 0;
    bool m_pending = false;
    SOUI::CRect m_start;
};

// The sizes the frame asked its window to take that the window system has
// not yet reported. A window manager carries a window's resizes out later and
// one after the other: each report of a size the frame asked for (the last
// request or an earlier one still on its way) is the frame's own resize, not
// the user's, and ends the requests before it. A busy machine can leave more
// than the settling quiet time between two such reports.
class OwnResizes {
public:
    static constexpr size_t kKept = 16;
    void Asked(const SOUI::CSize& size);
    // True when size is one of the asked sizes (it is then no longer waited for).
    bool Confirms(const SOUI::CSize& size);

private:
    std::deque<SOUI::CSize> m_asked;
};

}  // namespace FramePlacement
