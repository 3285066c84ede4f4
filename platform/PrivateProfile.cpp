/*
 * Reads and edits INI files as a list of lines. Decode picks the encoding from the BOM and splits
 * the text, Parse classifies one line at a time, and Encode joins the lines again in the same
 * encoding. Each read loads the file anew and keeps no cache; the buffer-filling functions build
 * on PrivateProfile and cut the result to size. A write runs Decode, ApplyWrite and Encode inside
 * one AtomicFile::Update call, and ApplyWrite's result decides whether anything is written back.
 * When section or key names repeat, look-ups and edits both use the first match.
 */
#include "platform/PrivateProfile.h"

#include <locale.h>
#include <wctype.h>

#include <cerrno>

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"

namespace {

enum class Encoding { Ansi, Utf16LE, Utf16BE, Utf8Bom };

struct Line {
    std::wstring text;
    std::wstring eol;  // L"\r\n", L"\n" or empty for a last line without one
};

// Line texts and endings are kept as decoded, so that joining them gives back the same text; the
// BOM is left out and recorded only by encoding.
struct Document {
    Encoding encoding = Encoding::Ansi;
    std::vector<Line> lines;
};

enum class Kind { Other, Section, Key };

struct ParsedLine {
    Kind kind = Kind::Other;
    std::wstring name;
    std::wstring value;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f'; }

std::wstring TrimBlanks(const std::wstring& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Names compare without regard to case in every script, as Windows does.
locale_t FoldLocale() {
    // Built once on first use and kept for the life of the process. If C.UTF-8 cannot be had, the
    // C locale takes over; ASCII letters fold the same either way, since Fold handles them itself.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

wchar_t Fold(wchar_t c) {
    if (c < 0x80) return (c >= L'A' && c <= L'Z') ? c + 32 : c;
    return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), FoldLocale()));
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

// Classifies a line by its first non-blank character. A header without a closing bracket still
// counts, so "[Main" names the section Main, and text after the bracket is ignored. A line without
// '=' is a key with an empty value.
ParsedLine Parse(const std::wstring& text) {
    ParsedLine p;
    size_t b = 0;
    while (b < text.size() && IsBlank(text[b])) ++b;
    if (b == text.size() || text[b] == L';') return p;
    if (text[b] == L'[') {
        size_t close = text.find(L']', b + 1);
        p.kind = Kind::Section;
        p.name = TrimBlanks(text.substr(b + 1, close == std::wstring::npos ? std::wstring::npos : close - b - 1));
        return p;
    }
    p.kind = Kind::Key;
    size_t eq = text.find(L'=', b);
    if (eq == std::wstring::npos) {
        p.name = TrimBlanks(text.substr(b));
        return p;
    }
    p.name = TrimBlanks(text.substr(b, eq - b));
    p.value = TrimBlanks(text.substr(eq + 1));
    // Blanks were trimmed before this test, so those inside the quotes survive: " x " in quotes
    // gives a value of three characters. The size check keeps a lone quote from matching itself as
    // both ends.
    if (p.value.size() >= 2 && (p.value[0] == L'"' || p.value[0] == L'\'') && p.value.back() == p.value[0]) {
        p.value = p.value.substr(1, p.value.size() - 2);
    }
    return p;
}

// ---- bytes <-> lines ----

void AppendUnit(std::wstring& out, uint32_t& pendingHigh, uint16_t unit) {
    // pendingHigh carries a high surrogate from one call to the next, 0 meaning none. D83D
    // followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, stored as one wchar_t.
    if (pendingHigh != 0) {
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00)));
            pendingHigh = 0;
            return;
        }
        // A lone high surrogate is kept as it is so that the bytes survive a rewrite.
        out.push_back(static_cast<wchar_t>(pendingHigh));
        pendingHigh = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        pendingHigh = unit;
        return;
    }
    out.push_back(static_cast<wchar_t>(unit));
}

std::wstring DecodeUtf16(const std::string& bytes, size_t start, bool littleEndian) {
    std::wstring out;
    out.reserve((bytes.size() - start) / 2);
    uint32_t pendingHigh = 0;
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<uint8_t>(bytes[i]);
        const auto b1 = static_cast<uint8_t>(bytes[i + 1]);
        AppendUnit(out, pendingHigh, littleEndian ? static_cast<uint16_t>(b0 | (b1 << 8))
                                                  : static_cast<uint16_t>((b0 << 8) | b1));
    }
    if (pendingHigh != 0) out.push_back(static_cast<wchar_t>(pendingHigh));
    return out;
}

