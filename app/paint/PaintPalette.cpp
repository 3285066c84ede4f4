/*
 * Looks up a colour swatch by its number, counted from 1, and gives its window name or its packed
 * colour, both from one table row so that the two stay in step.
 */
#include "app/paint/PaintPalette.h"

namespace PaintPalette {

namespace {

struct Swatch {
    const wchar_t* name;
    uint8_t r, g, b;
};

// By "data" - 1; the swatch images show these colours.
constexpr Swatch kSwatches[kColorCount] = {
    {L"wnd_color_red", 0xED, 0x1C, 0x24},    {L"wnd_color_orange", 0xFF, 0x7F, 0x27},
    {L"wnd_color_yellow", 0xFF, 0xF2, 0x00}, {L"wnd_color_cyan", 0x22, 0xB1, 0x4C},
    {L"wnd_color_green", 0x3F, 0x48, 0xCC},  {L"wnd_color_blue", 0xA3, 0x49, 0xA4},
    {L"wnd_color_purple", 0x00, 0x00, 0x00},
};

}  // namespace

const wchar_t* SwatchName(int data) { return data >= 1 && data <= kColorCount ? kSwatches[data - 1].name : nullptr; }

// Number 1 (ED, 1C, 24) packs to 0xFF241CED. The 0 for a bad number cannot be mistaken for the
// black swatch, which is 0xFF000000.
SOUI::COLORREF SwatchColor(int data) {
    if (data < 1 || data > kColorCount) return 0;
    const Swatch& s = kSwatches[data - 1];
    return static_cast<SOUI::COLORREF>(s.r) | (static_cast<SOUI::COLORREF>(s.g) << 8) | (static_cast<SOUI::COLORREF>(s.b) << 16) |
           (SOUI::COLORREF{0xFF} << 24);
}

}  // namespace PaintPalette
