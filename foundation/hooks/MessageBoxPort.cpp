#include "foundation/hooks/MessageBoxPort.h"

#include <atomic>

#include "foundation/text/StringFormat.h"
#include "platform/DebugOutput.h"

namespace {
std::atomic<IMessageBoxPort*> g_messageBoxPort{nullptr};
}  // namespace

void SetMessageBoxPort(IMessageBoxPort* port) { g_messageBoxPort.store(port); }

void MessageBoxFmt(HWND owner, const wchar_t* format, const wchar_t* caption, UINT flags, unsigned long value) {
    const std::wstring text = FormatW(format ? format : L"", value);
    const std::wstring title = caption ? caption : L"";
    if (IMessageBoxPort* port = g_messageBoxPort.load()) {
        port->MessageBoxW(owner, text, title, flags | MB_SYSTEMMODAL);
        return;
    }
    OutputDebugStringW((title + L": " + text + L"\n").c_str());
}
