#pragma once
// How tests wait. A test waits for an event, never for a length of time; the
// time given to a wait is a ceiling that only bounds a hang, so it is
// generous and scaled by one factor: sanitizer builds run several times
// slower, and TOVANEL_TEST_WAIT_SCALE (a number, e.g. 2) stretches every
// ceiling further on a slow or crowded machine. A wait that is meant to run
// out (to show that something did not happen) keeps its short, unscaled time.
// Header only: helper programs that share the Qt pump include it too.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVANEL_TEST_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define TOVANEL_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOVANEL_TEST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define TOVANEL_TEST_TSAN 1
#endif

namespace testsupport {

// The ceiling of a wait for something that must happen.
inline constexpr std::chrono::milliseconds kHangCeiling{20000};

// 1 in a normal build, more under a sanitizer, times TOVANEL_TEST_WAIT_SCALE.
inline double WaitScale() {
    static const double scale = [] {
#if defined(TOVANEL_TEST_TSAN)
        double s = 5;
#elif defined(TOVANEL_TEST_ASAN)
        double s = 3;
#else
        double s = 1;
#endif
        if (const char* text = std::getenv("TOVANEL_TEST_WAIT_SCALE")) {
            char* end = nullptr;
            const double v = std::strtod(text, &end);
            if (end != text && v >= 1 && v <= 1000) s *= v;
        }
        return s;
    }();
    return scale;
}

// base times WaitScale().
inline std::chrono::milliseconds Ceiling(std::chrono::milliseconds base = kHangCeiling) {
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(base.count()) * WaitScale()));
}
inline int CeilingMs(int baseMs = static_cast<int>(kHangCeiling.count())) {
    return static_cast<int>(Ceiling(std::chrono::milliseconds(baseMs)).count());
}

// Polls condition (every few milliseconds) until it holds or the scaled
// ceiling passed; whether it held.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds base = kHangCeiling) {
    const auto until = std::chrono::steady_clock::now() + Ceiling(base);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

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
