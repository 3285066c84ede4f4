#pragma once
// The load time-out of a web view, as a state machine over frame ticks (the
// host's timeline ticks every 10 ms): a load is armed by a navigation (not
// for an empty or "file:///" address), counted tick by tick, and stopped at
// 31 s; the engine's fail or finish report that the stop provokes is then
// swallowed once. UI thread only.
#include <cstdint>
#include <string>

namespace SOUI {

class CWkeLoadTimeout {
public:
    static constexpr int kTickMs = 10;
    static constexpr int kTimeoutMs = 31000;

    enum class Report { None, Loaded, Failed };

    // A navigation to url: arms (and clears an old time-out) unless the
    // address is empty or a "file:///" one (any letter case) or the time-out
    // is off. True when it armed.
    bool Arm(const std::wstring& url, bool enabled);
    // One frame tick; true exactly when this tick reached the time-out (the
    // caller stops the load and reports -9998; the state is disarmed).
    bool Tick(bool enabled, const std::wstring& url);
    // The engine reports a failed request / a finished load: what the host
    // should learn (nothing right after a time-out, once).
    Report OnFail();
    Report OnFinish(bool succeeded);

    bool IsArmed() const { return m_armed; }
    bool IsTimedOut() const { return m_timedOut; }
    uint64_t GetTickCount() const { return m_ticks; }
    void Disarm() {
        m_ticks = 0;
        m_armed = false;
    }

private:
    uint64_t m_ticks = 0;
    bool m_armed = false;
    bool m_timedOut = false;
};

}  // namespace SOUI
