#include "foundation/text/UrlUtil.h"

#include "foundation/text/StringConvert.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A "%" at i followed by two hexadecimal digits.
bool IsEscapeAt(const std::string& text, size_t i) {
    return text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0;
}

bool IsAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes whose escape is kept as written when decoding: letters, digits and the
// characters that carry meaning inside an address.
bool KeepsEscape(unsigned char v) {
    if (IsAlnum(v)) return true;
    switch (v) {
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case ',': case '-':
        case '.': case '/': case ':': case ';': case '=': case '?': case '@': case '_':
            return true;
        default:
            return false;
    }
}

bool IsAscii(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Non-UTF-8 bytes are ANSI text. Pure ASCII is the same in every charset we
// accept, so it skips the conversion (which would also stop at a decoded NUL).
std::string AsUtf8(const std::string& decoded) {
    if (IsUtf8Text(decoded) || IsAscii(decoded)) return decoded;
    return Acsi2Utf8Str(decoded);
}

}  // namespace

bool IsUtf8Text(const std::string& text) {
    int pending = 0;
    bool allAscii = true;
    for (unsigned char b : text) {
        if (b & 0x80) allAscii = false;
        if (pending == 0) {
            if (b < 0x80) continue;
            if (b < 0xC0) return false;  // a continuation byte with nothing to continue
            int length;
            if (b >= 0xFC && b <= 0xFD) {
                length = 6;
            } else if (b >= 0xF8) {  // F8-FB, and FE/FF too
                length = 5;
            } else if (b >= 0xF0) {
                length = 4;
            } else if (b >= 0xE0) {
                length = 3;
            } else {
                length = 2;
            }
            pending = length - 1;
        } else {
            if (b < 0x80 || b > 0xBF) return false;
            --pending;
        }
    }
    return pending == 0 && !allAscii;
}

std::string UrlEncode(const std::string& text, bool keepUrl) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ') {
            out += "%20";
        } else if (c == '+') {
            out += "%2B";
        } else if (keepUrl && IsEscapeAt(text, i)) {
            out.append(text, i, 3);
            i += 2;
        } else if (IsAlnum(c) || c == '.' || c == '_' || c == '-' || c == '*' ||
                   (keepUrl && (c == '/' || c == ':' || c == '?' || c == '&' || c == '='))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string UrlDecodeKeepReserved(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (IsEscapeAt(text, i)) {
            unsigned char v = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            if (KeepsEscape(v)) {
                out += '%';  // the two digits follow as ordinary bytes
            } else {
                // "%2B" is an escaped plus sign and decodes to one; only a bare
                // "+" means a blank.
                out += static_cast<char>(v);
                i += 2;
            }
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string UrlNormalize(const std::string& address, bool keepDelimiters) {
    return UrlEncode(AsUtf8(UrlDecodeKeepReserved(address)), keepDelimiters);
}

std::string UrlDecodeToUtf8(const std::string& text) { return AsUtf8(UrlDecodeKeepReserved(text)); }

std::string MapToQueryString(const std::map<std::string, std::string>& pairs, bool encode) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out += '&';
        out += encode ? UrlEncode(key, false) : key;
        out += '=';
        out += encode ? UrlEncode(value, false) : value;
    }
    return out;
}

std::string MakeUrlWithQuery(const std::string& base, const std::map<std::string, std::string>& pairs, bool encode) {
    return base + "?" + MapToQueryString(pairs, encode);
}