void PutUnit(std::string& out, uint16_t unit, bool littleEndian) {
    const char lo = static_cast<char>(unit & 0xFF);
    const char hi = static_cast<char>(unit >> 8);
    if (littleEndian) {
        out.push_back(lo);
        out.push_back(hi);
    } else {
        out.push_back(hi);
        out.push_back(lo);
    }
}

// Reverses AppendUnit: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D and lower ten
// bits DE00. Surrogates kept as single characters lie below 0x10000 and go out unchanged; a value
// above 0x10FFFF becomes U+FFFD.
void EncodeUtf16(const std::wstring& text, std::string& out, bool littleEndian) {
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            PutUnit(out, static_cast<uint16_t>(0xD800 + (c >> 10)), littleEndian);
            PutUnit(out, static_cast<uint16_t>(0xDC00 + (c & 0x3FF)), littleEndian);
        } else {
            PutUnit(out, static_cast<uint16_t>(c > 0xFFFF ? 0xFFFD : c), littleEndian);
        }
    }
}

// Buffer sizes are counted in these units although a wchar_t holds a whole code point here.
size_t Utf16Units(wchar_t c) { return static_cast<uint32_t>(c) >= 0x10000 ? 2 : 1; }

Document Decode(const std::string& bytes) {
    Document doc;
    std::wstring text;
    auto byteAt = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    if (bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) {
        doc.encoding = Encoding::Utf16LE;
        text = DecodeUtf16(bytes, 2, true);
    } else if (bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) {
        doc.encoding = Encoding::Utf16BE;
        text = DecodeUtf16(bytes, 2, false);
    } else if (bytes.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
        doc.encoding = Encoding::Utf8Bom;
        text = CodePage::Utf8ToWide(bytes.substr(3));
    } else {
        doc.encoding = Encoding::Ansi;
        CodePage::NarrowToWide(CodePage::Kind::Ansi, bytes, text);
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find(L'\n', start);
        Line line;
        if (nl == std::wstring::npos) {
            line.text = text.substr(start);
            start = text.size();
        } else {
            // Only a CR directly before the LF belongs to the ending: a, CR, LF, b becomes "a"
            // with CR LF and "b" with no ending. The end > start test keeps an empty line from
            // looking at the character before its own start.
            size_t end = nl;
            if (end > start && text[end - 1] == L'\r') --end;
            line.text = text.substr(start, end - start);
            line.eol = text.substr(end, nl + 1 - end);
            start = nl + 1;
        }
        doc.lines.push_back(std::move(line));
    }
    return doc;
}

std::string Encode(const Document& doc) {
    std::wstring text;
    for (const Line& line : doc.lines) {
        text += line.text;
        text += line.eol;
    }
    std::string out;
    switch (doc.encoding) {
    case Encoding::Utf16LE:
        out = "\xFF\xFE";
        out.reserve(2 + text.size() * 2);
        EncodeUtf16(text, out, true);
        break;
    case Encoding::Utf16BE:
        out = "\xFE\xFF";
        EncodeUtf16(text, out, false);
        break;
    case Encoding::Utf8Bom:
        out = "\xEF\xBB\xBF" + CodePage::WideToUtf8(text);
        break;
    case Encoding::Ansi:
        CodePage::WideToNarrow(CodePage::Kind::Ansi, text, out);
        break;
    }
    return out;
}

// ---- look-ups and edits ----

// Index of the first section header of that name, or npos.
size_t FindSection(const Document& doc, const std::wstring& app) {
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        ParsedLine p = Parse(doc.lines[i].text);
        if (p.kind == Kind::Section && SameName(p.name, app)) return i;
    }
    return std::wstring::npos;
}

// Returns the index just past the section: the next header or the line count. Comments and blank
// lines before the next header therefore belong to this section and go with it when it is deleted.
size_t SectionEnd(const Document& doc, size_t header) {
    size_t i = header + 1;
    while (i < doc.lines.size() && Parse(doc.lines[i].text).kind != Kind::Section) ++i;
    return i;
}

bool LoadDocument(const std::wstring& file, Document& doc) {
    std::string bytes;
    if (!AtomicFile::ReadAll(CodePage::WideToUtf8(file), bytes)) return false;
    doc = Decode(bytes);
    return true;
}

bool ContainsAny(const wchar_t* text, const wchar_t* chars) {
    for (; *text; ++text) {
        for (const wchar_t* c = chars; *c; ++c) {
            if (*text == *c) return true;
        }
    }
    return false;
}

// Without an ending on the preceding line, an appended line would run into it: a file ending in
// x=1 would then read x=1y=2.
void EnsureEol(Line& line) {
    if (line.eol.empty()) line.eol = L"\r\n";
}

