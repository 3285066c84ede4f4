/*
 * Packs text into the fixed record as UTF-16, sends it with WM_COPYDATA and checks it again on
 * arrival. The sender fills the record through SetText; the receiver passes its lParam to
 * GetCopyDataCmd and then reads with GetText, which checks length and terminator itself.
 */
#include "foundation/window/CopyDataCmd.h"

#include <cstring>

bool CopyDataCmd::SetText(const std::wstring& text) {
    // Supplies the terminating zero, which the loop never writes, and keeps the tail of a longer
    // earlier text out of the record.
    std::memset(szText, 0, sizeof(szText));
    nTextLen = 0;
    bool fits = true;
    for (wchar_t c : text) {
        uint32_t cp = static_cast<uint32_t>(c);
        size_t need = cp > 0xFFFF ? 2 : 1;
        // The last of the 260 elements stays zero. A surrogate pair is never split: at length 258
        // it would need 260, so the text ends at 258.
        if (nTextLen + need > 259) {
            fits = false;
            break;
        }
        if (cp > 0xFFFF) {
            // U+1F600 leaves 0xF600 here, which gives the pair 0xD83D, 0xDE00.
            cp -= 0x10000;
            szText[nTextLen++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            szText[nTextLen++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            szText[nTextLen++] = static_cast<char16_t>(cp);
        }
    }
    return fits;
}

std::wstring CopyDataCmd::GetText() const {
    // The length is tested first because it then serves as the index.
    if (nTextLen > 259 || szText[nTextLen] != 0) return {};
    std::wstring out;
    for (uint32_t i = 0; i < nTextLen; ++i) {
        char16_t c = szText[i];
        if (c == 0) return {};  // a zero inside the counted text: not a record we made
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < nTextLen && szText[i + 1] >= 0xDC00 && szText[i + 1] < 0xE000) {
            out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (szText[i + 1] - 0xDC00));
            ++i;
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

bool SendCopyData(const void* data, DWORD size, HWND target, WPARAM wp) {
    if (!target) return false;
    COPYDATASTRUCT cds;
    cds.dwData = 0;
    cds.cbData = size;
    cds.lpData = const_cast<void*>(data);
    // The call returns only once the receiver has answered, so the local struct lives long enough.
    return SendMessageW(target, WM_COPYDATA, wp, reinterpret_cast<LPARAM>(&cds)) != 0;
}

bool SendCopyDataCmd(const CopyDataCmd* cmd, HWND target, WPARAM wp) {
    return SendCopyData(cmd, sizeof(CopyDataCmd), target, wp);
}

const CopyDataCmd* GetCopyDataCmd(LPARAM lp) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (!cds || cds->dwData != 0 || cds->cbData != sizeof(CopyDataCmd) || !cds->lpData) return nullptr;
    // Points into the message's own data, so it must not be kept after the message is handled.
    return static_cast<const CopyDataCmd*>(cds->lpData);
}
