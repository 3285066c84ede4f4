#pragma once
// Colour tests on screen pixels (0xRRGGBB in the low 24 bits) that the
// whole-program runs share.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Each of red, green and blue within tolerance of the colour's.
inline bool NearColour(uint32_t p, uint32_t c, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((c >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

inline int CountNear(const std::vector<uint32_t>& pixels, uint32_t colour, int tolerance) {
    return static_cast<int>(
        std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return NearColour(p, colour, tolerance); }));
}
