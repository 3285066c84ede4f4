#pragma once
#include <cstdint>
#include <functional>

#include "platform/WinTypes.h"

// Wall-clock local time, the stand-in for GetLocalTime. Tests may fix it.
void GetLocalTime(SYSTEMTIME* out);

namespace LocalTime {
// Replaces the clock (any thread; takes effect for later calls). An empty
// function restores the real clock.
void SetSource(std::function<SYSTEMTIME()> source);
SYSTEMTIME Now();
// Milliseconds since an arbitrary start, monotonic (GetTickCount64).
uint64_t TickCount64();
}  // namespace LocalTime
