#pragma once
// What the Windows version and system-information calls answer on Linux:
// the kernel (uname) stands for the Windows version, /etc/os-release for the
// product. Any thread.
#include <functional>
#include <string>

#include "platform/WinTypes.h"

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize = 0;
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    WCHAR szCSDVersion[128] = {};
    WORD wServicePackMajor = 0;
    WORD wServicePackMinor = 0;
    WORD wSuiteMask = 0;
    BYTE wProductType = 0;
    BYTE wReserved = 0;
};

struct SYSTEM_INFO {
    WORD wProcessorArchitecture = 0;
    WORD wReserved = 0;
    DWORD dwPageSize = 0;
    void* lpMinimumApplicationAddress = nullptr;
    void* lpMaximumApplicationAddress = nullptr;
    uintptr_t dwActiveProcessorMask = 0;
    DWORD dwNumberOfProcessors = 0;
    DWORD dwProcessorType = 0;
    DWORD dwAllocationGranularity = 0;
    WORD wProcessorLevel = 0;
    WORD wProcessorRevision = 0;
};

inline constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
inline constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
inline constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
// Our own platform id: the record describes a Linux kernel, not Windows.
inline constexpr DWORD VER_PLATFORM_LINUX = 0x4C4E5800;
inline constexpr BYTE VER_NT_WORKSTATION = 1;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_SERVERR2 = 89;

// Fills the record from uname: major.minor.patch of the kernel release, the
// platform VER_PLATFORM_LINUX, a workstation. 0 on success.
LONG RtlGetVersion(OSVERSIONINFOEXW* info);
// Processor architecture from uname's machine name, page size, processors.
void GetNativeSystemInfo(SYSTEM_INFO* info);
// Screen metrics come from the UI layer, which installs a source; without
// one (engine tests) every metric is 0.
int GetSystemMetrics(int index);

namespace SystemInfo {

struct Kernel {
    int major = 0, minor = 0, patch = 0;
    std::string release;  // such as "6.1.0-18-amd64"
    std::string machine;  // such as "x86_64"
};
Kernel GetKernel();
WORD ArchitectureOf(const std::string& machine);
// A value of /etc/os-release (else /usr/lib/os-release), unquoted; empty
// when absent.
std::string OsReleaseValue(const std::string& key);
// The distribution's name ("Debian GNU/Linux 12 (bookworm)"), else
// "Linux" and the kernel release.
std::string OsPrettyName();
void SetMetricsSource(std::function<int(int)> source);

}  // namespace SystemInfo
