/*
 * Passes message boxes to the installed port, or writes caption and text to the debugger output
 * when there is none. ShowMessageBox then returns 0, which matches no button.
 */
#include "foundation/hooks/MessageBoxPort.h"

#include <atomic>

#include "foundation/text/StringFormat.h"
#include "platform/DebugOutput.h"

namespace {
std::atomic<IMessageBoxPort*> g_messageBoxPort{nullptr};
}  // namespace

void SetMessageBoxPort(IMessageBoxPort* port) { g_messageBoxPort.store(port); }

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
    if (IMessageBoxPort* port = g_messageBoxPort.load()) return port->MessageBoxW(owner, text, caption, flags);
    OutputDebugStringW((caption + L": " + text + L"\n").c_str());
    return 0;
}

// The format receives one unsigned long, so it may hold one matching conversion such as %lu. Null
// texts become empty.
void MessageBoxFmt(HWND owner, const wchar_t* format, const wchar_t* caption, UINT flags, unsigned long value) {
    const std::wstring text = FormatW(format ? format : L"", value);
    const std::wstring title = caption ? caption : L"";
    if (IMessageBoxPort* port = g_messageBoxPort.load()) {
        port->MessageBoxW(owner, text, title, flags | MB_SYSTEMMODAL);
        return;
    }
    OutputDebugStringW((title + L": " + text + L"\n").c_str());
}
