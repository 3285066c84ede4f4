#pragma once
#include <string>

// The "ANSI" and "OEM" code pages of the Windows design: on Linux both are the
// narrow charset of the locale (UTF-8 normally). Tests can set another charset
// (GBK, say) to reproduce the behaviour of a Chinese Windows.
namespace CodePage {

enum class Kind { Ansi, Oem, Utf8 };

// Called from any thread; the override is read under a lock.
void SetNarrowCharset(Kind kind, const std::string& charset);  // empty = locale default
std::string NarrowCharset(Kind kind);

// Conversions read up to the first NUL. Unmappable characters become '?'
// (narrowing) or U+FFFD (widening), as Windows does with default flags; false
// only when the charset itself is unknown.
bool NarrowToWide(Kind kind, const std::string& in, std::wstring& out);
bool WideToNarrow(Kind kind, const std::wstring& in, std::string& out);

// UTF-8 <-> UTF-32 wide text without iconv (the hot path: wire and JSON).
std::string WideToUtf8(const std::wstring& in);
std::wstring Utf8ToWide(const std::string& in);

}  // namespace CodePage
