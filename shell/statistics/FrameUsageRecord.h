#pragma once
// The usage counters a mirror window keeps for one session; the page that
// owns the window hands them to the statistics when the session stops. Read
// and written on the UI thread.
#include <chrono>
#include <cstdint>

struct FrameUsageRecord {
    int32_t fullscreen = 0;
    int32_t topwindow = 0;
    int32_t screenshot = 0;
    int32_t record = 0;
    int32_t paint = 0;
    int32_t recriminat = 0;  // reverse-control uses
    int64_t startTime = 0;   // SteadySeconds() at session start
};

// The steady (monotonic) clock in whole seconds: durations in the statistics
// are differences of two of these.
inline int64_t SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
