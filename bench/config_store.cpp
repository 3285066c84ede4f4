// Speed of the configuration stores: reading and writing config.ini the way
// the settings store does (one file access per key), a registry value read,
// and a statistics record written as JSON. Prints its figures; no pass/fail.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/support/BenchFigures.h"
#include "foundation/config/CFileIni.h"
#include "foundation/config/CRegistryEx.h"
#include "foundation/config/CjJsonCpp.h"
#include <cstdlib>
#include <system_error>

namespace {

using bench::SecondsFor;

// The 16 keys serve twice: one pass over them stands for a settings load, and the write loop
// cycles through them by index.
const wchar_t* const kKeys[] = {L"resoulution", L"framenum",  L"screenfmt",       L"recordfmt",   L"recordqualit",
                                L"audio",       L"outdir",    L"adbcontrol",      L"AndroidOverTime", L"AndroidGuide",
                                L"fullrender",  L"lockrender", L"autowifiadb",    L"quicktimeclose", L"knowtip",
                                L"keyboard"};

}  // namespace

int main() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovanel-bench-XXXXXX").string();
    // mkdtemp replaces the trailing X's inside tmpl itself, so the string must be writable, and
    // dir can only be built from it afterwards.
    if (!mkdtemp(tmpl.data())) return 1;
    const std::filesystem::path dir = tmpl;
    // Set before any store is constructed; the final 1 replaces a value already in the
    // environment, for this process only.
    setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);  // the registry store goes there too
    const std::wstring file = (dir / "config.ini").wstring();
    CFileIni ini;
    ini.SetFile(file.c_str());
    ini.SetSection(L"APP");
    ini.WriteInt(L"HwEncoderFlag", 1);
    ini.SetSection(L"PUBLIC");
    // Each key is written before the timing starts, so the reads look up existing keys rather than
    // fall back to the default 0.
    for (const wchar_t* key : kKeys) ini.WriteInt(key, 1);

    constexpr int kLoads = 2000;
    // Collects the read results and is tested in the return statement, so the compiler can't
    // discard the timed reads as unused.
    int sink = 0;
    const double load = SecondsFor([&] {
        for (int i = 0; i < kLoads; ++i) {
            for (const wchar_t* key : kKeys) sink += ini.ReadInt(key, 0);
        }
    });
    // The loop makes 2000 * 16 = 32000 reads; dividing by that gives the time per key, dividing by
    // 2000 alone the time per load.
    std::printf("config.ini ReadInt        %8.2f us/key   (%zu keys per settings load: %.0f us)\n",
                load * 1e6 / (kLoads * std::size(kKeys)), std::size(kKeys), load * 1e6 / kLoads);

    constexpr int kWrites = 300;
    const double write = SecondsFor([&] {
        // The index wraps modulo 16, so 300 writes go round the keys 18 times and then reach the
        // first 12 once more.
        for (int i = 0; i < kWrites; ++i) ini.WriteInt(kKeys[i % std::size(kKeys)], i);
    });
    std::printf("config.ini WriteInt       %8.2f us/key   (locked read-modify-write, atomic replace)\n",
                write * 1e6 / kWrites);

    {
        CRegistryEx reg(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName", true);
        constexpr int kReads = 2000;
        const double regRead = SecondsFor([&] {
            // The size is added to sink so that the returned string counts as used.
            for (int i = 0; i < kReads; ++i) sink += static_cast<int>(reg.GetSz(L"").size());
        });
        std::printf("registry GetSz (system)   %8.2f us/call\n", regRead * 1e6 / kReads);
    }

    CjJsonCpp record;
    for (int i = 0; i < 10; ++i) record.SetString(L"key" + std::to_wstring(i), L"值 value " + std::to_wstring(i));
    CjJsonCpp ext;
    ext.SetString(L"device", L"Pixel 8").SetString(L"android", L"14");
    // Nested before timing, so each ToString call covers ten strings plus an object with two more.
    record.SetObject(L"ext_data", ext);
    constexpr int kRecords = 20000;
    size_t bytes = 0;
    const double json = SecondsFor([&] {
        for (int i = 0; i < kRecords; ++i) bytes += record.ToString().size();
    });
    // The record doesn't change between calls, so the average byte count is also the size of one
    // record.
    std::printf("CjJsonCpp ToString        %8.2f us/record (%zu bytes)\n", json * 1e6 / kRecords, bytes / kRecords);
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, and the exit code stays
    // unaffected.
    std::filesystem::remove_all(dir, ec);
    return sink == -1 ? 1 : 0;
}
