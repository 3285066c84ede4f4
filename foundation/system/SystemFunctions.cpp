/*
 * Answers questions about the running program and the system, and changes login start and power
 * state, by mapping Windows-style calls onto Linux facilities. Start with login is kept in two
 * places, a registry Run value and an XDG autostart entry; SetAutoRun checks its input once, then
 * writes both, while IsAutoRun reads back only the entry. The version functions compare real paths
 * to recognise the running program and take the system version from the kernel. Failures come back
 * as false, an empty string or zeros. The one thing kept between calls here is the cached system
 * version.
 */
#include "foundation/system/SystemFunctions.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "foundation/system/CSysInfo.h"
#include "foundation/text/StringConvert.h"
#include "platform/AtomicFile.h"
#include "platform/LastError.h"
#include "platform/NetState.h"
#include "platform/Registry.h"
#include "platform/SpawnUtil.h"
#include "platform/SystemInfo.h"
#include "platform/WinSemaphore.h"
#include "platform/XdgDirs.h"

#ifndef TOVANEL_VERSION_TEXT
// Used when the build defines no version. Three parts are enough: ReadOwnVersion leaves the fields
// it finds no number for at 0.
#define TOVANEL_VERSION_TEXT "0.0.0"
#endif

namespace {

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Resolves symbolic links and relative parts; a path that cannot be resolved, such as a missing
// file, gives an empty string.
std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Both sides are resolved first, so a link or a relative path to the running binary matches too.
// The check on self matters because two failed lookups would both be empty and compare equal.
bool IsOwnProgram(const std::wstring& path) {
    const std::string self = RealPath("/proc/self/exe");
    return !self.empty() && RealPath(Unicode2Utf8Str(path)) == self;
}

// A value name becomes a file name: nothing that leaves the autostart folder.
bool IsPlainFileName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    for (wchar_t c : name) {
        // Refusing control characters also protects the entry's Name line: a line feed in the
        // value name would start a new key there. A blank (0x20) is allowed, 0x1F is not.
        if (c == L'/' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// The Exec key of a desktop entry: the path as one quoted argument (the
// characters " ` $ \ escaped inside the quotes), "%" doubled for the field
// codes, then the value's own escaping of backslashes.
std::string DesktopExec(const std::string& path) {
    // The two passes must run in this order, because the second also doubles the backslashes the
    // first one added. For the path /opt/a$b the first pass gives "/opt/a\$b" and the second
    // "/opt/a\\$b"; a reader undoes them in reverse.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    std::string out;
    for (char c : quoted) {
        if (c == '%') {
            out += "%%";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Only backslashes need escaping here, since SetAutoRun has already refused names with control
// characters.
std::string DesktopValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool WriteRunValue(bool enable, const std::wstring& valueName, const std::wstring& command) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
    LONG rc;
    if (enable) {
        // The command's characters without a terminating NUL, as Windows has it.
        rc = RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.data()),
                            static_cast<DWORD>(command.size() * sizeof(wchar_t)));
    } else {
        rc = RegDeleteValueW(key, valueName.c_str());
        // A value that is already gone counts as removed, so switching off twice succeeds.
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool WriteAutostartEntry(bool enable, const std::wstring& valueName, const std::wstring& command) {
    const std::string path = Unicode2Utf8Str(GetAutoRunEntryPath(valueName));
    if (path.empty()) return false;
    if (!enable) return AtomicFile::Remove(path) == 0;
    const std::string folder = path.substr(0, path.find_last_of('/'));
    // Creates each missing parent from the top down; the search starts at 1 to skip the root
    // slash. For /home/u/.config/autostart it tries /home, /home/u and /home/u/.config with mode
    // 0700, then the folder itself with 0755. The results are ignored because mkdir also fails for
    // folders that already exist.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    ::mkdir(folder.c_str(), 0755);
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=" + DesktopValue(Unicode2Utf8Str(valueName)) + "\n"
                              "Exec=" + DesktopExec(Unicode2Utf8Str(command)) + "\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n";
    return AtomicFile::Replace(path, entry) == 0;
}

// EnablePrivilege accepts exactly these names, in any letter case; a name missing from the table
// is reported as unknown.
const wchar_t* const kPrivileges[] = {
    L"SeAssignPrimaryTokenPrivilege", L"SeAuditPrivilege", L"SeBackupPrivilege", L"SeChangeNotifyPrivilege",
    L"SeCreateGlobalPrivilege", L"SeCreatePagefilePrivilege", L"SeCreatePermanentPrivilege",
    L"SeCreateSymbolicLinkPrivilege", L"SeCreateTokenPrivilege", L"SeDebugPrivilege", L"SeDelegateSessionUserImpersonatePrivilege",
    L"SeEnableDelegationPrivilege", L"SeImpersonatePrivilege", L"SeIncreaseBasePriorityPrivilege",
    L"SeIncreaseQuotaPrivilege", L"SeIncreaseWorkingSetPrivilege", L"SeLoadDriverPrivilege",
    L"SeLockMemoryPrivilege", L"SeMachineAccountPrivilege", L"SeManageVolumePrivilege",
    L"SeProfileSingleProcessPrivilege", L"SeRelabelPrivilege", L"SeRemoteShutdownPrivilege",
    L"SeRestorePrivilege", L"SeSecurityPrivilege", L"SeShutdownPrivilege", L"SeSyncAgentPrivilege",
    L"SeSystemEnvironmentPrivilege", L"SeSystemProfilePrivilege", L"SeSystemtimePrivilege",
    L"SeTakeOwnershipPrivilege", L"SeTcbPrivilege", L"SeTimeZonePrivilege",
    L"SeTrustedCredManAccessPrivilege", L"SeUndockPrivilege", L"SeUnsolicitedInputPrivilege",
};

bool SameTextNoCase(const std::wstring& a, const std::wstring& b) {
    // The sizes are compared first because std::equal takes its length from a alone and would read
    // past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return towlower(static_cast<wint_t>(x)) == towlower(static_cast<wint_t>(y));
           });
}

}  // namespace

// Writes to out only when it returns true; for any other file the caller's numbers stay as they
// were.
bool ReadOwnVersion(const std::wstring& path, FileVersionNumbers& out) {
    if (!IsOwnProgram(path)) return false;
    FileVersionNumbers v;
    // Parts missing from the text keep their initial 0: "1.2.3" gives revision 0.
    std::sscanf(TOVANEL_VERSION_TEXT, "%d.%d.%d.%d", &v.major, &v.minor, &v.build, &v.revision);
    out = v;
    return true;
}

FileVersionNumbers GetFileVersionNumbers(const std::wstring& path) {
    FileVersionNumbers v;
    // The result can be ignored, because v keeps its zeros when the path is not the running
    // program.
    ReadOwnVersion(path, v);
    return v;
}

const FileVersionNumbers* GetWindowsVersion() {
    // Built once, on the first call from whichever thread (thread-safe
    // static initialisation), and kept for the life of the process.
    static const FileVersionNumbers* const cached = [] {
        auto* v = new FileVersionNumbers;
        const SystemInfo::Kernel kernel = SystemInfo::GetKernel();
        v->major = kernel.major;
        v->minor = kernel.minor;
        v->build = kernel.patch;
        // The registry is consulted only for major version 10 and up; below that the revision
        // stays 0.
        if (v->major <= 9) return v;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ,
                          &key) != ERROR_SUCCESS) {
            return v;
        }
        DWORD ubr = 0, size = sizeof(ubr), type = 0;
        if (RegQueryValueExW(key, L"UBR", nullptr, &type, reinterpret_cast<BYTE*>(&ubr), &size) == ERROR_SUCCESS) {
            // Taking the larger value keeps the revision from going below 0: a UBR above INT_MAX
            // turns negative in the cast and loses to the initial 0.
            v->revision = std::max(v->revision, static_cast<int>(ubr));
        }
        RegCloseKey(key);
        return v;
    }();
    return cached;
}

