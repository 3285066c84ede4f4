/*
 * Integer geometry helpers: one scales a length by a percentage, the other shifts a rectangle into
 * a containing one.
 */
#include "foundation/ui/RectScale.h"

#include <cmath>

int ScaleByPercent(int value, int percent) {
    // Floor keeps rounding uniform below zero: (-5, 25) gives -0.75 and so -1, where a plain cast
    // would give 0.
    float v = static_cast<float>(value) * static_cast<float>(percent) / 100.0f + 0.5f;
    return static_cast<int>(std::floor(v));
}

BOOL FitRectInside(RECT* rc, const RECT* bounds) {
    if (!rc || !bounds) return FALSE;
    LONG w = rc->right - rc->left, h = rc->bottom - rc->top;
    if (w > bounds->right - bounds->left || h > bounds->bottom - bounds->top) return FALSE;
    if (rc->left < bounds->left) rc->left = bounds->left, rc->right = rc->left + w;
    if (rc->right > bounds->right) rc->right = bounds->right, rc->left = rc->right - w;
    if (rc->top < bounds->top) rc->top = bounds->top, rc->bottom = rc->top + h;
    if (rc->bottom > bounds->bottom) rc->bottom = bounds->bottom, rc->top = rc->bottom - h;
    return TRUE;
}
