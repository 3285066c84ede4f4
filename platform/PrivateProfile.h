#pragma once
// The Windows profile functions over an INI file, so that config.ini written
// by the Windows program reads the same here and the reverse.
//
// File form: a UTF-16LE file with the BOM FF FE stays UTF-16LE (FE FF:
// UTF-16BE, EF BB BF: UTF-8, both kept as found); a file without a BOM is
// narrow text in the ANSI code page, and a file that a write creates is too
// (callers that want UTF-16 create the file with its BOM first). Section and
// key names compare case-insensitively with surrounding blanks and tabs
// trimmed; values are trimmed and lose one pair of enclosing quotes (" or ')
// on read; lines starting with ';' are comments. Writes change only the line
// concerned: a new key goes after the last non-blank line of its section, a
// new section at the end of the file, new lines end with CR LF, every other
// byte of the file stays as it was.
//
// Writes are atomic (a temporary file in the same folder renamed over the
// file) and serialised across threads and processes by an flock on the
// file's folder, so concurrent writers never lose each other's updates.
// Readers take no lock: they see the file before or after a write, never half
// of one. Any thread.
#include <string>
#include <vector>

#include "platform/WinTypes.h"

// Buffer sizes count UTF-16 code units, as on Windows, so that a value is cut
// where the Windows program cuts it (a surrogate pair is never split). The
// result counts the wide characters copied, without the terminator.
// app null: the section names, key null: the key names of the section, each
// ended by a NUL and the list by a second NUL.
DWORD GetPrivateProfileStringW(LPCWSTR app, LPCWSTR key, LPCWSTR defaultText, LPWSTR buffer, DWORD size,
                               LPCWSTR file);
// A decimal number with an optional sign, or hexadecimal after "0x"; the
// default for a missing key or an empty value.
UINT GetPrivateProfileIntW(LPCWSTR app, LPCWSTR key, INT defaultValue, LPCWSTR file);
// value null deletes the key, key null deletes the section with its keys.
// FALSE when the file cannot be written, or when a name or value holds a line
// break (or a key an '=', a section a ']'): such a text would not read back
// and could plant other keys in the file.
BOOL WritePrivateProfileStringW(LPCWSTR app, LPCWSTR key, LPCWSTR value, LPCWSTR file);

namespace PrivateProfile {

// The whole value of a key without any length limit; false when the file,
// section or key is missing.
bool ReadValue(const std::wstring& file, const std::wstring& app, const std::wstring& key, std::wstring& value);
std::vector<std::wstring> SectionNames(const std::wstring& file);
std::vector<std::wstring> KeyNames(const std::wstring& file, const std::wstring& app);

}  // namespace PrivateProfile
