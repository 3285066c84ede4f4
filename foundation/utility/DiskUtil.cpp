/*
 * Answers questions about free disk space, creates and empties folders, takes paths apart and
 * writes desktop launchers. Wide paths are converted to native bytes just before a system call.
 * Space queries go through GetDiskSpace, which climbs to an existing folder before asking for the
 * volume's figures, while the drive search asks each mounted volume directly. Deletion works on
 * open folder descriptors that the recursive helper takes over and closes. The launcher code first
 * creates the missing folders, then escapes its texts in two layers.
 */
#include "foundation/utility/DiskUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/text/StringConvert.h"
#include "foundation/text/StringFormat.h"
#include "foundation/text/TextUtil.h"
#include "foundation/text/TimeText.h"
#include "foundation/utility/FileUtil.h"
#include "foundation/utility/PathUtil.h"
#include "platform/Mounts.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD kErrorInsufficientBuffer = 122;

// The nearest existing folder of an absolute path: the volume that would
// hold it.
std::string ExistingAncestor(const std::string& path) {
    // Normalizing works on the text alone, so ".." is resolved without looking at links. With only
    // /home/u present, "/home/u/new/x" climbs to "/home/u".
    fs::path p = fs::path(path).lexically_normal();
    std::error_code ec;
    while (!fs::exists(p, ec)) {
        fs::path parent = p.parent_path();
        // The root is its own parent and a relative path ends in an empty one; without this test
        // the loop would not end if neither exists.
        if (parent == p || parent.empty()) break;
        p = parent;
    }
    return p.string();
}

bool FreeSpaceOf(const std::string& root, uint64_t* freeForCaller, uint64_t* total) {
    struct statvfs st;
    // The outputs are written only on success. Below, f_bavail leaves out blocks reserved for
    // root, and both counts are in units of f_frsize, not f_bsize.
    if (statvfs(root.c_str(), &st) != 0) return false;
    *freeForCaller = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    *total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
    return true;
}

