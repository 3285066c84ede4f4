#pragma once
// Window rectangles as Windows counts them, from Qt's widgets and screens.
// UI thread.
#include <QRect>

#include "platform/WinMessage.h"

class QScreen;
class QWidget;

namespace qtwindow {

RECT ToRect(const QRect& r);
bool IsEmpty(const RECT& r);
// A top-level window without the window manager's decorations (every host
// window of the toolkit draws its own): its whole window is its client area.
// Its rectangle is then never taken through Qt's frame margins, which Qt
// measures from the manager's frame window and can keep from a moment the
// manager was still setting the frame up: the window would be thought to be
// elsewhere than where it shows.
bool Undecorated(const QWidget* w);
// The whole window's rectangle on the screen, as Windows counts it (with the
// frame); a child's place in its parent.
QRect WholeWindowGeometry(const QWidget* w);
// Moves the whole window's top-left corner to (x, y).
void MoveWholeWindow(QWidget* w, int x, int y);
// Windows sizes count the frame; Qt sizes a top-level widget's client area.
void ResizeWholeWindow(QWidget* w, int cx, int cy);
// The screen's dots per inch as the program counts them (96 at 100 %).
UINT EffectiveDpi(const QScreen* screen);
// The screen with the largest share of r; else, by flags, the nearest one
// (by the distance between r and the screen), the primary one or none.
QScreen* PickScreen(const RECT& r, DWORD flags);

}  // namespace qtwindow
