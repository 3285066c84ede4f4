/*
 * Answers questions about the system from three sources: a version record cached for the whole
 * process, values of the version registry key, and direct system calls. Version queries go through
 * QueryVersion, which fills the record under its lock, and GetVersionInfo, which hands out a copy.
 * GetOSName turns that copy into a name, and the Is... tests for single editions compare this name
 * as text, so changing a string in OSNameOf changes their answers too.
 */
#include "foundation/system/CSysInfo.h"

#include <exception>
#include <mutex>

#include "foundation/config/CRegistryEx.h"
#include "foundation/text/StringConvert.h"

namespace {

const wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

struct VersionCache {
    std::mutex mutex;  // concurrent first calls would otherwise race on the record
    OSVERSIONINFOEXW record{};
    bool lookedUp = false;
    bool valid = false;
};

// A function-local static is built on first use, and the language makes that thread-safe, so
// callers in other static initialisers find it ready.
VersionCache& Cache() {
    static VersionCache cache;
    return cache;
}

std::wstring ReadVersionValue(const wchar_t* name) {
    CRegistryEx reg(HKEY_LOCAL_MACHINE, L"", L"", true);
    reg.Key(kVersionKey);
    reg.SetValueName(name);
    return reg.GetSz(L"");
}

}  // namespace

bool CSysInfo::QueryVersion() {
    VersionCache& c = Cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Only a successful read ends the lookup; after a failure the next call asks again.
    if (c.lookedUp && c.valid) return true;
    // RtlGetVersion expects the caller to fill in the size first, as it tells the plain record
    // from the extended one.
    c.record.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    c.lookedUp = true;
    // Zero is STATUS_SUCCESS.
    c.valid = RtlGetVersion(&c.record) == 0;
    return c.valid;
}

bool CSysInfo::GetVersionInfo(OSVERSIONINFOEXW& out) {
    // Cleared first, so the caller sees a zeroed record, not old contents, when the query fails.
    out = OSVERSIONINFOEXW{};
    if (!QueryVersion()) return false;
    // Taken again because QueryVersion released it on return. The mutex is not recursive, so
    // holding it across that call would deadlock.
    std::lock_guard<std::mutex> lock(Cache().mutex);
    out = Cache().record;
    return true;
}

