// Fuzz target for the readers of configuration files: any bytes in
// config.ini or in a registry store file must read without a crash, and a
// write into such a file must read back exactly; any bytes as JSON (a flat
// object, the firewall rule store, any JSON text) must parse or fail cleanly,
// also when nested past the reader's stack limit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "foundation/config/JsonFunctions.h"
#include "foundation/firewall/CFirewallRuleStore.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateProfile.h"
#include "platform/Registry.h"

namespace {

// One private folder per process, also holding the registry store; removed
// at exit.
const std::string& Folder() {
    static const std::string* folder = [] {
        // Memory-backed when possible: every round replaces files three times.
        char shm[] = "/dev/shm/tovanel-configfuzz-XXXXXX";
        char tmp[] = "/tmp/tovanel-configfuzz-XXXXXX";
        const char* made = mkdtemp(shm);
        if (!made) made = mkdtemp(tmp);
        if (!made) std::abort();
        setenv("XDG_CONFIG_HOME", made, 1);
        auto* path = new std::string(made);  // outlives the exit handler
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return path;
    }();
    return *folder;
}

void FuzzIni(const std::string& bytes) {
    const std::string path = Folder() + "/config.ini";
    if (AtomicFile::Replace(path, bytes) != 0) std::abort();
    const std::wstring file(path.begin(), path.end());
    wchar_t buf[260];
    GetPrivateProfileStringW(L"PUBLIC", L"outdir", L"d", buf, 260, file.c_str());
    GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 260, file.c_str());
    GetPrivateProfileStringW(L"APP", nullptr, L"", buf, 7, file.c_str());
    GetPrivateProfileIntW(L"APP", L"HwEncoderFlag", -1, file.c_str());
    if (!WritePrivateProfileStringW(L"Fz", L"key", L"value 1", file.c_str())) std::abort();
    std::wstring value;
    if (!PrivateProfile::ReadValue(file, L"fz", L"KEY", value) || value != L"value 1") std::abort();
    WritePrivateProfileStringW(L"APP", nullptr, nullptr, file.c_str());
}

void FuzzRegistry(const std::string& bytes) {
    const std::string folder = Folder() + "/Tovanel/registry";
    mkdir((Folder() + "/Tovanel").c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    const std::string store = folder + "/HKEY_CURRENT_USER";
    if (AtomicFile::Replace(store, bytes) != 0) std::abort();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\A", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0, size = 0;
        RegQueryValueExW(key, L"v", nullptr, &type, nullptr, &size);
        RegCloseKey(key);
    }
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Fz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc == ERROR_BADDB) {
        std::string after;
        AtomicFile::ReadAll(store, after);
        if (after != bytes) std::abort();  // a damaged store is never overwritten
        return;
    }
    if (rc != ERROR_SUCCESS) std::abort();
    const DWORD v = 0x12345678;
    if (RegSetValueExW(key, L"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != ERROR_SUCCESS) std::abort();
    DWORD out = 0, size = 4, type = 0;
    if (RegQueryValueExW(key, L"N", nullptr, &type, reinterpret_cast<BYTE*>(&out), &size) != ERROR_SUCCESS ||
        out != v || type != REG_DWORD) {
        std::abort();
    }
    RegCloseKey(key);
}

// The rule store reads any file without an exception, and never replaces one
// it cannot read.
void FuzzRuleStore(const std::string& bytes) {
    const std::string path = Folder() + "/firewall-rules.json";
    if (AtomicFile::Replace(path, bytes) != 0) std::abort();
    CFirewallRuleStore store(path);
    std::vector<FirewallRuleData> rules;
    if (store.Load(rules) != S_OK) {
        FirewallRuleData rule;
        rule.Name = L"fz";
        if (store.Add(rule) == S_OK) std::abort();
        std::string after;
        AtomicFile::ReadAll(path, after);
        if (after != bytes) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    FuzzIni(bytes);
    FuzzRegistry(bytes);
    std::map<std::string, std::string> out;
    ParseFlatObject(bytes, out);
    Json::Value root;
    ParseJsonText(bytes, root);
    FuzzRuleStore(bytes);
    return 0;
}
