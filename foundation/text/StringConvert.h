#pragma once
// Conversions between the three text forms: wide text (std::wstring), UTF-8,
// and narrow text in the system's "ANSI"/"OEM" code pages (the locale charset
// here, see platform/CodePage.h). Conversions read up to the first NUL.
// Re-entrant; any thread.
#include <exception>
#include <string>

// Reporting forms: false on failure, out unchanged, and an "Err:..." text in
// *error when error is not null.
bool Unicode2Utf8(const std::wstring& source, std::string& out, std::wstring* error = nullptr);
bool Utf82Unicode(const std::string& source, std::wstring& out, std::wstring* error = nullptr);
bool Acsi2WideByte(const std::string& source, std::wstring& out, std::wstring* error = nullptr);
// Narrows into the OEM code page, not the ANSI one.
bool WideByte2Acsi(const std::wstring& source, std::string& out, std::wstring* error = nullptr);
bool Acsi2Utf8(const std::string& source, std::string& out, std::wstring* error = nullptr);
bool Utf82Acsi(const std::string& source, std::string& out, std::wstring* error = nullptr);

// By-value forms: the empty text on failure.
std::string Unicode2Utf8Str(const std::wstring& source);
std::wstring Utf82UnicodeStr(const std::string& source);
std::wstring Acsi2WideByteStr(const std::string& source);
std::string WideByte2AcsiStr(const std::wstring& source);
std::string Acsi2Utf8Str(const std::string& source);
std::string Utf82AcsiStr(const std::string& source);

std::string WideToUtf8(const std::wstring& source);
std::wstring ToWString(const std::wstring& source);
std::wstring GetExceptionText(const std::exception& e);
std::wstring GetExceptionTextUtf8(const std::exception& e);
