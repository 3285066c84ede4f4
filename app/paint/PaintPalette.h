#pragma once
// What the drawing palette knows without its window: the seven swatch
// colours of the colour menus by their "data" value, and the rule that a
// press on the colour button which closed the open menu does not reopen it.
// UI thread only.
#include <climits>
#include <cstdint>

#include "uikit/soui/SouiDefs.h"

namespace PaintPalette {

inline constexpr int kColorCount = 7;

// The swatch window name of a "data" value 1..7; null outside.
const wchar_t* SwatchName(int data);
// The opaque toolkit colour (bytes R, G, B, A from the low byte up) of a
// "data" value 1..7; 0 outside.
SOUI::COLORREF SwatchColor(int data);

// Whether a press on the colour button opens the menu. The press that closes
// a menu arrives within a few milliseconds of its closing: it opens nothing
// and moves the stored time back so that the next press opens the menu.
class ColorMenuGate {
public:
    static constexpr int64_t kReopenGapMs = 50;
    bool ShouldOpen(int64_t nowMs) {
        if (nowMs - m_closedAtMs < kReopenGapMs) {
            m_closedAtMs = nowMs - kReopenGapMs;
            return false;
        }
        return true;
    }
    void MenuClosed(int64_t nowMs) { m_closedAtMs = nowMs; }

private:
    int64_t m_closedAtMs = INT64_MIN / 2;
};

}  // namespace PaintPalette