bool HasD3DCompiler() { return false; }

bool IsD3DCompilerUsable() {
    if (!HasD3DCompiler()) return false;
    const FileVersionNumbers* v = GetWindowsVersion();
    return v->major >= 10 && v->build >= 18362;
}

// The pointer size is fixed at compile time, so a 64-bit build answers FALSE without asking
// CSysInfo.
BOOL IsWow64() { return sizeof(void*) == 4 && CSysInfo::Is64BitOS() ? TRUE : FALSE; }

BOOL EnablePrivilege(const wchar_t* privilegeName) {
    if (!privilegeName) return FALSE;
    for (const wchar_t* known : kPrivileges) {
        if (SameTextNoCase(privilegeName, known)) return TRUE;
    }
    // The last error is set only for an unknown name; a null name returns FALSE without touching
    // it.
    SetLastError(1313);  // ERROR_NO_SUCH_PRIVILEGE
    return FALSE;
}

BOOL ShutdownSystem(int mode, bool force) {
    if (mode < 0 || mode > 2) return FALSE;
    EnablePrivilege(L"SeShutdownPrivilege");
    std::vector<std::string> argv;
    if (mode == 0) {
        // Without a session id the fallback addresses the user instead, which ends all of that
        // user's sessions. The force flag has no effect on logging off.
        const char* session = std::getenv("XDG_SESSION_ID");
        if (session && *session) {
            argv = {"loginctl", "terminate-session", session};
        } else {
            argv = {"loginctl", "terminate-user", std::to_string(::getuid())};
        }
    } else {
        argv = {"systemctl", mode == 1 ? "poweroff" : "reboot"};
        if (force) argv.push_back("--check-inhibitors=no");
    }
    return SpawnUtil::RunAndWait(argv) == 0 ? TRUE : FALSE;
}

