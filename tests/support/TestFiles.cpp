/*
 * Moves whole files as raw bytes and builds UTF-16LE text byte by byte, so the result depends
 * neither on newline translation nor on the width of wchar_t.
 */
#include "support/TestFiles.h"

#include <cstdint>
#include <fstream>
#include <iterator>

#include "platform/CodePage.h"

namespace testsupport {

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::wstring WidePath(const std::filesystem::path& path) { return CodePage::Utf8ToWide(path.string()); }

std::string Utf16LeProfile(const std::wstring& text) {
    std::string out = "\xFF\xFE";
    auto put = [&](uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 here, giving the pair 0xD83D, 0xDE00, stored as 3D D8 00 DE.
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

}  // namespace testsupport
