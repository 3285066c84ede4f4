#include "foundation/debug/CDebugStr.h"

#include "platform/DebugOutput.h"
#include "platform/LocalTime.h"

std::wstring CDebugStr::TimeStamp() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return FormatW(L"%.4d%.2d%.2d %.2d-%.2d-%.2d.%.3d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                   st.wSecond, st.wMilliseconds);
}

void CDebugStr::WriteLine(const std::wstring& message) {
    std::wstring line = TimeStamp() + L" " + message;
    OutputDebugStringW(line.c_str());
    OutputDebugStringW(L"\r\n");
}
