/*
 * Builds the connection texts and decides how a session error is shown. Each text is translated
 * first and its value filled in afterwards by FillPlaceholder, so the value is handled as plain
 * characters. ReactToError depends on its arguments alone.
 */
#include "app/frame/FrameConnectionTexts.h"

#include "uikit/soui/SApplication.h"

namespace FrameConnection {

namespace {
std::wstring Translated(const wchar_t* text) { return SOUI::TR(text, L"text").c_str(); }
}  // namespace

std::wstring CapDeviceName(const std::wstring& name) {
    if (name.size() <= kMaxDeviceNameLength) return name;
    // A name of 65 units whose 64th is a high surrogate is cut to 63.
    size_t n = kMaxDeviceNameLength;
    // Never cut between the two halves of a surrogate pair.
    if (sizeof(wchar_t) == 2 && name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) --n;
    return name.substr(0, n);
}

std::wstring FillPlaceholder(const std::wstring& text, const std::wstring& value) {
    std::wstring out;
    out.reserve(text.size() + value.size());
    bool filled = false;
    // One pass over text only: the inserted value is not scanned again, so a "%s" inside a phone's
    // name stays as typed.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'%' && i + 1 < text.size()) {
            const wchar_t next = text[i + 1];
            // Tested before the placeholders, so "%%d" becomes "%d" and does not use up the value.
            if (next == L'%') {
                out += L'%';
                ++i;
                continue;
            }
            if (!filled && (next == L's' || next == L'd')) {
                out += value;
                filled = true;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::wstring RequestText(const std::wstring& deviceName) {
    return FillPlaceholder(Translated(L"[设备：%s]\u00a0 请求"), CapDeviceName(deviceName));
}

std::wstring ProgressText(int percent) {
    return FillPlaceholder(Translated(L"设备连接中...(%d%%)"), std::to_wstring(percent));
}

std::wstring CountdownText(int seconds) {
    return FillPlaceholder(Translated(L"取消(%ds)"), std::to_wstring(seconds));
}

ErrorReaction ReactToError(const std::wstring& text, bool closing, bool hasUsbServer, bool hasQuickTime) {
    ErrorReaction r;
    if (text.empty()) return r;
    r.tellMainWindow = !closing;
    // While closing, only "msg:app" with a USB server still asks for the failure page.
    r.showFailurePage = (text == L"msg:app" && hasUsbServer) || (!closing && hasQuickTime);
    return r;
}

}  // namespace FrameConnection
