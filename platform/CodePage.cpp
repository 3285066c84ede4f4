/*
 * Converts between wide and narrow text. UTF-8 is handled by the code here, and any other charset
 * goes through iconv with a handle opened for that one call. The only shared state is the pair of
 * charset names; a conversion copies the name it needs under the lock and then runs unlocked.
 * Input ends at its first NUL, and bad input is replaced rather than refused: false means that
 * iconv could not open the conversion, and out is then left untouched.
 */
#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace CodePage {
namespace {

std::mutex g_lock;
// Empty means the locale's charset is used; guarded by g_lock, as is g_oem.
std::string g_ansi;
std::string g_oem;

// ASCII-only upper-casing, so the process locale has no say in whether "utf-8" matches.
bool IsUtf8Name(const std::string& cs) {
    std::string up;
    for (char c : cs) up += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return up == "UTF-8" || up == "UTF8";
}

std::string LocaleCharset() {
    const char* cs = nl_langinfo(CODESET);
    // The C locale reports ASCII; a program started without a locale still
    // exchanges UTF-8 with everything around it, so treat that as UTF-8.
    if (!cs || !*cs || std::strcmp(cs, "ANSI_X3.4-1968") == 0 || std::strcmp(cs, "ASCII") == 0) return "UTF-8";
    return cs;
}

// Callers pass only valid code points. Each continuation byte carries six bits: U+20AC becomes E2
// 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

struct IconvHandle {
    iconv_t cd;
    IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        // iconv_open reports failure as -1, which iconv_close must not be given.
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

}  // namespace

void SetNarrowCharset(Kind kind, const std::string& charset) {
    std::lock_guard<std::mutex> g(g_lock);
    if (kind == Kind::Ansi) g_ansi = charset;
    if (kind == Kind::Oem) g_oem = charset;
}

std::string NarrowCharset(Kind kind) {
    if (kind == Kind::Utf8) return "UTF-8";
    std::lock_guard<std::mutex> g(g_lock);
    const std::string& set = kind == Kind::Ansi ? g_ansi : g_oem;
    return set.empty() ? LocaleCharset() : set;
}

std::string WideToUtf8(const std::wstring& in) {
    std::string out;
    out.reserve(in.size());
    for (wchar_t wc : in) {
        if (wc == 0) break;
        char32_t c = static_cast<char32_t>(wc);
        // Surrogates and values beyond Unicode have no UTF-8 form; a negative wchar_t also lands
        // here, as the cast makes it huge.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring Utf8ToWide(const std::string& in) {
    std::wstring out;
    out.reserve(in.size());
    const auto* p = reinterpret_cast<const unsigned char*>(in.c_str());
    const auto* end = p + std::strlen(in.c_str());
    while (p < end) {
        unsigned char b = *p;
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++p;
            continue;
        }
        int len = 0;
        char32_t c = 0;
        // Smallest value that needs this length. C0 80 decodes to 0, below 0x80, so it is refused
        // as overlong and gives two replacement characters, one per byte.
        char32_t min = 0;
        if ((b & 0xE0) == 0xC0) { len = 2; c = b & 0x1F; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { len = 3; c = b & 0x0F; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { len = 4; c = b & 0x07; min = 0x10000; }
        bool valid = len > 0 && end - p >= len;
        for (int i = 1; valid && i < len; ++i) {
            if ((p[i] & 0xC0) != 0x80) valid = false;
            else c = (c << 6) | (p[i] & 0x3F);
        }
        if (valid && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
        if (!valid) {
            out += static_cast<wchar_t>(0xFFFD);
            // Moves on by a single byte, so a valid character right after a broken lead byte is
            // still decoded.
            ++p;
            continue;
        }
        out += static_cast<wchar_t>(c);
        p += len;
    }
    return out;
}

bool NarrowToWide(Kind kind, const std::string& in, std::wstring& out) {
    std::string cs = NarrowCharset(kind);
    if (IsUtf8Name(cs)) {
        out = Utf8ToWide(in);
        return true;
    }
    IconvHandle h("WCHAR_T", cs.c_str());
    if (!h.ok()) return false;
    // iconv advances ip through this copy, which also ends at the first NUL as the UTF-8 path
    // does.
    std::string src(in.c_str());
    std::wstring result;
    char* ip = src.data();
    size_t il = src.size();
    wchar_t buf[256];
    while (il > 0) {
        char* op = reinterpret_cast<char*>(buf);
        size_t ol = sizeof(buf);
        size_t r = iconv(h.cd, &ip, &il, &op, &ol);
        // Even when iconv stops early, op marks the end of what it had already converted, so that
        // part is kept.
        result.append(buf, (reinterpret_cast<wchar_t*>(op) - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // Invalid or truncated sequence: one replacement character per bad byte.
            result += static_cast<wchar_t>(0xFFFD);
            ++ip;
            --il;
            // Puts the converter back to its initial state before the next byte.
            iconv(h.cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    out = std::move(result);
    return true;
}

bool WideToNarrow(Kind kind, const std::wstring& in, std::string& out) {
    std::string cs = NarrowCharset(kind);
    if (IsUtf8Name(cs)) {
        out = WideToUtf8(in);
        return true;
    }
    IconvHandle h(cs.c_str(), "WCHAR_T");
    if (!h.ok()) return false;
    std::wstring src(in.c_str());
    std::string result;
    char* ip = reinterpret_cast<char*>(src.data());
    size_t il = src.size() * sizeof(wchar_t);
    char buf[512];
    while (il > 0) {
        char* op = buf;
        size_t ol = sizeof(buf);
        size_t r = iconv(h.cd, &ip, &il, &op, &ol);
        result.append(buf, op - buf);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // One "?" per wide character the charset cannot hold; the step is a whole wchar_t so
            // that ip stays on a character boundary.
            result += '?';
            ip += sizeof(wchar_t);
            il -= il >= sizeof(wchar_t) ? sizeof(wchar_t) : il;
            iconv(h.cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Flush any shift state.
    char* op = buf;
    size_t ol = sizeof(buf);
    iconv(h.cd, nullptr, nullptr, &op, &ol);
    result.append(buf, op - buf);
    out = std::move(result);
    return true;
}

}  // namespace CodePage
