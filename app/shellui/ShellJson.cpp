/*
 * Builds quoted literals in one pass over the text, replacing each character that could end or
 * break the string. The two results are not interchangeable: the script form uses \' and \x3c,
 * which JSON does not allow.
 */
#include "app/shellui/ShellJson.h"

#include <cstdio>

namespace shellui {

namespace {

std::wstring UnicodeEscape(wchar_t c) {
    wchar_t buffer[8];
    std::swprintf(buffer, 8, L"\\u%04x", static_cast<unsigned>(c));
    return buffer;
}

}  // namespace

std::wstring JsonString(const std::wstring& value) {
    std::wstring out = L"\"";
    for (wchar_t c : value) {
        switch (c) {
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default:
            if (c < 0x20) out += UnicodeEscape(c);
            else out += c;
        }
    }
    return out + L"\"";
}

std::wstring ScriptString(const std::wstring& value) {
    std::wstring out = L"'";
    for (wchar_t c : value) {
        switch (c) {
        case L'\'': out += L"\\'"; break;
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        // Hiding '<' keeps a text containing a closing script tag from ending the script element
        // around it.
        case L'<': out += L"\\x3c"; break;
        default:
            if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) out += UnicodeEscape(c);
            else out += c;
        }
    }
    return out + L"'";
}

}  // namespace shellui