// Returns true when the document changed.
bool ApplyWrite(Document& doc, const std::wstring& app, const wchar_t* key, const wchar_t* value) {
    // app must arrive trimmed, because FindSection compares it as given with the trimmed header
    // name.
    const size_t header = FindSection(doc, app);
    if (header == std::wstring::npos) {
        if (!key || !value) return false;  // nothing to delete
        if (!doc.lines.empty()) EnsureEol(doc.lines.back());
        doc.lines.push_back({L"[" + app + L"]", L"\r\n"});
        doc.lines.push_back({std::wstring(key) + L"=" + value, L"\r\n"});
        return true;
    }
    const size_t end = SectionEnd(doc, header);
    if (!key) {
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(header),
                        doc.lines.begin() + static_cast<std::ptrdiff_t>(end));
        return true;
    }
    const std::wstring keyName = TrimBlanks(key);
    size_t lastNonBlank = header;
    for (size_t i = header + 1; i < end; ++i) {
        const std::wstring& text = doc.lines[i].text;
        if (!TrimBlanks(text).empty()) lastNonBlank = i;
        ParsedLine p = Parse(text);
        if (p.kind == Kind::Key && SameName(p.name, keyName)) {
            if (!value) {
                doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
            std::wstring replaced = std::wstring(key) + L"=" + value;
            // The comparison covers the whole line, so x = 1 is rewritten as x=1, while an
            // identical line reports no change. A rewritten line keeps its own ending.
            if (replaced == text) return false;
            doc.lines[i].text = std::move(replaced);
            return true;
        }
    }
    if (!value) return false;
    EnsureEol(doc.lines[lastNonBlank]);
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(lastNonBlank + 1),
                     Line{std::wstring(key) + L"=" + value, L"\r\n"});
    return true;
}

// Copies text into a buffer of size UTF-16 units (terminator included).
DWORD CopyOut(const std::wstring& text, LPWSTR buffer, DWORD size) {
    // size must be at least 1, as size - 1 would wrap at 0; the caller rejects 0. With size 4,
    // "ab" followed by a character beyond 0xFFFF stops at two units, since 2 + 2 exceeds 3, and
    // the function returns 2.
    size_t units = 0, n = 0;
    while (n < text.size() && units + Utf16Units(text[n]) <= size - 1) {
        units += Utf16Units(text[n]);
        ++n;
    }
    text.copy(buffer, n);
    buffer[n] = L'\0';
    return static_cast<DWORD>(n);
}

// A list of names, each NUL-ended, then one more NUL; a list that does not
// fit is cut and still ends with two NULs.
DWORD CopyListOut(const std::vector<std::wstring>& names, LPWSTR buffer, DWORD size) {
    std::wstring joined;
    for (const auto& n : names) {
        joined += n;
        joined.push_back(L'\0');
    }
    size_t units = 0;
    for (wchar_t c : joined) units += Utf16Units(c);
    // joined already ends each name with a NUL, so one more unit completes the closing pair. The
    // names a and bc take 5 units and need a size of 6.
    if (units + 1 <= size) {
        joined.copy(buffer, joined.size());
        buffer[joined.size()] = L'\0';
        return static_cast<DWORD>(joined.size());
    }
    if (size < 2) {
        buffer[0] = L'\0';
        return 0;
    }
    // With size 5 that same list is cut to 3 units: a, NUL, b, and the two final NULs fill the
    // rest.
    size_t n = 0;
    units = 0;
    while (n < joined.size() && units + Utf16Units(joined[n]) <= size - 2) units += Utf16Units(joined[n++]);
    joined.copy(buffer, n);
    buffer[n] = L'\0';
    buffer[n + 1] = L'\0';
    return static_cast<DWORD>(n);
}

}  // namespace

namespace PrivateProfile {

// value is written only on success, so a caller's text survives a false result.
bool ReadValue(const std::wstring& file, const std::wstring& app, const std::wstring& key, std::wstring& value) {
    Document doc;
    if (!LoadDocument(file, doc)) return false;
    const std::wstring appName = TrimBlanks(app);
    const std::wstring keyName = TrimBlanks(key);
    const size_t header = FindSection(doc, appName);
    if (header == std::wstring::npos) return false;
    const size_t end = SectionEnd(doc, header);
    for (size_t i = header + 1; i < end; ++i) {
        ParsedLine p = Parse(doc.lines[i].text);
        if (p.kind == Kind::Key && SameName(p.name, keyName)) {
            value = std::move(p.value);
            return true;
        }
    }
    return false;
}

std::vector<std::wstring> SectionNames(const std::wstring& file) {
    std::vector<std::wstring> names;
    Document doc;
    if (!LoadDocument(file, doc)) return names;
    for (const Line& line : doc.lines) {
        ParsedLine p = Parse(line.text);
        if (p.kind == Kind::Section) names.push_back(p.name);
    }
    return names;
}

std::vector<std::wstring> KeyNames(const std::wstring& file, const std::wstring& app) {
    std::vector<std::wstring> names;
    Document doc;
    if (!LoadDocument(file, doc)) return names;
    const size_t header = FindSection(doc, TrimBlanks(app));
    if (header == std::wstring::npos) return names;
    const size_t end = SectionEnd(doc, header);
    for (size_t i = header + 1; i < end; ++i) {
        ParsedLine p = Parse(doc.lines[i].text);
        if (p.kind == Kind::Key) names.push_back(p.name);
    }
    return names;
}

}  // namespace PrivateProfile

