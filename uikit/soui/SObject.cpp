/*
 * Carries layout XML into objects and holds the text parsers that attribute code uses. InitFromXml
 * sends the node's attributes one by one through the virtual SetAttribute, so a derived class sees
 * a name before the base here, which rejects whatever reaches it.
 */
#include "uikit/soui/SObject.h"

#include <QString>
#include <cwchar>
#include <vector>

namespace SOUI {

SStringW Utf8ToW(const char* utf8) { return QString::fromUtf8(utf8 ? utf8 : "").toStdWString(); }
std::string WToUtf8(const SStringW& text) { return QString::fromStdWString(text).toStdString(); }

HRESULT SObject::SetAttribute(const SStringW&, const SStringW&, BOOL) { return E_ATTR_UNKNOWN; }

BOOL SObject::InitFromXml(pugi::xml_node node) {
    // The result of SetAttribute is dropped, so an unknown attribute does not stop the load; the
    // rest still apply in document order.
    for (pugi::xml_attribute a : node.attributes()) SetAttribute(Utf8ToW(a.name()), Utf8ToW(a.value()), TRUE);
    OnInitFinished(node);
    return TRUE;
}

bool ParseBool(const SStringW& value) {
    SStringW v = value;
    v.Trim();
    return !(v == L"0" || v.CompareNoCase(L"false") == 0 || v.IsEmpty());
}

int ParseInt(const SStringW& value) {
    SStringW v = value;
    v.Trim();
    return static_cast<int>(std::wcstol(v.c_str(), nullptr, 0));
}

namespace {
std::vector<int> Numbers(const SStringW& value) {
    std::vector<int> out;
    const wchar_t* p = value.c_str();
    while (*p) {
        wchar_t* end = nullptr;
        long v = std::wcstol(p, &end, 10);
        // Text that is not a number ends the list but keeps what came before: "4, 8 x" gives {4,
        // 8}.
        if (end == p) break;
        out.push_back(static_cast<int>(v));
        p = end;
        while (*p == L' ' || *p == L'\t') ++p;
        if (*p == L',') ++p;
        while (*p == L' ' || *p == L'\t') ++p;
    }
    return out;
}
}  // namespace

bool ParseRect(const SStringW& value, RECT& rc) {
    auto n = Numbers(value);
    // "5" sets all four sides to 5, and "4,8" gives left and right 4, top and bottom 8.
    if (n.size() == 1) rc = RECT{n[0], n[0], n[0], n[0]};
    else if (n.size() == 2) rc = RECT{n[0], n[1], n[0], n[1]};
    else if (n.size() >= 4) rc = RECT{n[0], n[1], n[2], n[3]};
    else return false;
    return true;
}

bool ParseSize(const SStringW& value, SIZE& sz) {
    auto n = Numbers(value);
    if (n.size() < 2) return false;
    sz = SIZE{n[0], n[1]};
    return true;
}

}  // namespace SOUI
