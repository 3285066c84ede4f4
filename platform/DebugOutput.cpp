/*
 * Both entry points turn their text into a byte string and hand it to one writer, which passes it
 * to the sink when one is set and to standard error otherwise.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <mutex>

#include "platform/CodePage.h"

namespace {
std::mutex g_lock;
std::function<void(const std::string&)> g_sink;

// The lock is held through the sink call, so pieces from several threads do not mix. The mutex is
// not recursive: a sink must not write debug output or replace the sink itself.
void Write(const std::string& piece) {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_sink) {
        g_sink(piece);
        return;
    }
    std::fwrite(piece.data(), 1, piece.size(), stderr);
    std::fflush(stderr);
}
}  // namespace

void OutputDebugStringW(const wchar_t* text) {
    if (text) Write(CodePage::WideToUtf8(text));
}

void OutputDebugStringA(const char* text) {
    if (text) Write(text);
}

namespace DebugOutput {
void SetSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> g(g_lock);
    g_sink = std::move(sink);
}
}  // namespace DebugOutput
