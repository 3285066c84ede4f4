/*
 * Answers questions about files, folders, disk space, time and rights with POSIX calls, and hands
 * opening folders and restarting with more rights to other programs. Wide paths pass through
 * PathToNative before a system call, and a failed file query comes back as false or 0, so the
 * caller does not learn the reason. CopyFileOver lets AtomicFile manage the target and supplies
 * the data through CopyBytes, while IsAdmin collects the process's groups and tests them with
 * InGroup. No state is kept between calls, so they need no particular order.
 */
#include "foundation/utility/winutil/WinUtilMore.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <vector>

#include "foundation/hooks/MessageBoxPort.h"
#include "foundation/system/SystemFunctions.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/StringFormat.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/AtomicFile.h"
#include "platform/LocalTime.h"
#include "platform/NetState.h"
#include "platform/SpawnUtil.h"
#include "platform/UniqueFd.h"
#include "platform/XdgDirs.h"

namespace WinUtil {
namespace {

constexpr UINT kOkCancel = 0x00000001;  // MB_OKCANCEL: the box's "确认" and "取消"

// 0 or an errno value.
int CopyBytes(int from, int to) {
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = ::read(from, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        // write may accept only part of the block, so the rest is offered again from where it
        // stopped. A signal that interrupts a read or write before any byte has moved gives EINTR,
        // which is a retry and not a failure.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
    }
}

// The dot itself is left out, so "a.tar.gz" gives "gz". A path without a dot and one ending in a
// dot both give an empty string.
std::wstring ExtensionOf(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : path.substr(dot + 1);
}

bool InGroup(const char* name, const std::vector<gid_t>& groups) {
    struct group grp {};
    struct group* found = nullptr;
    char buf[8192];
    // An unknown group leaves found null although the call returns 0, so both are tested. A group
    // entry too large for buf makes the call fail and counts as not being a member.
    if (getgrnam_r(name, &grp, buf, sizeof(buf), &found) != 0 || !found) return false;
    for (gid_t g : groups) {
        if (g == found->gr_gid) return true;
    }
    return false;
}

}  // namespace

bool GetFileVersion(const std::wstring& path, int& major, int& minor, int& build, int& revision) {
    FileVersionNumbers v;
    // The numbers go into a local first, so the caller's variables keep their values when the read
    // fails.
    if (!ReadOwnVersion(path, v)) return false;
    major = v.major;
    minor = v.minor;
    build = v.build;
    revision = v.revision;
    return true;
}

void OpenFolder(HWND owner, const std::wstring& folder) {
    struct stat st {};
    // stat follows links, so a link to a folder opens as well. An empty path goes straight to the
    // message.
    if (!folder.empty() && ::stat(PathToNative(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SpawnUtil::StartDetached({"xdg-open", PathToNative(folder)});
        return;
    }
    // The folder text is the message's format: its "%" must stay literal.
    std::wstring format;
    for (wchar_t c : folder) {
        if (c == L'%') format.push_back(L'%');
        format.push_back(c);
    }
    format += L"\n该目录不存在";
    MessageBoxFmt(owner, format.c_str(), L"提示", kOkCancel, 0);
}

bool CopyFileOver(const std::wstring& source, const std::wstring& target) {
    const std::string from = PathToNative(source);
    const std::string to = PathToNative(target);
    // The type and mode are read from the open descriptor, not from the path, so they belong to
    // the very file whose bytes are copied even if the path is replaced meanwhile. Folders and
    // devices are refused.
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The copy is on the disk before it takes the target's name.
    return AtomicFile::WriteThroughTemp(to, st.st_mode & 0777, false, true,
                                        [&](int out) { return CopyBytes(in.get(), out); }) == 0;
}

uint64_t GetFileSize64(const std::wstring& path) {
    struct stat st {};
    // An empty file also gives 0, so callers cannot tell it from a missing one by this result.
    if (::stat(PathToNative(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    return static_cast<uint64_t>(st.st_size);
}

std::wstring GetExtension(const std::wstring& path) { return ExtensionOf(path); }

std::wstring GetExtensionS(const std::wstring& path) { return ExtensionOf(path); }

// The folder argument plays no part in the answer. The two length limits differ because the second
// counts UTF-8 bytes: 86 Chinese characters of 3 bytes each make 258 bytes and are refused, though
// far below 260 characters.
bool IsValidFileName(const std::wstring&, const std::wstring& name) {
    if (name.empty() || name == L"." || name == L".." || name.size() >= 260) return false;
    if (Unicode2Utf8Str(name).size() > 255) return false;
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F || std::wstring(L"\\/:*?\"<>|").find(c) != std::wstring::npos) return false;
    }
    return true;
}

uint64_t GetDiskFreeBytes(const std::wstring& path) {
    struct statvfs vfs {};
    if (::statvfs(PathToNative(path).c_str(), &vfs) != 0) return 0;
    // f_bfree counts blocks of f_frsize bytes and includes those reserved for root, so an ordinary
    // user may be able to write less. The cast makes the product 64 bits wide.
    return static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
}

std::wstring GetAppTempDir() { return GetTempDir(); }

std::wstring GetPublicMusicDir() { return PathFromNative(XdgDirs::UserDir("MUSIC", "Music")); }

std::wstring GetPublicVideoDir() {
    const std::string dir = XdgDirs::UserDir("VIDEOS", "Videos");
    return dir.empty() ? L"/" : PathFromNative(dir);
}

std::wstring GetBoldFontPath() {
    std::vector<std::string> folders;
    const std::string data = XdgDirs::DataHome();
    if (!data.empty()) folders.push_back(data + "/fonts");
    const std::string home = XdgDirs::Home();
    if (!home.empty()) folders.push_back(home + "/.fonts");
    folders.push_back("/usr/local/share/fonts");
    folders.push_back("/usr/share/fonts");

    // One walk of the font folders; then the first extension in order wins.
    std::vector<std::filesystem::path> found;
    // A folder that does not exist sets ec and is skipped. An error during the walk ends that
    // folder only, and what was found before it stays in the list.
    for (const std::string& folder : folders) {
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(
            folder, std::filesystem::directory_options::skip_permission_denied, ec);
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // The comparison is case-sensitive: "msyhbd.ttc" matches, "MSYHBD.TTC" does not.
            if (it->path().stem() == "msyhbd") found.push_back(it->path());
        }
    }
    // Extension order outranks folder order: a .ttc under /usr/share/fonts beats a .ttf in the
    // user's own folder. With equal extensions the folder searched first wins.
    for (const char* ext : {".ttc", ".ttf", ".eot", ".otf", ".fon", ".font", ".woff", ".woff2"}) {
        for (const auto& p : found) {
            if (p.extension() != ext) continue;
            std::wstring escaped;
            for (wchar_t c : PathFromNative(p.string())) {
                if (c == L'\\') escaped += L"\\\\";
                else if (c == L':') escaped += L"\\:";
                else escaped.push_back(c);
            }
            return escaped;
        }
    }
    return L"";
}

std::wstring FormatSize(uint64_t bytes) {
    static const wchar_t* const kUnits[] = {L"B", L"KB", L"MB", L"GB"};
    uint64_t n = bytes, r = 0;
    int unit = 0;
    // r keeps only the remainder of the last division, which is the fraction of the unit shown.
    // 1536 gives n = 1 and r = 512, and 512 / 102 = 5, so the text is "1.5KB"; 1048575 ends with r
    // = 1023 and becomes "1023.9KB".
    while (n >= 1024 && unit < 3) {
        r = n % 1024;
        n /= 1024;
        ++unit;
    }
    // Remainders of 1020 to 1023 would give a tenths digit of 10.
    int tenths = static_cast<int>(r / 102);
    if (tenths > 9) tenths = 9;
    return FormatW(L"%lld.%d%ls", static_cast<long long>(n), tenths, kUnits[unit]);
}

void FitPreviewSize(double& w, double& h) {
    // Sizes that are zero or negative stay as they are, which also keeps the divisions by w and q
    // below valid.
    if (w <= 0 || h <= 0) return;
    const double q = h / w;
    // The height is limited first, then the width if it is still too large. For 1920 x 1080, q is
    // 0.5625: height 295 would need a width of about 524, so the width becomes 395 and the height
    // about 222. 800 x 200 skips this block and is reduced to 395 x 98.75 by the next one.
    if (h >= 295) {
        h = 295;
        w = h / q;
        if (w > 395) {
            w = 395;
            h = w * q;
        }
    }
    if (w >= 395) {
        w = 395;
        h = w * q;
        if (h >= 295) {
            h = 295;
            w = h / q;
        }
    }
}

std::wstring GetTimeText() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return FormatW(L"%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
}

// Each field takes two decimal digits, so 2024-03-05 07:08:09 becomes 240305070809. Such numbers
// sort by time within one century only, since the year is taken modulo 100, and they do not fit in
// 32 bits.
uint64_t UtcStampOf(const SYSTEMTIME& t) {
    return static_cast<uint64_t>(t.wYear % 100) * 10000000000ULL + static_cast<uint64_t>(t.wMonth) * 100000000ULL +
           static_cast<uint64_t>(t.wDay) * 1000000ULL + static_cast<uint64_t>(t.wHour) * 10000ULL +
           static_cast<uint64_t>(t.wMinute) * 100ULL + t.wSecond;
}

uint64_t GetUtcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&now, &tm);
    SYSTEMTIME t;
    // tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and months
    // from 1.
    t.wYear = static_cast<WORD>(tm.tm_year + 1900);
    t.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    t.wDay = static_cast<WORD>(tm.tm_mday);
    t.wHour = static_cast<WORD>(tm.tm_hour);
    t.wMinute = static_cast<WORD>(tm.tm_min);
    t.wSecond = static_cast<WORD>(tm.tm_sec);
    return UtcStampOf(t);
}

std::wstring AnsiToSStr(const std::string& text) { return Acsi2WideByteStr(text); }
std::wstring Utf8SToSStr(const std::string& text) { return Utf82UnicodeStr(text); }
std::string SStrToOem(const std::wstring& text) { return WideByte2AcsiStr(text); }

bool IsNetConnected() {
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

bool CheckOsVersionOf(DWORD major, DWORD minor) {
    if (major == 6 && (minor == 0 || minor == 2 || minor == 3)) return false;
    if (major == 10 && minor == 0) return false;
    return true;
}

bool CheckOsVersion() { return true; }

bool IsAdmin() {
    if (::geteuid() == 0) return true;
    const int n = ::getgroups(0, nullptr);
    if (n < 0) return false;
    // The first getgroups call only returned the count. The extra element keeps the buffer
    // non-empty when that count is 0; the resize below cuts it to what was really filled in.
    std::vector<gid_t> groups(static_cast<size_t>(n) + 1);
    const int got = ::getgroups(n, groups.data());
    if (got < 0) return false;
    groups.resize(static_cast<size_t>(got));
    // POSIX leaves open whether getgroups lists the effective group, so it is added here. A
    // duplicate does no harm to the search.
    groups.push_back(::getegid());
    return InGroup("sudo", groups) || InGroup("wheel", groups) || InGroup("admin", groups);
}

bool RunAsAdmin() {
    // The copy started through pkexec runs as root and so stops here, which prevents an endless
    // chain of restarts.
    if (::geteuid() == 0) return false;
    std::wstring self;
    if (!GetModulePath(self)) return false;
    return SpawnUtil::StartDetached({"pkexec", PathToNative(self)});
}

}  // namespace WinUtil
