#include "foundation/http/HttpPathAndUrl.h"

#include <sys/statvfs.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/text/StringConvert.h"
#include "platform/CodePage.h"

namespace httpdetail {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsKeptEscape(unsigned char v) {
    if ((v >= '0' && v <= '9') || (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z')) return true;
    return v != 0 && std::strchr("!$&'()*,-./:;=?@_", v) != nullptr;
}

// Well-formed multi-byte sequences and at least one byte of 0x80 or above.
bool IsUtf8Text(const std::string& bytes) {
    int pending = 0;
    bool allAscii = true;
    for (unsigned char b : bytes) {
        if (b & 0x80) allAscii = false;
        if (pending == 0) {
            if (b < 0x80) continue;
            if (b >= 0xFC && b <= 0xFD) pending = 5;
            else if (b >= 0xF8) pending = 4;
            else if (b >= 0xF0) pending = 3;
            else if (b >= 0xE0) pending = 2;
            else if (b >= 0xC0) pending = 1;
            else return false;
        } else {
            if (b < 0x80 || b > 0xBF) return false;
            --pending;
        }
    }
    return pending == 0 && !allAscii;
}

std::string EncodeKeepDelimiters(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ') { out += "%20"; continue; }
        if (c == '+') { out += "%2B"; continue; }
        if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.append(text, i, 3);
            i += 2;
            continue;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr("._-*/:?&=", c))) {
            out += static_cast<char>(c);
            continue;
        }
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

}  // namespace

std::string DecodeKeepReserved(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            const unsigned char v = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            if (IsKeptEscape(v)) {
                out += '%';
            } else {
                out += (v == '+') ? ' ' : static_cast<char>(v);
                i += 2;
            }
            continue;
        }
        out += (c == '+') ? ' ' : c;
    }
    return out;
}

std::string NormalizeUrl(const std::string& address) {
    std::string decoded = DecodeKeepReserved(address);
    if (!IsUtf8Text(decoded)) {
        std::string utf8;
        if (Acsi2Utf8(decoded, utf8)) decoded = utf8;
    }
    return EncodeKeepDelimiters(decoded);
}

std::wstring UrlFileName(const std::string& url) {
    std::string decoded = DecodeKeepReserved(NormalizeUrl(url));
    // The name ends where the query or the fragment begins.
    const size_t end = decoded.find_first_of("?#");
    if (end != std::string::npos) decoded.resize(end);
    const size_t scheme = decoded.find("://");
    if (scheme != std::string::npos) {
        // A bare host ("http://host") has no file name.
        if (decoded.find('/', scheme + 3) == std::string::npos) return std::wstring();
    }
    const size_t slash = decoded.find_last_of('/');
    std::string last = slash == std::string::npos ? decoded : decoded.substr(slash + 1);
    return Utf82UnicodeStr(last);
}

std::wstring SafeFileName(const std::wstring& name) {
    const size_t sep = name.find_last_of(L"/\\");
    std::wstring base = sep == std::wstring::npos ? name : name.substr(sep + 1);
    if (base.empty() || base == L"." || base == L"..") return std::wstring();
    for (wchar_t c : base) {
        if (c < 0x20 || c == 0x7F || c == L'/' || c == L'\\') return std::wstring();
    }
    return base;
}

std::string FsPath(const std::wstring& path) { return CodePage::WideToUtf8(path); }

std::wstring AbsoluteFolder(const std::wstring& folder) {
    std::error_code ec;
    std::filesystem::path p(FsPath(folder.empty() ? std::wstring(L"./") : folder));
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    if (ec) abs = p;
    std::string text = abs.lexically_normal().string();
    if (text.empty() || text.back() != '/') text += '/';
    return CodePage::Utf8ToWide(text);
}

std::wstring ParentFolder(const std::wstring& path) {
    const size_t sep = path.find_last_of(L'/');
    if (sep == std::wstring::npos) return std::wstring();
    return path.substr(0, sep + 1);
}

bool IsDirectlyInside(const std::wstring& folder, const std::wstring& path) {
    const std::filesystem::path dir = std::filesystem::path(FsPath(folder)).lexically_normal();
    const std::filesystem::path file = std::filesystem::path(FsPath(path)).lexically_normal();
    const std::filesystem::path parent = file.parent_path();
    std::filesystem::path dirNoSlash = dir;
    if (!dir.has_filename()) dirNoSlash = dir.parent_path();
    return file.has_filename() && file.filename() != ".." && file.filename() != "." && parent == dirNoSlash;
}

bool MakeFolders(const std::wstring& folder) {
    std::error_code ec;
    const std::filesystem::path p(FsPath(folder));
    std::filesystem::create_directories(p, ec);
    return std::filesystem::is_directory(p, ec);
}

bool EnoughFreeSpace(const std::wstring& path, uint64_t size) {
    std::filesystem::path p = std::filesystem::path(FsPath(path)).lexically_normal();
    std::error_code ec;
    // The file itself may not exist yet: ask about the nearest existing folder.
    while (!p.empty() && !std::filesystem::exists(p, ec)) {
        std::filesystem::path parent = p.parent_path();
        if (parent == p) break;
        p = parent;
    }
    if (p.empty()) p = ".";
    struct statvfs st {};
    if (statvfs(p.c_str(), &st) != 0) return false;
    const uint64_t freeBytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
    return freeBytes >= size;
}

}  // namespace httpdetail
