#pragma once
// Text measuring in a window's font, which only the toolkit can do. The
// toolkit installs its port at start-up; without one every text measures (0, 0).
#include <string>

#include "platform/WinTypes.h"

namespace SOUI {
class SWindow;
class IRenderTarget;
}  // namespace SOUI

class ITextMeasurePort {
public:
    virtual ~ITextMeasurePort() = default;
    // UI thread. Lays the text out as the window draws it, in the rectangle
    // (0, 0, 10000, 10000) with the window's alignment flags less their four
    // lowest bits plus DT_CALCRECT; the size is the computed right and bottom.
    virtual SIZE CalcWindowTextSize(SOUI::SWindow* window, SOUI::IRenderTarget* target, const std::wstring& text) = 0;
};

// Installed at start-up on the UI thread; null restores the default.
void SetTextMeasurePort(ITextMeasurePort* port);
// UI thread. Draws nothing.
SIZE CalcWindowTextSize(SOUI::SWindow* window, SOUI::IRenderTarget* target, const std::wstring& text);
