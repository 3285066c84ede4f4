/*
 * Reads lengths from text, turns them into pixels and writes them back. A unit is settled in
 * Parse, so the default unit has to be set before the texts that rely on it are read.
 */
#include "uikit/soui/SLayoutSize.h"

#include <cmath>
#include <cwchar>

namespace SOUI {

namespace {
SLayoutSize::Unit g_defUnit = SLayoutSize::px;
}

void SLayoutSize::setDefUnit(Unit u) { g_defUnit = u; }
SLayoutSize::Unit SLayoutSize::defUnit() { return g_defUnit; }

bool SLayoutSize::Parse(const SStringW& raw) {
    SStringW text = raw;
    text.Trim();
    if (text.IsEmpty()) return false;
    wchar_t* end = nullptr;
    float v = std::wcstof(text.c_str(), &end);
    if (end == text.c_str()) return false;
    SStringW suffix(end);
    suffix.Trim();
    suffix.MakeLower();
    Unit u = g_defUnit;
    if (suffix == L"px") u = px;
    else if (suffix == L"dp") u = dp;
    else if (suffix == L"dip") u = dip;
    else if (suffix == L"sp") u = sp;
    else if (!suffix.IsEmpty()) return false;
    // Of the negative numbers only -1 and -2 pass, as the special sizes. The members are written
    // after this, so a refused text leaves them alone.
    if (v < 0.f && v != SIZE_WRAP_CONTENT && v != SIZE_MATCH_PARENT) return false;
    fSize = v;
    unit = u;
    return true;
}

SLayoutSize SLayoutSize::FromText(const SStringW& text) {
    SLayoutSize s;
    // Bad text gives a length of zero, not the wrap-content size of a fresh object.
    if (!s.Parse(text)) s = SLayoutSize(0.f, g_defUnit);
    return s;
}

int SLayoutSize::toPixelSize(int scale) const {
    if (!isSpecified()) return static_cast<int>(fSize);
    if (unit == px) return static_cast<int>(std::lround(fSize));
    // 15dp at scale 125 is 18.75 and gives 19.
    return static_cast<int>(std::floor(fSize * scale / 100.f + 0.5f));
}

SStringW SLayoutSize::toString() const {
    static const wchar_t* names[] = {L"px", L"dp", L"dip", L"sp"};
    if (!isSpecified()) return SStringW::Fmt(L"%d", static_cast<int>(fSize));
    return SStringW::Fmt(L"%g%ls", static_cast<double>(fSize), names[unit]);
}

}  // namespace SOUI