DWORD GetPrivateProfileStringW(LPCWSTR app, LPCWSTR key, LPCWSTR defaultText, LPWSTR buffer, DWORD size,
                               LPCWSTR file) {
    if (!buffer || size == 0 || !file) return 0;
    if (!app) return CopyListOut(PrivateProfile::SectionNames(file), buffer, size);
    if (!key) return CopyListOut(PrivateProfile::KeyNames(file, app), buffer, size);
    std::wstring value;
    // A key that is present but empty yields an empty string here; the default serves only when
    // the look-up fails.
    if (PrivateProfile::ReadValue(file, app, key, value)) return CopyOut(value, buffer, size);
    // Windows drops trailing blanks of the default text.
    std::wstring def = defaultText ? defaultText : L"";
    while (!def.empty() && def.back() == L' ') def.pop_back();
    return CopyOut(def, buffer, size);
}

UINT GetPrivateProfileIntW(LPCWSTR app, LPCWSTR key, INT defaultValue, LPCWSTR file) {
    std::wstring value;
    if (!app || !key || !file || !PrivateProfile::ReadValue(file, app, key, value) || value.empty()) {
        return static_cast<UINT>(defaultValue);
    }
    // Parsing stops at the first character that is no digit of the base, so 12abc gives 12, and
    // text without leading digits gives 0, not the default. 0x1F gives 1 * 16 + 15 = 31.
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == L'-' || value[i] == L'+')) negative = value[i++] == L'-';
    unsigned base = 10;
    if (i + 1 < value.size() && value[i] == L'0' && (value[i + 1] == L'x' || value[i + 1] == L'X')) {
        base = 16;
        i += 2;
    }
    UINT result = 0;
    for (; i < value.size(); ++i) {
        const wchar_t c = value[i];
        unsigned digit;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<unsigned>(c - L'0');
        } else if (base == 16 && c >= L'a' && c <= L'f') {
            digit = static_cast<unsigned>(c - L'a' + 10);
        } else if (base == 16 && c >= L'A' && c <= L'F') {
            digit = static_cast<unsigned>(c - L'A' + 10);
        } else {
            break;
        }
        result = result * base + digit;
    }
    // Subtracting from 0u wraps, so -12 becomes the UINT that converts back to INT -12.
    return negative ? 0u - result : result;
}

BOOL WritePrivateProfileStringW(LPCWSTR app, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
    if (!app || !file || !*file) {
        SetLastError(87);  // ERROR_INVALID_PARAMETER
        return FALSE;
    }
    const std::wstring appName = TrimBlanks(app);
    if (ContainsAny(app, L"]\r\n") || (key && (ContainsAny(key, L"=\r\n") || TrimBlanks(key).empty() ||
                                               key[0] == L'[' || key[0] == L';')) ||
        (value && ContainsAny(value, L"\r\n"))) {
        SetLastError(87);
        return FALSE;
    }
    // The edit starts from the content that Update passes in, not from an earlier read; with a
    // null current, doc stays empty. Keep is returned when ApplyWrite changes nothing, so deleting
    // a missing key is no error in itself.
    const int rc = AtomicFile::Update(CodePage::WideToUtf8(file), [&](const std::string* current, std::string& next) {
        Document doc;
        if (current) doc = Decode(*current);  // a new file is narrow text, as on Windows
        if (!ApplyWrite(doc, appName, key, value)) return AtomicFile::Edit::Keep;
        next = Encode(doc);
        return AtomicFile::Edit::Write;
    });
    // rc is compared with errno values: the three refusals map to 5 and a missing path to 3.
    if (rc != 0) {
        SetLastError(rc == EACCES || rc == EPERM || rc == EROFS ? 5u : (rc == ENOENT ? 3u : static_cast<DWORD>(rc)));
        return FALSE;
    }
    return TRUE;
}
