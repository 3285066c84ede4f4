/*
 * Implements slicing, searching, case and formatting helpers on top of std::wstring, with int
 * positions in place of size_t ones. Searches turn npos into -1, and slices clamp their arguments,
 * so out-of-range input gives a shorter or empty string. Both formatting methods share FormatList
 * and keep the starting and ending of the va_list to themselves.
 */
#include "uikit/soui/SouiDefs.h"

#include <cwctype>
#include <vector>

namespace SOUI {

SStringW SStringW::Mid(int start, int n) const {
    if (start < 0) start = 0;
    // substr throws for a start past the end, so that case returns an empty string first.
    if (static_cast<size_t>(start) >= size()) return SStringW();
    return SStringW(substr(static_cast<size_t>(start), n < 0 ? npos : static_cast<size_t>(n)));
}

SStringW SStringW::Right(int n) const {
    if (n <= 0) return SStringW();
    if (static_cast<size_t>(n) >= size()) return *this;
    return SStringW(substr(size() - static_cast<size_t>(n)));
}

int SStringW::Find(const wchar_t* what, int start) const {
    size_t pos = find(what, start < 0 ? 0 : static_cast<size_t>(start));
    return pos == npos ? -1 : static_cast<int>(pos);
}

int SStringW::Find(wchar_t c, int start) const {
    size_t pos = find(c, start < 0 ? 0 : static_cast<size_t>(start));
    return pos == npos ? -1 : static_cast<int>(pos);
}

int SStringW::ReverseFind(wchar_t c) const {
    size_t pos = rfind(c);
    return pos == npos ? -1 : static_cast<int>(pos);
}

SStringW& SStringW::MakeLower() {
    for (auto& c : *this) c = static_cast<wchar_t>(std::towlower(c));
    return *this;
}

SStringW& SStringW::Trim() {
    size_t b = 0, e = size();
    while (b < e && std::iswspace(at(b))) ++b;
    while (e > b && std::iswspace(at(e - 1))) --e;
    *this = SStringW(substr(b, e - b));
    return *this;
}

int SStringW::CompareNoCase(const wchar_t* other) const {
    const wchar_t* a = c_str();
    const wchar_t* b = other ? other : L"";
    for (;; ++a, ++b) {
        wint_t ca = std::towlower(*a), cb = std::towlower(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        // Both characters are equal here, so 0 means the strings ended together; a shorter string
        // has already sorted first through its terminator.
        if (!ca) return 0;
    }
}

namespace {
std::wstring FormatList(const wchar_t* fmt, va_list args) {
    std::vector<wchar_t> buf(256);
    for (;;) {
        va_list copy;
        // vswprintf uses up the list it is given, so each retry needs a fresh copy.
        va_copy(copy, args);
        int n = std::vswprintf(buf.data(), buf.size(), fmt, copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < buf.size()) return std::wstring(buf.data(), static_cast<size_t>(n));
        if (buf.size() > (1u << 24)) return std::wstring();  // a conversion glibc refuses
        // Failure does not tell the needed length, so the buffer grows blindly: 256, 1024, 4096
        // and so on.
        buf.resize(buf.size() * 4);
    }
}
}  // namespace

void SStringW::Format(const wchar_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    *this = SStringW(FormatList(fmt, args));
    va_end(args);
}

SStringW SStringW::Fmt(const wchar_t* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    SStringW s(FormatList(fmt, args));
    va_end(args);
    return s;
}

}  // namespace SOUI
