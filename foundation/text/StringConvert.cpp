/*
 * Converts text between wide, UTF-8 and code-page forms through the CodePage functions. The
 * reporting forms run through one template that handles the temporary result and the error text;
 * conversions between two narrow forms go by way of wide text. The by-value forms call the
 * reporting ones without an error target and turn failure into the empty text.
 */
#include "foundation/text/StringConvert.h"

#include "foundation/text/StringFormat.h"
#include "platform/CodePage.h"
#include "platform/LastError.h"

namespace {

// Error texts are formatted into a 260-character buffer on Windows.
void StoreError(std::wstring* error, const std::wstring& text) {
    // Keeps 259 characters, which leaves the 260th for a terminator. The target is written only on
    // failure, so after a success it still holds whatever the caller had there.
    if (error) *error = text.substr(0, 259);
}

void SizeError(std::wstring* error, const wchar_t* name) {
    // GetLastError is evaluated as an argument, before FormatW runs, so formatting cannot disturb
    // the code being reported.
    StoreError(error, FormatW(L"Err:%ls,无法获取转换大小,%d", name, static_cast<int>(GetLastError())));
}

// convert fills a local result that is moved to out only on success; that is what keeps out
// unchanged when a conversion fails. name is the function name that appears in the error text.
template <class In, class Out, class Fn>
bool Convert(const In& source, Out& out, std::wstring* error, const wchar_t* name, Fn convert) {
    Out result;
    if (!convert(source, result)) {
        SizeError(error, name);
        return false;
    }
    out = std::move(result);
    return true;
}

}  // namespace

bool Unicode2Utf8(const std::wstring& source, std::string& out, std::wstring* error) {
    return Convert(source, out, error, L"Unicode2Utf8", [](const std::wstring& s, std::string& o) {
        o = CodePage::WideToUtf8(s);
        // The lambda reports success unconditionally, so this direction does not produce an error
        // text; the same holds for Utf82Unicode. Only the code-page conversions can return false.
        return true;
    });
}

bool Utf82Unicode(const std::string& source, std::wstring& out, std::wstring* error) {
    return Convert(source, out, error, L"Utf82Unicode", [](const std::string& s, std::wstring& o) {
        o = CodePage::Utf8ToWide(s);
        return true;
    });
}

bool Acsi2WideByte(const std::string& source, std::wstring& out, std::wstring* error) {
    return Convert(source, out, error, L"Acsi2WideByte", [](const std::string& s, std::wstring& o) {
        return CodePage::NarrowToWide(CodePage::Kind::Ansi, s, o);
    });
}

bool WideByte2Acsi(const std::wstring& source, std::string& out, std::wstring* error) {
    return Convert(source, out, error, L"WideByte2Acsi", [](const std::wstring& s, std::string& o) {
        return CodePage::WideToNarrow(CodePage::Kind::Oem, s, o);
    });
}

// source is fully read into wide before out is written, so both may be the same string. If the
// first half fails, the error text names Acsi2WideByte, not this function.
bool Acsi2Utf8(const std::string& source, std::string& out, std::wstring* error) {
    std::wstring wide;
    if (!Acsi2WideByte(source, wide, error)) return false;
    return Unicode2Utf8(wide, out, error);
}

bool Utf82Acsi(const std::string& source, std::string& out, std::wstring* error) {
    std::wstring wide;
    if (!Utf82Unicode(source, wide, error)) return false;
    return WideByte2Acsi(wide, out, error);
}

std::string Unicode2Utf8Str(const std::wstring& source) {
    std::string out;
    return Unicode2Utf8(source, out, nullptr) ? out : std::string();
}

std::wstring Utf82UnicodeStr(const std::string& source) {
    std::wstring out;
    return Utf82Unicode(source, out, nullptr) ? out : std::wstring();
}

std::wstring Acsi2WideByteStr(const std::string& source) {
    std::wstring out;
    return Acsi2WideByte(source, out, nullptr) ? out : std::wstring();
}

std::string WideByte2AcsiStr(const std::wstring& source) {
    std::string out;
    return WideByte2Acsi(source, out, nullptr) ? out : std::string();
}

std::string Acsi2Utf8Str(const std::string& source) {
    std::string out;
    return Acsi2Utf8(source, out, nullptr) ? out : std::string();
}

std::string Utf82AcsiStr(const std::string& source) {
    std::string out;
    return Utf82Acsi(source, out, nullptr) ? out : std::string();
}

std::string WideToUtf8(const std::wstring& source) { return CodePage::WideToUtf8(source); }

std::wstring ToWString(const std::wstring& source) { return source; }

// Reads what() as ANSI text. The variant below reads it as UTF-8, so the choice depends on how the
// thrower encoded its message.
std::wstring GetExceptionText(const std::exception& e) { return Acsi2WideByteStr(e.what()); }

std::wstring GetExceptionTextUtf8(const std::exception& e) { return Utf82UnicodeStr(e.what()); }
