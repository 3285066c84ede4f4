/*
 * Builds the argument list that starts the scrcpy server through adb's shell. Fixed arguments come
 * first, then the options whose fields differ from their "not set" value, and IsShellSafe checks
 * the finished list before the caller's vector is replaced.
 */
#include "android/usb/ScrcpyServerParams.h"

namespace Android {

namespace {

// Letters, digits and the punctuation of option values (codec options such as
// "profile=1,level=4096", crops "1080:1920:0:0", codec names).
bool IsShellSafe(const std::wstring& value) {
    // An empty value passes; a blank, quote, semicolon or dollar sign fails.
    for (wchar_t c : value) {
        const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                        c == L'_' || c == L'-' || c == L'.' || c == L',' || c == L':' || c == L'=' || c == L'/' ||
                        c == L'+';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool ScrcpyServerParams::BuildServerArguments(std::vector<std::wstring>& arguments) const {
    // The order counts: the shell sets CLASSPATH for app_process, which takes the directory and
    // the class name, and the server reads its version before the key=value options.
    std::vector<std::wstring> a = {L"shell",
                                   L"CLASSPATH=/data/local/tmp/scrcpy-server.jar",
                                   L"app_process",
                                   L"/",
                                   L"com.genymobile.scrcpy.Server",
                                   L"2.7",
                                   L"scid=001ff000",
                                   L"log_level=" + logLevel};
    if (!videoBitRate.empty()) a.push_back(L"video_bit_rate=" + videoBitRate);
    // With maxSize "1920" this adds max_size=1920; "0" adds nothing and leaves the size to the
    // server.
    if (maxSize != L"0") a.push_back(L"max_size=" + maxSize);
    if (lockVideoOrientation != L"-1") a.push_back(L"lock_video_orientation=" + lockVideoOrientation);
    if (crop != L"-") a.push_back(L"crop=" + crop);
    if (!control) a.push_back(L"control=false");
    if (displayId != L"0") a.push_back(L"display_id=" + displayId);
    a.push_back(L"stay_awake=true");
    if (videoCodecOptions != L"-") a.push_back(L"video_codec_options=" + videoCodecOptions);
    if (videoCodec != L"-") a.push_back(L"video_codec=" + videoCodec);
    a.push_back(L"audio_codec=raw");
    for (const std::wstring& arg : a)
        if (!IsShellSafe(arg)) return false;
    arguments = std::move(a);
    return true;
}

}  // namespace Android
