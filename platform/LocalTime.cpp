/*
 * Supplies local wall-clock time and a separate monotonic millisecond counter. GetLocalTime asks
 * Now, which uses the function stored by SetSource or, when none is stored, falls back to RealNow.
 * The stored function is shared between threads under g_lock; TickCount64 ignores it and keeps
 * following the system's monotonic clock.
 */
#include "platform/LocalTime.h"

#include <ctime>
#include <mutex>
#include <sys/time.h>

namespace LocalTime {
namespace {
std::mutex g_lock;
std::function<SYSTEMTIME()> g_source;

SYSTEMTIME RealNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &t);
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    st.wSecond = static_cast<WORD>(t.tm_sec);
    // Cut, not rounded: 999,999,999 ns gives 999, so the field stays below 1000.
    st.wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
    return st;
}
}  // namespace

void SetSource(std::function<SYSTEMTIME()> source) {
    std::lock_guard<std::mutex> g(g_lock);
    g_source = std::move(source);
}

SYSTEMTIME Now() {
    {
        std::lock_guard<std::mutex> g(g_lock);
        // The source runs with g_lock held, so it must not call Now or SetSource itself: the mutex
        // is not recursive.
        if (g_source) return g_source();
    }
    return RealNow();
}

uint64_t TickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}
}  // namespace LocalTime

void GetLocalTime(SYSTEMTIME* out) {
    if (out) *out = LocalTime::Now();
}
