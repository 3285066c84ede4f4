#include "foundation/text/StringFormat.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {
constexpr size_t kFastChars = 512;

// glibc's vswprintf has no counting mode and fails alike for a short buffer
// and a bad format. A memory stream sizes itself, so it tells the two apart
// in one pass; it is only needed when the text does not fit the fast buffer.
bool FormatToStream(const wchar_t* format, va_list args, std::wstring& out) {
    wchar_t* data = nullptr;
    size_t size = 0;
    FILE* stream = open_wmemstream(&data, &size);
    if (!stream) return false;
    const int n = std::vfwprintf(stream, format, args);
    const bool closed = std::fclose(stream) == 0;
    const bool ok = n >= 0 && closed && data;
    if (ok) out.assign(data);  // a NUL from %c cuts the text there
    std::free(data);
    return ok;
}
}  // namespace

std::wstring FormatWV(const wchar_t* format, va_list args) {
    if (!format) return std::wstring();
    wchar_t buf[kFastChars];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vswprintf(buf, kFastChars, format, copy);
    va_end(copy);
    if (n >= 0) return std::wstring(buf);
    std::wstring out;
    va_copy(copy, args);
    const bool ok = FormatToStream(format, copy, out);
    va_end(copy);
    return ok ? out : std::wstring();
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
