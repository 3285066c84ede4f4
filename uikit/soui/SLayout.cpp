/*
 * Turns the text of pos and gravity attributes into the values a layout works with. ParsePos
 * splits at commas and hands each part to ParseItem, which reads a leading sign for the kind of
 * reference and then a length; one bad part refuses the whole text.
 */
#include "uikit/soui/SLayout.h"

namespace SOUI {

namespace {
bool ParseItem(SStringW text, SPosItem& item, bool allowSize) {
    text.Trim();
    if (text.IsEmpty()) return false;
    wchar_t c = text[0];
    SStringW rest = text.Mid(1);
    switch (c) {
    case L'-': item.type = SPosItem::Far; break;
    case L'|': item.type = SPosItem::Center; break;
    case L'[': item.type = SPosItem::PrevFar; break;
    case L'{': item.type = SPosItem::PrevNear; break;
    case L']': item.type = SPosItem::NextNear; break;
    case L'}': item.type = SPosItem::NextFar; break;
    case L'@':
        if (!allowSize) return false;
        item.type = SPosItem::Size;
        break;
    default:
        item.type = SPosItem::Absolute;
        rest = text;
        break;
    }
    rest.Trim();
    // After a centre or sibling sign a minus is taken off here, since a specified length cannot be
    // negative: "[-5" becomes PrevFar, 5, negative. "--5" is refused, as Far already counts
    // backwards.
    if (item.type != SPosItem::Absolute && item.type != SPosItem::Far && !rest.IsEmpty() && rest[0] == L'-') {
        item.negative = true;
        rest = rest.Mid(1);
    }
    if (!rest.IsEmpty() && rest.back() == L'%') {
        // A percentage goes with no sign: "50%" is read, "-50%" is refused.
        if (item.type != SPosItem::Absolute) return false;
        item.type = SPosItem::Percent;
        item.percent = std::wcstof(rest.c_str(), nullptr);
        return true;
    }
    SLayoutSize v;
    if (!v.Parse(rest) || !v.isSpecified()) return false;
    item.value = v;
    return true;
}
}  // namespace

bool SLayoutParam::ParsePos(const SStringW& value) {
    std::vector<SStringW> parts;
    SStringW rest = value;
    while (true) {
        int comma = rest.Find(L',');
        if (comma < 0) {
            parts.push_back(rest);
            break;
        }
        parts.push_back(rest.Left(comma));
        rest = rest.Mid(comma + 1);
    }
    if (parts.size() != 2 && parts.size() != 4) return false;
    std::vector<SPosItem> items(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!ParseItem(parts[i], items[i], i >= 2)) return false;
    }
    // Replaced only once all parts are read, so a bad text leaves the old pos in place.
    pos = std::move(items);
    return true;
}

bool SLayoutParam::HasNextRef() const {
    for (auto& p : pos)
        if (p.type == SPosItem::NextNear || p.type == SPosItem::NextFar) return true;
    return false;
}

int ParseGravity(const SStringW& value) {
    // Both axes share the numbers, so "top" gives the same value as "left"; an unknown word gives
    // G_Undefined.
    if (EqualNoCase(value, L"left") || EqualNoCase(value, L"top")) return G_Left;
    if (EqualNoCase(value, L"center") || EqualNoCase(value, L"middle")) return G_Center;
    if (EqualNoCase(value, L"right") || EqualNoCase(value, L"bottom")) return G_Right;
    return G_Undefined;
}

}  // namespace SOUI
