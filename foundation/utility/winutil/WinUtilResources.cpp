/*
 * Writes embedded resources to disk and derives a six-byte device identifier. GetDeviceIdBytes
 * runs the second job: GetMachineIdText turns the system's machine id into keyed hex text, and
 * DeviceIdBytesFromText reduces that to bytes. With no machine id the text is empty and the bytes
 * are random, so they then differ from call to call.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>

#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/EmbeddedResources.h"

namespace WinUtil {
namespace {

// Expects 0-9 or upper-case A-F; 'A' is 65, and 65 - 55 = 10. Callers must convert to upper case
// first.
int HexValue(char c) { return c < 'A' ? c - '0' : c - 55; }

std::string ReadFirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

}  // namespace

bool SaveResToFile(const std::wstring& type, const std::wstring& name, const std::wstring& path) {
    std::string bytes;
    // Loading comes before the open because O_TRUNC empties an existing file; a missing resource
    // leaves that file as it was.
    if (!EmbeddedResources::Load(type, name, bytes)) return false;
    int fd = open(PathToNative(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    size_t written = 0;
    bool ok = true;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // close can report a delayed write error, so it counts towards the result. On failure the
    // partly written file stays on disk.
    if (close(fd) != 0) ok = false;
    return ok;
}

bool SaveResToFile(const std::wstring& type, int id, const std::wstring& path) {
    return SaveResToFile(type, EmbeddedResources::IdName(id), path);
}

std::vector<uint8_t> DeviceIdBytesFromText(const std::string& text) {
    std::vector<uint8_t> bytes(6, 0xFF);
    if (text.size() > 5) {
        std::string up = text;
        for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        int i = static_cast<int>(up.size()) - 1;
        int k = 0;
        // Pairs are read from the end, so the byte order is reversed: "AA-BB-CC-DD-EE-FF" gives FF
        // EE DD CC BB AA. Text with fewer than six pairs leaves the remaining bytes at 0xFF:
        // "123456" gives 56 34 12 FF FF FF.
        while (i - 1 >= 0 && k < 6) {
            if (up[static_cast<size_t>(i)] == '-') {
                --i;
                continue;
            }
            bytes[static_cast<size_t>(k)] = static_cast<uint8_t>(HexValue(up[static_cast<size_t>(i) - 1]) * 16 +
                                                                 HexValue(up[static_cast<size_t>(i)]));
            i -= 2;
            ++k;
        }
        return bytes;
    }
    // No usable identifier: a fresh random one (the new-GUID fallback).
    uint8_t random[6];
    // If the system does not deliver all six bytes, the result stays at six times 0xFF.
    if (getrandom(random, sizeof(random), 0) == static_cast<ssize_t>(sizeof(random)))
        bytes.assign(random, random + sizeof(random));
    return bytes;
}

std::string GetMachineIdText() {
    std::string id = ReadFirstLine("/etc/machine-id");
    if (id.empty()) id = ReadFirstLine("/var/lib/dbus/machine-id");
    if (id.size() < 6) return {};
    // The machine id must not be shown to the network (the AirPlay receiver
    // announces this identifier); an identifier keyed to this program is.
    static const char kKey[] = "Tovanel device identifier";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), kKey, sizeof(kKey) - 1, reinterpret_cast<const unsigned char*>(id.data()), id.size(),
              digest, &length))
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    // 16 digest bytes make 32 hex digits. DeviceIdBytesFromText uses the last 12 of them, which
    // are digest bytes 15 down to 10.
    for (unsigned int i = 0; i < length && i < 16; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

std::vector<uint8_t> GetDeviceIdBytes() { return DeviceIdBytesFromText(GetMachineIdText()); }

}  // namespace WinUtil
