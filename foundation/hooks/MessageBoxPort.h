#pragma once
// The message box the foundation may raise, without window code: the UI layer
// installs a port at start-up; until then (and in engine tests) the text goes
// to the debugger output as "caption: text".
#include <string>

#include "platform/WinTypes.h"

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;

class IMessageBoxPort {
public:
    virtual ~IMessageBoxPort() = default;
    // Any thread; returns when the box is closed, with the button's result.
    virtual int MessageBoxW(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) = 0;
};

// Installed at start-up on the UI thread (tests may install their own); null
// restores the default.
void SetMessageBoxPort(IMessageBoxPort* port);

// Shows the text with the caption and returns the port's result (1 OK,
// 2 the second button, 8 closed). Without a port nothing can be shown: the
// text goes to the debugger output and the result is 0. Any thread.
int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags);

// Shows FormatW(format, value) with the caption, system-modal (MB_SYSTEMMODAL
// is added to flags); returns when the box is closed. Any thread.
void MessageBoxFmt(HWND owner, const wchar_t* format, const wchar_t* caption, UINT flags, unsigned long value);
