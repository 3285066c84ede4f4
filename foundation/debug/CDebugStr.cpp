/*
 * Sends each message to the debugger output as time stamp, space and text, then a separate CR LF.
 */
#include "foundation/debug/CDebugStr.h"

#include "foundation/text/TimeText.h"
#include "platform/DebugOutput.h"

std::wstring CDebugStr::TimeStamp() { return FormatLocalTime(L"%.4d%.2d%.2d %.2d-%.2d-%.2d.%.3d"); }

void CDebugStr::WriteLine(const std::wstring& message) {
    std::wstring line = TimeStamp() + L" " + message;
    OutputDebugStringW(line.c_str());
    OutputDebugStringW(L"\r\n");
}
