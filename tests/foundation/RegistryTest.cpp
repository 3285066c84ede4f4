/*
 * Tests the registry functions and their wrapper CRegistryEx against a store kept in files, then
 * the system queries of CSysInfo. The fixture points XDG_CONFIG_HOME at a temporary folder, so
 * keys made under HKEY_CURRENT_USER land there and not in the user's own settings. Raw Reg
 * functions report by return code, while CRegistryEx mostly throws an exception whose text holds
 * the reason, the value or key name and the method. Keys have to be created first through MakeKey
 * or RegCreateKeyExW, because the CRegistryEx constructor throws for a key that does not exist.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <fstream>
#include <string>

#include "foundation/config/CRegistryEx.h"
#include "foundation/system/CSysInfo.h"
#include "foundation/text/StringConvert.h"
#include "platform/Registry.h"
#include "platform/SystemInfo.h"
#include "support/TempDir.h"

namespace {

const wchar_t kTestKey[] = L"Software\\Tovanel\\Test";
const wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

class RegistryTest : public ::testing::Test {
protected:
    // Must stay declared before env: members are initialized in this order and env's initializer
    // reads the folder's path. They are destroyed in reverse order.
    testsupport::TempDir dir;
    testsupport::ScopedEnv env{"XDG_CONFIG_HOME", dir.str()};

    // The ASSERT only leaves this helper, so after a failure here the calling test still runs on
    // and fails at its next use of the key.
    void MakeKey(const wchar_t* path) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // The exception text of f, or "no exception".
    template <class F>
    static std::string ErrorOf(F&& f) {
        // Only exceptions derived from std::exception become text; another type would pass through
        // and fail the test by itself.
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no exception";
    }
};

TEST_F(RegistryTest, ValuesRoundTripThroughTheStore) {
    DWORD disposition = 0;
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(raw);
    // The same path in other capitals has to open the existing key, which shows that key names
    // ignore case; a second new key would be reported as created.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\TOVANEL\\test", 0, nullptr, 0, KEY_READ, nullptr, &raw,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(raw);

    {
        // The inner block ends this object's life before the reading object below is opened, so
        // the values have to come back through the store.
        CRegistryEx reg(HKEY_CURRENT_USER, kTestKey, L"Path", false);
        EXPECT_EQ(reg.SetSz(L"/opt/tovanel/投屏 app"), ERROR_SUCCESS);
        // SetValueName returns the object, so a name and the access to it chain in one statement;
        // the name stays set for later calls.
        reg.SetValueName(L"Count").SetDword(0xDEADBEEF);
        const BYTE blob[] = {0, 1, 2, 0xFF};
        reg.SetValueName(L"Blob").SetBinary(blob, sizeof(blob));
        reg.SetValueName(L"Empty").SetSz(L"");
    }
    CRegistryEx reg(HKEY_CURRENT_USER, L"software\\tovanel\\TEST", L"path", true);  // names ignore case
    EXPECT_EQ(reg.GetSz(L"dflt"), L"/opt/tovanel/投屏 app");
    EXPECT_EQ(reg.SetValueName(L"COUNT").GetDword(0), 0xDEADBEEFu);
    DWORD size = 0;
    const BYTE* bytes = reg.SetValueName(L"blob").GetBinary(&size);
    ASSERT_NE(bytes, nullptr);
    // The length 4 is given explicitly because the blob begins with a zero byte, which would
    // otherwise end the string at once.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), std::string("\0\1\2\xFF", 4));
    // Starting at 99 shows that the query really wrote the size 0. A null data pointer asks for
    // the type and size alone.
    DWORD type = 0, emptySize = 99;
    EXPECT_EQ(RegQueryValueExW(reg.GetKeyHandle(), L"Empty", nullptr, &type, nullptr, &emptySize), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(emptySize, 0u);

    // The store is private to the user.
    struct stat st {};
    ASSERT_EQ(::stat(Registry::StoreFolder().c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions; 0700 gives access to the owner
    // and to nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Registry::StoreFolder(), dir.str() + "/Tovanel/registry/");
}

TEST_F(RegistryTest, GettersThrowTheirErrorTexts) {
    MakeKey(kTestKey);
    CRegistryEx reg(HKEY_CURRENT_USER, kTestKey, L"num", false);
    reg.SetDword(7);
    reg.SetValueName(L"text").SetSz(L"12345");
    // The literal adds its own closing zero after the written one, so sizeof covers both strings
    // and the double zero that ends a REG_MULTI_SZ. GetSz returns it only up to the first zero, as
    // "first".
    const wchar_t multi[] = L"first\0second\0";
    RegSetValueExW(reg.GetKeyHandle(), L"multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi),
                   sizeof(multi));
    const BYTE two[] = {1, 2};
    reg.SetValueName(L"two").SetBinary(two, 2);

    // The expected text is either the value turned into a string or the text of the exception, so
    // one table covers both outcomes.
    struct Case {
        const wchar_t* name;
        std::function<std::string(CRegistryEx&)> call;
        std::string expected;
    };
    auto sz = [](CRegistryEx& r) { return Unicode2Utf8Str(r.GetSz(L"dflt")); };
    auto dword = [](CRegistryEx& r) { return std::to_string(r.GetDword(42)); };
    auto binary = [](CRegistryEx& r) { return r.GetBinary() ? std::string("bytes") : std::string("null"); };
    // A missing value gives the caller's default, or null for GetBinary, and is no error. The
    // number in a type error is the stored type: 4 is REG_DWORD and 1 is REG_SZ. GetDword also
    // accepts text, so "12345" reads as 12345, but the two-byte binary value fails its size check
    // as 2 != 4.
    const Case cases[] = {
        {L"missing", sz, "dflt"},
        {L"multi", sz, "first"},
        {L"num", sz, "Err:type not match(4),num,CRegistryEx::GetSz"},
        {L"missing", dword, "42"},
        {L"num", dword, "7"},
        {L"text", dword, "12345"},
        {L"two", dword, "Err:2 != 4,two,CRegistryEx::GetDword"},
        {L"missing", binary, "null"},
        {L"text", binary, "Err:type not match(1),text,CRegistryEx::GetBinary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Unicode2Utf8Str(c.name) + " -> " + c.expected);
        // The name is set outside the try block, so the text caught below comes from the getter or
        // its conversion.
        reg.SetValueName(c.name);
        std::string got;
        try {
            got = c.call(reg);
        } catch (const std::exception& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected);
    }
    // A failed getter leaves the object usable.
    EXPECT_EQ(reg.SetValueName(L"num").GetDword(0), 7u);

    // An empty path opens no key and does not throw, which leaves a null handle to test the other
    // methods with.
    CRegistryEx closed(HKEY_CURRENT_USER, L"", L"v", false);
    EXPECT_EQ(ErrorOf([&] { closed.GetSz(L""); }), "Err:hKey is null,v,CRegistryEx::GetSz");
    EXPECT_EQ(ErrorOf([&] { closed.GetDword(0); }), "Err:hKey is null,v,CRegistryEx::GetDword");
    EXPECT_EQ(ErrorOf([&] { closed.GetBinary(); }), "Err:hRegKey is null,v,CRegistryEx::GetBinary");
    // Error 6 is ERROR_INVALID_HANDLE: the writer passes on the error code, while the getters name
    // the null handle themselves. DeleteValue reports the same state by returning false.
    EXPECT_EQ(ErrorOf([&] { closed.SetDword(1); }), "Err:6,v,CRegistryEx::SetRegData");
    EXPECT_FALSE(closed.DeleteValue());
    // Error 2 is ERROR_FILE_NOT_FOUND. After a failed Key call the handle is still null, so the
    // object does not hold a half-opened key.
    EXPECT_EQ(ErrorOf([&] { closed.Key(L"Software\\Nope"); }), "Err:2,Software\\Nope,CRegistryEx::Key");
    EXPECT_EQ(closed.GetKeyHandle(), nullptr);
    EXPECT_EQ(ErrorOf([] { CRegistryEx r(HKEY_CURRENT_USER, L"Software\\Nope", L"", false); }),
              "Err:2,Software\\Nope,CRegistryEx::Key");
}

TEST_F(RegistryTest, SystemVersionKeyIsReadOnlyAndDescribesThisSystem) {
    CRegistryEx reg(HKEY_LOCAL_MACHINE, kVersionKey, L"ProductName", true);  // falls back to read access
    EXPECT_EQ(reg.GetSz(L""), Utf82UnicodeStr(SystemInfo::OsPrettyName()));
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(reg.SetValueName(L"CurrentBuild").GetSz(L""), Utf82UnicodeStr(u.release));
    // The default 99 is returned only if the value is missing, so an absent UBR shows up unless
    // the kernel's patch number happens to be 99.
    EXPECT_EQ(reg.SetValueName(L"UBR").GetDword(99), static_cast<DWORD>(SystemInfo::GetKernel().patch));
    // Error 5 is ERROR_ACCESS_DENIED. Reading this key works, but both writing a value and
    // deleting the tree above it are refused.
    EXPECT_EQ(ErrorOf([&] { reg.SetValueName(L"ProductName").SetSz(L"Windows 95"); }),
              "Err:5,ProductName,CRegistryEx::SetRegData");
    EXPECT_EQ(ErrorOf([] { CRegistryEx::DelSubHKeyRecurse(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft"); }),
              "Err:5,SOFTWARE\\Microsoft,CRegistryEx::DelSubHKeyRecurse");
}

TEST_F(RegistryTest, DeletingValuesAndSubKeys) {
    MakeKey(L"Software\\Tovanel\\Tree\\Leaf");
    {
        CRegistryEx leaf(HKEY_CURRENT_USER, L"Software\\Tovanel\\Tree\\Leaf", L"v", false);
        leaf.SetDword(1);
        EXPECT_TRUE(leaf.DeleteValue());
        EXPECT_TRUE(leaf.DeleteValue());  // already gone: still done
        leaf.SetValueName(L"");
        EXPECT_FALSE(leaf.DeleteValue());  // the default value is never deleted
    }
    CRegistryEx parent(HKEY_CURRENT_USER, L"Software\\Tovanel", L"", false);
    // Error 1020 is ERROR_KEY_HAS_CHILDREN: the plain delete refuses a key that still has subkeys.
    // Once Leaf is gone the same call on Tree succeeds, so the order of these deletes matters. A
    // missing subkey is reported by return code and not by an exception.
    EXPECT_EQ(ErrorOf([&] { parent.DelSubHKey(L"Tree"); }), "Err:1020,Tree,CRegistryEx::DelSubHKey");
    EXPECT_EQ(parent.DelSubHKey(L"Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(parent.DelSubHKey(L"Tree\\Leaf"), ERROR_SUCCESS);
    EXPECT_EQ(parent.DelSubHKey(L"Tree"), ERROR_SUCCESS);
    MakeKey(L"Software\\Tovanel\\Deep\\A\\B");
    // The recursive form removes Deep, A and B in one call, with no need to delete the leaves
    // first; opening Deep\A afterwards fails with error 2.
    EXPECT_EQ(CRegistryEx::DelSubHKeyRecurse(HKEY_CURRENT_USER, L"Software\\Tovanel\\Deep"), ERROR_SUCCESS);
    EXPECT_EQ(ErrorOf([] { CRegistryEx r(HKEY_CURRENT_USER, L"Software\\Tovanel\\Deep\\A", L"", false); }),
              "Err:2,Software\\Tovanel\\Deep\\A,CRegistryEx::Key");
    // The static form rejects a null parent key, and the member form below does the same for an
    // object that has no open key.
    EXPECT_EQ(ErrorOf([] { CRegistryEx::DelSubHKey(nullptr, L"x"); }), "Err:hKey ==NULL,CRegistryEx::DelSubHKey");
    CRegistryEx none(HKEY_CURRENT_USER, L"", L"", false);
    EXPECT_EQ(ErrorOf([&] { none.DelSubHKeyRecurse(L"x"); }), "Err:hKey ==NULL,CRegistryEx::DelSubHKeyRecurse");
}

TEST_F(RegistryTest, ExplicitViewChoosesTheViewByPath) {
    ASSERT_TRUE(CSysInfo::Is64BitOS()) << "the test machines are 64-bit";
    // With the last argument true, a path through WoW6432Node adds the 32-bit view flag and
    // another path adds the 64-bit one. With false the access mask comes back unchanged, even for
    // a path that names the node.
    EXPECT_EQ(CRegistryEx::ViewAccess(KEY_READ, L"SOFTWARE\\WoW6432Node\\X", true), KEY_READ | KEY_WOW64_32KEY);
    EXPECT_EQ(CRegistryEx::ViewAccess(KEY_READ, L"SOFTWARE\\X", true), KEY_READ | KEY_WOW64_64KEY);
    EXPECT_EQ(CRegistryEx::ViewAccess(KEY_READ, L"SOFTWARE\\Wow6432Node", false), KEY_READ);
}

TEST_F(RegistryTest, DamagedStoreIsReportedAndNotOverwritten) {
    MakeKey(kTestKey);
    const std::string file = Registry::StoreFolder() + "HKEY_CURRENT_USER";
    { std::ofstream(file, std::ios::trunc) << "not a registry\n"; }
    // Error 1009 is ERROR_BADDB, the same code that the raw create call below returns. Opening and
    // creating both stop at the unreadable file and do not treat it as an empty store.
    EXPECT_EQ(ErrorOf([] { CRegistryEx r(HKEY_CURRENT_USER, kTestKey, L"", false); }),
              "Err:1009,Software\\Tovanel\\Test,CRegistryEx::Key");
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BADDB);
    // Reads the file back after the failed create: its first line must still be the damaged text,
    // so nothing was written over it.
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "not a registry");
}

TEST(SysInfoTest, EditionNamesFromVersionRecords) {
    struct Case {
        DWORD major, minor, build, platform;
        BYTE product;
        WORD arch;
        bool r2;
        const wchar_t* name;
    };
    // The build number can outweigh the version: 6.1 with build 22000 is still Windows 11. Product
    // type 1 is a workstation and 3 a server, which splits 6.1 build 7601 into Windows 7 and
    // Server 2008 R2. Platform 1 or 2 splits 4.0 into Windows 95 and NT 4.0. The r2 flag separates
    // the two Server 2003 names, while Server 2008 R2 is named without it.
    const Case cases[] = {
        {10, 0, 19045, 2, 1, PROCESSOR_ARCHITECTURE_AMD64, false, L"Microsoft Windows 10"},
        {10, 0, 22631, 2, 1, PROCESSOR_ARCHITECTURE_AMD64, false, L"Microsoft Windows 11"},
        {6, 1, 22000, 2, 1, PROCESSOR_ARCHITECTURE_AMD64, false, L"Microsoft Windows 11"},
        {10, 0, 17763, 2, 3, PROCESSOR_ARCHITECTURE_AMD64, false, L"Microsoft Windows Server 2016 Technical Preview"},
        {6, 1, 7601, 2, 1, PROCESSOR_ARCHITECTURE_INTEL, false, L"Microsoft Windows 7"},
        {6, 1, 7601, 2, 3, PROCESSOR_ARCHITECTURE_AMD64, false, L"Microsoft Windows Server 2008 R2"},
        {6, 3, 9600, 2, 1, PROCESSOR_ARCHITECTURE_AMD64, false, L"Microsoft Windows 8.1"},
        {6, 4, 9800, 2, 1, PROCESSOR_ARCHITECTURE_AMD64, false, L"unknown"},
        {5, 2, 3790, 2, 1, PROCESSOR_ARCHITECTURE_AMD64, false, L"Microsoft Windows XP Professional x64 Edition"},
        {5, 2, 3790, 2, 3, PROCESSOR_ARCHITECTURE_INTEL, true, L"Microsoft Windows Server 2003 R2"},
        {5, 2, 3790, 2, 3, PROCESSOR_ARCHITECTURE_INTEL, false, L"Microsoft Windows Server 2003"},
        {4, 0, 950, 1, 1, PROCESSOR_ARCHITECTURE_INTEL, false, L"Microsoft Windows 95"},
        {4, 0, 1381, 2, 1, PROCESSOR_ARCHITECTURE_INTEL, false, L"Microsoft Windows NT 4.0"},
    };
    for (const Case& c : cases) {
        OSVERSIONINFOEXW v;
        v.dwMajorVersion = c.major;
        v.dwMinorVersion = c.minor;
        v.dwBuildNumber = c.build;
        v.dwPlatformId = c.platform;
        v.wProductType = c.product;
        EXPECT_EQ(CSysInfo::OSNameOf(v, c.arch, c.r2), c.name) << c.major << "." << c.minor << "." << c.build;
    }
}

TEST(SysInfoTest, AnswersForThisSystem) {
    // This test does not use the fixture, so it sets up its own temporary store folder before
    // asking for system data.
    testsupport::TempDir dir;
    testsupport::ScopedEnv env("XDG_CONFIG_HOME", dir.str());
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    OSVERSIONINFOEXW v;
    ASSERT_TRUE(CSysInfo::GetVersionInfo(v));
    EXPECT_EQ(static_cast<int>(v.dwMajorVersion), SystemInfo::GetKernel().major);
    EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_LINUX);

    const std::wstring pretty = Utf82UnicodeStr(SystemInfo::OsPrettyName());
    EXPECT_FALSE(pretty.empty());
    EXPECT_EQ(CSysInfo::GetOSName(), pretty);
    EXPECT_EQ(CSysInfo::GetProductName(), pretty);
    // atoi stops at the first character that is not a digit, so a release such as 6.8.0-45 is
    // expected to give build 6.
    EXPECT_EQ(CSysInfo::GetCurrentBuild(), std::atoi(u.release));
    EXPECT_FALSE(CSysInfo::IsWin10());
    EXPECT_EQ(CSysInfo::GetProcessBits(), 64);
    EXPECT_EQ(CSysInfo::GetOSBits(), std::string(u.machine) == "x86_64" ? 64 : 32);

    // Arm64 counts as 32-bit, as the Windows program reckons it.
    EXPECT_EQ(SystemInfo::ArchitectureOf("aarch64"), PROCESSOR_ARCHITECTURE_ARM64);
    EXPECT_EQ(SystemInfo::ArchitectureOf("i686"), PROCESSOR_ARCHITECTURE_INTEL);

    // Starting at -1 shows that the call wrote the 0 and did not just leave the variable alone.
    int w = -1, h = -1;
    CSysInfo::GetScreenSize(w, h);
    EXPECT_EQ(w, 0);  // no UI layer installed
    SystemInfo::SetMetricsSource([](int index) { return index == SM_CXSCREEN ? 1920 : 1080; });
    CSysInfo::GetScreenSize(w, h);
    // The source is global to the process, so it is taken out before the results are checked and
    // does not reach later tests.
    SystemInfo::SetMetricsSource(nullptr);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
}

}  // namespace
