#pragma once
// The fixed 528-byte record the program's windows send each other with
// WM_COPYDATA (dwData 0): a command, and a text of up to 259 UTF-16 code
// units carried inline with its length. It never carries a pointer: a text
// pointer would let any sender make the receiver read wherever it liked.
#include <cstdint>
#include <string>

#include "platform/WinMessage.h"

struct CopyDataCmd {
    int32_t nCmd = -1;
    char16_t szText[260] = {};
    uint32_t nTextLen = 0;  // code units in szText before its terminating zero

    // False (and the text cut to 259 code units) when it does not fit.
    bool SetText(const std::wstring& text);
    // The text when the record is consistent (length in range and the text
    // terminated there), else empty.
    std::wstring GetText() const;
};
static_assert(sizeof(CopyDataCmd) == 528, "the record keeps its 528-byte layout");

// False at once for a null window; else true when the receiver returned non-zero.
bool SendCopyData(const void* data, DWORD size, HWND target, WPARAM wp);
bool SendCopyDataCmd(const CopyDataCmd* cmd, HWND target, WPARAM wp);
// The record of a WM_COPYDATA lParam, or null when it is not one (size or dwData).
const CopyDataCmd* GetCopyDataCmd(LPARAM lp);
