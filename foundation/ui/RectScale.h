#pragma once
// Scaling a fixed size by the screen scale and keeping a rectangle inside
// another. Any thread.
#include "platform/WinTypes.h"

// floor(value x percent / 100 + 0.5) in single precision: (10, 125) -> 13,
// (7, 150) -> 11, (-3, 50) -> -1.
int ScaleByPercent(int value, int percent);

// Moves rc (keeping its size) so that it lies inside bounds: FALSE, and rc
// unchanged, when a pointer is null or rc is wider or taller than bounds.
BOOL FitRectInside(RECT* rc, const RECT* bounds);
