#pragma once
// printf-style formatting into std::wstring / std::string.
//
// Formats are glibc's: in a wide format "%s" means *narrow* text, so wide
// texts are written "%ls"; 64-bit integers "%lld". Arguments must be scalars
// or pointers (passing a std::wstring by value is a compile error, not a crash).
#include <cstdarg>
#include <string>
#include <type_traits>

std::wstring FormatWV(const wchar_t* format, va_list args);
std::string FormatAV(const char* format, va_list args);
std::wstring FormatWImpl(const wchar_t* format, ...);
std::string FormatAImpl(const char* format, ...);

namespace format_detail {
template <class T>
inline constexpr bool kPrintfArg = std::is_arithmetic_v<std::decay_t<T>> || std::is_pointer_v<std::decay_t<T>> ||
                                   std::is_enum_v<std::decay_t<T>> || std::is_null_pointer_v<std::decay_t<T>>;
}

// The empty text when formatting fails; the buffer grows until the text fits.
template <class... Args>
std::wstring FormatW(const wchar_t* format, Args... args) {
    static_assert((format_detail::kPrintfArg<Args> && ...), "FormatW takes scalars and pointers only");
    return FormatWImpl(format, args...);
}

template <class... Args>
std::string FormatA(const char* format, Args... args) {
    static_assert((format_detail::kPrintfArg<Args> && ...), "FormatA takes scalars and pointers only");
    return FormatAImpl(format, args...);
}
