/*
 * Forwards text measuring to an installed port held in one atomic pointer, read once per call so
 * the tested pointer is used.
 */
#include "foundation/hooks/TextMeasurePort.h"

#include <atomic>

namespace {
std::atomic<ITextMeasurePort*> g_textMeasurePort{nullptr};
}  // namespace

void SetTextMeasurePort(ITextMeasurePort* port) { g_textMeasurePort.store(port); }

SIZE CalcWindowTextSize(SOUI::SWindow* window, SOUI::IRenderTarget* target, const std::wstring& text) {
    ITextMeasurePort* port = g_textMeasurePort.load();
    return port ? port->CalcWindowTextSize(window, target, text) : SIZE{};
}
