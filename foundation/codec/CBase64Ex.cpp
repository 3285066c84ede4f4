/*
 * Converts between bytes and Base64 text. The encoders all end in Encode and the decoders in
 * Decode; the wide-text and file variants only convert, load or store data around them. Failures
 * are recorded in m_error, and since empty input also gives an empty result, the result alone does
 * not tell the two apart.
 */
#include "foundation/codec/CBase64Ex.h"

#include <cstdint>

#include "foundation/codec/CFileReadWriteBytes.h"
#include "foundation/text/StringConvert.h"
#include "foundation/utility/FileUtil.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kTableSize = 123;  // character codes 0 to "z"

// Alphabet positions; every other character up to "z" decodes as 0.
struct DecodeTable {
    uint8_t value[kTableSize] = {};
    DecodeTable() {
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
    }
};

const DecodeTable& Table() {
    // Built once, on the first decode, and shared by all objects.
    static const DecodeTable table;
    return table;
}

}  // namespace

CBase64Ex::CBase64Ex() : m_error(260) {}

std::string CBase64Ex::Encode(const void* bytes, size_t count) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    std::string out;
    if (!b || count == 0) return out;
    // Each started group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // The 24 bits of three bytes are cut into four 6-bit indexes: 77, 97, 110 ("Man") give 19,
        // 22, 5, 46, which is "TWFu".
        out += kAlphabet[b[i] >> 2];
        out += kAlphabet[((b[i] << 4) & 0x3F) | (b[i + 1] >> 4)];
        out += kAlphabet[((b[i + 1] << 2) & 0x3F) | (b[i + 2] >> 6)];
        out += kAlphabet[b[i + 2] & 0x3F];
    }
    if (count - i == 1) {
        // One byte left: 77 gives the indexes 19 and (77 & 3) << 4 = 16, so "TQ==".
        out += kAlphabet[b[i] >> 2];
        out += kAlphabet[(b[i] & 3) << 4];
        out += "==";
    } else if (count - i == 2) {
        out += kAlphabet[b[i] >> 2];
        out += kAlphabet[((b[i] << 4) & 0x3F) | (b[i + 1] >> 4)];
        out += kAlphabet[(b[i + 1] & 0x0F) << 2];
        out += '=';
    }
    return out;
}

std::wstring CBase64Ex::EncodeBytes(const void* bytes, size_t count) {
    std::string text = Encode(bytes, count);
    return std::wstring(text.begin(), text.end());
}

std::wstring CBase64Ex::EncodeText(const std::wstring& text) {
    std::string utf8 = Unicode2Utf8Str(text);
    return EncodeBytes(utf8.data(), utf8.size());
}

std::wstring CBase64Ex::EncodeFile(const std::wstring& path) {
    CFileReadWriteBytes file;
    const char* content = file.ReadBytes(path);
    if (!content) {
        m_error.format(L"Err:FileRead,%ls", path.c_str());
        return {};
    }
    // ReadBytes gives a non-null buffer for an empty file, so only the size shows this case.
    if (file.GetSize() == 0) {
        m_error.format(L"Err:FileGetSize,%ls", path.c_str());
        return {};
    }
    return EncodeBytes(content, static_cast<size_t>(file.GetSize()));
}

std::string CBase64Ex::Decode(const char* text, size_t count) {
    std::string out;
    if (!text) return out;
    const uint8_t* T = Table().value;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < count) {
        if (in[i] == '\r' || in[i] == '\n') {
            ++i;
            continue;
        }
        // A quantum cut short by the end of the input counts as padded.
        unsigned char c[4] = {'=', '=', '=', '='};
        size_t n = count - i < 4 ? count - i : 4;
        for (size_t k = 0; k < n; ++k) c[k] = in[i + k];
        // The whole quantum is checked before any table lookup, since T has no entry from code 123
        // on. An error also drops the bytes decoded so far.
        for (size_t k = 0; k < n; ++k) {
            if (c[k] >= kTableSize) {
                m_error.format(L"Err:DecodeTable 索引越界,%d,%d", static_cast<int>(c[k]), kTableSize);
                return {};
            }
        }
        i += n;
        if (n < 2) break;  // a lone character holds no whole byte
        // The reverse of Encode: 19, 22, 5, 46 combine to 0x4D616E, which goes out high byte first
        // as 77, 97, 110.
        uint32_t v = (static_cast<uint32_t>(T[c[0]]) << 18) | (static_cast<uint32_t>(T[c[1]]) << 12);
        out += static_cast<char>((v >> 16) & 0xFF);
        // Padding adds no byte: "TQ==" yields only the 77 already written.
        if (c[2] != '=') {
            v |= static_cast<uint32_t>(T[c[2]]) << 6;
            out += static_cast<char>((v >> 8) & 0xFF);
            if (c[3] != '=') {
                v |= T[c[3]];
                out += static_cast<char>(v & 0xFF);
            }
        }
    }
    return out;
}

std::wstring CBase64Ex::DecodeToText(const char* text, size_t count) { return Utf82UnicodeStr(Decode(text, count)); }

std::wstring CBase64Ex::DecodeText(const std::wstring& text) {
    std::string utf8 = Unicode2Utf8Str(text);
    return DecodeToText(utf8.data(), utf8.size());
}

bool CBase64Ex::DecodeToFile(const std::wstring& text, const std::wstring& path) {
    std::string utf8 = Unicode2Utf8Str(text);
    std::string bytes = Decode(utf8.data(), utf8.size());
    // Covers both a decoding error and input without data; in either case the target file is not
    // touched.
    if (bytes.empty()) return false;
    if (!FileWriteBytes(path, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        m_error.format(L"Err:FileUpdate,%ls", path.c_str());
        return false;
    }
    return true;
}
