/*
 * Wraps the MD5 functions so that callers get the digest as a 32-digit string. Inputs are reduced
 * to a byte range or a file path, hashed, then formatted by one shared helper; the wide forms
 * widen that result afterwards.
 */
#include "foundation/text/MD5Text.h"

#include <cstring>

#include "foundation/text/MD5.h"
#include "foundation/text/StringConvert.h"

namespace {
constexpr size_t kHexBuffer = 260;

std::string DigestText(const unsigned char digest[16], bool lowerCase) {
    char text[kHexBuffer];
    MD5ToHex(digest, text, sizeof(text), lowerCase);
    return text;
}
}  // namespace

std::string MD5HexOfData(const char* data, int length, bool lowerCase) {
    unsigned char digest[16];
    // Null data or a length of zero or less hashes as empty input, so the caller still gets 32
    // digits and not an empty string.
    const size_t n = (data && length > 0) ? static_cast<size_t>(length) : 0;
    MD5OfBuffer(reinterpret_cast<const unsigned char*>(data), n, digest);
    return DigestText(digest, lowerCase);
}

std::string MD5HexOfText(const char* text, bool lowerCase) {
    const size_t n = text ? std::strlen(text) : 0;
    unsigned char digest[16];
    MD5OfBuffer(reinterpret_cast<const unsigned char*>(text), n, digest);
    return DigestText(digest, lowerCase);
}

std::wstring MD5HexOfWText(const wchar_t* text, bool lowerCase) {
    // The digest covers the narrowed bytes, so it depends on the code page and not on the wide
    // characters themselves.
    const std::string narrow = WideByte2AcsiStr(text ? text : L"");
    return Acsi2WideByteStr(MD5HexOfText(narrow.c_str(), lowerCase));
}

std::wstring MD5HexOfFile(std::wstring path, bool lowerCase) {
    // No digest is ever formatted from a buffer the file did not fill.
    unsigned char digest[16];
    if (!MD5OfFile(path, digest)) return std::wstring();
    return Acsi2WideByteStr(DigestText(digest, lowerCase));
}

bool IsSameFile(const std::wstring& a, const std::wstring& b) {
    const std::wstring digestA = MD5HexOfFile(a, true);
    // Without this check two unreadable files would both give the empty text and compare equal. An
    // unreadable b needs no check, as its empty text cannot match a real digest.
    if (digestA.empty()) return false;
    return digestA == MD5HexOfFile(b, true);
}
