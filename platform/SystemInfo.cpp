/*
 * Answers version, hardware and metrics queries from uname, sysconf and the os-release file.
 * RtlGetVersion and GetNativeSystemInfo build on GetKernel, which asks the system afresh at each
 * call. The one thing remembered between calls is the metrics source, a replaceable function
 * guarded by a mutex.
 */
#include "platform/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/AtomicFile.h"

namespace SystemInfo {
namespace {

std::mutex g_metricsMutex;
std::function<int(int)> g_metricsSource;

}  // namespace

Kernel GetKernel() {
    Kernel k;
    struct utsname u {};
    // On failure both strings stay empty, and RtlGetVersion takes an empty release as the sign of
    // it.
    if (::uname(&u) != 0) return k;
    k.release = u.release;
    k.machine = u.machine;
    // Parts that do not parse keep their 0: "6.1.0-18-amd64" gives 6, 1, 0 and "6.8-rc1" gives 6,
    // 8, 0.
    std::sscanf(u.release, "%d.%d.%d", &k.major, &k.minor, &k.patch);
    return k;
}

WORD ArchitectureOf(const std::string& machine) {
    if (machine == "x86_64" || machine == "amd64") return PROCESSOR_ARCHITECTURE_AMD64;
    if (machine == "ia64") return PROCESSOR_ARCHITECTURE_IA64;
    if (machine == "aarch64" || machine == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
    // Must follow the arm64 test, since "arm64" has this prefix too; "armv7l" ends up here.
    if (machine.rfind("arm", 0) == 0) return PROCESSOR_ARCHITECTURE_ARM;
    // Matches "i386" to "i686": the third and fourth characters must be "86".
    if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) {
        return PROCESSOR_ARCHITECTURE_INTEL;
    }
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

std::string OsReleaseValue(const std::string& key) {
    std::string text;
    // The second file is read only when the first cannot be; a key absent from the first is not
    // sought there.
    if (!AtomicFile::ReadAll("/etc/os-release", text) && !AtomicFile::ReadAll("/usr/lib/os-release", text)) return "";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        // Comparing the "=" as well keeps VERSION from matching a VERSION_ID line.
        if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
        std::string value = line.substr(key.size() + 1);
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
            const char quote = value[0];
            value = value.substr(1, value.size() - 2);
            if (quote == '"') {
                // Shell double-quote escapes: \" \\ \$ \`
                std::string plain;
                for (size_t i = 0; i < value.size(); ++i) {
                    // Skips the backslash and keeps what follows; one at the very end has nothing
                    // to escape and stays.
                    if (value[i] == '\\' && i + 1 < value.size()) ++i;
                    plain.push_back(value[i]);
                }
                value = plain;
            }
        }
        return value;
    }
    return "";
}

std::string OsPrettyName() {
    std::string name = OsReleaseValue("PRETTY_NAME");
    if (!name.empty()) return name;
    return "Linux " + GetKernel().release;
}

void SetMetricsSource(std::function<int(int)> source) {
    std::lock_guard<std::mutex> lock(g_metricsMutex);
    g_metricsSource = std::move(source);
}

}  // namespace SystemInfo

LONG RtlGetVersion(OSVERSIONINFOEXW* info) {
    if (!info) return -1;
    SystemInfo::Kernel k = SystemInfo::GetKernel();
    if (k.release.empty()) return -1;
    info->dwMajorVersion = static_cast<DWORD>(k.major);
    info->dwMinorVersion = static_cast<DWORD>(k.minor);
    info->dwBuildNumber = static_cast<DWORD>(k.patch);
    info->dwPlatformId = VER_PLATFORM_LINUX;
    info->wProductType = VER_NT_WORKSTATION;
    info->szCSDVersion[0] = L'\0';
    return 0;
}

void GetNativeSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    *info = SYSTEM_INFO{};
    info->wProcessorArchitecture = SystemInfo::ArchitectureOf(SystemInfo::GetKernel().machine);
    // sysconf gives -1 on failure, so a page size of 4096 and, below, one processor stand in.
    const long page = ::sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->dwAllocationGranularity = 65536;
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
}

int GetSystemMetrics(int index) {
    std::function<int(int)> source;
    {
        std::lock_guard<std::mutex> lock(SystemInfo::g_metricsMutex);
        // Copied so that the source runs outside the lock: it may then call SetMetricsSource
        // itself without a deadlock.
        source = SystemInfo::g_metricsSource;
    }
    return source ? source(index) : 0;
}
