#pragma once
// A length of a layout: a number with a unit (px, dp, dip, sp; dp is scaled
// by the host's scale), or one of the two special sizes -1 (wrap the content)
// and -2 (match the parent). A number without a unit takes the default unit,
// which the program sets to dp at start-up.
#include "uikit/soui/SouiDefs.h"

namespace SOUI {

class SLayoutSize {
public:
    enum Unit { px = 0, dp, dip, sp };
    static constexpr float SIZE_WRAP_CONTENT = -1.f;
    static constexpr float SIZE_MATCH_PARENT = -2.f;

    SLayoutSize() = default;
    SLayoutSize(float value, Unit unit) : fSize(value), unit(unit) {}

    // "12", "12dp", "-1", "-2", "10.5px". False when the text is no length.
    bool Parse(const SStringW& text);
    static SLayoutSize FromText(const SStringW& text);

    bool isWrapContent() const { return fSize == SIZE_WRAP_CONTENT; }
    bool isMatchParent() const { return fSize == SIZE_MATCH_PARENT; }
    bool isSpecified() const { return fSize >= 0.f; }
    // Pixels at a scale in percent (100 = 96 dpi); rounds to nearest.
    int toPixelSize(int scale) const;
    SStringW toString() const;

    static void setDefUnit(Unit u);
    static Unit defUnit();

    float fSize = SIZE_WRAP_CONTENT;
    Unit unit = px;
};

}  // namespace SOUI
