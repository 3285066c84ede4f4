/*
 * Derives file names from URLs and server text, and puts folder paths into one form for building
 * and checking destinations. Both name helpers return an empty text when no usable name is left.
 * Non-empty folder results end with "/", so a name can be appended directly.
 */
#include "foundation/http/HttpPathAndUrl.h"

#include <filesystem>
#include <system_error>

#include "foundation/text/StringConvert.h"
#include "foundation/text/UrlUtil.h"
#include "foundation/utility/PathUtil.h"
#include "platform/CodePage.h"

namespace httpdetail {

std::wstring UrlFileName(const std::string& url) {
    std::string decoded = UrlDecodeKeepReserved(UrlNormalize(url, true));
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
    // Both separators count: "..\dir/b.txt" gives "b.txt", while "dir/.." leaves ".." and is
    // refused.
    std::wstring base = sep == std::wstring::npos ? name : name.substr(sep + 1);
    if (base.empty() || base == L"." || base == L"..") return std::wstring();
    for (wchar_t c : base) {
        if (c < 0x20 || c == 0x7F || c == L'/' || c == L'\\') return std::wstring();
    }
    return base;
}

std::wstring AbsoluteFolder(const std::wstring& folder) {
    std::error_code ec;
    std::filesystem::path p(PathToNative(folder.empty() ? std::wstring(L"./") : folder));
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    if (ec) abs = p;
    // Normalised as text only, so "/a/b/../c" becomes "/a/c/" and symbolic links are not followed.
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
    const std::filesystem::path dir = std::filesystem::path(PathToNative(folder)).lexically_normal();
    const std::filesystem::path file = std::filesystem::path(PathToNative(path)).lexically_normal();
    const std::filesystem::path parent = file.parent_path();
    std::filesystem::path dirNoSlash = dir;
    // A folder "/a/b/" ends in an empty element, and parent_path() turns it into "/a/b", which
    // equals the parent of "/a/b/f.txt". The path "/a/b/../f.txt" normalises to "/a/f.txt" and
    // fails the test.
    if (!dir.has_filename()) dirNoSlash = dir.parent_path();
    return file.has_filename() && file.filename() != ".." && file.filename() != "." && parent == dirNoSlash;
}

}  // namespace httpdetail
