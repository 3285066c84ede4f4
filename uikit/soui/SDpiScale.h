#pragma once
// Screen scale of windows in percent of 96 dpi, and the toolkit's scale steps.
// UI thread.
#include "platform/WinTypes.h"

namespace SOUI {

// Rounds down to a toolkit step: 100, 125, ..., 300 (below 125 -> 100,
// 300 and above -> 300).
int NormalizeScale(int scale);

// The window's scale in percent of 96 dpi: the process's one scale, taken
// from the desktop at start (platform/qt/DesktopScale.h), the same for every
// window; without one, the window's DPI x 100 / 96 (integer division), 100
// when it cannot be read. A test override, when set, is returned instead.
int GetWindowDpiScale(HWND hwnd);
// percent > 0 sets the override; 0 removes it.
void SetDpiScaleOverride(int percent);

}  // namespace SOUI
