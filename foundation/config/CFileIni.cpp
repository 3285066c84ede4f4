/*
 * Turns typed values into text for the INI profile functions and back, using the path from SetFile
 * and the section from SetSection. Each writer ends in WritePrivateProfileStringW. The typed
 * readers, except ReadProfileInt, fetch their text through ReadString and then parse it, so they
 * share its length limit and its rule that an empty value counts as missing. Neither formatting
 * nor parsing of numbers depends on the user's locale.
 */
#include "foundation/config/CFileIni.h"

#include <locale.h>
#include <sys/stat.h>
#include <wchar.h>
#include <wctype.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>

#include "platform/PrivateProfile.h"
#include "foundation/text/StringConvert.h"

namespace {

constexpr DWORD kReadBufferUnits = 260;

// Numbers are read and written with '.' whatever the user's locale says, as
// the Windows program does.
locale_t CLocale() {
    // Created at the first call and kept for the life of the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// _wtoi and _wtoi64: leading white space, a sign, digits; out-of-range values
// give the nearest limit.
long long ParseInteger(const std::wstring& text, long long low, long long high) {
    errno = 0;
    // Parsing stops at the first character that is no digit, and wcstoll_l itself holds to the
    // 64-bit limits, so the two tests below matter only for narrower ranges. For int, "3000000000"
    // gives 2147483647, "12abc" gives 12 and "abc" gives 0.
    long long v = wcstoll_l(text.c_str(), nullptr, 10, CLocale());
    if (v < low) return low;
    if (v > high) return high;
    return v;
}

double ParseDouble(const std::wstring& text) { return wcstod_l(text.c_str(), nullptr, CLocale()); }

std::wstring FixedSix(double value) {
    // Room for any finite double: the greatest has 309 digits before the point, and sign, point
    // and six decimals bring it to 317.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, 6);
    if (res.ec != std::errc()) return L"";
    return std::wstring(buf, res.ptr);
}

}  // namespace

void CFileIni::SetFile(const wchar_t* path) {
    m_file = path ? path : L"";
    if (m_file.empty()) return;
    const std::string narrow = Unicode2Utf8Str(m_file);
    struct stat st {};
    if (::stat(narrow.c_str(), &st) == 0) return;
    // Same as opening with "w, ccs=UTF-16LE" and closing: the file holds only
    // the byte-order mark. O_EXCL: a file made meanwhile by another process
    // is left alone.
    FILE* f = std::fopen(narrow.c_str(), "wxe");
    if (!f) return;
    std::fwrite("\xFF\xFE", 1, 2, f);
    std::fclose(f);
}

bool CFileIni::WriteString(const wchar_t* key, const wchar_t* value) {
    // A null value deletes the key, as the profile function does.
    return WritePrivateProfileStringW(m_section.c_str(), key, value, m_file.c_str()) == 1;
}

bool CFileIni::WriteFormatted(const wchar_t* key, const std::wstring& text) {
    return WritePrivateProfileStringW(m_section.c_str(), key, text.c_str(), m_file.c_str()) == 1;
}

bool CFileIni::WriteInt(const wchar_t* key, int value) { return WriteFormatted(key, std::to_wstring(value)); }

bool CFileIni::WriteByte(const wchar_t* key, unsigned char value) {
    return WriteFormatted(key, std::to_wstring(static_cast<int>(value)));
}

bool CFileIni::WriteBool(const wchar_t* key, bool value) { return WriteFormatted(key, value ? L"1" : L"0"); }

bool CFileIni::WriteInt64(const wchar_t* key, long long value) { return WriteFormatted(key, std::to_wstring(value)); }

bool CFileIni::WriteFloat(const wchar_t* key, float value) {
    return WriteFormatted(key, FixedSix(static_cast<double>(value)));
}

bool CFileIni::WriteDouble(const wchar_t* key, double value) { return WriteFormatted(key, FixedSix(value)); }

bool CFileIni::WriteList(const wchar_t* key, const std::vector<std::wstring>& items, const wchar_t* separator) {
    std::wstring joined;
    for (const auto& item : items) {
        if (joined.empty()) {
            joined = item;
        } else {
            joined += separator ? separator : L"";
            joined += item;
        }
    }
    // The wstring overload never passes null, so an empty list stores an empty value instead of
    // deleting the key; ReadList then returns no items.
    return WriteString(key, joined);
}

std::wstring CFileIni::ReadString(const wchar_t* key, const std::wstring& defaultValue) {
    wchar_t buffer[kReadBufferUnits] = {};
    // With an empty default passed here, a count of 0 stands for a missing key and an empty value
    // alike. The count leaves out the terminator, which takes one of the 260 units.
    DWORD n = GetPrivateProfileStringW(m_section.c_str(), key, L"", buffer, kReadBufferUnits, m_file.c_str());
    if (n > 0) return std::wstring(buffer, n);
    return defaultValue;
}

bool CFileIni::ReadBool(const wchar_t* key, bool defaultValue) {
    std::wstring text = ReadString(key, L"");
    if (text.empty()) return defaultValue;
    // Numbers from 1 up are true; 0, negative numbers and text without leading digits are false,
    // whatever defaultValue says.
    return ParseInteger(text, INT_MIN, INT_MAX) >= 1;
}

int CFileIni::ReadInt(const wchar_t* key, int defaultValue) {
    std::wstring text = ReadString(key, L"");
    if (text.empty()) return defaultValue;
    return static_cast<int>(ParseInteger(text, INT_MIN, INT_MAX));
}

long long CFileIni::ReadInt64(const wchar_t* key, long long defaultValue) {
    std::wstring text = ReadString(key, L"");
    if (text.empty()) return defaultValue;
    return ParseInteger(text, LLONG_MIN, LLONG_MAX);
}

float CFileIni::ReadFloat(const wchar_t* key, float defaultValue) {
    std::wstring text = ReadString(key, L"");
    if (text.empty()) return defaultValue;
    return static_cast<float>(ParseDouble(text));
}

double CFileIni::ReadDouble(const wchar_t* key, double defaultValue) {
    std::wstring text = ReadString(key, L"");
    if (text.empty()) return defaultValue;
    return ParseDouble(text);
}

// Leaves the parsing to the profile function, so neither ReadString's buffer nor ParseInteger's
// clamping applies.
int CFileIni::ReadProfileInt(const wchar_t* key, int defaultValue) {
    return static_cast<int>(GetPrivateProfileIntW(m_section.c_str(), key, defaultValue, m_file.c_str()));
}

std::vector<std::wstring> CFileIni::ReadList(const wchar_t* key, const wchar_t* separator) {
    std::wstring text = ReadString(key, L"");
    if (text.empty()) return {};
    return Split(text, separator);
}

// The order shows in the result: " \ta" gives "a", but "\t a" gives " a", because the blanks were
// looked for while the tab still stood before them.
std::wstring CFileIni::Trim(std::wstring text) {
    if (text.empty()) return text;
    for (wchar_t c : {L' ', L'\t', L'\r', L'\n'}) {
        size_t n = 0;
        while (n < text.size() && text[n] == c) ++n;
        text.erase(0, n);
    }
    for (wchar_t c : {L' ', L'\t', L'\r', L'\n'}) {
        size_t n = text.size();
        while (n > 0 && text[n - 1] == c) --n;
        text.erase(n);
    }
    return text;
}

// A null or empty separator gives the whole text as one piece. With ",", the text "a, b," gives
// "a", "b" and an empty piece: after the second comma start is 5, the text's length, so the search
// ends and the last push adds an empty text.
std::vector<std::wstring> CFileIni::Split(const std::wstring& text, const wchar_t* separator) {
    std::vector<std::wstring> pieces;
    const std::wstring sep = separator ? separator : L"";
    size_t start = 0;
    size_t pos = sep.empty() ? std::wstring::npos : text.find_first_of(sep, start);
    while (pos != std::wstring::npos) {
        pieces.push_back(Trim(text.substr(start, pos - start)));
        start = pos + sep.size();
        pos = start < text.size() ? text.find_first_of(sep, start) : std::wstring::npos;
    }
    pieces.push_back(Trim(start < text.size() ? text.substr(start) : std::wstring()));
    return pieces;
}
