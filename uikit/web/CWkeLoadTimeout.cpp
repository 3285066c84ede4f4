/*
 * Counts ticks of an armed load and, once the limit is reached, remembers the time-out so that the
 * next fail or finish report is dropped. Arm starts the count, Tick advances it, and OnFail or
 * OnFinish ends it.
 */
#include "uikit/web/CWkeLoadTimeout.h"

#include <cwctype>

namespace SOUI {

namespace {
bool IsFileUrl(const std::wstring& url) {
    static const wchar_t prefix[] = L"file:///";
    // The length check keeps the loop below from reading past a short address.
    if (url.size() < 8) return false;
    for (size_t i = 0; i < 8; ++i)
        if (static_cast<wchar_t>(std::towlower(url[i])) != prefix[i]) return false;
    return true;
}
}  // namespace

bool CWkeLoadTimeout::Arm(const std::wstring& url, bool enabled) {
    if (!enabled || url.empty() || IsFileUrl(url)) return false;
    m_timedOut = false;
    m_ticks = 0;
    m_armed = true;
    return true;
}

bool CWkeLoadTimeout::Tick(bool enabled, const std::wstring& url) {
    if (!enabled || !m_armed || url.empty()) return false;
    ++m_ticks;
    // The limit is reached at tick 3100, since 3100 * 10 = 31000.
    if (m_ticks * kTickMs < static_cast<uint64_t>(kTimeoutMs)) return false;
    m_timedOut = true;
    // Disarm leaves m_timedOut set, which the next report relies on.
    Disarm();
    return true;
}

CWkeLoadTimeout::Report CWkeLoadTimeout::OnFail() {
    if (m_timedOut) {
        m_timedOut = false;
        return Report::None;
    }
    Disarm();
    return Report::Failed;
}

CWkeLoadTimeout::Report CWkeLoadTimeout::OnFinish(bool succeeded) {
    if (m_timedOut) {
        m_timedOut = false;
        return Report::None;
    }
    Disarm();
    return succeeded ? Report::Loaded : Report::None;
}

}  // namespace SOUI
