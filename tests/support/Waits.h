#pragma once
// How tests wait. A test waits for an event, never for a length of time; the
// time given to a wait is a ceiling that only bounds a hang, so it is
// generous and scaled by one factor: sanitizer builds run several times
// slower, and TOVANEL_TEST_WAIT_SCALE (a number, e.g. 2) stretches every
// ceiling further on a slow or crowded machine. A wait that is meant to run
// out (to show that something did not happen) keeps its short, unscaled time.
#include <chrono>
#include <functional>
#include <utility>

namespace testsupport {

// The ceiling of a wait for something that must happen.
inline constexpr std::chrono::milliseconds kHangCeiling{20000};

// 1 in a normal build, more under a sanitizer, times TOVANEL_TEST_WAIT_SCALE.
double WaitScale();
// base times WaitScale().
std::chrono::milliseconds Ceiling(std::chrono::milliseconds base = kHangCeiling);
int CeilingMs(int baseMs = static_cast<int>(kHangCeiling.count()));

// Polls condition (every few milliseconds) until it holds or the scaled
// ceiling passed; whether it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds base = kHangCeiling);

// Runs a callable when the scope ends: declared after the objects a thread,
// server or child uses, it stops that thread, server or child first, also when
// a failed ASSERT leaves the test early.
template <typename F>
class AtScopeEnd {
public:
    explicit AtScopeEnd(F f) : m_f(std::move(f)) {}
    ~AtScopeEnd() { m_f(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    F m_f;
};

}  // namespace testsupport
