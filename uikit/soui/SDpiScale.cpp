#include "uikit/soui/SDpiScale.h"

#include "platform/WinMessage.h"

namespace SOUI {

namespace {
int g_override = 0;
}

int NormalizeScale(int scale) {
    if (scale < 125) return 100;
    if (scale >= 300) return 300;
    return scale / 25 * 25;
}

int GetWindowDpiScale(HWND hwnd) {
    if (g_override > 0) return g_override;
    UINT dpi = ::GetDpiForWindow(hwnd);
    return dpi ? static_cast<int>(dpi * 100u / 96u) : 100;
}

void SetDpiScaleOverride(int percent) { g_override = percent > 0 ? percent : 0; }

}  // namespace SOUI
