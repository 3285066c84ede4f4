#pragma once
#include <cstdint>

// The pacing clock of a recording: the encode threads read the time and wait
// through it, so tests can run a recording on a clock of their own.
// Both methods: any thread, no lock (an implementation keeps its own).
class IRecordClock {
public:
    virtual ~IRecordClock() = default;
    // Microseconds on a steady scale (only differences matter).
    virtual int64_t NowUs() = 0;
    virtual void SleepMs(int ms) = 0;

    // The wall clock (av_gettime and a real sleep); one shared instance.
    static IRecordClock* Wall();
};