bool MakeOneDir(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool IsRealDir(int dirFd, const char* name) {
    struct stat st;
    // Not following links makes a link to a folder count as a non-folder, so EmptyFolder unlinks
    // it instead of descending into its target.
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Empties one folder (descriptor-relative, so a folder swapped for a link
// while we work is never followed). Entries whose names match pattern only,
// when one is given.
void EmptyFolder(int dirFd, const std::string& pattern, bool removeFolders) {
    // On success the stream owns dirFd and closedir releases it; on failure it still belongs to
    // this function, hence the explicit close. Callers must not close it in either case.
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return;
    }
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // With no flags, "*" also matches names that start with a dot, so hidden files are
        // included.
        if (!pattern.empty() && fnmatch(pattern.c_str(), name, 0) != 0) continue;
        if (IsRealDir(dirfd(dir), name)) {
            int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The empty pattern is deliberate: once a sub-folder's own name has matched,
            // everything inside it goes, whatever the names. The call also closes sub.
            if (sub >= 0) EmptyFolder(sub, std::string(), removeFolders);
            // This removes empty folders only, so one in which something could not be deleted
            // stays, without an error.
            if (removeFolders) unlinkat(dirfd(dir), name, AT_REMOVEDIR);
        } else {
            unlinkat(dirfd(dir), name, 0);  // files and links alike: a link goes, its target stays
        }
    }
    closedir(dir);
}

// Text for a freedesktop entry value: backslash, newline, tab and return
// escaped so that a value can never start a new key.
std::string DesktopValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// One quoted argument of an Exec line, before the value escaping above.
std::string ExecQuoted(const std::string& arg) {
    // A lone "%" would start a field code, so it is doubled. The argument a$b 5% becomes "a\$b
    // 5%%" here, and DesktopValue then doubles the backslash; a reader undoes the two layers in
    // reverse order.
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

std::string ExecArguments(const std::string& args) {
    std::string out;
    for (char c : args) {
        // Nothing is quoted here, so blanks still separate the arguments: -q 50% becomes -q 50%%.
        out += c;
        if (c == '%') out += '%';  // field codes are ours to not have
    }
    return out;
}

}  // namespace

bool GetDiskSpace(const std::wstring& path, uint64_t* freeForCaller, uint64_t* total, std::wstring& error) {
    uint64_t freeBytes = 0, totalBytes = 0;
    // Both outputs are optional and are zeroed first, so a caller that ignores the result reads 0
    // after a failure.
    if (freeForCaller) *freeForCaller = 0;
    if (total) *total = 0;
    error.clear();
    std::wstring p = path;
    PathNormalize(p);
    if (p.empty() || p[0] != L'/') {
        error = FormatW(L"Err:%ls,路径非法,%ls", L"GetDiskSpace", p.c_str());
        return false;
    }
    // Asking for an existing ancestor lets callers check a destination before they create it.
    std::string root = ExistingAncestor(PathToNative(p));
    if (!FreeSpaceOf(root, &freeBytes, &totalBytes)) {
        error = FormatW(L"Err:%ls,无法获取磁盘容量,%ls,%d", L"GetDiskSpace", PathFromNative(root).c_str(), errno);
        return false;
    }
    if (freeForCaller) *freeForCaller = freeBytes;
    if (total) *total = totalBytes;
    return true;
}

// A failed query counts as too little space. If size is UINT64_MAX - 1 and reserve is 10, the sum
// wraps to 8, which is below size, so need becomes UINT64_MAX.
bool HasEnoughDiskSpace(const std::wstring& path, uint64_t size, uint64_t reserve) {
    uint64_t freeBytes = 0, total = 0;
    std::wstring error;
    if (!GetDiskSpace(path, &freeBytes, &total, error)) return false;
    // Saturating: a huge request must not wrap into a small one.
    uint64_t need = size + reserve < size ? UINT64_MAX : size + reserve;
    return freeBytes >= need;
}

bool GetDiskFreeRatio(const std::wstring& path, float* ratio, std::wstring& error) {
    if (ratio) *ratio = 0;
    uint64_t freeBytes = 0, total = 0;
    if (!GetDiskSpace(path, &freeBytes, &total, error)) return false;
    // A volume that reports a size of 0 leaves the ratio at 0 and still succeeds.
    if (ratio && total > 0) *ratio = static_cast<float>(static_cast<double>(freeBytes) / static_cast<double>(total));
    return true;
}

std::wstring FindLargestDrive(bool probeWritable, int excludedDriveType) {
    uint64_t best = 0;
    std::wstring result;
    for (const Mounts::Volume& v : Mounts::List()) {
        if (v.driveType == excludedDriveType) continue;
        uint64_t freeBytes = 0, total = 0;
        if (!FreeSpaceOf(v.root, &freeBytes, &total)) continue;
        // Whole mebibytes are compared, so a volume with less than 1 MiB free yields 0 and can't
        // beat the initial best.
        uint64_t mb = freeBytes >> 20;
        if (mb <= best) continue;
        // The probe runs only for a volume that would take the lead, and best changes only after
        // it passes; otherwise a large read-only volume would hide a smaller writable one. The
        // name is appended directly, so the root must end with "/".
        if (probeWritable) {
            std::string probe = v.root + RandomStringA(8) + ".tmp";
            int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) continue;
            close(fd);
            unlink(probe.c_str());
        }
        best = mb;
        result = PathFromNative(v.root);
    }
    return result;
}

DWORD GetLogicalDrivesAsUser(DWORD length, wchar_t* buffer) {
    if (!buffer) return kErrorInsufficientBuffer;
    std::fill(buffer, buffer + length, L'\0');
    std::wstring list;
    for (const Mounts::Volume& v : Mounts::List()) {
        list += PathFromNative(v.root);
        list += L'\0';
    }
    // The extra one is the closing zero, which the fill above already supplied. Roots "/" and
    // "/home/" take 2 + 7 characters, so length must be at least 10.
    if (list.size() + 1 > length) return kErrorInsufficientBuffer;
    std::copy(list.begin(), list.end(), buffer);
    return 0;
}

