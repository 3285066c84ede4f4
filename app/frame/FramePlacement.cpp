/*
 * Computes window rectangles from a picture ratio, the frame's extra width and height, and the
 * monitor's work area. FitFrameSize is the core: new videos, dragged edges and settled windows all
 * pass it a video size without the extras and get back a frame size with them. AspectLockedRect
 * then anchors that size at the corner the drag leaves alone, and SizingRect also respects the
 * room from that corner to the work area's border. ResizeSettler and OwnResizes keep state between
 * calls; the other functions work from their arguments or ask the system.
 */
#include "app/frame/FramePlacement.h"

#include "platform/WinMessage.h"

#include <algorithm>
#include <numeric>

extern "C" {
#include <libavutil/mathematics.h>
}

using SOUI::CRect;
using SOUI::CSize;

namespace FramePlacement {

std::optional<CSize> ReducedRatio(int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // Both sides are positive here, so the divisor is at least 1; 1920 x 1080 has 120 and gives
    // 16:9.
    const int g = std::gcd(width, height);
    return CSize(width / g, height / g);
}

int64_t RescaleRounded(int64_t a, int64_t b, int64_t c) {
    if (c <= 0 || b < 0) return 0;  // FFmpeg's rescale needs b >= 0 and c > 0
    // Computes a * b / c, rounded to nearest with halves away from zero: 1000 * 9 / 16 = 562.5
    // gives 563.
    return av_rescale(a, b, c);
}

CSize FitFrameSize(int vw, int vh, const CSize& ratio, const FrameMetrics& m) {
    if (ratio.cx <= 0 || ratio.cy <= 0) return CSize(vw + m.extraW, vh + m.extraH);
    const int availW = m.work.Width() - m.extraW;
    const int availH = m.work.Height() - m.extraH;
    int64_t w = vw;
    int64_t h = vh;
    // The height is limited first, then the width. Either step only shrinks the picture, so the
    // second can't undo the first. A 900 x 1600 video at 9:16 with 1920 x 1000 available becomes
    // 563 x 1000.
    if (availH < h) {
        w = RescaleRounded(availH, ratio.cx, ratio.cy);
        h = availH;
    }
    if (availW < w) {
        h = RescaleRounded(availW, ratio.cy, ratio.cx);
        w = availW;
    }
    // A tiny picture is unusable: the smallest height wins over the work area.
    const int64_t smallest = (ratio.cx < ratio.cy ? 720 : 400) * static_cast<int64_t>(m.scale) / 100;
    // At scale 150 a portrait picture gets at least 720 * 150 / 100 = 1080, even if only 1000 is
    // available. Callers must expect a frame larger than the work area.
    if (h < smallest) {
        h = smallest;
        w = RescaleRounded(h, ratio.cx, ratio.cy);
    }
    return CSize(static_cast<int>(w) + m.extraW, static_cast<int>(h) + m.extraH);
}

CSize FrameSizeForNewVideo(const CRect& videoArea, const CSize& ratio, const FrameMetrics& m) {
    // The shorter side carries over when the picture turns: a 450 x 800 area with a new ratio of
    // 16:9 becomes 800 x 450.
    const int s = std::max(0, std::min(videoArea.Width(), videoArea.Height()));
    int vw = s;
    int vh = s;
    if (ratio.cx < ratio.cy)
        vh = static_cast<int>(RescaleRounded(s, ratio.cy, ratio.cx));
    else
        vw = static_cast<int>(RescaleRounded(s, ratio.cx, ratio.cy));
    return FitFrameSize(vw, vh, ratio, m);
}

CRect KeepRightTop(const CRect& window, const CSize& size) {
    return CRect(window.right - size.cx, window.top, window.right, window.top + size.cy);
}

CRect AspectLockedRect(int edge, const CRect& proposed, const CSize& ratio, const FrameMetrics& m) {
    if (ratio.cx <= 0 || ratio.cy <= 0) return proposed;
    int vw = 0;
    int vh = 0;
    // Height leads for the plain top and bottom edges; for the others, corners included, width
    // leads and the proposed height is ignored.
    if (edge == EdgeTop || edge == EdgeBottom) {
        vh = proposed.Height() - m.extraH;
        vw = static_cast<int>(RescaleRounded(vh, ratio.cx, ratio.cy));
    } else {
        vw = proposed.Width() - m.extraW;
        vh = static_cast<int>(RescaleRounded(vw, ratio.cy, ratio.cx));
    }
    const CSize size = FitFrameSize(vw, vh, ratio, m);
    CRect r = proposed;
    // The fitted size can differ from the proposal in both directions, so a plain edge needs a
    // fixed corner too: left keeps the top right, right and bottom keep the top left, top keeps
    // the bottom left.
    switch (edge) {
        case EdgeLeft:
        case EdgeBottomLeft:
            r.bottom = r.top + size.cy;
            r.left = r.right - size.cx;
            break;
        case EdgeRight:
        case EdgeBottom:
        case EdgeBottomRight:
            r.bottom = r.top + size.cy;
            r.right = r.left + size.cx;
            break;
        case EdgeTopLeft:
            r.top = r.bottom - size.cy;
            r.left = r.right - size.cx;
            break;
        case EdgeTop:
        case EdgeTopRight:
            r.top = r.bottom - size.cy;
            r.right = r.left + size.cx;
            break;
        default:
            break;
    }
    return r;
}

CRect SizingRect(int edge, const CRect& proposed, const CSize& ratio, const FrameMetrics& m) {
    CRect r = AspectLockedRect(edge, proposed, ratio, m);
    if (m.work.IsRectEmpty() || ratio.cx <= 0 || ratio.cy <= 0 || edge < EdgeLeft || edge > EdgeBottomRight)
        return r;
    // The sides the edge moves: the frame grows from its kept corner towards them.
    const bool growsLeft = edge == EdgeLeft || edge == EdgeBottomLeft || edge == EdgeTopLeft;
    const bool growsUp = edge == EdgeTop || edge == EdgeTopLeft || edge == EdgeTopRight;
    // AspectLockedRect limits the size but not the position. A frame growing right from 1500 in a
    // work area that ends at 1920 has 420 left.
    const LONG roomW = growsLeft ? r.right - m.work.left : m.work.right - r.left;
    const LONG roomH = growsUp ? r.bottom - m.work.top : m.work.bottom - r.top;
    if (r.Width() > roomW || r.Height() > roomH) {
        FrameMetrics room = m;
        // FitFrameSize reads only the width and height of work, so the origin can be 0.
        room.work = CRect(0, 0, std::max<LONG>(roomW, 0), std::max<LONG>(roomH, 0));
        const CSize size = FitFrameSize(r.Width() - m.extraW, r.Height() - m.extraH, ratio, room);
        if (growsLeft) r.left = r.right - size.cx;
        else r.right = r.left + size.cx;
        if (growsUp) r.top = r.bottom - size.cy;
        else r.bottom = r.top + size.cy;
    }
    // The smallest height may still exceed the room, so the frame is finally shifted, giving up
    // its fixed corner if it must.
    return KeepInsideWorkArea(r, m.work);
}

std::optional<CRect> SettledRect(const CRect& window, const CSize& ratio, const FrameMetrics& m) {
    if (ratio.cx <= 0 || ratio.cy <= 0) return std::nullopt;
    const int vw = window.Width() - m.extraW;
    const int vh = window.Height() - m.extraH;
    // One matching direction is enough because of rounding: at 9:16, 563 x 1000 gives 1001 from
    // the width but exactly 563 from the height. Requiring both would resize a window that already
    // fits.
    if (RescaleRounded(vw, ratio.cy, ratio.cx) == vh || RescaleRounded(vh, ratio.cx, ratio.cy) == vw)
        return std::nullopt;
    return SizingRect(EdgeBottomLeft, window, ratio, m);
}

int DraggedEdge(const CRect& before, const CRect& after) {
    const bool widthChanged = before.Width() != after.Width();
    const bool heightChanged = before.Height() != after.Height();
    // The edge that moved while the opposite one stayed; both moving (a
    // window manager resizing around the centre) counts as the right/bottom.
    const bool left = widthChanged && before.left != after.left && before.right == after.right;
    const bool right = widthChanged && !left;
    const bool top = heightChanged && before.top != after.top && before.bottom == after.bottom;
    const bool bottom = heightChanged && !top;
    if (top) return left ? EdgeTopLeft : right ? EdgeTopRight : EdgeTop;
    if (bottom) return left ? EdgeBottomLeft : right ? EdgeBottomRight : EdgeBottom;
    if (left) return EdgeLeft;
    if (right) return EdgeRight;
    return EdgeNone;
}

PaletteOffsets PalettePlacement(const CRect& drawButton, int scale, bool normalToolbarShown) {
    PaletteOffsets o;
    o.dy = drawButton.top - scale * 10 / 100;
    // At scale 100 and a button 40 wide, dx is -7 with the normal toolbar shown and -90 without
    // it.
    o.dx = normalToolbarShown ? -(scale * 7 / 100) : -drawButton.Width() - scale * 50 / 100;
    return o;
}

CRect ProportionalCenteredRect(const CRect& work, int ratioWidthNum, int ratioWidthDen, int ratioHeightNum,
                               int ratioHeightDen, const CSize& smallest, const CSize& largest, int scale) {
    if (scale <= 0) scale = 100;
    const int64_t workW = work.Width();
    const int64_t workH = work.Height();
    int64_t w = ratioWidthDen > 0 ? workW * ratioWidthNum / ratioWidthDen : workW;
    int64_t h = ratioHeightDen > 0 ? workH * ratioHeightNum / ratioHeightDen : workH;
    const auto limit = [scale](int64_t v, int lo, int hi) {
        const int64_t low = static_cast<int64_t>(lo) * scale / 100;
        const int64_t high = static_cast<int64_t>(hi) * scale / 100;
        if (v > high) return high;
        if (v < low) return low;
        return v;
    };
    // The limits are scaled up for the comparison and the result is divided back: at scale 150, a
    // width of 2000 is cut to 1521 and becomes 1014.
    w = limit(w, smallest.cx, largest.cx) * 100 / scale;
    h = limit(h, smallest.cy, largest.cy) * 100 / scale;
    // Centred in the work area itself: a task bar at the top or left moves its origin.
    const int left = work.left + static_cast<int>((workW - w) / 2);
    const int top = work.top + static_cast<int>((workH - h) / 2);
    return CRect(left, top, left + static_cast<int>(w), top + static_cast<int>(h));
}

CRect MainWindowFirstRect(const CRect& work, int scale) {
    // A 1920 x 1040 work area at scale 100 gives 1014 x 664, placed 453 from its left and 188 from
    // its top.
    return ProportionalCenteredRect(work, 1014, 1920, 664, 1040, CSize(856, 561), CSize(1014, 664), scale);
}

void ResizeSettler::OnResized(int64_t now, const CRect& before) {
    // Only the first resize of a series records the starting rectangle; later ones just restart
    // the quiet time.
    if (!m_pending) {
        m_start = before;
        m_pending = true;
    }
    m_last = now;
}

bool ResizeSettler::Settle(int64_t now) {
    if (!m_pending || now - m_last < m_quietMs) return false;
    // Cleared so that a series is reported once; the next OnResized starts a new one.
    m_pending = false;
    return true;
}

void OwnResizes::Asked(const CSize& size) {
    m_asked.push_back(size);
    if (m_asked.size() > kKept) m_asked.pop_front();
}

bool OwnResizes::Confirms(const CSize& size) {
    const auto it = std::find(m_asked.begin(), m_asked.end(), size);
    if (it == m_asked.end()) return false;
    // Older requests go together with the match: after asking for A, B and C, confirming B leaves
    // only C, and a late A is no longer recognised.
    m_asked.erase(m_asked.begin(), it + 1);
    return true;
}

CRect KeepInsideWorkArea(const CRect& rect, const CRect& work) {
    if (work.IsRectEmpty()) return rect;
    auto place = [](LONG start, LONG length, LONG lo, LONG hi) {
        // A rectangle too long for the area starts at its low edge. This also keeps the upper
        // bound below from dropping under lo, which std::clamp does not allow.
        if (length >= hi - lo) return lo;
        return std::clamp(start, lo, static_cast<LONG>(hi - length));
    };
    const LONG x = place(rect.left, rect.Width(), work.left, work.right);
    const LONG y = place(rect.top, rect.Height(), work.top, work.bottom);
    return CRect(x, y, x + rect.Width(), y + rect.Height());
}

CRect CenteredOn(const CSize& size, const CRect& area) {
    // A size larger than the area gives a negative offset and sticks out on both sides.
    const LONG x = area.left + (area.Width() - size.cx) / 2;
    const LONG y = area.top + (area.Height() - size.cy) / 2;
    return CRect(x, y, x + size.cx, y + size.cy);
}

CRect WorkAreaOf(HWND window) {
    MONITORINFO mi{};
    // GetMonitorInfoW needs the structure's size set before the call.
    mi.cbSize = sizeof(mi);
    if (!::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &mi)) return CRect();
    return CRect(mi.rcWork);
}

}  // namespace FramePlacement
