/*
 * Stretches a test's base timeout for slow builds and machines, then polls conditions against it.
 * WaitScale multiplies a compile-time sanitizer factor by one from the environment; Ceiling
 * applies the product, and WaitUntil gets its deadline from Ceiling.
 */
#include "support/Waits.h"

#include <cstdlib>
#include <thread>

namespace testsupport {

namespace {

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

// How much slower the sanitizer builds run, with room for a loaded machine.
constexpr double BuildScale() {
#if defined(TOVANEL_TEST_TSAN)
    return 5;
#elif defined(TOVANEL_TEST_ASAN)
    return 3;
#else
    return 1;
#endif
}

double EnvScale() {
    const char* text = std::getenv("TOVANEL_TEST_WAIT_SCALE");
    if (!text || !*text) return 1;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Only the start must be a number, so "2x" counts as 2. Text without a number, NaN and values
    // outside 1..1000 fall back to 1.
    return end != text && v >= 1 && v <= 1000 ? v : 1;
}

}  // namespace

double WaitScale() {
    // Worked out on first use; later changes to the variable have no effect.
    static const double scale = BuildScale() * EnvScale();
    return scale;
}

std::chrono::milliseconds Ceiling(std::chrono::milliseconds base) {
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(base.count()) * WaitScale()));
}

int CeilingMs(int baseMs) { return static_cast<int>(Ceiling(std::chrono::milliseconds(baseMs)).count()); }

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds base) {
    const auto until = std::chrono::steady_clock::now() + Ceiling(base);
    while (!condition()) {
        // Checks once more, in case the condition came true just before the deadline was noticed.
        if (std::chrono::steady_clock::now() > until) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace testsupport