bool IsFolderWritable(const std::wstring& folder) {
    if (folder.empty()) return false;
    std::wstring p = folder;
    PathFormatDir(p);
    if (!PathIsDir(p)) return false;
    std::wstring name;
    bool made = false;
    // O_EXCL refuses a name that already exists, so no file is overwritten. The name carries
    // milliseconds, and a later try gets a new one once the clock has moved on.
    for (int i = 0; i < 5 && !made; ++i) {
        name = FormatW(L"%ls%ls.txt", p.c_str(), FormatLocalTime(L"%.4d%.2d%.2d#%.2d-%.2d-%.2d.%.3d").c_str());
        int fd = open(PathToNative(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            made = true;
        }
    }
    if (!made || !FileExists(name)) return false;
    unlink(PathToNative(name).c_str());
    return true;
}

bool CreatePathFolders(std::wstring path) {
    // Starting at 1 skips the root's slash: "/a/b/c" tries "/a/", "/a/b/" and finally the whole
    // path. Failures on the way are ignored because the closing existence check decides.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != L'/') continue;
        std::wstring prefix = path.substr(0, i + 1);
        if (!PathExists(prefix)) MakeOneDir(PathToNative(prefix));
    }
    if (!path.empty() && !PathExists(path)) MakeOneDir(PathToNative(path));
    return PathExists(path);
}

std::wstring GetPathFolder(std::wstring path) {
    if (path.size() <= 1) return path;
    size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) return {};
    // "/a/b" gives "/a" and "/a" gives "/", but "/a/b/" gives "/a/b" because only the final slash
    // is cut; a bare name gives the empty text.
    return slash == 0 ? std::wstring(L"/") : path.substr(0, slash);
}

int MakeDirs(const wchar_t* path) {
    if (!path) return 22;
    std::wstring copy(path);
    if (PathIsDir(copy)) return 0;
    while (!copy.empty() && copy.back() == L'/') copy.pop_back();
    if (copy.empty()) return -1;
    std::string native = PathToNative(copy);
    // Level by level; the root ("/" at position 0) always exists.
    for (size_t i = 1; i < native.size(); ++i) {
        if (native[i] != '/') continue;
        std::string level = native.substr(0, i);
        // Stops at the first level that can't be made; levels created before it are left in place.
        if (access(level.c_str(), F_OK) != 0 && !MakeOneDir(level)) return -1;
    }
    if (MakeOneDir(native)) return 0;
    // mkdir also fails when the folder has appeared since the first check, for example from
    // another thread, and that still counts as success.
    return PathIsDir(copy) ? 0 : -1;
}

int MakeDirsA(const char* path) {
    if (!path) return 22;
    return MakeDirs(Acsi2WideByteStr(path).c_str());
}

int CreateFolderTree(const std::wstring& path) {
    if (PathExists(path)) return 0;
    if (path.empty() || path[0] != L'/') return -1;  // a full path is needed
    std::error_code ec;
    fs::create_directories(PathToNative(path), ec);
    // create_directories returns false when it had nothing to create, so success is judged by the
    // error code and the folder itself.
    return !ec && PathIsDir(path) ? 0 : -1;
}

int EnsureFileFolder(const wchar_t* filePath) {
    if (!filePath) return -1;
    if (PathExists(filePath)) return 0;
    std::wstring drive, folder, name, ext, last, driveAndFolder;
    if (!PathSplit(filePath, drive, folder, name, ext, last, driveAndFolder)) return -1;
    return CreateFolderTree(driveAndFolder) == 0 ? 0 : -1;
}

