/*
 * Paths are handled mainly as text, but PathSplit, PathGetExt and PathGetParentDir also ask the
 * disk whether the path is an existing folder, so the same text can give another result once that
 * folder exists. PathToNative and PathFromNative form the UTF-8 border to the system.
 * PathFormatDir gives folder results their final "/", and PathChangeExt builds on PathSplit, which
 * builds on PathGetFull.
 */
#include "foundation/utility/PathUtil.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "foundation/text/StringConvert.h"
#include "foundation/text/StringFormat.h"
#include "platform/CodePage.h"
#include "platform/XdgDirs.h"

namespace fs = std::filesystem;

namespace {

bool IsNativeDir(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The last component starts after the last "/".
size_t NameStart(const std::wstring& path) {
    size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? 0 : slash + 1;
}

// The extension's dot within the last component, or npos.
size_t ExtDot(const std::wstring& path) {
    size_t start = NameStart(path);
    size_t dot = path.rfind(L'.');
    // In "/a.b/c" the dot is at 2 but the name starts at 5, so there is no extension.
    return (dot == std::wstring::npos || dot < start) ? std::wstring::npos : dot;
}

}  // namespace

std::string PathToNative(const std::wstring& path) { return CodePage::WideToUtf8(path); }

std::wstring PathFromNative(const std::string& path) { return CodePage::Utf8ToWide(path); }

void PathToBackslash(std::wstring&) {}

void PathNormalize(std::wstring& path) { PathToBackslash(path); }

std::wstring PathToSlash(const std::wstring& path) { return path; }

void PathAddSlash(std::wstring& path) {
    // An empty path stays empty, since adding "/" would turn it into the root.
    if (!path.empty() && path.back() != L'/') path += L'/';
}

void PathFormatDir(std::wstring& path) {
    PathAddSlash(path);
    PathNormalize(path);
}

std::wstring PathRemoveTrailingSlash(std::wstring& path) {
    if (!path.empty() && path.back() == L'/') path.pop_back();
    return path;
}

void PathNormalizeCase(std::wstring& path) {
    PathNormalize(path);
    // The program never changes its locale, so this folds ASCII letters only.
    for (wchar_t& c : path) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    PathRemoveTrailingSlash(path);
}

std::wstring PathNormalizeCopy(const std::wstring& path) {
    std::wstring copy(path);
    PathNormalizeCase(copy);
    return copy;
}

// Compares text alone: links and ".." are not resolved, while ASCII case and one final "/" are
// ignored, so "/tmp/A/" equals "/tmp/a".
bool PathIsSame(const std::wstring& a, const std::wstring& b) {
    std::wstring na = PathNormalizeCopy(a);
    std::wstring nb = PathNormalizeCopy(b);
    if (na.empty() || nb.empty()) return false;
    return na == nb;
}

bool PathGetFull(const wchar_t* name, std::wstring& out) {
    if (!name) return false;
    out.clear();
    std::wstring text(name);
    if (text.empty()) return true;
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(PathToNative(text)), ec);
    // Still true, with an empty out, so callers have to test out as well, as PathSplit does.
    if (ec) return true;
    out = PathFromNative(full.lexically_normal().string());
    return true;
}

bool PathGetFullNormal(const wchar_t* name, std::wstring& out) {
    bool ok = PathGetFull(name, out);
    PathNormalize(out);
    return ok;
}

bool PathSplit(const wchar_t* path, std::wstring& drive, std::wstring& folder, std::wstring& name, std::wstring& ext,
               std::wstring& lastFolderName, std::wstring& driveAndFolder) {
    // The outputs are cleared before path is read, so path must not point into one of them.
    drive.clear();
    folder.clear();
    name.clear();
    ext.clear();
    lastFolderName.clear();
    driveAndFolder.clear();
    std::wstring full;
    if (!PathGetFullNormal(path, full) || full.empty()) return false;
    // An existing folder gets its "/", which puts its own name into folder and leaves name and ext
    // empty. Without that, "/home/u" would split into "/home/" and "u".
    if (IsNativeDir(PathToNative(full))) PathFormatDir(full);

    size_t start = NameStart(full);
    folder = full.substr(0, start);
    std::wstring file = full.substr(start);
    // The last dot decides: "a.tar.gz" gives "a.tar" and ".gz", and ".profile" gives an empty
    // name.
    size_t dot = file.rfind(L'.');
    if (dot == std::wstring::npos) {
        name = file;
    } else {
        name = file.substr(0, dot);
        ext = file.substr(dot);
    }
    PathFormatDir(folder);

    // The last non-empty piece of the folder.
    size_t end = folder.size();
    while (end > 0 && folder[end - 1] == L'/') --end;
    // For "/home/u/" end is 7, the slash before it is at 5, and begin becomes 6, giving "u". For
    // the root end is 0 and begin 1, so lastFolderName stays empty.
    size_t begin = folder.rfind(L'/', end == 0 ? 0 : end - 1);
    begin = begin == std::wstring::npos ? 0 : begin + 1;
    if (end > begin) lastFolderName = folder.substr(begin, end - begin);

    driveAndFolder = drive + folder;
    return true;
}

