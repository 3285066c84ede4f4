// Fuzz target for the readers of text that comes from outside the program:
// what systemctl, adb and the kernel print, URLs and names from servers,
// Base64 and command lines. Every input goes through every reader; a name
// from a server must never leave the download folder, and Base64 must give
// back exactly what it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "android/adb/AdbDeviceList.h"
#include "foundation/cmdline/CCmdLineParse.h"
#include "foundation/codec/CBase64Ex.h"
#include "foundation/http/HttpPathAndUrl.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/UrlUtil.h"
#include "platform/Mounts.h"
#include "platform/Systemctl.h"

namespace {

// Only a plain name directly inside the folder: no separator, not "." or "..".
void CheckFileName(const std::wstring& name) {
    if (name.find(L'/') != std::wstring::npos || name == L"." || name == L"..") std::abort();
}

void FuzzSystemOutput(const std::string& text) {
    platform::ParseShowProperties(text);
    uint64_t ms = 0;
    platform::ParseTimespanMs(text, ms);
    Mounts::Parse(text);
    Android::AdbDeviceList::ParseListing(text);
}

void FuzzUrl(const std::string& text) {
    IsUtf8Text(text);
    UrlNormalize(text, true);
    UrlNormalize(text, false);
    UrlDecodeToUtf8(text);
    UrlDecodeKeepReserved(text);
    UrlEncode(text, true);
    UrlEncode(text, false);
    const std::wstring fromUrl = httpdetail::UrlFileName(text);
    CheckFileName(httpdetail::SafeFileName(fromUrl));
    CheckFileName(httpdetail::SafeFileName(Utf82UnicodeStr(text)));
}

void FuzzBase64(const std::string& text) {
    CBase64Ex base64;
    base64.Decode(text.data(), text.size());
    base64.DecodeText(Utf82UnicodeStr(text));
    const std::string encoded = base64.Encode(text.data(), text.size());
    if (!text.empty() && base64.Decode(encoded.data(), encoded.size()) != text) std::abort();
}

void FuzzCommandLine(const std::string& text) {
    CCmdLineParse parser;
    parser.parse(Utf82UnicodeStr(text));
    std::wstring value;
    parser.getValue(L"type", value);
    parser.getValue(L"path", value);
    std::wstring rebuilt;
    parser.buildCmdLine(rebuilt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FuzzSystemOutput(text);
    FuzzUrl(text);
    FuzzBase64(text);
    FuzzCommandLine(text);
    return 0;
}