bool DeleteFolderContents(const wchar_t* folderOrPattern, bool removeFolders) {
    if (!folderOrPattern || !*folderOrPattern) return true;
    std::wstring s(folderOrPattern);
    // Text with neither "*." nor ".*" is taken as a folder name, even if it holds a "*" elsewhere.
    bool isPattern = s.find(L"*.") != std::wstring::npos || s.find(L".*") != std::wstring::npos;
    std::wstring base = s;
    std::string pattern;
    if (isPattern) {
        base = PathGetParentDir(s);
        std::wstring leaf = s.substr(s.rfind(L'/') == std::wstring::npos ? 0 : s.rfind(L'/') + 1);
        // fnmatch would demand a real dot for "*.*" and pass over a name such as "Makefile".
        pattern = leaf == L"*.*" ? std::string("*") : PathToNative(leaf);  // "*.*" means everything
    }
    // A pattern without a folder part works on the current directory.
    if (base.empty()) base = L".";
    int fd = open(PathToNative(base).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Hands fd over; EmptyFolder closes it.
    if (fd >= 0) EmptyFolder(fd, pattern, removeFolders);
    return true;
}

bool DeleteFolder(const wchar_t* folder, bool removeFolders) {
    if (!folder || !*folder) return false;
    DeleteFolderContents(folder, removeFolders);
    // rmdir needs an empty folder, so with removeFolders false a single sub-folder is enough to
    // make this fail.
    return rmdir(PathToNative(folder).c_str()) == 0;
}

namespace {

// The position of the separator before the last name, after dropping one
// trailing separator; npos when there is none or the path ended with two.
size_t LastNameSeparator(std::wstring& path) {
    if (path.size() < 2) return std::wstring::npos;
    // This shortens the caller's string too, so the returned position fits it: "/a/b/" becomes
    // "/a/b" with position 2. "/a/b//" still ends in a slash after the cut and is refused below.
    if (path.back() == L'/') path.pop_back();
    size_t pos = path.rfind(L'/');
    if (pos == std::wstring::npos || pos + 1 == path.size()) return std::wstring::npos;
    return pos;
}

}  // namespace

bool GetLastPathName(const std::wstring& path, std::wstring& name) {
    name.clear();
    std::wstring p = path;
    size_t pos = LastNameSeparator(p);
    if (pos == std::wstring::npos) return false;
    // "/a/b/" and "/a/b" both give "b".
    name = p.substr(pos + 1);
    return !name.empty();
}

bool GetPathParent(const std::wstring& path, std::wstring& parent) {
    std::wstring p = path;
    size_t pos = LastNameSeparator(p);
    if (pos == std::wstring::npos) return false;
    // The separator is kept, so "/a/b" gives "/a/". On failure parent keeps its old value, whereas
    // GetLastPathName clears its output.
    parent = p.substr(0, pos + 1);
    return true;
}

bool CreateShortcut(std::wstring linkPath, std::wstring target, std::wstring arguments, std::wstring description,
                    std::wstring iconPath, int /*iconIndex*/) {
    std::wstring folder = GetPathFolder(linkPath);
    if (!PathExists(folder)) CreatePathFolders(folder);
    if (!PathIsDir(folder)) return false;

    std::wstring title = PathGetFileName(linkPath, true);
    // Quoting must come before DesktopValue is applied to the whole line below, so that the
    // backslashes added here are escaped as well.
    std::string exec = ExecQuoted(PathToNative(target));
    if (!arguments.empty()) exec += " " + ExecArguments(Unicode2Utf8Str(arguments));
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + DesktopValue(Unicode2Utf8Str(title)) + "\n";
    if (!description.empty()) text += "Comment=" + DesktopValue(Unicode2Utf8Str(description)) + "\n";
    text += "Exec=" + DesktopValue(exec) + "\n";
    text += "Path=" + DesktopValue(PathToNative(folder)) + "\n";
    if (!iconPath.empty()) text += "Icon=" + DesktopValue(PathToNative(iconPath)) + "\n";
    text += "Terminal=false\n";
    // If the write succeeds but the mode change below fails, the result is false and the launcher
    // file remains.
    if (!FileWriteBytes(linkPath, text.data(), static_cast<uint32_t>(text.size()))) return false;
    // Desktops start only launchers marked executable.
    return chmod(PathToNative(linkPath).c_str(), 0755) == 0;
}
