#pragma once
// The scrcpy server's start parameters and its command line.
#include <string>
#include <vector>

namespace Android {

struct ScrcpyServerParams {
    std::wstring serial;  // the adb serial; not part of the server's options
    std::wstring logLevel = L"debug";
    std::wstring crop = L"-";
    std::wstring videoCodecOptions = L"-";
    std::wstring videoCodec = L"-";
    std::wstring maxSize = L"0";
    std::wstring maxHeight = L"0";  // kept for the callers; not sent
    std::wstring videoBitRate = L"8000000";
    std::wstring lockVideoOrientation = L"-1";
    bool control = true;
    std::wstring displayId = L"0";

    // The arguments after adb's "-s" and the serial. The phone's shell joins
    // them with blanks and parses the line again, so false (and nothing) when
    // a value holds a character that shell would treat as syntax.
    bool BuildServerArguments(std::vector<std::wstring>& arguments) const;
};

}  // namespace Android
