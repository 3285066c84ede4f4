#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "foundation/text/StringFormat.h"
#include "foundation/utility/FileUtil.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/LocalTime.h"
#include "platform/XdgDirs.h"

namespace WinUtil {
namespace {

constexpr const wchar_t* kProductName = L"Tovanel";
constexpr const wchar_t* kProductFolder = L"Tovanel投屏";

bool MakeDir(const std::wstring& path) { return mkdir(PathToNative(path).c_str(), 0777) == 0; }

// Deletes every entry of folder that is not a folder; links to folders count
// as folders (they stay, and what they point to is never looked into).
void DeleteFilesIn(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    int dirFd = dirfd(dir);
    while (struct dirent* entry = readdir(dir)) {
        struct stat st;
        if (fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) continue;
        unlinkat(dirFd, entry->d_name, 0);
    }
    closedir(dir);
}

}  // namespace

std::wstring GetCommonAppDataDir() { return PathFromNative(XdgDirs::DataHome()); }

std::wstring GetAppDataDir() { return GetCommonAppDataDir() + L"/" + kProductName + L"/"; }

std::wstring GetConfigPath() { return GetAppDataDir() + L"config.ini"; }

std::wstring GetTempDir() { return GetAppDataDir() + L"temp/"; }

void EnsureDir(const std::wstring& folder) {
    if (!PathIsDir(folder)) MakeDir(folder);
}

CTempDirLease ClearTempDir() {
    std::wstring folder = GetAppDataDir() + L"temp";
    EnsureDir(folder);
    std::string lockPath = PathToNative(GetAppDataDir() + L"temp.lock");
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return {};  // no data folder: nothing of ours to clear
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        DeleteFilesIn(PathToNative(folder));
        // Keep holding the folder, now shared with later instances.
        flock(fd, LOCK_SH);
        return CTempDirLease(fd, true);
    }
    // Another instance uses the folder (or is clearing it right now: wait
    // for that to finish before this one starts putting files there).
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    return CTempDirLease(fd, false);
}

std::wstring GetDesktopDir() { return PathFromNative(XdgDirs::DesktopDir()); }

bool CreateDirs(const std::wstring& folder) {
    if (folder.empty()) return false;
    for (size_t i = 0; i < folder.size(); ++i) {
        if (folder[i] != L'/' || i == 0) continue;
        std::wstring prefix = folder.substr(0, i + 1);
        if (!PathExists(prefix) && !MakeDir(prefix)) return false;
    }
    if (PathExists(folder)) return true;
    return MakeDir(folder);
}

std::wstring MakeProductDir(const std::wstring& base) {
    std::wstring name = base;
    PathAddSlash(name);
    name += kProductFolder;
    std::wstring candidate = name;
    for (int counter = 0; PathExists(candidate) && !PathIsDir(candidate); ++counter) {
        candidate = name + FormatW(L"(%d)", counter);
        if (counter == INT_MAX) break;
    }
    MakeDir(candidate);
    return candidate + L"/";
}

std::wstring MakeUniqueFile(const std::wstring& folder, const std::wstring& name, const std::wstring& extension,
                            unsigned tries) {
    std::wstring base = folder;
    PathAddSlash(base);
    base += name;
    for (unsigned counter = 0; counter < tries; ++counter) {
        std::wstring candidate = counter == 0
                                     ? FormatW(L"%ls.%ls", base.c_str(), extension.c_str())
                                     : FormatW(L"%ls(%u).%ls", base.c_str(), counter, extension.c_str());
        int fd = open(PathToNative(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return candidate;
        }
        // Only a taken name is worth another try; a read-only or full folder
        // refuses every name alike, and errno keeps the reason.
        if (errno != EEXIST) return {};
    }
    if (tries == 0) errno = EINVAL;
    return {};
}

std::wstring GetTimeName() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return FormatW(L"%04d%02d%02d_%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

std::wstring GetFileDir(const std::wstring& path) {
    size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(0, slash + 1);
}

std::wstring GetFileTitle(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) return {};
    if (dot == std::wstring::npos) return path.substr(slash + 1);
    if (dot < slash) return {};
    return path.substr(slash + 1, dot - slash - 1);
}

}  // namespace WinUtil