// Writing and reading both get their path here, so they agree on the file: the name Foo gives
// autostart/Foo.desktop under the XDG config folder.
std::wstring GetAutoRunEntryPath(const std::wstring& valueName) {
    if (!IsPlainFileName(valueName)) return L"";
    const std::string config = XdgDirs::ConfigHome();
    if (config.empty()) return L"";
    return Utf82UnicodeStr(config + "/autostart/") + valueName + L".desktop";
}

bool SetAutoRun(bool enable, std::wstring valueName, std::wstring command) {
    // These checks apply to switching off as well, so a caller must pass a non-empty command even
    // then.
    if (valueName.empty() || command.empty() || !IsPlainFileName(valueName)) return false;
    // A line feed in the command would end the Exec line and let the rest be read as further keys
    // of the entry.
    for (wchar_t c : command) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    // Both are attempted; the result says whether both are in place.
    const bool registry = WriteRunValue(enable, valueName, command);
    const bool entry = WriteAutostartEntry(enable, valueName, command);
    return registry && entry;
}

bool IsAutoRun(std::wstring valueName) {
    // An unusable name gives an empty path and so counts as not started with login.
    const std::string path = Unicode2Utf8Str(GetAutoRunEntryPath(valueName));
    std::string text;
    if (path.empty() || !AtomicFile::ReadAll(path, text)) return false;
    if (text.find("[Desktop Entry]") == std::string::npos) return false;
    size_t pos = 0;
    // Goes line by line; a last line without a line feed is still checked, and pos then jumps to
    // the end to finish the loop. Trailing blanks and carriage returns are dropped because the
    // switch-off lines are compared whole.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

bool GetInternetState(DWORD* flags) {
    // The local variable lets callers pass null for flags. When given, flags is filled in even if
    // there is no connection.
    DWORD f = 0;
    const bool connected = InternetGetConnectedState(&f, 0) != FALSE;
    if (flags) *flags = f;
    return connected;
}

bool ReleaseSemaphoreRetry(HANDLE semaphore, LONG count, LONG* previous) {
    if (!semaphore) return false;
    // There is no limit on the number of tries, so the caller blocks for as long as the semaphore
    // reports that it is full.
    for (;;) {
        if (ReleaseSemaphore(semaphore, count, previous)) return true;
        if (GetLastError() != static_cast<DWORD>(ERROR_TOO_MANY_POSTS)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