// The result is absolute: "a.txt" with ".bak" in "/home/u" gives "/home/u/a.bak". newExt brings
// its own dot.
std::wstring PathChangeExt(const std::wstring& path, const std::wstring& newExt) {
    std::wstring drive, folder, name, ext, last, driveAndFolder;
    if (!PathSplit(path.c_str(), drive, folder, name, ext, last, driveAndFolder)) return {};
    return driveAndFolder + name + newExt;
}

std::wstring PathGetExt(const std::wstring& path) {
    // The disk decides for a name such as "v1.2": an existing folder has no extension, otherwise
    // it is ".2".
    if (path.empty() || IsNativeDir(PathToNative(path))) return {};
    size_t dot = ExtDot(path);
    return dot == std::wstring::npos ? std::wstring() : path.substr(dot);
}

std::wstring PathGetFileName(const std::wstring& path, bool withoutExt) {
    // The last element; a folder written with its trailing "/" keeps it.
    std::wstring copy(path);
    // Stepping over the final "/" makes the search find the one before the name: "/a/b/" gives
    // "b/". The root stays "/".
    size_t end = copy.size();
    if (end > 1 && copy[end - 1] == L'/') --end;
    size_t slash = end == 0 ? std::wstring::npos : copy.rfind(L'/', end - 1);
    if (slash != std::wstring::npos && copy.size() > 1) copy = copy.substr(slash + 1);
    if (withoutExt) {
        size_t dot = ExtDot(copy);
        if (dot != std::wstring::npos) copy.erase(dot);
    }
    return copy;
}

std::wstring PathGetParentDir(const std::wstring& path) {
    std::wstring copy(path);
    PathNormalize(copy);
    // An existing folder counts as its own parent and comes back unchanged; "/a/b.txt" gives
    // "/a/".
    if (copy.size() <= 1 || IsNativeDir(PathToNative(copy))) return copy;
    // Remove the last element; the root keeps its "/".
    std::wstring rest = copy;
    if (rest.back() == L'/') rest.pop_back();
    size_t slash = rest.rfind(L'/');
    if (slash == std::wstring::npos) return {};
    rest = slash == 0 ? L"/" : rest.substr(0, slash);
    PathFormatDir(rest);
    return rest;
}

bool PathAppendName(const std::wstring& path, const wchar_t* name, int mode, std::wstring& out) {
    out.clear();
    // With a trailing "/" left on, the stem would be empty and the folder's name would not be
    // extended.
    std::wstring trimmed(path);
    while (!trimmed.empty() && trimmed.back() == L'/') trimmed.pop_back();
    std::wstring add = name ? name : L"";
    std::wstring reason;
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(PathToNative(trimmed)), ec);
    if (ec) {
        reason = Acsi2WideByteStr(ec.message());
    } else {
        std::wstring stem = PathFromNative(full.stem().string());
        std::wstring extension = PathFromNative(full.extension().string());
        std::wstring newStem;
        // For "/v/clip.mp4" and "_x" the modes give "_xclip.mp4", "clip_x.mp4" and "_xclip_x.mp4".
        // An unknown mode sets reason, which leads to the failure return below.
        switch (mode) {
            case 0: newStem = add + stem; break;
            case 1: newStem = stem + add; break;
            case 2: newStem = add + stem + add; break;
            default: reason = FormatW(L"未知路径操作类型,%d", mode); break;
        }
        if (reason.empty()) {
            fs::path result = full.parent_path() / fs::path(PathToNative(newStem + extension));
            out = PathFromNative(result.generic_string());
            return true;
        }
    }
    out = L"PathAppendName->" + reason;
    return false;
}

bool GetModulePath(std::wstring& out) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return false;
    out = PathFromNative(std::string(buf, static_cast<size_t>(n)));
    return true;
}

bool GetModuleDir(std::wstring& out) {
    std::wstring path;
    if (!GetModulePath(path)) return false;
    size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) return false;
    out = path.substr(0, slash);
    PathFormatDir(out);
    // For a program directly in the root, as "/prog", the cut leaves an empty text that
    // PathFormatDir does not change.
    if (out.empty()) out = L"/";
    return true;
}

bool GetSystemDir(std::wstring& out) {
    if (!IsNativeDir("/usr/bin")) return false;
    out = L"/usr/bin/";
    return true;
}

bool GetCurrentDir(std::wstring& out) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return false;
    out = PathFromNative(cwd.string());
    PathAddSlash(out);
    return true;
}

std::wstring GetSysTempDir() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = (env && *env) ? env : "/tmp";
    char resolved[PATH_MAX];
    // realpath also makes a relative TMPDIR absolute. A TMPDIR that does not resolve gives an
    // empty result, not "/tmp".
    if (!realpath(dir.c_str(), resolved) || !IsNativeDir(resolved)) return {};
    std::wstring out = PathFromNative(resolved);
    PathFormatDir(out);
    return out;
}

std::wstring GetLocalAppDataDir() {
    std::wstring out = PathFromNative(XdgDirs::DataHome());
    PathFormatDir(out);
    return out;
}
