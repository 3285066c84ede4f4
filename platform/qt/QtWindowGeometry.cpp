/*
 * Converts between Qt's rectangles, which have inclusive corners and leave out the frame, and
 * Windows' ones, whose right and bottom are exclusive and whose sizes count it. It also picks the
 * screen for a rectangle and gives the DPI. The move and resize functions rest on the same
 * Undecorated test as WholeWindowGeometry, so what is set matches what is read back.
 */
#include "platform/qt/QtWindowGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform/qt/DesktopScale.h"

namespace qtwindow {

// QRect::right() is one less than the edge wanted here: x 10 and width 100 give right 110, not
// 109.
RECT ToRect(const QRect& r) { return RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

// True only for four zeros; {5, 5, 5, 5} has no area but does not count.
bool IsEmpty(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

bool Undecorated(const QWidget* w) {
    return w->isWindow() && (w->windowFlags().testFlag(Qt::FramelessWindowHint) ||
                             w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip);
}

QRect WholeWindowGeometry(const QWidget* w) {
    if (!w->isWindow() || Undecorated(w)) return w->geometry();
    return w->frameGeometry();
}

void MoveWholeWindow(QWidget* w, int x, int y) {
    if (Undecorated(w)) w->setGeometry(QRect(QPoint(x, y), w->size()));
    else w->move(x, y);
}

void ResizeWholeWindow(QWidget* w, int cx, int cy) {
    // With a frame of 816 x 639 around a client of 800 x 600, extra is 16 x 39, so asking for 1000
    // x 700 sets 984 x 661.
    QSize extra = WholeWindowGeometry(w).size() - w->size();
    w->resize(std::max(0, cx - extra.width()), std::max(0, cy - extra.height()));
}

// The process's one scale as a DPI, whichever screen the window is on; the
// screen's own only where no scale was taken (a test's own QApplication).
UINT EffectiveDpi(const QScreen* screen) {
    // Adding 50 rounds to the nearest: 110 % gives 10610 / 100 = 106.
    if (const int percent = DesktopScalePercent(); percent > 0) return static_cast<UINT>((percent * 96 + 50) / 100);
    if (!screen) return 96;
    return static_cast<UINT>(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
}

QScreen* PickScreen(const RECT& r, DWORD flags) {
    QRect want(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    // A rectangle without area becomes one pixel at its corner, so it can still lie on a screen.
    if (r.right <= r.left || r.bottom <= r.top) want = QRect(r.left, r.top, 1, 1);
    QScreen* best = nullptr;
    long long bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        QRect common = screen->geometry().intersected(want);
        long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (best || flags == MONITOR_DEFAULTTONULL) return best;
    if (flags == MONITOR_DEFAULTTONEAREST) {
        long long bestDistance = -1;
        for (QScreen* screen : QGuiApplication::screens()) {
            QRect g = screen->geometry();
            // The gap along one axis, 0 where the ranges overlap: a screen ending at 1919 and a
            // rectangle starting at 2000 give 81.
            long long dx = std::max({0, g.left() - want.right(), want.left() - g.right()});
            long long dy = std::max({0, g.top() - want.bottom(), want.top() - g.bottom()});
            long long distance = dx * dx + dy * dy;
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                best = screen;
            }
        }
        if (best) return best;
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace qtwindow
