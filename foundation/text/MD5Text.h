#pragma once
// Hexadecimal MD5 texts of data, texts and files, and file comparison by
// digest. Re-entrant; any thread.
#include <string>

std::string MD5HexOfData(const char* data, int length, bool lowerCase);
// The bytes up to the NUL.
std::string MD5HexOfText(const char* text, bool lowerCase);
// The text narrowed to the OEM code page first.
std::wstring MD5HexOfWText(const wchar_t* text, bool lowerCase);
// The empty text when the file cannot be read whole.
std::wstring MD5HexOfFile(std::wstring path, bool lowerCase);
// Both files read whole and their digests equal; false when either cannot be read.
bool IsSameFile(const std::wstring& a, const std::wstring& b);
