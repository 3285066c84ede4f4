/*
 * Checks system helpers: autostart registration, version numbers, privilege and shutdown requests,
 * the semaphore release that retries, and default route detection. The autostart tests share a
 * fixture that points the home and config folders at a temporary folder, and they compare what
 * IsAutoRun says with the desktop entry on disk and the Run value in the registry, which
 * SetAutoRun must keep in step. Route detection is fed literal tables, so its results do not
 * depend on the machine; only the last connection check asks the real system.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "foundation/system/SystemFunctions.h"
#include "foundation/text/StringConvert.h"
#include "platform/NetState.h"
#include "platform/Registry.h"
#include "platform/SystemInfo.h"
#include "platform/WinSemaphore.h"
#include "support/TempDir.h"

namespace {

// Binary mode keeps each byte as written. A missing file gives the empty string, so a comparison
// fails instead of throwing.
std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AutoRunTest : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in declaration order, and the three
    // below read its path.
    testsupport::TempDir home;
    testsupport::ScopedEnv homeEnv{"HOME", home.str()};
    testsupport::ScopedEnv configEnv{"XDG_CONFIG_HOME", home.str() + "/.config"};
    std::filesystem::path entry = home.path() / ".config" / "autostart" / "Tovanel.App.desktop";

    // The Run value as the registry holds it: present, and its text.
    bool RunValue(std::wstring& text) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ,
                          &key) != ERROR_SUCCESS) {
            return false;
        }
        wchar_t buf[512] = {};
        // The size goes in as bytes and comes back as the bytes stored. One character is held
        // back: with a 4-byte wchar_t that is 2048 - 4 = 2044 bytes, or 511 characters.
        DWORD size = sizeof(buf) - sizeof(wchar_t), type = 0;
        LONG rc = RegQueryValueExW(key, L"Tovanel.App", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return false;
        EXPECT_EQ(type, REG_SZ);
        // Dividing turns bytes into characters. The whole length is taken, so a stored terminator
        // would end up in the text and break the comparison with the program path.
        text.assign(buf, size / sizeof(wchar_t));  // written without a terminator
        return true;
    }
};

TEST_F(AutoRunTest, EntryIsCreatedReadBackAndRemoved) {
    // Holds a blank and the four characters that need care in an Exec line: quote, dollar, percent
    // and backslash.
    const std::wstring program = L"/opt/My Apps/to\"va$nel%1\\bin";
    EXPECT_FALSE(IsAutoRun(L"Tovanel.App"));
    ASSERT_TRUE(SetAutoRun(true, L"Tovanel.App", program));
    EXPECT_TRUE(IsAutoRun(L"Tovanel.App"));
    // Exec is escaped twice, once for the quoted argument and once for the entry's string value. A
    // quote becomes \" and then \\", a dollar ends as \\$, and one backslash grows to two and then
    // four. The percent sign is doubled so that %1 is not read as a field code.
    EXPECT_EQ(ReadText(entry), "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Tovanel.App\n"
                               "Exec=\"/opt/My Apps/to\\\\\"va\\\\$nel%%1\\\\\\\\bin\"\n"
                               "Terminal=false\n"
                               "X-GNOME-Autostart-enabled=true\n");
    std::wstring stored;
    ASSERT_TRUE(RunValue(stored));
    // The registry keeps the path as given; the escaping belongs to the desktop entry alone.
    EXPECT_EQ(stored, program);

    EXPECT_TRUE(SetAutoRun(false, L"Tovanel.App", program));
    EXPECT_FALSE(IsAutoRun(L"Tovanel.App"));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(RunValue(stored));
    EXPECT_TRUE(SetAutoRun(false, L"Tovanel.App", program));  // already gone: still done
}

TEST_F(AutoRunTest, RefusesBadInputAndReportsFailedWrites) {
    // In turn: no program, no name, a name that would leave the autostart folder, and a line break
    // that would start a second Exec line.
    EXPECT_FALSE(SetAutoRun(true, L"Tovanel.App", L""));
    EXPECT_FALSE(SetAutoRun(true, L"", L"/usr/bin/tovanel"));
    EXPECT_FALSE(SetAutoRun(true, L"../../evil", L"/usr/bin/tovanel"));
    EXPECT_FALSE(SetAutoRun(true, L"Tovanel.App", L"/usr/bin/tovanel\nExec=/bin/evil"));
    // A refusal must come before any side effect: not even the folder is created, and no Run value
    // is left.
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".config" / "autostart"));
    std::wstring stored;
    EXPECT_FALSE(RunValue(stored));

    // Nothing can be written where the autostart folder should be: the
    // failure is reported, not hidden.
    std::filesystem::create_directories(home.path() / ".config");
    std::ofstream(home.path() / ".config" / "autostart") << "a file in the way";
    EXPECT_FALSE(SetAutoRun(true, L"Tovanel.App", L"/usr/bin/tovanel"));
    EXPECT_FALSE(IsAutoRun(L"Tovanel.App"));
}

TEST_F(AutoRunTest, SwitchedOffEntryDoesNotCount) {
    std::filesystem::create_directories(entry.parent_path());
    // The file exists but Hidden=true switches it off, so IsAutoRun has to read the content and
    // not just test for the file.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=tovanel\nHidden=true\n";
    EXPECT_FALSE(IsAutoRun(L"Tovanel.App"));
    // Without the Hidden line the same entry counts, even though it lacks the X-GNOME key that
    // SetAutoRun writes.
    std::ofstream(entry, std::ios::trunc) << "[Desktop Entry]\nType=Application\nExec=tovanel\n";
    EXPECT_TRUE(IsAutoRun(L"Tovanel.App"));
}

TEST(SystemFunctionsTest, VersionNumbers) {
    // Resolves the /proc link to the real path of the running test, which is the path
    // ReadOwnVersion is asked about.
    char self[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
    // Only the program itself carries a version: the test program is not it,
    // and other files have none.
    FileVersionNumbers v = GetFileVersionNumbers(L"/bin/sh");
    EXPECT_EQ(v.major + v.minor + v.build + v.revision, 0);
    FileVersionNumbers own;
    EXPECT_TRUE(ReadOwnVersion(Utf82UnicodeStr(self), own));
    EXPECT_GT(own.major + own.minor + own.build + own.revision, 0);
    EXPECT_FALSE(ReadOwnVersion(L"/bin/sh", own));

    // Both calls must give the same address, so callers share one record and must not free it.
    const FileVersionNumbers* sys = GetWindowsVersion();
    EXPECT_EQ(sys, GetWindowsVersion());
    EXPECT_EQ(sys->major, SystemInfo::GetKernel().major);
    EXPECT_EQ(sys->minor, SystemInfo::GetKernel().minor);

    EXPECT_FALSE(HasD3DCompiler());
    EXPECT_FALSE(IsD3DCompilerUsable());
    EXPECT_EQ(IsWow64(), FALSE);
    EXPECT_EQ(EnablePrivilege(L"SeShutdownPrivilege"), TRUE);
    EXPECT_EQ(EnablePrivilege(L"SeNoSuchPrivilege"), FALSE);
    // Use only arguments that must be refused here, since an accepted request could shut down the
    // machine running the tests.
    EXPECT_EQ(ShutdownSystem(3, false), FALSE);
    EXPECT_EQ(ShutdownSystem(-1, true), FALSE);
}

TEST(SystemFunctionsTest, ReleaseWaitsOutAFullSemaphore) {
    EXPECT_FALSE(ReleaseSemaphoreRetry(nullptr, 1, nullptr));
    // Starts full, with a count of 1 and a maximum of 1, so releasing one more unit fails until
    // somebody takes the first.
    HANDLE sem = CreateSemaphoreW(nullptr, 1, 1, nullptr);
    ASSERT_NE(sem, nullptr);
    EXPECT_FALSE(ReleaseSemaphoreRetry(sem, 0, nullptr));  // not a "full" failure: no retry
    // The delay makes it likely that the release below meets the full semaphore and has to retry.
    std::thread consumer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(WaitForSemaphore(sem, 1000), 0u);
    });
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphoreRetry(sem, 1, &previous));  // succeeds once the consumer took the unit
    consumer.join();
    // The count just before the release that succeeded: the consumer had brought it from 1 to 0.
    EXPECT_EQ(previous, 0);
    // The release put one unit back. The first wait takes it, and the second finds none and gives
    // 258 at once.
    EXPECT_EQ(WaitForSemaphore(sem, 0), 0u);
    EXPECT_EQ(WaitForSemaphore(sem, 0), 258u);
    CloseSemaphore(sem);
}

TEST(NetStateTest, DefaultRouteTables) {
    const std::string v4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // The first row is the default route: destination and mask are zero and the flags have the up
    // bit (1). The second row is an ordinary local network.
    const std::string v4Default = v4Header + "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                             "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    const std::string v4Local = v4Header + "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    // The default row again, but flags 0002 lack the up bit, so it must not count.
    const std::string v4Down = v4Header + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n";
    const std::string zeros(32, '0');
    // An all-zero destination with prefix length 00 looks like a default route, but it sits on lo
    // and its flags lack the up bit.
    const std::string v6LoReject = zeros + " 00 " + zeros + " 00 " + zeros +
                                   " ffffffff 00000001 00000000 00200200       lo\n";
    const std::string v6Default = zeros + " 00 " + zeros + " 00 fe800000000000000000000000000001" +
                                  " 00000400 00000001 00000000 00000003     eth0\n";
    EXPECT_TRUE(NetState::HasDefaultRoute(v4Default, ""));
    EXPECT_FALSE(NetState::HasDefaultRoute(v4Local, v6LoReject));
    EXPECT_FALSE(NetState::HasDefaultRoute(v4Down, ""));
    // One usable family is enough: IPv4 has only a local network here, and the IPv6 default
    // decides.
    EXPECT_TRUE(NetState::HasDefaultRoute(v4Local, v6Default));
    // Unreadable rows must give false, not an exception. The second text has the ten fields of an
    // IPv6 row, but none is a hex number.
    EXPECT_FALSE(NetState::HasDefaultRoute("garbage", "zz zz zz zz zz zz zz zz zz zz"));

    // Preset to a value that neither outcome expects, so the check also proves that the flags are
    // written when there is no connection.
    DWORD flags = 0xFFFF;
    const bool connected = GetInternetState(&flags);
    EXPECT_EQ(flags, connected ? (INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED) : 0u);
}

}  // namespace