std::wstring CSysInfo::OSNameOf(const OSVERSIONINFOEXW& v, WORD architecture, bool serverR2) {
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    // Must come before the switch: Windows 11 still reports version 10.0, so build 22631 would
    // otherwise be named Windows 10.
    if (v.dwBuildNumber >= 21996) return L"Microsoft Windows 11";
    switch (v.dwMajorVersion) {
    case 4:
        // NT 4.0 and Windows 95 share version 4.0, and only the platform id separates them.
        if (v.dwMinorVersion == 0 && v.dwPlatformId == VER_PLATFORM_WIN32_NT) return L"Microsoft Windows NT 4.0";
        if (v.dwMinorVersion == 0 && v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return L"Microsoft Windows 95";
        if (v.dwMinorVersion == 10) return L"Microsoft Windows 98";
        if (v.dwMinorVersion == 90) return L"Microsoft Windows Me";
        break;
    case 5:
        if (v.dwMinorVersion == 0) return L"Microsoft Windows 2000";
        if (v.dwMinorVersion == 1) return L"Microsoft Windows XP";
        // Version 5.2 covers several systems: a workstation on AMD64 is XP x64, and anything else
        // is Server 2003, with serverR2 choosing the R2 name.
        if (v.dwMinorVersion == 2) {
            if (workstation && architecture == PROCESSOR_ARCHITECTURE_AMD64) {
                return L"Microsoft Windows XP Professional x64 Edition";
            }
            return serverR2 ? L"Microsoft Windows Server 2003 R2" : L"Microsoft Windows Server 2003";
        }
        break;
    case 6:
        switch (v.dwMinorVersion) {
        case 0:
            return workstation ? L"Microsoft Windows Vista" : L"Microsoft Windows Server 2008";
        case 1:
            return workstation ? L"Microsoft Windows 7" : L"Microsoft Windows Server 2008 R2";
        case 2:
            return workstation ? L"Microsoft Windows 8" : L"Microsoft Windows Server 2012";
        case 3:
            return workstation ? L"Microsoft Windows 8.1" : L"Microsoft Windows Server 2012 R2";
        default:
            break;
        }
        break;
    case 10:
        if (v.dwMinorVersion == 0) {
            return workstation ? L"Microsoft Windows 10" : L"Microsoft Windows Server 2016 Technical Preview";
        }
        break;
    default:
        break;
    }
    return L"unknown";
}

std::wstring CSysInfo::GetOSName() {
    SYSTEM_INFO si;
    // The native call gives the machine's architecture even to a 32-bit program under WOW64, which
    // the XP x64 case depends on.
    GetNativeSysInfo(si);
    OSVERSIONINFOEXW v;
    if (!GetVersionInfo(v)) return L"unknown";
    if (v.dwPlatformId == VER_PLATFORM_LINUX) {
        // The kernel's numbers are no Windows version; the crash report and
        // the like get the distribution's name.
        std::wstring name = Utf82UnicodeStr(SystemInfo::OsPrettyName());
        return name.empty() ? L"unknown" : name;
    }
    return OSNameOf(v, si.wProcessorArchitecture, GetSystemMetrics(SM_SERVERR2) != 0);
}

int CSysInfo::GetCurrentBuild() {
    try {
        // wcstol stops at the first non-digit and gives 0 when there is no leading number. The
        // version record is used only when reading the value throws.
        return static_cast<int>(wcstol(ReadVersionValue(L"CurrentBuild").c_str(), nullptr, 10));
    } catch (const std::exception&) {
        OSVERSIONINFOEXW v;
        return GetVersionInfo(v) ? static_cast<int>(v.dwBuildNumber) : 0;
    }
}

std::wstring CSysInfo::GetProductName() {
    try {
        const int build = static_cast<int>(wcstol(ReadVersionValue(L"CurrentBuild").c_str(), nullptr, 10));
        // Below 21996 the ProductName value is returned as it stands. From there on the name is
        // put together from the edition, so the EditionID "Professional" gives "Windows 11
        // Professional".
        if (build < 21996) return ReadVersionValue(L"ProductName");
        return L"Windows 11 " + ReadVersionValue(L"EditionID");
    } catch (const std::exception&) {
        return L"unknown";
    }
}

void CSysInfo::GetNativeSysInfo(SYSTEM_INFO& out) { GetNativeSystemInfo(&out); }

int CSysInfo::GetOSBits() {
    SYSTEM_INFO si;
    GetNativeSysInfo(si);
    // Only these two architectures count as 64-bit; every other value, ARM64 included, gives 32.
    return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                   si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64
               ? 64
               : 32;
}

bool CSysInfo::Is64BitOS() { return GetOSBits() == 64; }

// Pointer size in bits: 8 bytes give 64.
int CSysInfo::GetProcessBits() { return static_cast<int>(sizeof(void*) * 8); }

void CSysInfo::GetScreenSize(int& width, int& height) {
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
}

// These tests need the whole name to match, so Server 2003 R2 does not pass as Server 2003. With a
// Linux record the name compared is the distribution's. Each call builds the name anew; only the
// version record behind it is cached.
bool CSysInfo::IsWinXP64() { return GetOSName() == L"Microsoft Windows XP Professional x64 Edition"; }
bool CSysInfo::IsWinXP() { return GetOSName() == L"Microsoft Windows XP"; }
bool CSysInfo::IsWinServer2003() { return GetOSName() == L"Microsoft Windows Server 2003"; }
bool CSysInfo::IsWinServer2003R2() { return GetOSName() == L"Microsoft Windows Server 2003 R2"; }
bool CSysInfo::IsWinServer2008() { return GetOSName() == L"Microsoft Windows Server 2008"; }
bool CSysInfo::IsWinServer2008R2() { return GetOSName() == L"Microsoft Windows Server 2008 R2"; }
bool CSysInfo::IsWin7() { return GetOSName() == L"Microsoft Windows 7"; }
bool CSysInfo::IsWin8() { return GetOSName() == L"Microsoft Windows 8"; }
bool CSysInfo::IsWin81() { return GetOSName() == L"Microsoft Windows 8.1"; }
bool CSysInfo::IsWin10() { return GetOSName() == L"Microsoft Windows 10"; }
bool CSysInfo::IsWin11() { return GetOSName() == L"Microsoft Windows 11"; }
