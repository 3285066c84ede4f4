/*
 * Picks a window's scale from the first source that gives a positive percentage: the override,
 * then the desktop, then the window's own DPI.
 */
#include "uikit/soui/SDpiScale.h"

#include "platform/DesktopScaleRule.h"
#include "platform/WinMessage.h"
#include "platform/qt/DesktopScale.h"

namespace SOUI {

namespace {
int g_override = 0;
}

int NormalizeScale(int scale) { return platform::ToolkitScaleStep(scale); }

int GetWindowDpiScale(HWND hwnd) {
    if (g_override > 0) return g_override;
    // One scale for every window: the desktop's, taken at start.
    if (const int percent = DesktopScalePercent(); percent > 0) return percent;
    UINT dpi = ::GetDpiForWindow(hwnd);
    // A DPI of 144 gives 14400 / 96 = 150.
    return dpi ? static_cast<int>(dpi * 100u / 96u) : 100;
}

void SetDpiScaleOverride(int percent) { g_override = percent > 0 ? percent : 0; }

}  // namespace SOUI
