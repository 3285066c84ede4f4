#include "foundation/text/StringFormat.h"

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {
// glibc's vswprintf has no counting mode: it fails when the buffer is short
// and also when the format is bad. Grow up to a bound, then give up (empty).
constexpr size_t kMaxFormatChars = 16u * 1024u * 1024u;
}  // namespace

std::wstring FormatWV(const wchar_t* format, va_list args) {
    if (!format) return std::wstring();
    std::vector<wchar_t> buf(512);
    while (buf.size() <= kMaxFormatChars) {
        va_list copy;
        va_copy(copy, args);
        int n = std::vswprintf(buf.data(), buf.size(), format, copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
            return std::wstring(buf.data());  // a NUL from %c cuts the text there
        }
        buf.assign(buf.size() * 4, L'\0');
    }
    return std::wstring();
}

std::string FormatAV(const char* format, va_list args) {
    if (!format) return std::string();
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
    va_copy(copy, args);
    int m = std::vsnprintf(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (m < 0) return std::string();
    return std::string(buf.data());
}

std::wstring FormatWImpl(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring r = FormatWV(format, args);
    va_end(args);
    return r;
}

std::string FormatAImpl(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string r = FormatAV(format, args);
    va_end(args);
    return r;
}
