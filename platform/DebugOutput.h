#pragma once
#include <functional>
#include <string>

// The debugger output of the Windows design: every piece goes to standard
// error as UTF-8. Tests can capture it. Called from any thread.
void OutputDebugStringW(const wchar_t* text);
void OutputDebugStringA(const char* text);

namespace DebugOutput {
// Replaces the sink (UTF-8 pieces as written); empty restores standard error.
void SetSink(std::function<void(const std::string&)> sink);
}  // namespace DebugOutput
