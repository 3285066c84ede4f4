/*
 * Turns mouse events seen by an application-wide event filter into a resize of one host window.
 * While idle, the filter asks the host which edges lie under the pointer and shows a matching
 * cursor; a left press there records the start rectangle and grabs the mouse. From then on each
 * move is computed from that start, offered through WM_SIZING and applied, until the left button
 * is released. m_edges tells whether a drag runs, and m_shapeEdges whether an override cursor is
 * pushed; the two change separately.
 */
#include "uikit/soui/SHostSizing.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

#include "uikit/soui/SHostWnd.h"

namespace SOUI {

SHostSizing::SHostSizing(SHostWnd* host, std::shared_ptr<bool> alive, QObject* parent)
    : QObject(parent), m_host(host), m_alive(std::move(alive)) {}

// Override cursors form a stack for the whole application, so one left behind would stay over its
// other windows too.
SHostSizing::~SHostSizing() {
    if (m_shapeEdges) QGuiApplication::restoreOverrideCursor();
}

// Top and bottom are tested first, each combined with a side: kTop | kLeft gives WMSZ_TOPLEFT. If
// opposite bits are both set, top and left win.
WPARAM SHostSizing::SizingEdge(int edges) {
    const bool left = edges & kLeft, right = edges & kRight;
    if (edges & kTop) return left ? WMSZ_TOPLEFT : right ? WMSZ_TOPRIGHT : WMSZ_TOP;
    if (edges & kBottom) return left ? WMSZ_BOTTOMLEFT : right ? WMSZ_BOTTOMRIGHT : WMSZ_BOTTOM;
    if (left) return WMSZ_LEFT;
    if (right) return WMSZ_RIGHT;
    return 0;
}

// The side opposite the dragged one stays fixed, also at the limit. With left 100, right 500 and a
// minimum width of 200, dragging the left edge by 350 gives min(450, 300) = 300 instead of pushing
// the right edge along.
RECT SHostSizing::Proposed(const RECT& start, int edges, const QPoint& delta, int minWidth, int minHeight) {
    RECT r = start;
    if (edges & kLeft) r.left = std::min(start.left + delta.x(), start.right - minWidth);
    if (edges & kRight) r.right = std::max(start.right + delta.x(), start.left + minWidth);
    if (edges & kTop) r.top = std::min(start.top + delta.y(), start.bottom - minHeight);
    if (edges & kBottom) r.bottom = std::max(start.bottom + delta.y(), start.top + minHeight);
    return r;
}

bool SHostSizing::eventFilter(QObject* obj, QEvent* ev) {
    const QEvent::Type type = ev->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::Leave)
        return false;
    // Must come before m_host is used: the filter can outlive the host.
    if (!*m_alive) return false;
    QWidget* top = m_host->GetHostWidget();
    auto* w = qobject_cast<QWidget*>(obj);
    if (!top || !w) return false;
    if (type == QEvent::Leave) {
        if (w == top && !m_edges) ShowShape(0);
        return false;
    }
    auto* me = static_cast<QMouseEvent*>(ev);
    const QPoint global = me->globalPosition().toPoint();
    if (m_edges) {
        // The resize runs: the grabbed mouse is ours alone.
        if (type == QEvent::MouseMove) {
            Follow(global);
        } else if (type == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
            // The release point may differ from that of the last move, so it is applied before the
            // drag ends.
            Follow(global);
            End();
        }
        return true;
    }
    if (w->window() != top) {
        // The filter also sees the program's other windows; a move over one of them drops the
        // resize shape.
        if (m_shapeEdges && type == QEvent::MouseMove) ShowShape(0);
        return false;
    }
    // Measured inside the window, never through where the window is thought
    // to be on the screen.
    const int edges = m_host->HitTestResizeEdges(w->mapTo(top, me->position().toPoint()));
    if (type == QEvent::MouseMove) {
        // With a button held, some other drag is going on and its pointer is left as it is.
        if (me->buttons() == Qt::NoButton) ShowShape(edges);
        return false;
    }
    if (type != QEvent::MouseButtonPress || me->button() != Qt::LeftButton || !edges) return false;
    Begin(top, edges, global);
    return true;
}

void SHostSizing::Begin(QWidget* top, int edges, const QPoint& global) {
    HWND hwnd = m_host->m_hWnd;
    // Without a start rectangle no drag begins, as m_edges stays 0.
    if (!::GetWindowRect(hwnd, &m_start)) return;
    m_edges = edges;
    m_pressAt = global;
    ShowShape(edges);
    top->grabMouse();
    ::SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
}

void SHostSizing::Follow(const QPoint& global) {
    HWND hwnd = m_host->m_hWnd;
    const CSize min = m_host->GetMinSize(m_host->GetScale());
    // Never smaller than the window's own margins.
    const CRect& margin = m_host->GetFrameMargin();
    // The extra 1 leaves at least a pixel between the margins: margins of 8 and 8 with no minimum
    // size give 17.
    const int minWidth = std::max<int>({1, min.cx, margin.left + margin.right + 1});
    const int minHeight = std::max<int>({1, min.cy, margin.top + margin.bottom + 1});
    // r is passed by address, so the window may change it while handling WM_SIZING; what comes
    // back is what gets applied.
    RECT r = Proposed(m_start, m_edges, global - m_pressAt, minWidth, minHeight);
    ::SendMessageW(hwnd, WM_SIZING, SizingEdge(m_edges), reinterpret_cast<LPARAM>(&r));
    RECT now{};
    ::GetWindowRect(hwnd, &now);
    // Skips the call when clamping or a correction leaves the window where it is.
    if (r.left == now.left && r.top == now.top && r.right == now.right && r.bottom == now.bottom) return;
    ::SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SHostSizing::End() {
    // Cleared first, so that events caused by releasing the mouse are no longer taken as part of
    // the drag.
    m_edges = 0;
    if (QWidget* top = m_host->GetHostWidget()) top->releaseMouse();
    ShowShape(0);
    ::SendMessageW(m_host->m_hWnd, WM_EXITSIZEMOVE, 0, 0);
}

// Keeps at most one override cursor of this object on the stack: the old one is popped before
// another is pushed, and an unchanged edge set does nothing.
void SHostSizing::ShowShape(int edges) {
    if (edges == m_shapeEdges) return;
    if (m_shapeEdges) QGuiApplication::restoreOverrideCursor();
    m_shapeEdges = edges;
    if (!edges) return;
    // Corners on the top-left to bottom-right diagonal have left and top both set or both clear
    // and get SizeFDiagCursor; the other two get SizeBDiagCursor.
    const bool horizontal = edges & (kLeft | kRight), vertical = edges & (kTop | kBottom);
    Qt::CursorShape shape = horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
    if (horizontal && vertical)
        shape = ((edges & kLeft) != 0) == ((edges & kTop) != 0) ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    QGuiApplication::setOverrideCursor(QCursor(shape));
}

}  // namespace SOUI
